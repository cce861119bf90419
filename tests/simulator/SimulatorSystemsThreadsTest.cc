// The calibration memory a process keeps per device, and the engine's
// coercion records, from several threads at once: sessions of one device
// on their own threads, and two threads on one handle.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "SimulatorTestSupport.h"

namespace {

using simtest::LogicalNames;

constexpr int kRounds = 200;

TEST(SimulatorSystemsThreads, OneDeviceFromSeveralThreads) {
  const std::string resource = "PXI9::Threads";
  const LogicalNames names(LogicalNames::entry("ThreadsFgen", resource, "GE"));
  ViSession first = 0, second = 0;
  const std::string options = "Simulate=1, RecordCoercions=1, DriverSetup=Model:GE";
  ASSERT_EQ(tovik_InitWithOptions(resource.c_str(), VI_FALSE, VI_TRUE, options.c_str(), &first), 0);
  ASSERT_EQ(tovik_InitWithOptions(resource.c_str(), VI_FALSE, VI_TRUE, options.c_str(), &second), 0);
  std::atomic<int> failures{0}, calibrations{0};

  // Self calibrations and coerced values on one session...
  std::thread selfCalibrating([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (tovik_SelfCal(first) != 0) failures++;
      if (tovik_AdjustSampleClockRelativeDelay(first, 1.2345e-9) != 0) failures++;
    }
  });
  // ... its records read on another thread, on the same handle ...
  std::thread reading([&] {
    char record[256];
    ViReal64 temperature = 0;
    for (int i = 0; i < kRounds; ++i) {
      if (tovik_GetNextCoercionRecord(first, sizeof record, record) != 0) failures++;
      if (tovik_GetSelfCalLastTemp(first, &temperature) != 0) failures++;
    }
  });
  // ... while external calibrations come and go on the same device, one at
  // a time: a second one meanwhile is refused, never both open.
  std::thread calibrating([&] {
    for (int i = 0; i < kRounds; ++i) {
      ViSession vi = 0;
      const ViStatus opened = tovik_InitExtCal("ThreadsFgen", "tovik", &vi);
      if (opened == TOVIK_ERROR_EXT_CAL_SESSION_OPEN) continue;
      if (opened != 0) {
        failures++;
        continue;
      }
      calibrations++;
      if (tovik_InitializeOscillatorFrequencyCalibration(vi) != 0) failures++;
      if (tovik_CalAdjustOscillatorFrequency(vi, 10e6, 10.0001e6) != 0) failures++;
      if (tovik_CloseExtCal(vi, i % 2 ? TOVIK_VAL_EXT_CAL_COMMIT : TOVIK_VAL_EXT_CAL_ABORT) != 0) failures++;
    }
  });
  std::thread dated([&] {
    ViInt32 year = 0, month = 0, day = 0, hour = 0, minute = 0;
    for (int i = 0; i < kRounds; ++i)
      if (tovik_GetExtCalLastDateAndTime(second, &year, &month, &day, &hour, &minute) != 0) failures++;
  });
  for (std::thread* thread : {&selfCalibrating, &reading, &calibrating, &dated}) thread->join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(calibrations.load(), kRounds);
  EXPECT_EQ(tovik_close(first), 0);
  EXPECT_EQ(tovik_close(second), 0);
}

}  // namespace
