// Clocks, routing, calibration, saved settings and the IVI engine's records
// of the simulated generator, through the shipped library, on a
// two-channel (GH) and a one-channel (GE) model.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SavedSettings.h"
#include "SimulatorTestSupport.h"

namespace {

using simtest::expectRecorded;
using simtest::takeError;

// The statuses by their public names (tovik_status.h).
constexpr ViStatus kInvalidValue = IVI_ERROR_INVALID_VALUE;
// Short local names for the library's status codes, so each row of the refusal tables below can
// give its expected status in one column.
constexpr ViStatus kNullPointer = TOVIK_ERROR_NULL_POINTER;
constexpr ViStatus kUnknownChannelName = IVI_ERROR_UNKNOWN_CHANNEL_NAME;
constexpr ViStatus kChannelNameRequired = IVI_ERROR_CHANNEL_NAME_REQUIRED;
constexpr ViStatus kInvalidSessionHandle = TOVIK_ERROR_INVALID_SESSION_HANDLE;

// A simulated session opened on `resource` with more IVI options; the
// calibration a process keeps is per model and resource.
class Opened {
 public:
  // Builds the option string and opens a simulated session, keeping the status instead of
  // asserting it, because a constructor cannot use ASSERT. Each test checks status() before using
  // the session. The arguments after the resource are the IVI query-identity flag (off) and the
  // reset flag (on).
  Opened(const std::string& model, const std::string& resource = "", const std::string& ivi = "") {
    // For model "GE" with ivi "RecordCoercions=1" this gives "Simulate=1, RecordCoercions=1,
    // DriverSetup=Model:GE". Extra driver setup such as ";Language:fr" can ride inside the model
    // text, after the model.
    const std::string options = "Simulate=1, " + (ivi.empty() ? "" : ivi + ", ") + "DriverSetup=Model:" + model;
    status_ = tovik_InitWithOptions(resource.c_str(), VI_FALSE, VI_TRUE, options.c_str(), &vi_);
  }
  // A handle of 0, as before opening or after forget(), is not closed, so each session is closed
  // at most once by this owner.
  ~Opened() {
    if (vi_ != 0) tovik_close(vi_);
  }
  // Copying is deleted because two copies would both close the same handle in their destructors.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ViStatus status() const { return status_; }
  // The implicit conversion lets an Opened be passed straight to any library call that takes a
  // ViSession.
  operator ViSession() const { return vi_; }
  // For tests that close or invalidate the handle by other means, so the destructor does not close
  // it a second time.
  void forget() { vi_ = 0; }

 private:
  ViSession vi_ = 0;
  ViStatus status_ = 0;
};

// One simulated model under test and the channel name its per-channel cases use.
struct ModelCase {
  const char* model;
  const char* channel;  // the channel the cases address
  // Gates the cases that need a second channel, such as a call refused for lacking a channel name.
  bool twoChannels;
};

// GH is exercised on channel "1", so a change there can be checked against an untouched channel
// "0"; GE is exercised on "0", its only channel.
const ModelCase kModels[] = {{"GH", "1", true}, {"GE", "0", false}};

// Every setting of the session, as export gives them: what "nothing
// changed" is checked against.
std::string settingsOf(ViSession vi) {
  // A zero size with a null buffer asks for the byte count, which comes back as the status; a
  // positive count is expected.
  const ViStatus size = tovik_ExportAttributeConfigurationBuffer(vi, 0, nullptr);
  EXPECT_GT(size, 0);
  // The max with 0 keeps a negative error status from turning into a huge size_t when cast.
  std::string text(static_cast<size_t>(std::max<ViStatus>(size, 0)), '\0');
  // The second call writes the whole export into the string, which was sized to the count just
  // returned, and is expected to return 0.
  EXPECT_EQ(tovik_ExportAttributeConfigurationBuffer(vi, size, reinterpret_cast<ViInt8*>(&text[0])), 0);
  return text;
}

// The byte count is passed explicitly, so the text needs no terminator and may hold any bytes, as
// the damaged and oversized cases below do.
ViStatus importText(ViSession vi, const std::string& text) {
  return tovik_ImportAttributeConfigurationBuffer(vi, static_cast<ViInt32>(text.size()),
                                                  reinterpret_cast<const ViInt8*>(text.data()));
}

// The next queued text of a reader of the coercion and interchange kinds.
using QueueReader = ViStatus (*)(ViSession, ViInt32, ViChar*);
// Pops queued texts until the reader hands back an empty one. The cap of 100 ends the loop even if
// the queue never empties. Every read is expected to succeed.
std::vector<std::string> drain(ViSession vi, QueueReader read) {
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) {
    // Starts empty so a read that writes nothing is taken as the end of the queue.
    char text[1024] = "";
    EXPECT_EQ(read(vi, sizeof text, text), 0);
    if (*text == '\0') break;
    texts.push_back(text);
  }
  return texts;
}

// Substring search over every text; an empty list holds nothing, so it gives false.
bool anyHolds(const std::vector<std::string>& texts, const std::string& piece) {
  for (const std::string& text : texts)
    if (text.find(piece) != std::string::npos) return true;
  return false;
}

// --------------------------------------------------------------- clocks

TEST(SimulatorClocks, EachFunctionSetsWhatItsAttributesReadBack) {
  // Every case runs on both models, with a fresh session each, so settings from one model never
  // carry into the other.
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.model);
    Opened session(m.model);
    ASSERT_EQ(session.status(), 0);
    ASSERT_EQ(tovik_ConfigureClockMode(session, TOVIK_VAL_AUTOMATIC), 0);
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_CLOCK_MODE), TOVIK_VAL_AUTOMATIC);
    ASSERT_EQ(tovik_ConfigureSampleClockSource(session, "PXI_Trig3"), 0);
    EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_SAMPLE_CLOCK_SOURCE), "PXI_Trig3");
    // The reference by name, kept as the class attribute keeps it; its PLL
    // takes whole megahertz.
    ASSERT_EQ(tovik_ConfigureReferenceClock(session, "ClkIn", 12.4e6), 0);
    // The reference source was given by the name "ClkIn" and is read back through the class
    // attribute as its external value.
    EXPECT_EQ(simtest::int32(session, "", IVIFGEN_ATTR_REF_CLOCK_SOURCE), IVIFGEN_VAL_REF_CLOCK_EXTERNAL);
    // 12.4 MHz comes back as 12 MHz, with no error status.
    EXPECT_EQ(simtest::real(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY), 12e6);
    ASSERT_EQ(tovik_AdjustSampleClockRelativeDelay(session, -2.5e-9), 0);
    // -2.5 ns comes back exactly, unlike the 1.2345 ns of the coercion test below.
    EXPECT_EQ(simtest::real(session, "", TOVIK_ATTR_SAMPLE_CLOCK_DELAY), -2.5e-9);
    // Synchronization is set per channel. On GH only channel "1" is set, so channel "0" must still
    // read the none value.
    ASSERT_EQ(tovik_ConfigureSynchronization(session, m.channel, TOVIK_VAL_SYNC_PXI_TRIG2), 0);
    EXPECT_EQ(simtest::int32(session, m.channel, TOVIK_ATTR_SYNCHRONIZATION_SOURCE), TOVIK_VAL_SYNC_PXI_TRIG2);
    if (m.twoChannels) {
      EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_SYNCHRONIZATION_SOURCE), TOVIK_VAL_SYNC_NONE);
    }
    // Exporting a marker event writes the terminal attribute of the marker named by the
    // identifier, here marker 2.
    ASSERT_EQ(tovik_ExportSignal(session, TOVIK_VAL_EXPORT_MARKER_EVENT, "marker2", "PXI_Trig5"), 0);
    EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_EXPORTED_MARKER2_EVENT_OUTPUT_TERMINAL), "PXI_Trig5");
    // A clock signal takes no identifier, so null is passed; compare the case below that refuses
    // an identifier given for the sample clock.
    ASSERT_EQ(tovik_ExportSignal(session, TOVIK_VAL_EXPORT_SAMPLE_CLOCK, nullptr, "ClkOut"), 0);
    EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_EXPORTED_SAMPLE_CLOCK_OUTPUT_TERMINAL), "ClkOut");
    ASSERT_EQ(tovik_RouteSignalOut(session, m.channel, TOVIK_VAL_ROUTE_SYNC_OUT, TOVIK_VAL_ROUTE_PFI1), 0);
    EXPECT_EQ(simtest::int32(session, m.channel, TOVIK_ATTR_ROUTE_SYNC_OUT_TERMINAL), TOVIK_VAL_ROUTE_PFI1);
    // Naming one channel makes the active list read back as just that name.
    ASSERT_EQ(tovik_ConfigureChannels(session, m.channel), 0);
    EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_ACTIVE_CHANNELS), m.channel);
    // Null selects every channel and reads back as the empty text.
    ASSERT_EQ(tovik_ConfigureChannels(session, nullptr), 0);  // every channel
    EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_ACTIVE_CHANNELS), "");
  }
}

