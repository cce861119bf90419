// Threads driving simulated sessions through the shipped library at once:
// sessions stay apart, and a session closed under a caller is refused, never
// used after it is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::SimulatedSession;

// The status each test expects from any call on a handle that has been closed, and from the second
// of two closes; it is compared directly with what each call returns.
constexpr ViStatus kInvalidSessionHandle = static_cast<ViStatus>(0xBFFA1190u);

// Two sessions of the same two-channel model are driven at once, one per thread; each thread
// checks that its own writes read back, so crossed sessions would show as mismatches or failures.
TEST(SimulatorConcurrency, TwoThreadsDriveTwoSessions) {
  SimulatedSession first("GA (2CH)"), second("GA (2CH)");
  ASSERT_EQ(first.status(), 0);
  ASSERT_EQ(second.status(), 0);
  // Counted from both threads at once, so they are atomic; the main thread reads them only after
  // both joins.
  std::atomic<int> mismatches{0}, failures{0};
  auto drive = [&](ViSession vi, double base) {
    for (int i = 1; i <= 300; ++i) {
      // The bases keep the two threads' values apart: the first writes 1001 to 1300 Hz and the
      // second 2000001 to 2000300 Hz, so a read that returned the other session's value could
      // never equal `frequency`.
      const double frequency = base + i;
      // Odd i uses channel "0" and even i uses "1", so both channels of each session are
      // exercised.
      const char* channel = i % 2 ? "0" : "1";
      if (tovik_ConfigureFrequency(vi, channel, frequency) != 0) failures++;
      ViReal64 read = 0;
      if (tovik_GetAttributeViReal64(vi, channel, IVIFGEN_ATTR_FUNC_FREQUENCY, &read) != 0) failures++;
      if (read != frequency) mismatches++;
      ViInt32 handle = 0;
      // Only the first four samples are given; the other twelve are zero-initialized.
      const ViReal64 samples[16] = {0, 1, 0, -1};  // the GA's smallest waveform
      if (tovik_CreateWaveformF64(vi, channel, 16, samples, &handle) != 0) failures++;
      // Each created waveform is cleared in the same pass, so every session ends with no waveforms
      // of its own.
      if (tovik_ClearArbWaveform(vi, handle) != 0) failures++;
    }
  };
  std::thread a(drive, first.vi(), 1e3), b(drive, second.vi(), 2e6);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  // Both sessions have the same model and ran the same create-and-clear pattern, so their free
  // memory must match; a waveform that landed in or was cleared from the wrong session would break
  // the equality.
  EXPECT_EQ(simtest::int32(first, "", TOVIK_ATTR_FREE_MEMORY), simtest::int32(second, "", TOVIK_ATTR_FREE_MEMORY));
}

// A close races a thread that keeps calling on the same handle; each call must either succeed or
// be refused with the invalid-handle status, and nothing else may happen.
TEST(SimulatorConcurrency, CallAndCloseOnOneSession) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ViSession vi = 0;
    ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, simtest::options("Model:GE").c_str(), &vi), 0);
    std::atomic<bool> started{false};
    std::atomic<int> unexpected{0};
    std::thread caller([&] {
      // Set before the loop, so the main thread never closes the session before the caller has
      // begun.
      started = true;
      for (;;) {
        const ViStatus status = tovik_ConfigureFrequency(vi, "0", 1e3);
        ViInt32 state = 0;
        const ViStatus read = tovik_GetHardwareState(vi, &state);
        // Any status other than success or the invalid-handle status counts, for example an error
        // from a session found half torn down.
        if ((status != 0 && status != kInvalidSessionHandle) || (read != 0 && read != kInvalidSessionHandle))
          unexpected++;
        // The loop stops only when both calls are refused; if the close lands between them, one
        // succeeds and one fails, and the loop goes round again until both fail.
        if (status == kInvalidSessionHandle && read == kInvalidSessionHandle) break;
      }
    });
    while (!started) std::this_thread::yield();
    // By round % 5 the delay is 0, 200, 400, 600 or 800 µs, so the close lands at different points
    // in the caller's loop.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
    EXPECT_EQ(tovik_close(vi), 0);
    caller.join();
    EXPECT_EQ(unexpected.load(), 0);
  }
}

// Two threads close the same handle together; exactly one close must succeed and the other must
// get the invalid-handle status.
TEST(SimulatorConcurrency, CloseAndCloseAtOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ViSession vi = 0;
    ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, simtest::options("Model:GE").c_str(), &vi), 0);
    std::atomic<int> go{0};
    // Both start at 1, which is neither success nor the invalid-handle status, so a thread that
    // never stored a result is counted by neither expectation.
    ViStatus results[2] = {1, 1};
    std::vector<std::thread> closers;
    for (int t = 0; t < 2; ++t) {
      closers.emplace_back([&, t] {
        // Each thread announces itself and then spins until both have arrived, so the two closes
        // start as close together as the scheduler allows.
        go++;
        while (go < 2) std::this_thread::yield();
        results[t] = tovik_close(vi);
      });
    }
    for (auto& closer : closers) closer.join();
    // Booleans add as 0 or 1, so each sum counts how many of the two closes had that status.
    EXPECT_EQ((results[0] == 0) + (results[1] == 0), 1);
    EXPECT_EQ((results[0] == kInvalidSessionHandle) + (results[1] == kInvalidSessionHandle), 1);
  }
}

