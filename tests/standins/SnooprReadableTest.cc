// The trace logger's readable lines (SNOOPR_FORMAT=readable), from records
// built the way the driver's call frame builds them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "SnooprStandin.h"
#include "SnooprRecord.h"

namespace {

// One record, written through the logger's entry points.
class Call {
 public:
  using ViStatus = int32_t;

  // Opens a record for `function`; every later call passes the cookie it returns. A Call has no
  // destructor, so finish and abandon are the only members that free the cookie, and each Call
  // here ends in one of them.
  explicit Call(const char* function) : cookie_(SnooprGetCookie(21, 112, 1, function)) {}

  // Records the bytes of `value` as the next parameter, with element and total size both sizeof
  // value, so a pointer argument records the address itself; `code` passes through unchanged and
  // parameters are numbered in call order.
  template <typename T>
  Call& param(const char* name, const T& value, int32_t code) {
    SnooprSetParamElementSize_generic(cookie_, index_++, &value, sizeof value, sizeof value, name, code);
    return *this;
  }
  // Records a text as strlen(value) one-byte elements, without the terminator, so "" records zero
  // bytes; 45 is the code every text here is recorded with, finish's description included.
  Call& text(const char* name, const char* value) {
    SnooprSetParamElementSize_generic(cookie_, index_++, value, 1, static_cast<int64_t>(std::strlen(value)), name, 45);
    return *this;
  }
  // An array as the frame records it: its address, then its elements.
  template <typename T>
  Call& array(const char* name, const T* data, int64_t count, int32_t code) {
    // The pointer goes first, so even a null array leaves a parameter, which the readable line
    // shows as NULL.
    param(name, data, code);
    // Only a non-null array adds its elements, count * sizeof *data bytes of sizeof *data each;
    // for ramp, ten 8-byte doubles give 80. For a null array count is never read.
    if (data) SnooprSetParamElementSize_generic(cookie_, index_++, data, sizeof *data, count * sizeof *data, name, code);
    return *this;
  }
  // The frame's pseudo-parameters of a standard call.
  Call& placeholders() {
    // Called first, as every use here does, the three pseudo-parameters take numbers 0 to 2 ahead
    // of the real ones; the readable line leaves them out unless SNOOPR_SHOW_PLACEHOLDERS is set,
    // as the first two cases show.
    static const void* const null = nullptr;
    param("dummyerror", null, 14);
    text("dummysessn", "PXI1Slot2");
    return param("dummyintch", null, 14);
  }
  // Closing the parameter list on the first output keeps parameters and returns in separate
  // counts: in the self_test case the outputs are returns 0 and 1 after parameters 0 and 1.
  template <typename T>
  Call& output(const char* name, const T& value, int32_t code) {
    endParams();
    SnooprSetReturnElementSize_generic(cookie_, returns_++, &value, sizeof value, sizeof value, name, code);
    return *this;
  }
  // As output, for a text recorded the way text() records one.
  Call& outputText(const char* name, const char* value) {
    endParams();
    SnooprSetReturnElementSize_generic(cookie_, returns_++, value, 1, static_cast<int64_t>(std::strlen(value)), name,
                                       45);
    return *this;
  }
  // Records the description as the dummyerror return, then the status as the return after it,
  // flagged with status >= 0, and ends the returns with returns_ + 1 to count the status. In the
  // self_test case the outputs take returns 0 and 1, dummyerror 2, the status 3, and
  // SnooprEndReturns gets 4.
  void finish(ViStatus status, const char* description = "") {
    outputText("dummyerror", description);
    SnooprSetFuncReturnElementSize_generic(cookie_, returns_, &status, 4, 4, nullptr, 23, status >= 0);
    SnooprEndReturns(&cookie_, returns_ + 1);
    SnooprFreeCookie(cookie_);
  }
  // Closes the parameters but never records a status or ends the returns, which the last case
  // expects to read as "(no status recorded)".
  void abandon() {
    endParams();
    SnooprFreeCookie(cookie_);
  }