using simtest::BadCall;

// Each bad call gets a fresh session, so an earlier case cannot change what a later one starts
// from. Cases marked for two channels are skipped on a one-channel model.
void expectRefusedUnchanged(const std::vector<BadCall>& calls, const char* model, bool twoChannels) {
  for (const BadCall& bad : calls) {
    if (bad.twoChannelsOnly && !twoChannels) continue;
    SCOPED_TRACE(std::string(model) + ": " + bad.name);
    Opened session(model);
    ASSERT_EQ(session.status(), 0);
    // The export text is a snapshot of every setting. Comparing it before and after shows that the
    // refused call changed nothing, not just the attribute it aimed at.
    const std::string before = settingsOf(session);
    // The call's status, the code it must equal and the pieces of its error text are handed to the
    // shared support check.
    expectRecorded(session, bad.call(session), bad.code, bad.pieces);
    EXPECT_EQ(settingsOf(session), before) << "a refused call changes nothing";
  }
}

// Each row names a case, the call, the status it must return and text pieces its recorded error
// must hold. Several pieces also name the values or range that are accepted.
TEST(SimulatorClocks, BadArgumentsAreRefusedAndChangeNothing) {
  // NaN and infinity are captured by value into the lambdas that test non-finite numbers.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const ModelCase& m : kModels) {
    // A std::string copy that the [=] lambdas capture, so each call still has the channel text
    // when expectRefusedUnchanged runs it after the list is built.
    const std::string channel = m.channel;
    // Rows list name, call, code and pieces; only the "synchronization without channel" row adds
    // true, marking it as a two-channel case.
    const std::vector<BadCall> calls = {
        {"clock mode",
         [](ViSession vi) { return tovik_ConfigureClockMode(vi, 7); },
         kInvalidValue,
         {"clockMode = 7", "TOVIK_VAL_DIVIDE_DOWN (1)"}},
        {"null sample clock source",
         [](ViSession vi) { return tovik_ConfigureSampleClockSource(vi, nullptr); },
         kNullPointer,
         {"sampleClockSource"}},
        {"unknown sample clock source",
         [](ViSession vi) { return tovik_ConfigureSampleClockSource(vi, "PFI9"); },
         kInvalidValue,
         {"\"PFI9\"", "\"OnboardClock\""}},
        {"unknown reference",
         [](ViSession vi) { return tovik_ConfigureReferenceClock(vi, "Atomic", 10e6); },
         kInvalidValue,
         {"referenceClockSource = \"Atomic\"", "\"PXI_Clk\""}},
        {"reference frequency NaN",
         [=](ViSession vi) { return tovik_ConfigureReferenceClock(vi, "ClkIn", nan); },
         kInvalidValue,
         {"referenceClockFrequency = NaN", "5000000 to 100000000 Hz"}},
        {"reference frequency above",
         [](ViSession vi) { return tovik_ConfigureReferenceClock(vi, "ClkIn", 100.6e6); },
         kInvalidValue,
         {"100600000"}},
        {"delay infinite",
         [=](ViSession vi) { return tovik_AdjustSampleClockRelativeDelay(vi, -inf); },
         kInvalidValue,
         {"adjustmentTime = -Inf", "-1e-08 to 1e-08 s"}},
        {"synchronization source",
         [=](ViSession vi) { return tovik_ConfigureSynchronization(vi, channel.c_str(), 10); },
         kInvalidValue,
         {"synchronizationSource = 10"}},
        {"synchronization without channel",
         [](ViSession vi) { return tovik_ConfigureSynchronization(vi, "", TOVIK_VAL_SYNC_PXI_STAR); },
         kChannelNameRequired,
         {"\"0\", \"1\""},
         true},
        {"export signal",
         [](ViSession vi) { return tovik_ExportSignal(vi, 99, "", "PFI0"); },
         kInvalidValue,
         {"signal = 99"}},
        {"marker that is not there",
         [](ViSession vi) { return tovik_ExportSignal(vi, TOVIK_VAL_EXPORT_MARKER_EVENT, "marker4", "PFI0"); },
         kInvalidValue,
         {"signalIdentifier = \"marker4\"", "\"marker3\""}},
        {"identifier of a clock",
         [](ViSession vi) { return tovik_ExportSignal(vi, TOVIK_VAL_EXPORT_SAMPLE_CLOCK, "clock", "PFI0"); },
         kInvalidValue,
         {"TOVIK_VAL_EXPORT_SAMPLE_CLOCK", "\"\" (an empty text)"}},
        {"clock output for an event",
         [](ViSession vi) { return tovik_ExportSignal(vi, TOVIK_VAL_EXPORT_DONE_EVENT, "", "ClkOut"); },
         kInvalidValue,
         {"outputTerminal = \"ClkOut\"", "TOVIK_ATTR_EXPORTED_DONE_EVENT_OUTPUT_TERMINAL"}},
        {"route from",
         [=](ViSession vi) { return tovik_RouteSignalOut(vi, channel.c_str(), 9, TOVIK_VAL_ROUTE_PFI0); },
         kInvalidValue,
         {"routeSignalFrom = 9"}},
        {"route to",
         [=](ViSession vi) { return tovik_RouteSignalOut(vi, channel.c_str(), TOVIK_VAL_ROUTE_MARKER, 5); },
         kInvalidValue,
         {"routeSignalTo = 5"}},
        {"route on an unknown channel",
         [](ViSession vi) { return tovik_RouteSignalOut(vi, "7", TOVIK_VAL_ROUTE_MARKER, TOVIK_VAL_ROUTE_PFI0); },
         kUnknownChannelName,
         {"channelName = \"7\""}},
        {"active channel unknown",
         [](ViSession vi) { return tovik_ConfigureChannels(vi, "0,7"); },
         kUnknownChannelName,
         {"\"7\""}},
        // Set refuses what the Configure function refuses.
        {"frequency set directly",
         [](ViSession vi) { return tovik_SetAttributeViReal64(vi, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, 4.9e6); },
         kInvalidValue,
         {"attributeValue = 4900000", "TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY"}},
    };
    // The whole list runs once per model, each case on its own new session.
    expectRefusedUnchanged(calls, m.model, m.twoChannels);
  }
}

// The same frequencies go through Check, Set and Configure. All three must agree, and both ends of
// 5 to 100 MHz are included: 5e6 and 100e6 pass, while 4.999e6 and 100.001e6 are refused even
// though they sit near whole megahertz.
TEST(SimulatorClocks, CheckSetAndConfigureTakeTheSameValues) {
  Opened session("GE");
  ASSERT_EQ(session.status(), 0);
  for (const double frequency : {5e6, 100e6, 4.999e6, 100.001e6}) {
    SCOPED_TRACE(frequency);
    // Check validates without storing, so it sees the same session state that Set and Configure
    // then see.
    const ViStatus checked = tovik_CheckAttributeViReal64(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, frequency);
    const ViStatus set = tovik_SetAttributeViReal64(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, frequency);
    const ViStatus configured = tovik_ConfigureReferenceClock(session, "ClkIn", frequency);
    EXPECT_EQ(checked, set);
    EXPECT_EQ(set, configured);
    EXPECT_EQ(checked == 0, frequency >= 5e6 && frequency <= 100e6);
    // Clears the error recorded by a refused frequency, so the next pass starts without one.
    tovik_ClearError(session);
  }
}

