// The readable I/O trace of calls on a simulated session, through the
// shipped library with the trace logger stand-in switched on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SimulatorTestSupport.h"
#include "SnooprRecord.h"

namespace {

// Only the four calls made while the log file is in scope are expected in it; the session was
// opened before it, so its opening call does not appear.
TEST(SimulatorTrace, ReadableLinesShowTheCallsAsWritten) {
  simtest::SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  const std::string vi = std::to_string(session.vi());
  // The log file's name includes the process id, so runs of this test in separate processes write
  // to separate files.
  snoopr::ScopedLogFile log(::testing::TempDir() + "simulator_trace_" + std::to_string(getpid()) + ".log");
  ASSERT_EQ(setenv("SNOOPR_FORMAT", "readable", 1), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(session, "0", 1000.0), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(session, "0", -5.0), static_cast<ViStatus>(0xBFFA0010u));
  ViReal64 frequency = 0;
  ASSERT_EQ(tovik_GetAttributeViReal64(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), 0);
  const ViReal64 samples[4] = {0, 0.5, 1, -1};
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_CreateWaveformF64(session, "0", 4, samples, &handle), 0);
  unsetenv("SNOOPR_FORMAT");

  const std::vector<std::string> lines = log.calls();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "tovik_ConfigureFrequency(vi=" + vi + ", channelName=\"0\", frequency=1000) = 0");
  // A refused call prints its status as signed decimal, then hex, then a quoted description, so
  // only the text up to the opening quote is compared.
  const std::string failed = "tovik_ConfigureFrequency(vi=" + vi + ", channelName=\"0\", frequency=-5) = -1074135024 (0xBFFA0010) \"";
  EXPECT_EQ(lines[1].substr(0, failed.size()), failed);
  // The attribute ID appears with its name in a C comment, and the output pointer is shown by the
  // value it received.
  EXPECT_EQ(lines[2], "tovik_GetAttributeViReal64(vi=" + vi +
                          ", channelName=\"0\", attributeId=1250104 /* IVIFGEN_ATTR_FUNC_FREQUENCY */, "
                          "*attributeValue=1000) = 0");
  EXPECT_EQ(lines[3], "tovik_CreateWaveformF64(vi=" + vi + ", channelName=\"0\", waveformSize=4, "
                          "waveformDataArray={0, 0.5, 1, -1}, *waveformHandle=" + std::to_string(handle) + ") = 0");
  // No argument or line may show the word "dummy".
  for (const std::string& line : lines) EXPECT_EQ(line.find("dummy"), std::string::npos) << line;
}

}  // namespace
