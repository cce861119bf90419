// fork() while other threads are inside the stand-ins: the child gets every
// stand-in lock released and usable. Threads keep the engine, the trace
// logger, the configuration service and a recording plugin busy; each child
// calls all four once (locking the session the threads lock) and exits.
// A child that has not finished within seconds is stuck on a lock.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "IviStandin.h"
#include "RecordingPlugin.h"
#include "SnooprLog.h"
#include "vosysapi_standin.h"

namespace {

constexpr int kRounds = 100;
constexpr auto kChildDeadline = std::chrono::seconds(5);

using EntryFunction = ViStatus (*)(ViSession, ViConstString, ViReal64);

struct Plugin {
  const RecordingPluginControl* control = nullptr;
  EntryFunction entry = nullptr;
};

Plugin loadPlugin() {
  Plugin plugin;
  void* library = dlopen(RECORDING_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return plugin;
  auto control = reinterpret_cast<RecordingPluginControlFunction>(
      dlsym(library, RECORDING_PLUGIN_CONTROL_SYMBOL));
  plugin.control = control ? control() : nullptr;
  plugin.entry = reinterpret_cast<EntryFunction>(dlsym(library, "tovikPAL_ConfigureFrequency"));
  return plugin;
}

// One call into each stand-in; 0 when every call answered as expected.
int callEachStandin(ViSession shared, const Plugin& plugin) {
  ViSession own = 0;
  if (Ivi_SpecificDriverNew("tovik", "", &own) != 0) return 1;
  if (Ivi_SetErrorInfo(own, VI_FALSE, -1, 0, "busy") != 0) return 2;
  ViBoolean locked = VI_FALSE;
  if (Ivi_LockSession(shared, &locked) != 0 || Ivi_UnlockSession(shared, &locked) != 0) return 3;
  if (Ivi_Dispose(own) != 0) return 4;
  void* record = SnooprGetCookie(21, 1, 1, "fork");
  SnooprEndReturns(&record, 0);
  SnooprFreeCookie(record);
  VosysStandin_callCount("instantiate");
  if (plugin.entry(1, "0", 1e3) != 0) return 5;
  plugin.control->callCount();
  return 0;
}

TEST(StandinsAcrossFork, AChildFindsEveryLockReleased) {
  const Plugin plugin = loadPlugin();
  ASSERT_NE(plugin.control, nullptr);
  ASSERT_NE(plugin.entry, nullptr);
  *SnooprModeLocation() = 1;
  ViSession shared = 0;
  ASSERT_EQ(Ivi_SpecificDriverNew("tovik", "", &shared), 0);

  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 3; ++i) {
    busy.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (callEachStandin(shared, plugin) != 0) ADD_FAILURE() << "a call failed in the parent";
        VosysStandin_failNext("instantiate", 0);
        VosysStandin_reset();
        plugin.control->reset();
      }
    });
  }

  int stuck = 0, failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(callEachStandin(shared, plugin));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
      ++stuck;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  Ivi_Dispose(shared);
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