// Export terminals and route lines are each held by one signal at a time.
TEST(SimulatorClocks, ATerminalCarriesOneSignal) {
  Opened session("GH");
  ASSERT_EQ(session.status(), 0);
  // The start trigger takes PFI0 first; exporting the done event to the same PFI0 takes it over,
  // and the start trigger's terminal reads empty.
  ASSERT_EQ(tovik_ExportSignal(session, TOVIK_VAL_EXPORT_START_TRIGGER, "", "PFI0"), 0);
  ASSERT_EQ(tovik_ExportSignal(session, TOVIK_VAL_EXPORT_DONE_EVENT, "", "PFI0"), 0);
  EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_EXPORTED_START_TRIGGER_OUTPUT_TERMINAL), "");
  EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_EXPORTED_DONE_EVENT_OUTPUT_TERMINAL), "PFI0");

  // Channel 1's marker, then channel 0's marker, then channel 1's done event are routed to
  // PXI_Star.
  ASSERT_EQ(tovik_RouteSignalOut(session, "1", TOVIK_VAL_ROUTE_MARKER, TOVIK_VAL_ROUTE_PXI_STAR), 0);
  ASSERT_EQ(tovik_RouteSignalOut(session, "0", TOVIK_VAL_ROUTE_MARKER, TOVIK_VAL_ROUTE_PXI_STAR), 0);
  ASSERT_EQ(tovik_SetAttributeViInt32(session, "1", TOVIK_ATTR_ROUTE_DONE_EVENT_TERMINAL, TOVIK_VAL_ROUTE_PXI_STAR), 0);
  // Channel 1's marker reads none once one of channel 1's own signals has PXI_Star, while channel
  // 0's marker on the same line keeps it. The one-signal rule is kept within a channel.
  EXPECT_EQ(simtest::int32(session, "1", TOVIK_ATTR_ROUTE_MARKER_TERMINAL), TOVIK_VAL_ROUTE_TERMINAL_NONE);
  EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_ROUTE_MARKER_TERMINAL), TOVIK_VAL_ROUTE_PXI_STAR);
  // From nothing: the channel's line is let go, another channel's is not.
  ASSERT_EQ(tovik_RouteSignalOut(session, "1", TOVIK_VAL_ROUTE_NONE, TOVIK_VAL_ROUTE_PXI_STAR), 0);
  EXPECT_EQ(simtest::int32(session, "1", TOVIK_ATTR_ROUTE_DONE_EVENT_TERMINAL), TOVIK_VAL_ROUTE_TERMINAL_NONE);
  EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_ROUTE_MARKER_TERMINAL), TOVIK_VAL_ROUTE_PXI_STAR);
}

// Only channel "1" gets a waveform, so generation succeeds or fails depending on whether channel
// "0" is active.
TEST(SimulatorClocks, OnlyActiveChannelsGenerate) {
  Opened session("GH");
  ASSERT_EQ(session.status(), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  ViInt32 handle = 0;
  // A 64-sample waveform on channel "1"; the handle it returns is what ConfigureArbWaveform plays,
  // at gain 1 and offset 0.
  ASSERT_EQ(tovik_AllocateWaveform(session, "1", 64, &handle), 0);
  ASSERT_EQ(tovik_ConfigureArbWaveform(session, "1", handle, 1.0, 0.0), 0);
  // Spaces around the name are accepted.
  ASSERT_EQ(tovik_ConfigureChannels(session, " 1 "), 0);
  EXPECT_EQ(tovik_InitiateGeneration(session), 0);  // channel "0" has no waveform, and does not take part
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  // The list is read back sorted and without spaces, "1, 0" becoming "0,1".
  ASSERT_EQ(tovik_ConfigureChannels(session, "1, 0"), 0);
  EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_ACTIVE_CHANNELS), "0,1");
  // With channel "0" active and lacking a waveform, starting is refused as a settings conflict
  // that names that channel.
  expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_ERROR_SETTINGS_CONFLICT, {"channel \"0\""});
}

// ---------------------------------------------------------- coercions

TEST(SimulatorEngineRecords, CoercionsAreRecordedWhenAskedFor) {
  // RecordCoercions=1 makes the session queue a text for each value the driver changes.
  Opened session("GE", "", "RecordCoercions=1");
  ASSERT_EQ(session.status(), 0);
  // 1.2345 ns is kept as 1.23 ns, and one record is queued.
  ASSERT_EQ(tovik_AdjustSampleClockRelativeDelay(session, 1.2345e-9), 0);
  EXPECT_DOUBLE_EQ(simtest::real(session, "", TOVIK_ATTR_SAMPLE_CLOCK_DELAY), 1.23e-9);
  // 10.2 MHz becomes 10 MHz, the second record.
  ASSERT_EQ(tovik_SetAttributeViReal64(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, 10.2e6), 0);
  EXPECT_EQ(simtest::real(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY), 10e6);
  // An exact value is taken as given and queues nothing, which is why only four records follow.
  ASSERT_EQ(tovik_SetAttributeViReal64(session, "", TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, 20e6), 0);  // exact
  // A divide-down clock makes the fastest rate over a whole number: 100 MS/s / 3.
  ASSERT_EQ(tovik_ConfigureSampleRate(session, 33e6), 0);
  // The rate of 33 MS/s becomes 100/3 MS/s once divide-down is chosen; that change is the third
  // record.
  ASSERT_EQ(tovik_ConfigureClockMode(session, TOVIK_VAL_DIVIDE_DOWN), 0);
  EXPECT_DOUBLE_EQ(simtest::real(session, "", IVIFGEN_ATTR_ARB_SAMPLE_RATE), 100e6 / 3);
  // 26 MS/s lies between 100/4 = 25 and 100/3 ≈ 33.33 MS/s and is kept as 25 MS/s, the fourth
  // record.
  ASSERT_EQ(tovik_ConfigureSampleRate(session, 26e6), 0);
  EXPECT_EQ(simtest::real(session, "", IVIFGEN_ATTR_ARB_SAMPLE_RATE), 25e6);

  // The buffer rule: the size asked for, a cut copy that stays queued,
  // then the whole record, which leaves the queue.
  const std::string first = "TOVIK_ATTR_SAMPLE_CLOCK_DELAY: 1.2345e-09 coerced to ";
  // The size query returns the bytes the first record needs, which must exceed its fixed prefix
  // since the coerced value follows it.
  const ViStatus needed = tovik_GetNextCoercionRecord(session, 0, nullptr);
  ASSERT_GT(needed, static_cast<ViStatus>(first.size()));
  // Room for 10 characters and the terminator. The call returns the full size again and fills in
  // only "TOVIK_ATTR", leaving the record queued, since drain still finds all four.
  char cut[11] = "";
  EXPECT_EQ(tovik_GetNextCoercionRecord(session, sizeof cut, cut), needed);
  EXPECT_STREQ(cut, "TOVIK_ATTR");
  // Records come out in the order the coercions happened.
  const std::vector<std::string> records = drain(session, tovik_GetNextCoercionRecord);
  ASSERT_EQ(records.size(), 4u);
  // rfind with position 0 tests for a prefix, since the delay's coerced value is not pinned to one
  // printed form.
  EXPECT_EQ(records[0].rfind(first, 0), 0u) << records[0];
  EXPECT_EQ(records[1], "TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY: 10200000 coerced to 10000000");
  // Only the first two decimals of 100e6/3 are pinned, so this too is a prefix test.
  EXPECT_EQ(records[2].rfind("IVIFGEN_ATTR_ARB_SAMPLE_RATE: 33000000 coerced to 33333333.33", 0), 0u) << records[2];
  EXPECT_EQ(records[3], "IVIFGEN_ATTR_ARB_SAMPLE_RATE: 26000000 coerced to 25000000");

  // Without RecordCoercions the same values are coerced, unrecorded.
  Opened quiet("GE");
  ASSERT_EQ(tovik_AdjustSampleClockRelativeDelay(quiet, 1.2345e-9), 0);
  EXPECT_DOUBLE_EQ(simtest::real(quiet, "", TOVIK_ATTR_SAMPLE_CLOCK_DELAY), 1.23e-9);
  EXPECT_TRUE(drain(quiet, tovik_GetNextCoercionRecord).empty());
  // A nonzero size with a null buffer is refused as a null pointer naming the buffer; only size 0
  // with null is the size query.
  expectRecorded(quiet, tovik_GetNextCoercionRecord(quiet, 8, nullptr), kNullPointer, {"coercionRecord"});
}

// ----------------------------------------------------------- interchange