 private:
  // SnooprEndParams runs once, on the first output, finish or abandon, with index_ as the number
  // of parameters recorded.
  void endParams() {
    if (!paramsEnded_) SnooprEndParams(cookie_, index_);
    paramsEnded_ = true;
  }
  // Handle from SnooprGetCookie, freed in finish or abandon.
  void* cookie_;
  // Next parameter number, and the count endParams reports.
  int32_t index_ = 0;
  // Next return number; finish puts the status at this number.
  int32_t returns_ = 0;
  // Keeps endParams from ending the parameters twice.
  bool paramsEnded_ = false;
};

// One readable-format check: name labels failures through SCOPED_TRACE, placeholders sets
// SNOOPR_SHOW_PLACEHOLDERS for this case only, record writes exactly one call, and line is the
// single line it must produce.
struct Case {
  const char* name;
  bool placeholders;
  std::function<void()> record;
  std::string line;
};

class SnooprReadable : public ::testing::Test {
 protected:
  // Writes 1 through SnooprModeLocation and selects the readable format before each test; TearDown
  // unsets both variables so neither carries into the next test.
  void SetUp() override {
    *SnooprModeLocation() = 1;
    setenv("SNOOPR_FORMAT", "readable", 1);
  }
  void TearDown() override {
    unsetenv("SNOOPR_FORMAT");
    unsetenv("SNOOPR_SHOW_PLACEHOLDERS");
  }
};

// Each case records one call into a log file of its own and compares the single readable line with
// the expected one.
TEST_F(SnooprReadable, OneLinePerCallAsCReadsIt) {
  // Ten values, two more than the readable line prints, so the line ends in "... 10 elements";
  // loops, at two, is printed whole.
  const double ramp[10] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  const int32_t loops[2] = {1, -3};
  const std::vector<Case> cases = {
      {"scalars and a text; pseudo-parameters hidden", false,
       [] { Call("tovik_ConfigureFrequency").placeholders().param("vi", 2u, 35).text("channelName", "0").param("frequency", 1000.0, 19).finish(0); },
       R"(tovik_ConfigureFrequency(vi=2, channelName="0", frequency=1000) = 0)"},
      {"pseudo-parameters when asked for", true,
       [] { Call("tovik_reset").placeholders().param("vi", 2u, 35).finish(0); },
       R"(tovik_reset(dummyerror="", dummysessn="PXI1Slot2", dummyintch=NULL, vi=2) = 0)"},
      {"a failed call's status and description", false,
       [] {
         // A negative status gets its hex form and the description, whose newline and quotes come
         // out escaped in the expected line.
         Call("tovik_ConfigureFrequency").placeholders().param("vi", 2u, 35).text("channelName", "0").param("frequency", -5.0, 19)
             .finish(-1074135024, "Invalid value.\nElaboration: \"frequency\"");
       },
       R"(tovik_ConfigureFrequency(vi=2, channelName="0", frequency=-5) = -1074135024 (0xBFFA0010) "Invalid value.\nElaboration: \"frequency\"")"},
      {"a warning has its code but no description", false,
       [] { Call("tovik_InitiateGeneration").param("vi", 7u, 35).finish(0x3FFA4001); },
       "tovik_InitiateGeneration(vi=7) = 1073364993 (0x3FFA4001)"},
      {"a value returned through a pointer, and the attribute's name", false,
       [] {
         static double value = 0;
         // The dummyattr text is not listed as a parameter; it appears as a comment after
         // attributeId's value.
         Call("tovik_GetAttributeViReal64").param("vi", 2u, 35).text("channelName", "1").text("dummyattr", "IVIFGEN_ATTR_FUNC_FREQUENCY")
             .param("attributeId", 1250104u, 29).param("attributeValue", &value, 20).output("*attributeValue", 2.5, 19).finish(0);
       },
       R"(tovik_GetAttributeViReal64(vi=2, channelName="1", attributeId=1250104 /* IVIFGEN_ATTR_FUNC_FREQUENCY */, *attributeValue=2.5) = 0)"},
      {"arrays: the first elements and the length; null arrays and texts", false,
       [&] {
         static const char* const noText = nullptr;
         // array<double> is spelled out because T cannot be deduced from nullptr; with data null
         // the count 4 is never used and only the pointer is recorded.
         Call("tovik_Example").array("data", ramp, 10, 20).array("loops", loops, 2, 4).array<double>("none", nullptr, 4, 20)
             .param("name", noText, 14).param("enabled", static_cast<uint16_t>(1), 21).param("value", static_cast<int16_t>(-7), 7)
             .finish(0);
       },
       "tovik_Example(data={0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, ... 10 elements}, loops={1, -3}, none=NULL, name=NULL, "
       "enabled=VI_TRUE, value=-7) = 0"},
      {"outputs recorded only on return follow the parameters", false,
       [] {
         static int16_t result = 0;
         // The pointer parameter selfTestResult is replaced by its returned *selfTestResult, and
         // selfTestMessage, recorded only as a return, comes after the parameters.
         Call("tovik_self_test").param("vi", 3u, 35).param("selfTestResult", &result, 8).output("*selfTestResult", int16_t{0}, 7)
             .outputText("selfTestMessage", "Self test passed.").finish(0);
       },
       R"(tovik_self_test(vi=3, *selfTestResult=0, selfTestMessage="Self test passed.") = 0)"},
      {"enumerated values by their names, the number beside", false,
       [] { Call("tovik_ConfigureOutputMode").param("vi", 2u, 35).param("outputMode", int32_t{2}, 3).finish(0); },
       "tovik_ConfigureOutputMode(vi=2, outputMode=IVIFGEN_VAL_OUTPUT_SEQ /* 2 */) = 0"},
      {"a value outside its set stays a number", false,
       [] { Call("tovik_ConfigureOutputMode").param("vi", 2u, 35).param("outputMode", int32_t{77}, 3).finish(0); },
       "tovik_ConfigureOutputMode(vi=2, outputMode=77) = 0"},
      {"an output through a pointer, named", false,
       [] {
         static int32_t state = 0;
         // A returned value is named the same way as an enumerated parameter, with the number
         // beside it.
         Call("tovik_GetHardwareState").param("vi", 2u, 35).param("state", &state, 4).output("*state", int32_t{2}, 3).finish(0);
       },
       "tovik_GetHardwareState(vi=2, *state=TOVIK_VAL_HARDWARE_STATE_RUNNING /* 2 */) = 0"},
      {"an attribute function's value in the set its attribute id names", false,
       [] {
         static int32_t value = 0;
         // The attribute id named in dummyattr picks the value set, so 1001 gets a name here; the
         // next case, with no dummyattr and another id, prints 1001 as a plain number.
         Call("tovik_GetAttributeViInt32").param("vi", 2u, 35).text("channelName", "").text("dummyattr", "IVIFGEN_ATTR_OUTPUT_MODE")
             .param("attributeId", 1250001u, 29).param("attributeValue", &value, 4).output("*attributeValue", int32_t{1001}, 3).finish(0);
       },
       R"(tovik_GetAttributeViInt32(vi=2, channelName="", attributeId=1250001 /* IVIFGEN_ATTR_OUTPUT_MODE */, )"
       "*attributeValue=TOVIK_VAL_OUTPUT_FREQ_LIST /* 1001 */) = 0"},
      {"the same value of an attribute without a value set", false,
       [] { Call("tovik_SetAttributeViInt32").param("vi", 2u, 35).text("channelName", "").param("attributeId", 1150008u, 29)
                .param("attributeValue", int32_t{1001}, 3).finish(0); },
       R"(tovik_SetAttributeViInt32(vi=2, channelName="", attributeId=1150008, attributeValue=1001) = 0)"},
      {"a record whose returns never ended", false,
       [] { Call("tovik_close").param("vi", 3u, 35).abandon(); },
       "tovik_close(vi=3) = (no status recorded)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The process id in the file name keeps test programs running side by side in one temporary
    // directory from sharing a log.
    snoopr::ScopedLogFile log(::testing::TempDir() + "snoopr_readable_" + std::to_string(getpid()) + ".log");
    // Set only around record and unset before reading, so no other case sees it.
    if (test.placeholders) setenv("SNOOPR_SHOW_PLACEHOLDERS", "1", 1);
    test.record();
    unsetenv("SNOOPR_SHOW_PLACEHOLDERS");
    const std::vector<std::string> lines = log.calls();
    // Exactly one call line per case, read after the Call has finished or abandoned its record.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], test.line);
  }
}

// Each line starts with the call's time of day and ends with its duration,
// as strace -tt -T shows them; the raw line carries both to the nanosecond.
TEST_F(SnooprReadable, TimeOfDayAndDuration) {
  // With TZ at UTC the HH:MM:SS in the line is comparable with time() modulo 86400; tzset makes
  // the change take effect, and the same pair restores the zone afterwards.
  setenv("TZ", "UTC", 1);
  tzset();
  snoopr::ScopedLogFile log(::testing::TempDir() + "snoopr_time_" + std::to_string(getpid()) + ".log");
  // before and after bracket both calls at one-second resolution.
  const time_t before = time(nullptr);
  Call slow("tovik_WaitUntilDone");
  slow.param("vi", 2u, 35).param("maxTime", int32_t{30}, 3);
  // 30 ms between the parameters and the status, the lower bound later checked on the duration.
  usleep(30000);
  slow.finish(0);
  // The second call is written raw to check the nanosecond fields behind the readable line's time
  // and duration.
  setenv("SNOOPR_FORMAT", "raw", 1);
  Call("tovik_WaitUntilDone").param("vi", 2u, 35).param("maxTime", int32_t{0}, 3).finish(0);
  const time_t after = time(nullptr);
  unsetenv("TZ");
  tzset();

  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(snoopr::callOf(lines[0]), "tovik_WaitUntilDone(vi=2, maxTime=30) = 0") << lines[0];
  // HH:MM:SS of a moment between before and after, in UTC.
  const int shown = std::stoi(lines[0].substr(0, 2)) * 3600 + std::stoi(lines[0].substr(3, 2)) * 60 +
                    std::stoi(lines[0].substr(6, 2));
  // For a line starting "13:05:09", shown is 13*3600 + 5*60 + 9 = 47109, which must fall between
  // the two seconds of the day.
  EXPECT_TRUE(shown >= before % 86400 && shown <= after % 86400) << lines[0];
  // The duration follows the last " <"; stod stops at the closing '>', so " <0.030512>" gives
  // 0.030512.
  const double duration = std::stod(lines[0].substr(lines[0].rfind(" <") + 2));
  EXPECT_GE(duration, 0.030);
  EXPECT_LT(duration, 5.0);

  const std::optional<snoopr::Record> raw = snoopr::parseRecord(lines[1]);
  ASSERT_TRUE(raw.has_value()) << lines[1];
  // A raw line written now must carry both fields.
  ASSERT_TRUE(raw->startNs && raw->durationNs) << lines[1];
  EXPECT_GE(*raw->startNs / 1000000000, before);
  EXPECT_LE(*raw->startNs / 1000000000, after);
  EXPECT_GE(*raw->durationNs, 0);
  // A duration must be shorter than the time since the epoch at which the call started.
  EXPECT_LT(*raw->durationNs, *raw->startNs);
  // A line of a trace written without them still reads, without them.
  const std::string older = std::string(lines[1]).erase(lines[1].find(" time="), lines[1].find(" fn=") - lines[1].find(" time="));
  const std::optional<snoopr::Record> old = snoopr::parseRecord(older);
  ASSERT_TRUE(old.has_value()) << older;
  EXPECT_FALSE(old->startNs || old->durationNs);
  EXPECT_EQ(old->params.size(), raw->params.size());
}

// The first call is written with SNOOPR_FORMAT unset and the second with it set to raw; both must
// parse as records, so an unset format means raw.
TEST_F(SnooprReadable, RawStaysTheDefault) {
  snoopr::ScopedLogFile log(::testing::TempDir() + "snoopr_raw_" + std::to_string(getpid()) + ".log");
  unsetenv("SNOOPR_FORMAT");
  Call("tovik_reset").param("vi", 2u, 35).finish(0);
  setenv("SNOOPR_FORMAT", "raw", 1);
  Call("tovik_reset").param("vi", 2u, 35).finish(0);
  const snoopr::RecordFile file = log.read();
  EXPECT_TRUE(file.malformedLines.empty());
  ASSERT_EQ(file.records.size(), 2u);
  // The second record is checked through its function name and its first parameter's value as
  // text.
  EXPECT_EQ(file.records[1].functionName, "tovik_reset");
  EXPECT_EQ(file.records[1].params[0].value, "2");
}

TEST_F(SnooprReadable, LongArraysStayBounded) {
  // 1 << 20 = 1048576 values; the readable line must still print eight and the count.
  std::vector<double> samples(1 << 20, 0.25);
  snoopr::ScopedLogFile log(::testing::TempDir() + "snoopr_long_" + std::to_string(getpid()) + ".log");
  Call("tovik_WriteWaveform").array("data", samples.data(), static_cast<int64_t>(samples.size()), 20).finish(0);
  const std::vector<std::string> lines = log.calls();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "tovik_WriteWaveform(data={0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, ... 1048576 elements}) = 0");
}

}  // namespace