// While one thread holds the session lock, another thread's call must wait, and the holder's own
// calls must still go through.
TEST(SimulatorConcurrency, LockSessionHoldsOtherThreadsOff) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViBoolean held = VI_FALSE;
  ASSERT_EQ(tovik_LockSession(session, &held), 0);
  EXPECT_EQ(held, VI_TRUE);
  std::atomic<bool> done{false};
  std::thread other([&] {
    EXPECT_EQ(tovik_ConfigureFrequency(session, "0", 2e3), 0);
    done = true;
  });
  // 100 ms gives the other thread time to finish its call if the lock did not stop it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load()) << "the call ran while another thread held the session";
  // The holder itself goes on.
  EXPECT_EQ(tovik_ConfigureFrequency(session, "0", 3e3), 0);
  // Unlocking lets the waiting call through; `held` must report that the lock is no longer held.
  ASSERT_EQ(tovik_UnlockSession(session, &held), 0);
  EXPECT_EQ(held, VI_FALSE);
  other.join();
  EXPECT_TRUE(done.load());
  // The other thread's 2 kHz write can only run after the holder's 3 kHz write and the unlock, so
  // it comes last and its value is the one that stays.
  EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 2e3);
}

// WaitUntilDone does not hold the session for its wait: calls from other
// threads get through at once, and an abort, a trigger or a close ends the
// wait.
struct WaitEnd {
  // Used in SCOPED_TRACE to show which way of ending the wait failed.
  const char* name;
  std::function<void(ViSession)> setUp;    // before the initiate; none: a continuous sine
  std::function<ViStatus(ViSession)> end;  // from another thread, while the wait runs
  // What WaitUntilDone must return: 0 when an abort or trigger ends it, the invalid-handle status
  // when the session is closed under it.
  ViStatus waitResult;
};

// A burst of 20 periods (20 ms at 1 kHz) that waits for a software start trigger.
void softwareStartedBurst(ViSession vi) {
  // In burst mode the channel stops after the burst count, so the wait can end once the trigger
  // has started the burst.
  ASSERT_EQ(tovik_ConfigureOperationMode(vi, "0", IVIFGEN_VAL_OPERATE_BURST), 0);
  ASSERT_EQ(tovik_SetAttributeViInt32(vi, "0", IVIFGEN_ATTR_BURST_COUNT, 20), 0);
  ASSERT_EQ(tovik_ConfigureSoftwareEdgeStartTrigger(vi), 0);
}

// A script that plays 64 samples, then waits for a software script trigger
// before 64 more.
void scriptWaitingForItsTrigger(ViSession vi) {
  // The named waveform "w", 64 samples long, is what the script's two generate steps play.
  ASSERT_EQ(tovik_AllocateNamedWaveform(vi, "0", "w", 64), 0);
  ASSERT_EQ(tovik_WriteScript(vi, "0", "script s\n generate w\n wait until scriptTrigger0\n generate w\nend script\n"),
            0);
  ASSERT_EQ(tovik_ConfigureSoftwareEdgeScriptTrigger(vi, "ScriptTrigger0"), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(vi, TOVIK_VAL_OUTPUT_SCRIPT), 0);
  ASSERT_EQ(tovik_SetAttributeViString(vi, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "s"), 0);
}

// Each row starts generation that does not end on its own, waits in another thread, checks that
// other calls still run, and then ends the wait its own way.
TEST(SimulatorConcurrency, WaitUntilDoneLetsOtherCallsThrough) {
  const WaitEnd ends[] = {
      {"abort", nullptr, tovik_AbortGeneration, 0},
      {"close", nullptr, tovik_close, kInvalidSessionHandle},
      {"software trigger of a 20 ms burst", softwareStartedBurst,
       [](ViSession vi) { return tovik_SendSoftwareEdgeTrigger(vi, TOVIK_VAL_START_TRIGGER, ""); }, 0},
      {"script trigger the script waits for", scriptWaitingForItsTrigger,
       [](ViSession vi) { return tovik_SendSoftwareEdgeTrigger(vi, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger0"); }, 0},
  };
  for (const WaitEnd& end : ends) {
    SCOPED_TRACE(end.name);
    ViSession vi = 0;
    ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, simtest::options("Model:GE").c_str(), &vi), 0);
    if (end.setUp) end.setUp(vi);
    ASSERT_EQ(tovik_InitiateGeneration(vi), 0);  // continuous, or waiting for a trigger
    // The handle is captured by value, so the waiting thread keeps its own copy even if the loop
    // moves on.
    auto wait = std::async(std::launch::async, [vi] { return tovik_WaitUntilDone(vi, -1); });
    // 50 ms without a result shows the generation really waits for the row's end rather than
    // finishing by itself.
    ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "the wait ended by itself";

    const auto start = std::chrono::steady_clock::now();
    ViInt32 state = -1;
    EXPECT_EQ(tovik_GetHardwareState(vi, &state), 0);
    EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 1e3), 0);
    // 500 ms is the limit for both calls together; a wait that held the session would keep them
    // blocked much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "held off by the wait";
    EXPECT_EQ(end.end(vi), 0);
    // 5 s is the limit for the wait to notice the end; after that the future would never be read.
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(wait.get(), end.waitResult);
    // The close row has already closed the session, so only the other rows close it here.
    if (end.waitResult == 0) {
      EXPECT_EQ(tovik_close(vi), 0);
    }
  }
}

}  // namespace