TEST(SimulatorEngineRecords, InterchangeWarningsFollowTheClassRules) {
  // InterchangeCheck=1 makes starting generation queue warnings about the class rules the session
  // broke.
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.model);
    Opened session(m.model, "", "InterchangeCheck=1");
    ASSERT_EQ(session.status(), 0);
    // On GH channel "0" is disabled and "1" enabled, so warnings can be shown to skip disabled
    // channels.
    if (m.twoChannels) {
      ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "0", VI_FALSE), 0);
      ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "1", VI_TRUE), 0);
    }
    // A square wave with amplitude 1 V, offset 0, 1 kHz and phase 0, on the channel under test.
    ASSERT_EQ(tovik_ConfigureStandardWaveform(session, m.channel, IVIFGEN_VAL_WFM_SQUARE, 1.0, 0.0, 1e3, 0.0), 0);
    // Starting generation is what runs the check and fills the queue.
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    std::vector<std::string> warnings = drain(session, tovik_GetNextInterchangeWarning);
    // The suffix each per-channel warning carries, e.g. ` on channel "1"` on GH.
    const std::string on = std::string(" on channel \"") + m.channel + "\"";
    // What the class needs of a square wave and was left to the driver.
    EXPECT_TRUE(anyHolds(warnings, "IVIFGEN_ATTR_OUTPUT_MODE is not in a state you set"));
    EXPECT_TRUE(anyHolds(warnings, "IVIFGEN_ATTR_FUNC_DUTY_CYCLE_HIGH" + on + " is not in a state you set"));
    EXPECT_TRUE(anyHolds(warnings, "IVIFGEN_ATTR_OUTPUT_IMPEDANCE" + on));
    // What the function set is the user's; a value of this driver only is not the class's.
    EXPECT_FALSE(anyHolds(warnings, "IVIFGEN_ATTR_FUNC_FREQUENCY"));
    EXPECT_FALSE(anyHolds(warnings, "IVIFGEN_ATTR_ARB_GAIN"));
    // The trigger source warning quotes the driver-only value it holds.
    EXPECT_TRUE(anyHolds(warnings, "IVIFGEN_ATTR_TRIGGER_SOURCE" + on + " is TOVIK_VAL_IMMEDIATE"));
    if (m.twoChannels) {
      EXPECT_FALSE(anyHolds(warnings, "channel \"0\"")) << "a disabled channel is not checked";
    }

    // Each once; cleared, they may come again; reset, what was set counts no more.
    ASSERT_EQ(tovik_AbortGeneration(session), 0);
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    EXPECT_TRUE(drain(session, tovik_GetNextInterchangeWarning).empty());
    ASSERT_EQ(tovik_AbortGeneration(session), 0);
    // After clearing, the same start queues the same number of warnings again.
    ASSERT_EQ(tovik_ClearInterchangeWarnings(session), 0);
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    EXPECT_EQ(drain(session, tovik_GetNextInterchangeWarning).size(), warnings.size());
    ASSERT_EQ(tovik_AbortGeneration(session), 0);
    // After the reset, values set by the earlier function count as unset, so the frequency is now
    // reported too.
    ASSERT_EQ(tovik_ResetInterchangeCheck(session), 0);
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    warnings = drain(session, tovik_GetNextInterchangeWarning);
    EXPECT_TRUE(anyHolds(warnings, "IVIFGEN_ATTR_FUNC_FREQUENCY" + on + " is not in a state you set"));
  }
  // Without InterchangeCheck nothing is logged.
  Opened quiet("GE");
  ASSERT_EQ(tovik_InitiateGeneration(quiet), 0);
  EXPECT_TRUE(drain(quiet, tovik_GetNextInterchangeWarning).empty());
}

TEST(SimulatorEngineRecords, WarningsAreInTheSessionsLanguage) {
  // "Language:fr" follows the model inside DriverSetup and makes the warning texts French.
  Opened session("GE;Language:fr", "", "InterchangeCheck=1");
  ASSERT_EQ(session.status(), 0);
  // Nothing is configured before starting, so the output mode is sure to be reported as unset.
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  EXPECT_TRUE(anyHolds(drain(session, tovik_GetNextInterchangeWarning),
                       "IVIFGEN_ATTR_OUTPUT_MODE n'est pas dans un état que vous avez défini"));
}

// ------------------------------------------------------------ calibration

// The calibration a process keeps is per device: each test uses devices of
// its own, named by resource.
std::string device(const char* test) { return std::string("PXI9::") + test; }

// A local calendar time to the minute: the full year, month 1 to 12, and day, hour and minute as
// struct tm counts them.
struct LocalTime {
  int year, month, day, hour, minute;
};
// localtime_r fills a caller-owned struct; tm_year counts from 1900 and tm_mon from 0, hence the
// two corrections.
LocalTime localNow() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

TEST(SimulatorCalibration, SelfCalibrationRecordsWhenAndAtWhatTemperature) {
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.model);
    // The resource "PXI9::SelfCal" names the device whose calibration this session and `other`
    // share.
    Opened session(m.model, device("SelfCal"));
    ASSERT_EQ(session.status(), 0);
    ViBoolean supported = VI_FALSE;
    ASSERT_EQ(tovik_GetSelfCalSupported(session, &supported), 0);
    EXPECT_EQ(supported, VI_TRUE);
    ViInt32 year = 0, month = 0, day = 0, hour = 0, minute = 0;
    ASSERT_EQ(tovik_GetSelfCalLastDateAndTime(session, &year, &month, &day, &hour, &minute), 0);
    // Before any self-calibration the date read back is the factory one.
    EXPECT_EQ((LocalTime{year, month, day, hour, minute}.year), 2025);  // as it left the factory

    // The temperature is read while generating and again when idle; the simulation reads warmer
    // while generating.
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    ViReal64 generating = 0, idle = 0, recorded = 0;
    ASSERT_EQ(tovik_ReadCurrentTemperature(session, &generating), 0);
    // Self-calibration is refused while generating, and the message says to abort first.
    expectRecorded(session, tovik_SelfCal(session), TOVIK_ERROR_GENERATION_IN_PROGRESS, {"abort it first"});
    ASSERT_EQ(tovik_AbortGeneration(session), 0);
    ASSERT_EQ(tovik_ReadCurrentTemperature(session, &idle), 0);
    EXPECT_GT(generating, idle);
    EXPECT_GT(idle, 20.0);
    EXPECT_LT(generating, 60.0);

    // The time is taken just before and just after SelfCal. The recorded minute must equal one of
    // them, which allows for a minute boundary passing during the call.
    const LocalTime before = localNow();
    ASSERT_EQ(tovik_SelfCal(session), 0);
    const LocalTime after = localNow();
    ASSERT_EQ(tovik_GetSelfCalLastDateAndTime(session, &year, &month, &day, &hour, &minute), 0);
    EXPECT_TRUE((year == before.year && month == before.month && day == before.day && hour == before.hour &&
                 minute == before.minute) ||
                (year == after.year && month == after.month && day == after.day && hour == after.hour &&
                 minute == after.minute));
    ASSERT_EQ(tovik_GetSelfCalLastTemp(session, &recorded), 0);
    // The temperature recorded by SelfCal equals the idle reading taken earlier.
    EXPECT_EQ(recorded, idle);
    // Kept by the device: another session of it reads the same.
    Opened other(m.model, device("SelfCal"));
    ViReal64 otherRecorded = 0;
    ASSERT_EQ(tovik_GetSelfCalLastTemp(other, &otherRecorded), 0);
    EXPECT_EQ(otherRecorded, recorded);
    ViInt32 months = 0;
    ASSERT_EQ(tovik_GetExtCalRecommendedInterval(session, &months), 0);
    // The recommended external interval differs by model: 24 months for GH, 12 for GE.
    EXPECT_EQ(months, m.twoChannels ? 24 : 12);
    // One null output among five is refused, and the message names that argument, "day".
    expectRecorded(session, tovik_GetSelfCalLastDateAndTime(session, &year, &month, nullptr, &hour, &minute),
                   kNullPointer, {"day"});
  }
}

using simtest::LogicalNames;

// Owns an external-calibration session. The destructor closes with abort, so a test that stops
// early discards its adjustments and frees the device, which accepts only one such session at a
// time.
class ExtCal {
 public:
  ExtCal(const char* name, const char* password) { status_ = tovik_InitExtCal(name, password, &vi_); }
  ~ExtCal() {
    if (vi_ != 0) tovik_CloseExtCal(vi_, TOVIK_VAL_EXT_CAL_ABORT);
  }
  ExtCal(const ExtCal&) = delete;
  ExtCal& operator=(const ExtCal&) = delete;
  ViStatus status() const { return status_; }
  operator ViSession() const { return vi_; }
  // std::exchange zeroes vi_ before the call whatever it returns, so the destructor never closes
  // the same handle again.
  ViStatus close(ViInt32 action) { return tovik_CloseExtCal(std::exchange(vi_, 0), action); }

 private:
  ViSession vi_ = 0;
  ViStatus status_ = 0;
};

// Reads the cal ADC while channel "0" outputs `level` volts of DC.
ViReal64 calAdcAt(ViSession vi, double level, ViBoolean calibrated) {
  // Generation runs during the reading and is aborted before returning, leaving the session idle
  // for the next configure or calibration call.
  EXPECT_EQ(tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_DC, 1.0, level, 1e3, 0.0), 0);
  EXPECT_EQ(tovik_InitiateGeneration(vi), 0);
  ViReal64 value = 0;
  // The calibrated flag picks a corrected reading or the raw one.
  EXPECT_EQ(tovik_ReadCalADC(vi, 16, calibrated, &value), 0);
  EXPECT_EQ(tovik_AbortGeneration(vi), 0);
  return value;
}

