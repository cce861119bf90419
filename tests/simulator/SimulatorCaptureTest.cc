// What the simulated generator writes into the capture folder
// (TOVIK_SIM_CAPTURE_DIR): one CSV per enabled channel and initiate, as many
// points as TOVIK_ATTR_CAPTURE_SAMPLES (TOVIK_SIM_CAPTURE_SAMPLES at
// opening) asks, no truncated file when the folder fills up, and a note
// when a session never initiated.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::CaptureFolder;
using simtest::SimulatedSession;

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The volts column of a capture file; none unless its header is
// "time_s,volts" and every row after it two numbers at rising times.
std::vector<double> volts(const std::string& path) {
  const simtest::CaptureFile capture = simtest::readCapture(path);
  if (capture.header != "time_s,volts" || !capture.whole) return {};
  std::vector<double> values;
  double previousTime = -1;
  for (const auto& [time, value] : capture.rows) {
    if (time <= previousTime) return {};
    previousTime = time;
    values.push_back(value);
  }
  return values;
}

TEST(SimulatorCapture, EachInitiateWritesItsOwnFilesOfTheConfiguredLength) {
  const CaptureFolder folder;
  SimulatedSession session("GA (2CH)");
  ASSERT_EQ(session.status(), 0);
  // Channel "1" starts disabled: only channel "0" is captured.
  ASSERT_EQ(tovik_ConfigureStandardWaveform(session, "0", IVIFGEN_VAL_WFM_SINE, 2.0, 0.5, 1e3, 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  const std::vector<double> sine = volts(folder.capture(session, "0001", "0"));
  ASSERT_EQ(sine.size(), 1000u);
  EXPECT_NEAR(*std::max_element(sine.begin(), sine.end()), 1.5, 1e-3);  // offset 0.5 + amplitude 2 / 2
  EXPECT_NEAR(*std::min_element(sine.begin(), sine.end()), -0.5, 1e-3);
  EXPECT_FALSE(exists(folder.capture(session, "0001", "1"))) << "a disabled channel has no capture";

  // A 4096-sample waveform captured whole, beside the first run.
  std::vector<ViReal64> ramp(4096);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.0 + 2.0 * static_cast<double>(i) / 4095.0;
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  ASSERT_EQ(tovik_CreateWaveformF64(session, "0", 4096, ramp.data(), &handle), 0);
  ASSERT_EQ(tovik_ConfigureArbWaveform(session, "0", handle, 1.0, 0.0), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  ASSERT_EQ(tovik_SetAttributeViInt32(session, "", TOVIK_ATTR_CAPTURE_SAMPLES, 4096), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  const std::vector<double> captured = volts(folder.capture(session, "0002", "0"));
  ASSERT_EQ(captured.size(), 4096u);
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_NEAR(captured[i], ramp[i], 1e-6) << i;
  EXPECT_EQ(volts(folder.capture(session, "0001", "0")), sine) << "the first run was overwritten";
}

TEST(SimulatorCapture, TheEnvironmentSetsTheCountASessionStartsWith) {
  const struct {
    const char* value;
    ViInt32 count;
  } cases[] = {{"64", 64}, {"1048576", 1048576}, {"1048577", 1000}, {"0", 1000}, {"-5", 1000},
               {"12abc", 1000}, {"", 1000}, {nullptr, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("TOVIK_SIM_CAPTURE_SAMPLES", c.value, 1);
    else
      unsetenv("TOVIK_SIM_CAPTURE_SAMPLES");
    SimulatedSession session("GE");
    unsetenv("TOVIK_SIM_CAPTURE_SAMPLES");
    ASSERT_EQ(session.status(), 0);
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_CAPTURE_SAMPLES), c.count);
    // A reset goes back to the count the session started with.
    ASSERT_EQ(tovik_SetAttributeViInt32(session, "", TOVIK_ATTR_CAPTURE_SAMPLES, 7), 0);
    ASSERT_EQ(tovik_reset(session), 0);
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_CAPTURE_SAMPLES), c.count);
  }
}

TEST(SimulatorCapture, AFullFolderLeavesNoTruncatedFile) {
  const CaptureFolder folder;
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  // The capture file's name leads to a device that is always full.
  const std::string path = folder.capture(session, "0001", "0");
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  simtest::expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_WARN_CAPTURE_NOT_WRITTEN,
                          {path, "No space left on device", "removed"});
  EXPECT_FALSE(exists(path)) << "the incomplete file is still there";
  ViBoolean done = VI_TRUE;
  ASSERT_EQ(tovik_IsDone(session, &done), 0);
  EXPECT_EQ(done, VI_FALSE) << "generation runs all the same";

  // A folder that does not exist: a warning, no file.
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  setenv("TOVIK_SIM_CAPTURE_DIR", "/nonexistent/capture", 1);
  simtest::expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_WARN_CAPTURE_NOT_WRITTEN,
                          {"/nonexistent/capture/tovik_sim_", "No such file"});
}

TEST(SimulatorCapture, ASessionThatNeverInitiatedLeavesANote) {
  const CaptureFolder folder;
  ViSession forgot = 0, initiated = 0;
  {
    SimulatedSession configuredOnly("GE"), started("GE");
    ASSERT_EQ(configuredOnly.status(), 0);
    ASSERT_EQ(started.status(), 0);
    forgot = configuredOnly.vi();
    initiated = started.vi();
    ASSERT_EQ(tovik_ConfigureFrequency(configuredOnly, "0", 2e3), 0);
    ASSERT_EQ(tovik_InitiateGeneration(started), 0);
  }
  std::ifstream note(folder.file("tovik_sim_" + std::to_string(forgot) + "_not_initiated.txt"));
  const std::string text((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("without tovik_InitiateGeneration"), std::string::npos) << text;
  EXPECT_NE(text.find("PXI-GE"), std::string::npos) << text;
  EXPECT_FALSE(exists(folder.file("tovik_sim_" + std::to_string(initiated) + "_not_initiated.txt")));
}

}  // namespace
