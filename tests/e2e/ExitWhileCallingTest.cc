// exit() from the main thread while other threads are inside calls of the
// shipped library: forwarded calls, failed calls that describe their error,
// and sessions opened and closed. exit() runs the static destructors without
// stopping those threads, so everything a call in flight can reach must
// outlive the exit handlers. Each round runs in a child process, which must
// end with status 0 (no signal, no sanitizer or leak report); the parent
// never calls the library, so each child loads the plugin, the trace logger
// and the translator itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "RecordingPlugin.h"
#include "SimulatedSessions.h"
#include "tovik/tovik.h"

namespace {

constexpr int kRounds = 200;
constexpr ViSession kUnknownHandle = 0x4321;

void callForwarded(ViSession vi, std::atomic<int>& calls) {
  for (;;) {
    tovik_ConfigureFrequency(vi, "0", 1000);
    calls.fetch_add(1, std::memory_order_relaxed);
  }
}

// Every call fails in the front end, so its error is translated and
// recorded (and described again for the trace when tracing).
void callFailing(std::atomic<int>& calls) {
  char description[512];
  for (;;) {
    tovik_ConfigureFrequency(kUnknownHandle, "0", 1000);
    ViStatus code = 0;
    tovik_GetError(0, &code, sizeof description, description);
    tovik_error_message(0, static_cast<ViStatus>(0xBFFA0011u), description);
    calls.fetch_add(1, std::memory_order_relaxed);
  }
}

void openAndClose(std::atomic<int>& calls) {
  for (;;) {
    ViSession vi = 0;
    if (e2e::openSimulated(&vi) == 0) tovik_close(vi);
    calls.fetch_add(1, std::memory_order_relaxed);
  }
}

// What the child's threads call while the main thread exits.
enum class Calls {
  kForwardedAndSessions,  // calls served by the plugin, sessions opened and closed
  kAlsoFailing,           // and calls that fail and describe their error
};

// The child: starts the callers, lets them run for `delay`, and exits while
// they are inside calls. The threads are never joined.
[[noreturn]] void exitWhileCalling(bool traced, Calls kinds, std::chrono::microseconds delay) {
  if (traced) {
    setenv("SNOOPR_ENABLE", "1", 1);  // read when the logger loads, at the first call
    setenv("SNOOPR_LOG_FILE", "/dev/null", 1);
  }
  ViSession vi = 0;
  if (e2e::openSimulated(&vi) != 0) std::_Exit(10);
  const RecordingPluginControl* pal = RecordingPlugin_find("libtovikpal.so");
  if (!pal) std::_Exit(11);
  pal->setNextHandle(RECORDING_PLUGIN_FRESH_HANDLES);

  static std::atomic<int> calls{0};
  int threads = 2;
  std::thread(callForwarded, vi, std::ref(calls)).detach();
  std::thread(openAndClose, std::ref(calls)).detach();
  if (kinds == Calls::kAlsoFailing) {
    std::thread(callFailing, std::ref(calls)).detach();
    ++threads;
  }
  while (calls.load() < threads) std::this_thread::yield();  // each has been through a call
  std::this_thread::sleep_for(delay);
  std::exit(0);
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

void runRounds(bool traced, Calls kinds) {
  int failures = 0;
  std::string first;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) exitWhileCalling(traced, kinds, std::chrono::microseconds(50 * (round % 100)));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (failures++ == 0) first = "round " + std::to_string(round) + ": " + describe(status);
    }
  }
  EXPECT_EQ(failures, 0) << "first: " << first;
}

TEST(ExitWhileCalling, Untraced) { runRounds(false, Calls::kForwardedAndSessions); }

TEST(ExitWhileCalling, Traced) { runRounds(true, Calls::kForwardedAndSessions); }

// A failed call's description runs the script translator: its
// registrations and their texts must outlive the exit handlers too.
TEST(ExitWhileCalling, DescribingErrors) {
  runRounds(false, Calls::kAlsoFailing);
  runRounds(true, Calls::kAlsoFailing);
}

}  // namespace