TEST(SimulatorCalibration, AnExternalCalibrationAdjustsAndCommitsOrDiscards) {
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.model);
    // A resource per model, e.g. "PXI9::ExtCalGH", so constants committed on one model cannot show
    // up in the other's pass.
    const std::string resource = device("ExtCal") + m.model;
    // Makes "CalFgen" name this resource and model for the pass, as the InitExtCal and init calls
    // below use it.
    const LogicalNames names(LogicalNames::entry("CalFgen", resource, m.model));

    // A wrong password opens nothing, and says why.
    ViSession refused = 99;
    // The handle starts at 99 so the check that a refused open writes 0 into it means something.
    ASSERT_EQ(tovik_InitExtCal("CalFgen", "guess", &refused), TOVIK_ERROR_INVALID_PASSWORD);
    EXPECT_EQ(refused, 0u);
    // A refusal that opened no session is read back through session 0.
    const simtest::RecordedError why = takeError(0);
    EXPECT_EQ(why.code, TOVIK_ERROR_INVALID_PASSWORD);
    EXPECT_NE(why.description.find("password is not the external calibration password"), std::string::npos)
        << why.description;

    // Without an option string, the logical name gives the model, to init too.
    ViSession plain = 0;
    // With no option string the model comes from the logical name, reported as "PXI-GH" or
    // "PXI-GE".
    ASSERT_EQ(tovik_init("CalFgen", VI_FALSE, VI_TRUE, &plain), 0);
    EXPECT_EQ(simtest::text(plain, "", IVI_ATTR_INSTRUMENT_MODEL), "PXI-" + std::string(m.model));
    EXPECT_EQ(tovik_close(plain), 0);
    ExtCal calibration("CalFgen", "tovik");
    ASSERT_EQ(calibration.status(), 0);
    EXPECT_EQ(simtest::text(calibration, "", IVI_ATTR_INSTRUMENT_MODEL), "PXI-" + std::string(m.model));
    ViSession second = 0;
    // A second calibration session on a device that already has one is refused, with the handle
    // set to 0; the recorded error is then discarded.
    EXPECT_EQ(tovik_InitExtCal("CalFgen", "tovik", &second), TOVIK_ERROR_EXT_CAL_SESSION_OPEN);
    EXPECT_EQ(second, 0u);
    takeError(0);

    // The cal ADC as it left the factory reads true; adjusted to read raw,
    // its calibrated readings are raw ones from then on.
    const ViReal64 raw = calAdcAt(calibration, 0.5, VI_FALSE);
    EXPECT_NEAR(calAdcAt(calibration, 0.5, VI_TRUE), 0.5, 1e-12);
    // Equal external values and readings map each reading to itself, so after adjusting the
    // calibrated reading equals the raw one.
    const ViReal64 external[2] = {0.0, 0.05};
    const ViReal64 readings[2] = {0.0, 0.05};
    // Adjusting before InitializeCalADCCalibration is refused, and the message names the function
    // to call first.
    expectRecorded(calibration,
                   tovik_CalAdjustADC(calibration, "0", TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, external, readings),
                   TOVIK_ERROR_CALIBRATION_NOT_INITIALIZED, {"InitializeCalADCCalibration"});
    ASSERT_EQ(tovik_InitializeCalADCCalibration(calibration), 0);
    // Both gain configurations are adjusted with the same identity points.
    for (const ViInt32 range : {TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN})
      ASSERT_EQ(tovik_CalAdjustADC(calibration, "0", range, external, readings), 0);
    EXPECT_NEAR(calAdcAt(calibration, 0.5, VI_TRUE), raw, 1e-12);
    ASSERT_EQ(tovik_SetCalUserDefinedInfo(calibration, "lab 3, bench 7"), 0);

    // Aborted: the device keeps its constants and dates.
    Opened user(m.model, resource);
    ASSERT_EQ(user.status(), 0);
    EXPECT_NEAR(calAdcAt(user, 0.5, VI_TRUE), 0.5, 1e-12);
    // Abort discards the adjustments; the date and readings in the ordinary session stay as
    // before.
    ASSERT_EQ(calibration.close(TOVIK_VAL_EXT_CAL_ABORT), 0);
    ViInt32 year = 0, month = 0, day = 0, hour = 0, minute = 0;
    ASSERT_EQ(tovik_GetExtCalLastDateAndTime(user, &year, &month, &day, &hour, &minute), 0);
    EXPECT_EQ(year, 2025);
    EXPECT_NEAR(calAdcAt(user, 0.5, VI_TRUE), 0.5, 1e-12);

    // Committed: they become the device's, dated now.
    ExtCal again("CalFgen", "tovik");
    ASSERT_EQ(again.status(), 0);
    ASSERT_EQ(tovik_InitializeCalADCCalibration(again), 0);
    for (const ViInt32 range : {TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN})
      ASSERT_EQ(tovik_CalAdjustADC(again, "0", range, external, readings), 0);
    // Commit makes the adjustments the device's. The session opened earlier sees them at once, and
    // the date becomes this year.
    ASSERT_EQ(again.close(TOVIK_VAL_EXT_CAL_COMMIT), 0);
    ASSERT_EQ(tovik_GetExtCalLastDateAndTime(user, &year, &month, &day, &hour, &minute), 0);
    EXPECT_EQ(year, localNow().year);
    EXPECT_NEAR(calAdcAt(user, 0.5, VI_TRUE), raw, 1e-12);
    // Starts with "x" so the read is seen to overwrite it; the room is 64 for this model, and the
    // committed text comes back.
    char info[64] = "x";
    ViInt32 infoSize = 0;
    ASSERT_EQ(tovik_GetCalUserDefinedInfoMaxSize(user, &infoSize), 0);
    EXPECT_EQ(infoSize, 64);
    ASSERT_EQ(tovik_GetCalUserDefinedInfo(user, info), 0);
    EXPECT_STREQ(info, "lab 3, bench 7");

    // Restored: the constants before the last commit come back.
    ExtCal restore("CalFgen", "tovik");
    ASSERT_EQ(restore.status(), 0);
    ASSERT_EQ(tovik_RestoreLastExtCalConstants(restore), 0);
    ASSERT_EQ(restore.close(TOVIK_VAL_EXT_CAL_COMMIT), 0);
    EXPECT_NEAR(calAdcAt(user, 0.5, VI_TRUE), 0.5, 1e-12);
  }
}

// Changing the password takes an ordinary session and the current password.
TEST(SimulatorCalibration, ThePasswordCanBeChangedByWhoKnowsIt) {
  const LogicalNames names(LogicalNames::entry("PwFgen", device("Password"), "GE"));
  Opened session("GE", device("Password"));
  ASSERT_EQ(session.status(), 0);
  // A wrong old password, an empty new one and one of 16 characters are each refused; at most 15
  // characters are taken.
  expectRecorded(session, tovik_ChangeExtCalPassword(session, "wrong", "new"), TOVIK_ERROR_INVALID_PASSWORD,
                 {"oldPassword"});
  expectRecorded(session, tovik_ChangeExtCalPassword(session, "tovik", ""), kInvalidValue, {"newPassword is empty"});
  expectRecorded(session, tovik_ChangeExtCalPassword(session, "tovik", "sixteen-letters!"), kInvalidValue,
                 {"newPassword is longer than 15"});
  // After the change, the old password opens no calibration session and the new one does.
  ASSERT_EQ(tovik_ChangeExtCalPassword(session, "tovik", "s3cret"), 0);
  ViSession vi = 0;
  EXPECT_EQ(tovik_InitExtCal("PwFgen", "tovik", &vi), TOVIK_ERROR_INVALID_PASSWORD);
  takeError(0);
  ExtCal calibration("PwFgen", "s3cret");
  EXPECT_EQ(calibration.status(), 0);
}

// Closing a non-calibration session through CloseExtCal is reported as an error, yet the session
// is closed: the next call on its handle is refused as invalid.
TEST(SimulatorCalibration, CloseExtCalClosesWhateverItIsGiven) {
  const LogicalNames names(LogicalNames::entry("CloseFgen", device("Close"), "GH"));
  // A session of another kind is closed as close closes it.
  Opened plain("GH", device("Close"));
  ASSERT_EQ(plain.status(), 0);
  const ViSession vi = plain;
  EXPECT_EQ(tovik_CloseExtCal(vi, TOVIK_VAL_EXT_CAL_COMMIT), TOVIK_ERROR_NOT_EXT_CAL_SESSION);
  // The handle is already closed, so the Opened destructor must not close it again.
  plain.forget();
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 1e3), kInvalidSessionHandle);
  takeError(0);
  // A bad action: closed, its constants discarded, the device free again.
  ExtCal calibration("CloseFgen", "tovik");
  ASSERT_EQ(calibration.status(), 0);
  // Oscillator adjustments are made so the close has something to discard.
  ASSERT_EQ(tovik_InitializeOscillatorFrequencyCalibration(calibration), 0);
  ASSERT_EQ(tovik_CalAdjustOscillatorFrequency(calibration, 10e6, 10.0001e6), 0);
  // Action 7 is neither commit nor abort. It is refused, yet the session still closes and its
  // adjustments are dropped, since a new calibration session then opens.
  EXPECT_EQ(calibration.close(7), kInvalidValue);
  const simtest::RecordedError why = takeError(0);
  EXPECT_NE(why.description.find("action = 7"), std::string::npos) << why.description;
  ExtCal again("CloseFgen", "tovik");
  EXPECT_EQ(again.status(), 0);
}

// Each adjustment function checks its points and the constants they imply before storing anything.
TEST(SimulatorCalibration, AdjustmentsRefuseWhatTheDeviceCannotTake) {
  const LogicalNames names(LogicalNames::entry("AdjGH", device("Adjust") + "GH", "GH") +
                           LogicalNames::entry("AdjGE", device("Adjust") + "GE", "GE"));
  // Two DAC codes a quarter and three quarters up the 0 to 65535 range.
  const ViInt32 codes[2] = {16384, 49152};
  // Equal codes give two points at the same place, from which no gain can be derived.
  const ViInt32 same[2] = {16384, 16384};
  // 65536 is one past the top code.
  const ViInt32 beyond[2] = {0, 65536};
  // Half the codes of the high-gain range: half its 12 V span.
  const ViReal64 nominal[2] = {-3.0, 3.0};
  // Measuring ±2.4 V where ±3 V is expected gives a gain outside the 0.9 to 1.1 the device takes.
  const ViReal64 weak[2] = {-2.4, 2.4};
  const ViReal64 nan[2] = {0.0, std::nan("")};
  // Frequencies must rise; 1e5 after 1e6 breaks this at index 2.
  const ViReal64 falling[3] = {1e3, 1e6, 1e5};
  const ViReal64 amplitudes[3] = {1.0, 1.05, 0.98};
  // Like the clock tests' BadCall, but the call also takes the channel, so one list serves both
  // models.
  struct Adjust {
    const char* name;
    std::function<ViStatus(ViSession, const char*)> call;
    ViStatus code;
    std::vector<std::string> pieces;
    bool twoChannelsOnly = false;
  };
  const std::vector<Adjust> adjusts = {
      {"a fair gain",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPreAmpGain(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN, codes, codes, codes,
                                                  nominal);
       },
       0,
       {}},
      {"a gain too far",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPreAmpGain(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN, codes, codes, codes,
                                                  weak);
       },
       TOVIK_ERROR_CALIBRATION_OUT_OF_RANGE,
       {"preAmpGain = 0.79", "0.9 to 1.1"}},
      {"two equal points",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPostAmpGainAndOffset(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN, same, codes,
                                                            codes, nominal);
       },
       kInvalidValue,
       {"mainDacValues holds the same value twice"}},
      {"a code beyond the DAC",
       [&](ViSession vi, const char* ch) { return tovik_CalAdjustDirectPathGain(vi, ch, beyond, codes, nominal); },
       kInvalidValue,
       {"mainDacValues[1] = 65536", "0 to 65535 DAC codes"}},
      {"a measurement that is no number",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPreAmpOffset(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, codes, codes, nan);
       },
       kInvalidValue,
       {"measuredOutputs[1] = NaN"}},
      {"a configuration",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPreAmpOffset(vi, ch, 2, codes, codes, nominal);
       },
       kInvalidValue,
       {"configuration = 2", "TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN (1)"}},
      {"no channel on two",
       [&](ViSession vi, const char*) {
         // Given the empty channel name whatever the model, and kept to GH, where a name is
         // required.
         return tovik_CalAdjustMainPathOutputImpedance(vi, "", TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, 50, 2.0, 1.0);
       },
       kChannelNameRequired,
       {"channelName is empty"},
       true},
      {"an impedance far from 50 ohms",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustDirectPathOutputImpedance(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, 50, 3.0, 1.0);
       },
       TOVIK_ERROR_CALIBRATION_OUT_OF_RANGE,
       {"directPathImpedance = 100", "45 to 55 Ω"}},
      {"a null array",
       [&](ViSession vi, const char* ch) {
         return tovik_CalAdjustMainPathPreAmpOffset(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN, nullptr, codes,
                                                    nominal);
       },
       kNullPointer,
       {"gainDacValues is NULL"}},
  };
  // Kept out of the list because flatness needs its own initialization, tested before and after
  // below.
  const Adjust flatness{"frequencies falling",
                        [&](ViSession vi, const char* ch) {
                          return tovik_CalAdjustFlatness(vi, ch, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN, 1.0, falling,
                                                         amplitudes, 3);
                        },
                        kInvalidValue,
                        {"frequencies[2] = 100000 is not above the frequency before it, 1000000"}};
  for (const ModelCase& m : kModels) {
    // A calibration session on the model's own logical name, initialized once for analog output so
    // every listed adjustment may run.
    ExtCal calibration(m.twoChannels ? "AdjGH" : "AdjGE", "tovik");
    ASSERT_EQ(calibration.status(), 0);
    ASSERT_EQ(tovik_InitializeAnalogOutputCalibration(calibration), 0);
    for (const Adjust& adjust : adjusts) {
      if (adjust.twoChannelsOnly && !m.twoChannels) continue;
      SCOPED_TRACE(std::string(m.model) + ": " + adjust.name);
      // Cases run in order on the one session; a refused case is expected to leave it usable for
      // the next.
      const ViStatus status = adjust.call(calibration, m.channel);
      if (adjust.code == 0) {
        EXPECT_EQ(status, 0);
      } else {
        expectRecorded(calibration, status, adjust.code, adjust.pieces);
      }
    }
    // Analog output initialization does not cover flatness: until its own Initialize is called,
    // flatness adjustment is refused.
    expectRecorded(calibration, flatness.call(calibration, m.channel), TOVIK_ERROR_CALIBRATION_NOT_INITIALIZED,
                   {"InitializeFlatnessCalibration"});
    ASSERT_EQ(tovik_InitializeFlatnessCalibration(calibration), 0);
    expectRecorded(calibration, flatness.call(calibration, m.channel), flatness.code, flatness.pieces);
  }
  // The functions of a calibration session refuse any other session.
  Opened plain("GE", device("Adjust") + "Plain");
  ASSERT_EQ(plain.status(), 0);
  expectRecorded(plain, tovik_InitializeAnalogOutputCalibration(plain), TOVIK_ERROR_NOT_EXT_CAL_SESSION,
                 {"InitExtCal"});
  expectRecorded(plain, tovik_SetCalUserDefinedInfo(plain, "x"), TOVIK_ERROR_NOT_EXT_CAL_SESSION, {"InitExtCal"});
  expectRecorded(plain, tovik_RestoreLastExtCalConstants(plain), TOVIK_ERROR_NOT_EXT_CAL_SESSION, {"InitExtCal"});
}

// Model GD keeps 32 bytes of user information: 31 characters and the terminator.
TEST(SimulatorCalibration, UserInformationFitsTheModelsRoom) {
  const LogicalNames names(LogicalNames::entry("InfoGD", device("Info"), "GD"));
  ExtCal calibration("InfoGD", "tovik");
  ASSERT_EQ(calibration.status(), 0);
  ViInt32 size = 0;
  ASSERT_EQ(tovik_GetCalUserDefinedInfoMaxSize(calibration, &size), 0);
  EXPECT_EQ(size, 32);
  const std::string fits(31, 'i');
  ASSERT_EQ(tovik_SetCalUserDefinedInfo(calibration, fits.c_str()), 0);
  expectRecorded(calibration, tovik_SetCalUserDefinedInfo(calibration, (fits + "i").c_str()), kInvalidValue,
                 {"info is longer than 31"});
  // One byte past the room, filled with '#', shows that the read writes 31 characters and the
  // terminator and stops there.
  char info[33];
  std::fill(std::begin(info), std::end(info), '#');
  ASSERT_EQ(tovik_GetCalUserDefinedInfo(calibration, info), 0);
  EXPECT_EQ(std::string(info), fits);
  EXPECT_EQ(info[32], '#') << "nothing written past the room";
}

// --------------------------------------------------------- saved settings

using simtest::AttributeTable;
using TableAttribute = simtest::AttributeRow;

// The writable attributes of the table that are settings (handles name
// objects of a session, not settings).
std::vector<TableAttribute> savedAttributes(const AttributeTable& table) {
  std::vector<TableAttribute> settings;
  for (const TableAttribute& a : table.attributes)
    if (a.writable && a.check.rfind("handle", 0) != 0) settings.push_back(a);
  return settings;
}

// A value the session accepts for the attribute on `channel` other than
// the one it holds, picked by `turn` among those it accepts (numbers of an
// interval: the first the hardware keeps).
std::string changeAttribute(ViSession vi, const AttributeTable& table, const TableAttribute& a, const char* channel,
                            size_t turn) {
  // The check's text after its first space names a list in the table, e.g. "enum X" gives "X";
  // with no space, npos + 1 wraps to 0 and the whole check is kept.
  const std::string set = a.check.substr(a.check.find(' ') + 1);
  // Booleans are flipped. Like every branch, this returns the empty text on success and a reason
  // otherwise, which the caller's EXPECT then prints.
  if (a.type == "ViBoolean") {
    const ViBoolean now = simtest::boolean(vi, channel, a.id);
    return tovik_SetAttributeViBoolean(vi, channel, a.id, !now) == 0 ? "" : "boolean refused";
  }
  if (a.type == "ViString") {
    const std::string now = simtest::text(vi, channel, a.id);
    // Free text tries two fixed candidates; a "text" check uses the values listed in the table
    // instead.
    std::vector<std::string> candidates = {"settings test", "0"};
    if (a.check.rfind("text ", 0) == 0) candidates = table.texts.at(set);
    std::vector<std::string> accepted;
    for (const std::string& c : candidates)
      if (c != now && tovik_CheckAttributeViString(vi, channel, a.id, c.c_str()) == 0) accepted.push_back(c);
    // Refused checks record errors, which are cleared here.
    tovik_ClearError(vi);
    if (accepted.empty()) return "no other text accepted";
    // turn rotates through the accepted values, so successive attributes do not all take the first
    // one.
    return tovik_SetAttributeViString(vi, channel, a.id, accepted[turn % accepted.size()].c_str()) == 0 ? "" : "set";
  }
  if (a.type == "ViInt32") {
    const ViInt32 now = simtest::int32(vi, channel, a.id);
    // Neighbours of the present value and two small numbers; an "enum" check uses the table's
    // listed values instead.
    std::vector<ViInt32> candidates = {now + 1, now - 1, 2, 3};
    if (a.check.rfind("enum ", 0) == 0) candidates = table.values.at(set);
    std::vector<ViInt32> accepted;
    for (const ViInt32 c : candidates)
      if (c != now && tovik_CheckAttributeViInt32(vi, channel, a.id, c) == 0) accepted.push_back(c);
    tovik_ClearError(vi);
    if (accepted.empty()) return "no other number accepted";
    return tovik_SetAttributeViInt32(vi, channel, a.id, accepted[turn % accepted.size()]) == 0 ? "" : "set";
  }
  // Numbers the hardware keeps as they are come first: halving keeps a
  // rate a divide-down clock makes, and a frequency of whole megahertz.
  const ViReal64 now = simtest::real(vi, channel, a.id);
  // Each candidate that passes Check is set. If the hardware coerces it back to the present value,
  // the next candidate is tried.
  for (const ViReal64 c : {now * 0.5, now * 2, 75.0, 1.5, 0.25, 3.7e-9, now + 1.25, now - 1.25}) {
    if (c == now || tovik_CheckAttributeViReal64(vi, channel, a.id, c) != 0) continue;
    if (tovik_SetAttributeViReal64(vi, channel, a.id, c) != 0) return "set";
    // A set that leaves the value unchanged would not show that import restored anything.
    if (simtest::real(vi, channel, a.id) != now) return "";
  }
  tovik_ClearError(vi);
  return "no other number accepted";
}

// The attribute's value on `channel` as text, whatever its type.
std::string valueOf(ViSession vi, const TableAttribute& a, const char* channel) {
  if (a.type == "ViBoolean") return std::to_string(simtest::boolean(vi, channel, a.id));
  if (a.type == "ViString") return simtest::text(vi, channel, a.id);
  if (a.type == "ViInt32") return std::to_string(simtest::int32(vi, channel, a.id));
  std::ostringstream text;
  // 17 significant digits tell any two distinct doubles apart, so a value that import coerced
  // would show as a mismatch.
  text.precision(17);
  text << simtest::real(vi, channel, a.id);
  return text.str();
}

// A session attribute is addressed with the empty channel name; a per-channel one with each
// channel of the model.
std::vector<const char*> channelsOf(const TableAttribute& a, bool twoChannels) {
  if (!a.perChannel) return {""};
  if (twoChannels) return {"0", "1"};
  return {"0"};
}

TEST(SimulatorSavedSettings, ExportThenImportRestoresEveryWritableAttribute) {
  const AttributeTable table = simtest::readAttributeTable();
  const std::vector<TableAttribute> settings = savedAttributes(table);
  ASSERT_FALSE(settings.empty());
  // mkdtemp replaces the XXXXXX and creates the folder, holding the file of the file-based round
  // trip.
  char folder[] = "/tmp/simulator_settings_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/settings.txt";
  for (const ModelCase& m : kModels) {
    // Each model is run twice, once through a buffer and once through a file.
    for (const bool viaFile : {false, true}) {
      SCOPED_TRACE(std::string(m.model) + (viaFile ? " through a file" : " through a buffer"));
      Opened original(m.model);
      ASSERT_EQ(original.status(), 0);
      // One counter across all attributes and channels feeds the rotation in changeAttribute.
      size_t turn = 0;
      for (const TableAttribute& a : settings)
        for (const char* channel : channelsOf(a, m.twoChannels))
          EXPECT_EQ(changeAttribute(original, table, a, channel, turn++), "") << a.name << " on \"" << channel << "\"";

      // A new session receives the settings; every changed value must then read the same on it.
      Opened fresh(m.model);
      ASSERT_EQ(fresh.status(), 0);
      if (viaFile) {
        ASSERT_EQ(tovik_ExportAttributeConfigurationFile(original, path.c_str()), 0);
        ASSERT_EQ(tovik_ImportAttributeConfigurationFile(fresh, path.c_str()), 0);
      } else {
        ASSERT_EQ(importText(fresh, settingsOf(original)), 0);
      }
      // A default session, used to show that each compared value really differs from where a
      // session starts.
      Opened untouched(m.model);
      for (const TableAttribute& a : settings) {
        for (const char* channel : channelsOf(a, m.twoChannels)) {
          SCOPED_TRACE(a.name + " on \"" + channel + "\"");
          const std::string value = valueOf(original, a, channel);
          EXPECT_EQ(valueOf(fresh, a, channel), value);
          // Terminals given to another signal went back to none.
          if (a.name.find("_TERMINAL") == std::string::npos) {
            EXPECT_NE(valueOf(untouched, a, channel), value) << "the test changed it";
          }
        }
      }
    }
  }
  // Removes the file, then the folder that held it.
  std::remove(path.c_str());
  rmdir(folder);
}

// Writes a settings document back to text, so a parsed export can be changed and written again.
std::string written(const sim::settings::Document& document) { return sim::settings::write(document); }

TEST(SimulatorSavedSettings, RefusedSettingsChangeNothing) {
  for (const ModelCase& m : kModels) {
    Opened session(m.model);
    ASSERT_EQ(session.status(), 0);
    // 2222 Hz puts a "2222" in the export, which the damaged-digit case alters.
    ASSERT_EQ(tovik_ConfigureFrequency(session, "0", 2222.0), 0);
    const std::string good = settingsOf(session);
    sim::settings::Document document;
    sim::settings::ParseError error;
    ASSERT_TRUE(sim::settings::parse(good, document, error));
    // Well-formed settings, each with one fault after good ones.
    const auto with = [&](sim::settings::Setting setting) {
      sim::settings::Document changed = document;
      setting.line = 0;
      changed.settings.push_back(setting);
      return written(changed);
    };
    const auto setting = [](const char* attribute, sim::settings::SettingValue value, const char* channel = nullptr) {
      // A setting with no channel gets an empty channel text and the has-channel flag off.
      return sim::settings::Setting{attribute, channel != nullptr, channel ? channel : "", std::move(value), 0};
    };
    const size_t last = document.settings.size() + 5;  // the line of the appended setting
    const std::string line = "line " + std::to_string(last);
    // A value refused well after the frequency the session changed.
    const std::pair<size_t, std::string> refused = [&] {
      sim::settings::Document changed = document;
      size_t index = 0;
      while (index < changed.settings.size() && changed.settings[index].attribute != "TOVIK_ATTR_CLOCK_MODE") ++index;
      EXPECT_LT(index, changed.settings.size());
      changed.settings.at(index).value = ViInt32{77};
      return std::make_pair(index + 5, written(changed));
    }();
    // Each value in range, together beyond the output: 12 V peak to peak about 6 V.
    const std::pair<size_t, std::string> together = [&] {
      sim::settings::Document changed = document;
      size_t amplitude = 0;
      for (size_t i = 0; i < changed.settings.size(); ++i) {
        sim::settings::Setting& s = changed.settings[i];
        if (s.channel != "0") continue;
        if (s.attribute == "IVIFGEN_ATTR_FUNC_AMPLITUDE") {
          s.value = 12.0;
          amplitude = i + 5;
        }
        if (s.attribute == "IVIFGEN_ATTR_FUNC_DC_OFFSET") s.value = 6.0;
      }
      return std::make_pair(amplitude, written(changed));
    }();
    sim::settings::Document other = document;
    // The document is marked with the other model, so GH settings are offered to GE and the
    // reverse.
    other.model = m.twoChannels ? "GE" : "GH";
    std::string flipped = good;
    // The first digit of "2222" becomes '3'. The text still parses, but its checksum no longer
    // matches.
    flipped[flipped.find("2222")] = '3';
    const struct {
      const char* name;
      std::string text;
      ViStatus code;
      std::vector<std::string> pieces;
    } cases[] = {
        {"another model",
         written(other),
         TOVIK_ERROR_SETTINGS_OTHER_MODEL,
         {std::string("settings are those of a \"") + other.model + "\"; this session is a " + m.model}},
        {"a digit changed", flipped, TOVIK_ERROR_SETTINGS_INVALID, {"checksum", "changed or damaged"}},
        {"cut short",
         good.substr(0, good.find('\n', good.size() / 2) + 1),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"cut short"}},
        {"a later version",
         "tovik-settings 2\n" + good.substr(good.find('\n') + 1),
         TOVIK_ERROR_SETTINGS_VERSION,
         {"format version 2; this driver reads version 1"}},
        {"unknown attribute",
         with(setting("TOVIK_ATTR_WARP_DRIVE", ViInt32{1})),
         TOVIK_ERROR_SETTINGS_INVALID,
         {line + ": TOVIK_ATTR_WARP_DRIVE is not an attribute"}},
        {"a read-only attribute",
         with(setting("TOVIK_ATTR_MEMORY_SIZE", ViInt32{4})),
         TOVIK_ERROR_SETTINGS_INVALID,
         {line + ": TOVIK_ATTR_MEMORY_SIZE is not a saved setting"}},
        {"a handle",
         with(setting("IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE", ViInt32{10000}, "0")),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE is not a saved setting"}},
        {"a type",
         with(setting("IVIFGEN_ATTR_OUTPUT_MODE", 1.0)),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"IVIFGEN_ATTR_OUTPUT_MODE is a ViInt32 attribute, not ViReal64"}},
        {"a channel attribute without channel",
         with(setting("IVIFGEN_ATTR_FUNC_FREQUENCY", 1e3)),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"belongs to each channel"}},
        {"a session attribute on a channel",
         with(setting("IVIFGEN_ATTR_OUTPUT_MODE", ViInt32{1}, "0")),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"belongs to the session"}},
        {"an unknown channel",
         with(setting("IVIFGEN_ATTR_FUNC_FREQUENCY", 1e3, "2")),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"\"2\" names no channel"}},
        {"a value given twice",
         with(setting("IVIFGEN_ATTR_FUNC_FREQUENCY", 1e3, "0")),
         TOVIK_ERROR_SETTINGS_INVALID,
         {"was given already on line"}},
        {"values beyond the output together",
         together.second,
         TOVIK_ERROR_SETTINGS_INVALID,
         {"IVIFGEN_ATTR_FUNC_AMPLITUDE (line " + std::to_string(together.first) + ") = 12 takes channel \"0\" beyond"}},
        {"a value the model refuses",
         refused.second,
         TOVIK_ERROR_SETTINGS_INVALID,
         {"line " + std::to_string(refused.first) + ": value = 77 is not valid for TOVIK_ATTR_CLOCK_MODE"}},
    };
    // Each case starts from a new default session, so the good settings before the fault would
    // change it if they were applied.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.model) + ": " + c.name);
      // The faults come after settings that would change the session.
      Opened target(m.model);
      ASSERT_EQ(target.status(), 0);
      const std::string before = settingsOf(target);
      expectRecorded(target, importText(target, c.text), c.code, c.pieces);
      // An import refused anywhere leaves every setting as it was.
      EXPECT_EQ(settingsOf(target), before);
    }
  }
}

TEST(SimulatorSavedSettings, BuffersAndFilesFollowTheirRules) {
  Opened session("GH");
  ASSERT_EQ(session.status(), 0);
  const std::string text = settingsOf(session);
  const ViInt32 size = static_cast<ViInt32>(text.size());
  // A buffer filled with '#' shows whether a refused export wrote into it.
  std::string buffer(text.size(), '#');
  ViInt8* bytes = reinterpret_cast<ViInt8*>(&buffer[0]);
  // One byte too few is refused; the message gives both the size passed and the size needed.
  expectRecorded(session, tovik_ExportAttributeConfigurationBuffer(session, size - 1, bytes), kInvalidValue,
                 {"sizeInBytes = " + std::to_string(size - 1), "need " + std::to_string(size) + " bytes"});
  EXPECT_EQ(buffer, std::string(text.size(), '#')) << "a short buffer is left alone";
  expectRecorded(session, tovik_ExportAttributeConfigurationBuffer(session, -1, bytes), kInvalidValue,
                 {"sizeInBytes = -1"});
  expectRecorded(session, tovik_ExportAttributeConfigurationBuffer(session, size, nullptr), kNullPointer,
                 {"configuration is NULL"});
  expectRecorded(session, tovik_ImportAttributeConfigurationBuffer(session, size, nullptr), kNullPointer,
                 {"configuration is NULL"});
  expectRecorded(session, tovik_ImportAttributeConfigurationBuffer(session, 0, nullptr), TOVIK_ERROR_SETTINGS_INVALID,
                 {"line 1 before their end line"});
  // One byte over the largest accepted document is refused before parsing, and the message gives
  // its size, 1048577.
  const std::string huge(sim::settings::kMaxDocumentSize + 1, '#');
  expectRecorded(session, importText(session, huge), TOVIK_ERROR_SETTINGS_INVALID, {"1048577 bytes"});

  char folder[] = "/tmp/simulator_settings_files_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string missing = std::string(folder) + "/missing.txt";
  // The missing path is refused, and the message holds the path and the system's reason.
  expectRecorded(session, tovik_ImportAttributeConfigurationFile(session, missing.c_str()), TOVIK_ERROR_SETTINGS_FILE,
                 {missing, "No such file"});
  expectRecorded(session, tovik_ImportAttributeConfigurationFile(session, folder), TOVIK_ERROR_SETTINGS_FILE,
                 {"not a regular file"});
  const std::string fifo = std::string(folder) + "/fifo";
  // A fifo, like a folder, is refused as not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  expectRecorded(session, tovik_ImportAttributeConfigurationFile(session, fifo.c_str()), TOVIK_ERROR_SETTINGS_FILE,
                 {"not a regular file"});
  std::remove(fifo.c_str());
  const std::string nowhere = std::string(folder) + "/no/such/folder.txt";
  // A path in a folder that does not exist cannot be written, and the message says nothing was
  // written.
  expectRecorded(session, tovik_ExportAttributeConfigurationFile(session, nowhere.c_str()), TOVIK_ERROR_SETTINGS_FILE,
                 {"cannot be written", "nothing was written"});
  expectRecorded(session, tovik_ExportAttributeConfigurationFile(session, nullptr), kNullPointer, {"filePath"});
  // An export replaces a file whole and leaves nothing beside it.
  const std::string path = std::string(folder) + "/settings.txt";
  // A much longer old file must be replaced whole: the file's content must then equal the export
  // exactly, with no tail of the old text.
  std::ofstream(path) << "an older file, longer than the settings will ever be: " << std::string(100000, 'x');
  ASSERT_EQ(tovik_ExportAttributeConfigurationFile(session, path.c_str()), 0);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
  std::remove(path.c_str());
  // rmdir succeeds only on an empty folder, so this also shows that export left no temporary file
  // beside its target.
  EXPECT_EQ(rmdir(folder), 0) << "no temporary file is left";
}

}  // namespace
