// The simulated generator through the shipped library's exports only:
// libtovik.so.1 finds the simulator as its PAL and Harbor plugins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::expectRecorded;
using simtest::SimulatedSession;
using simtest::takeError;

// The statuses these tests expect back from the exports, named here and compared by value; a
// change to the engine's codes would have to be mirrored in these constants.
constexpr ViStatus kFunctionNotSupported = static_cast<ViStatus>(0xBFFA0011u);
constexpr ViStatus kInvalidSessionHandle = static_cast<ViStatus>(0xBFFA1190u);
constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);
constexpr ViStatus kUnknownChannelName = static_cast<ViStatus>(0xBFFA0020u);
constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);
constexpr ViStatus kInvalidAttribute = static_cast<ViStatus>(0xBFFA000Cu);
constexpr ViStatus kAttributeNotWritable = static_cast<ViStatus>(0xBFFA000Du);
constexpr ViStatus kTypesDoNotMatch = static_cast<ViStatus>(0xBFFA0015u);
constexpr ViStatus kSessionNotLocked = static_cast<ViStatus>(0xBFFA1102u);
// GetErrorInfo reports this as the secondary code when the third argument was the bad one, as with
// frequency in ConfigureFrequency(vi, channel, frequency).
constexpr ViStatus kParameter3 = static_cast<ViStatus>(0xBFFC0003u);

// Opens one simulated session for each row of the product table. Each must open, get a handle not
// seen before in the loop, report its model as bus-model, agree on its channel count and names,
// and give a firmware string that starts from the model.
TEST(SimulatorSessions, EveryModelOfTheProductTableOpens) {
  const std::vector<simtest::ProductRow> rows = simtest::productRows();
  // The count pins the table's size, so adding or removing a row means changing this number.
  ASSERT_EQ(rows.size(), 23u);
  std::set<ViSession> handles;
  for (const simtest::ProductRow& row : rows) {
    // Tags every failure inside the loop with the row's bus and model, so the failing model is
    // named.
    SCOPED_TRACE(row.bus + "-" + row.model);
    SimulatedSession session(row.model, row.bus);
    ASSERT_EQ(session.status(), 0);
    // The set keeps every handle of the loop, so insert() returning false means one handle came
    // back for two rows.
    EXPECT_TRUE(handles.insert(session.vi()).second) << "handle " << session.vi() << " came twice";
    EXPECT_EQ(simtest::text(session, "", IVI_ATTR_INSTRUMENT_MODEL), row.bus + "-" + row.model);
    // The engine's channel count and the channel names agree.
    const ViInt32 channels = simtest::int32(session, "", IVI_ATTR_CHANNEL_COUNT);
    // Channel indices start at 1 and names at 0, so the last index, `channels`, should carry the
    // name channels - 1. For example, two channels give the name "1" at index 2.
    EXPECT_GE(channels, 1);
    char name[16] = "";
    EXPECT_EQ(tovik_GetChannelName(session, channels, sizeof name, name), 0);
    EXPECT_EQ(std::string(name), std::to_string(channels - 1));
    // One past the channel count is refused as an invalid value, and the description quotes that
    // index.
    expectRecorded(session, tovik_GetChannelName(session, channels + 1, sizeof name, name), kInvalidValue,
                   {"index = " + std::to_string(channels + 1)});
    char driver[256] = "", firmware[256] = "";
    EXPECT_EQ(tovik_revision_query(session, driver, firmware), 0);
    // Only the first two characters of the model are searched for. For "GA (2CH)" that is "GA", so
    // the firmware string need not repeat the qualifier.
    EXPECT_NE(std::string(firmware).find(row.model.substr(0, 2)), std::string::npos) << firmware;
  }
}

// Opened with no bus given, the GE comes up on PXI, as the model attribute "PXI-GE" shows.
TEST(SimulatorSessions, ModelAloneTakesItsFirstBus) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  EXPECT_EQ(simtest::text(session, "", IVI_ATTR_INSTRUMENT_MODEL), "PXI-GE");
}

// Settings, waveform handles and pending errors belong to one session. Closing one session leaves
// the other fully usable.
TEST(SimulatorSessions, TwoSessionsAreIndependent) {
  SimulatedSession first("GE"), second("GE");
  ASSERT_EQ(first.status(), 0);
  ASSERT_EQ(second.status(), 0);
  EXPECT_NE(first.vi(), second.vi());
  ASSERT_EQ(tovik_ConfigureFrequency(first, "0", 2.5e6), 0);
  ViInt32 handle = 0;
  const ViReal64 samples[4] = {0, 0.5, 1, -1};
  ASSERT_EQ(tovik_CreateWaveformF64(first, "0", 4, samples, &handle), 0);

  // The second session still reads the 1000 Hz default, untouched by the 2.5 MHz set on the first.
  EXPECT_EQ(simtest::real(second, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 1000.0);
  // A handle the other session created was never issued to this one.
  expectRecorded(second, tovik_ConfigureArbWaveform(second, "0", handle, 1.0, 0.0), kInvalidValue,
                 {"waveformHandle = " + std::to_string(handle), "the session has created none"});
  // An error of one session is not the other's.
  EXPECT_EQ(takeError(first).code, 0);

  // With the first session closed, the second still configures and reads back its own frequency.
  ASSERT_EQ(first.close(), 0);
  EXPECT_EQ(tovik_ConfigureFrequency(second, "0", 3e6), 0);
  EXPECT_EQ(simtest::real(second, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 3e6);
}

// Uses a two-channel model, so each per-channel attribute can be set differently on "0" and "1"
// and read back apart.
TEST(SimulatorSessions, StateIsKeptPerChannel) {
  SimulatedSession session("GA (2CH)");
  ASSERT_EQ(session.status(), 0);
  // The arguments are waveform, amplitude, DC offset, frequency and start phase, in that order, as
  // the reads below confirm. Channel "0" gets 2 V, 0.5 V, 1 MHz and 90 degrees.
  ASSERT_EQ(tovik_ConfigureStandardWaveform(session, "0", IVIFGEN_VAL_WFM_SQUARE, 2.0, 0.5, 1e6, 90.0), 0);
  ASSERT_EQ(tovik_ConfigureStandardWaveform(session, "1", IVIFGEN_VAL_WFM_TRIANGLE, 4.0, -1.0, 2e3, -45.0), 0);
  ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "1", VI_FALSE), 0);

  EXPECT_EQ(simtest::int32(session, "0", IVIFGEN_ATTR_FUNC_WAVEFORM), IVIFGEN_VAL_WFM_SQUARE);
  EXPECT_EQ(simtest::int32(session, "1", IVIFGEN_ATTR_FUNC_WAVEFORM), IVIFGEN_VAL_WFM_TRIANGLE);
  EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_AMPLITUDE), 2.0);
  EXPECT_EQ(simtest::real(session, "1", IVIFGEN_ATTR_FUNC_DC_OFFSET), -1.0);
  EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 1e6);
  EXPECT_EQ(simtest::real(session, "1", IVIFGEN_ATTR_FUNC_START_PHASE), -45.0);
  // Only channel "1" was disabled, so channel "0" keeps its enabled default.
  EXPECT_EQ(simtest::boolean(session, "0", IVIFGEN_ATTR_OUTPUT_ENABLED), VI_TRUE);
  EXPECT_EQ(simtest::boolean(session, "1", IVIFGEN_ATTR_OUTPUT_ENABLED), VI_FALSE);

  // Session-wide attributes take no channel.
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  // Output mode and the start trigger source are read with the empty channel string, because they
  // are per session rather than per channel.
  EXPECT_EQ(simtest::int32(session, "", IVIFGEN_ATTR_OUTPUT_MODE), IVIFGEN_VAL_OUTPUT_ARB);
  ASSERT_EQ(tovik_SetAttributeViString(session, "", TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE, "PXI_Trig3"), 0);
  EXPECT_EQ(simtest::text(session, "", TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE), "PXI_Trig3");
}

// Runs the same scenario through both reset functions, each on a fresh GE session. Every setting
// changed before the reset must come back to the model's default, and the waveform allocated
// before it must be gone.
TEST(SimulatorSessions, ResetPutsTheModelDefaultsBack) {
  for (auto reset : {tovik_reset, tovik_ResetWithDefaults}) {
    SimulatedSession session("GE");
    ASSERT_EQ(session.status(), 0);
    ASSERT_EQ(tovik_ConfigureStandardWaveform(session, "0", IVIFGEN_VAL_WFM_RAMP_UP, 4.0, 1.0, 5e6, 10.0), 0);
    ASSERT_EQ(tovik_ConfigureSampleRate(session, 1e6), 0);
    ViInt32 handle = 0;
    ASSERT_EQ(tovik_AllocateWaveform(session, "0", 1024, &handle), 0);
    ASSERT_EQ(tovik_ConfigureArbWaveform(session, "0", handle, 1.0, 0.0), 0);
    ASSERT_EQ(tovik_ConfigureSoftwareEdgeStartTrigger(session), 0);
    // The start trigger is a software one that is never sent, so the generation stays pending. The
    // idle state read after the reset shows that the reset also ends a waiting generation.
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);

    ASSERT_EQ(reset(session), 0);
    EXPECT_EQ(simtest::int32(session, "0", IVIFGEN_ATTR_FUNC_WAVEFORM), IVIFGEN_VAL_WFM_SINE);
    EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_AMPLITUDE), 1.0);
    EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 1000.0);
    EXPECT_EQ(simtest::real(session, "", IVIFGEN_ATTR_ARB_SAMPLE_RATE), 100e6);  // the GE's fastest
    EXPECT_EQ(simtest::int32(session, "0", IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE), 0);
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_START_TRIGGER_TYPE), TOVIK_VAL_START_TRIGGER_NONE);
    // Full free memory means the 1024-sample waveform was released, not just unconfigured from the
    // channel.
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216);
    ViInt32 state = -1;
    EXPECT_EQ(tovik_GetHardwareState(session, &state), 0);
    EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_IDLE);
    // The handle issued before the reset is unknown afterwards, so clearing it is refused.
    expectRecorded(session, tovik_ClearArbWaveform(session, handle), kInvalidValue, {"waveformHandle"});
  }
}

// One bad argument per row; nothing of the call may be applied.
using simtest::BadCall;

// Each row holds a call with one bad argument, the status it must return, and pieces of the
// description that must be recorded. A fresh GE session per row keeps one row's error from leaking
// into the next.
TEST(SimulatorArguments, BadValuesAreRefusedAndRecorded) {
  // Static storage starts zeroed. Filling all but the last byte with 'w' gives a 299-character
  // name that ends in a NUL, over the 255-character limit.
  static char longName[300];
  std::fill(std::begin(longName), std::end(longName) - 1, 'w');
  const ViReal64 samples[4] = {0, 0.5, 1, -1};
  // The 1.5 at index 2 lies outside -1 to 1, so the description must name waveformDataArray[2].
  const ViReal64 tooLoud[4] = {0, 0.5, 1.5, -1};
  // NaN compares false with both range bounds, so this row checks that it is still refused, at
  // index 1.
  const ViReal64 notANumber[2] = {0, std::nan("")};
  // The expected texts carry the GE's limits: frequency up to 43 MHz, amplitude above 0 up to 12,
  // and a peak of amplitude/2 + |offset| up to 6 V. With amplitude 10 and offset 2 that peak is
  // 10/2 + 2 = 7 V, too much.
  const std::vector<BadCall> calls = {
      {"negative frequency", [](ViSession vi) { return tovik_ConfigureFrequency(vi, "0", -5); }, kInvalidValue,
       {"ConfigureFrequency", "frequency = -5", "1e-06 to 43000000"}},
      {"frequency above the model", [](ViSession vi) { return tovik_ConfigureFrequency(vi, "0", 50e6); },
       kInvalidValue, {"frequency = 50000000", "GE"}},
      {"zero amplitude", [](ViSession vi) { return tovik_ConfigureAmplitude(vi, "0", 0.0); }, kInvalidValue,
       {"amplitude = 0", "0 (excluded) to 12"}},
      {"unknown waveform",
       [](ViSession vi) { return tovik_ConfigureStandardWaveform(vi, "0", 999, 1.0, 0.0, 1e3, 0.0); },
       kInvalidValue, {"waveform = 999", "IVIFGEN_VAL_WFM_SINE (1)"}},
      {"amplitude and offset beyond the output",
       [](ViSession vi) { return tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 10.0, 2.0, 1e3, 0.0); },
       kInvalidValue, {"amplitude = 10", "channel \"0\"", "amplitude/2 + |offset| would be 7 V", "up to 6 V"}},
      {"start phase", [](ViSession vi) { return tovik_ConfigureStandardWaveform(vi, "0", 1, 1.0, 0.0, 1e3, 200.0); },
       kInvalidValue, {"startPhase = 200", "-180 to 180"}},
      {"unknown channel", [](ViSession vi) { return tovik_ConfigureFrequency(vi, "7", 1e3); }, kUnknownChannelName,
       {"channelName = \"7\"", "accepted \"0\""}},
      {"a list where one channel is taken", [](ViSession vi) { return tovik_ConfigureOutputEnabled(vi, "0,x", VI_FALSE); },
       kUnknownChannelName, {"channelName = \"0,x\"", "this function takes one"}},
      {"impedance", [](ViSession vi) { return tovik_ConfigureOutputImpedance(vi, "0", 60.0); }, kInvalidValue,
       {"impedance = 60", "50, 75"}},
      {"output mode", [](ViSession vi) { return tovik_ConfigureOutputMode(vi, 5); }, kInvalidValue,
       {"outputMode = 5", "IVIFGEN_VAL_OUTPUT_SEQ (2)"}},
      {"sample rate", [](ViSession vi) { return tovik_ConfigureSampleRate(vi, 1e12); }, kInvalidValue,
       {"sampleRate = 1e+12", "10 to 100000000"}},
      {"trigger terminal",
       [](ViSession vi) { return tovik_ConfigureDigitalEdgeStartTrigger(vi, "PFI9", TOVIK_VAL_RISING_EDGE); },
       kInvalidValue, {"source = \"PFI9\"", "\"PFI0\""}},
      {"null channel list pointer is all channels, a null output is not",
       [](ViSession vi) { return tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, nullptr); },
       kNullPointer, {"attributeValue is NULL"}},
      {"read-only attribute",
       [](ViSession vi) { return tovik_SetAttributeViInt32(vi, "", IVIFGEN_ATTR_MAX_NUM_WAVEFORMS, 3); },
       kAttributeNotWritable, {"IVIFGEN_ATTR_MAX_NUM_WAVEFORMS", "read-only"}},
      {"unknown attribute", [](ViSession vi) { return tovik_SetAttributeViInt32(vi, "", 1150999, 3); },
       kInvalidAttribute, {"attributeId = 1150999"}},
      {"attribute of another type",
       [](ViSession vi) { return tovik_SetAttributeViInt32(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, 3); },
       kTypesDoNotMatch, {"ViReal64 attribute, not ViInt32"}},
      {"attribute value out of range",
       [](ViSession vi) { return tovik_CheckAttributeViInt32(vi, "0", IVIFGEN_ATTR_BURST_COUNT, 0); },
       kInvalidValue, {"attributeValue = 0", "1 to 16777216"}},
      {"channel index", [](ViSession vi) {
         // The GE has one channel, so index 2 is outside the accepted 1 to 1.
         char name[8];
         return tovik_GetChannelName(vi, 2, sizeof name, name);
       },
       kInvalidValue, {"index = 2", "1 to 1"}},
      {"null revision buffer", [](ViSession vi) { return tovik_revision_query(vi, nullptr, nullptr); }, kNullPointer,
       {"instrumentDriverRevision is NULL"}},
      {"null waveform data", [](ViSession vi) {
         ViInt32 handle = 0;
         // The size is valid here, so only the null data pointer can be the refused argument.
         return tovik_CreateWaveformF64(vi, "0", 4, nullptr, &handle);
       },
       kNullPointer, {"waveformDataArray is NULL"}},
      {"null waveform handle", [&](ViSession vi) { return tovik_CreateWaveformF64(vi, "0", 4, samples, nullptr); },
       kNullPointer, {"waveformHandle is NULL"}},
      {"negative waveform size", [&](ViSession vi) {
         ViInt32 handle = 0;
         // A negative size is refused before any sample is read. The description spells out the
         // GE's rule: 2 to 16777216 samples in steps of 2.
         return tovik_CreateWaveformF64(vi, "0", -1, samples, &handle);
       },
       kInvalidValue, {"waveformSize = -1", "2 to 16777216 samples in multiples of 2"}},
      {"waveform size off the quantum", [&](ViSession vi) {
         ViInt32 handle = 0;
         // Three samples is within the range but not a multiple of the quantum of 2.
         return tovik_AllocateWaveform(vi, "0", 3, &handle);
       },
       kInvalidValue, {"waveformSize = 3"}},
      {"waveform larger than the memory", [&](ViSession vi) {
         ViInt32 handle = 0;
         // 16777218 is a multiple of 2, but it is two samples more than the GE's 16777216 of
         // memory.
         return tovik_AllocateWaveform(vi, "0", 16777218, &handle);
       },
       kInvalidValue, {"waveformSize = 16777218"}},
      {"sample out of range", [&](ViSession vi) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformF64(vi, "0", 4, tooLoud, &handle);
       },
       kInvalidValue, {"waveformDataArray[2] = 1.5", "-1 to 1"}},
      {"sample not a number", [&](ViSession vi) {
         // A two-sample user waveform whose second sample is NaN.
         return tovik_DefineUserStandardWaveform(vi, "0", 2, notANumber);
       },
       kInvalidValue, {"waveformDataArray[1] = NaN"}},
      {"over-long waveform name", [](ViSession vi) { return tovik_AllocateNamedWaveform(vi, "0", longName, 64); },
       kInvalidValue, {"waveformName is longer than 255 characters"}},
      {"empty waveform name", [](ViSession vi) { return tovik_AllocateNamedWaveform(vi, "0", "", 64); },
       kInvalidValue, {"waveformName is empty"}},
      {"null waveform name", [](ViSession vi) { return tovik_DeleteNamedWaveform(vi, "0", nullptr); }, kNullPointer,
       {"waveformName is NULL"}},
      {"unknown waveform name", [](ViSession vi) { return tovik_DeleteNamedWaveform(vi, "0", "nope"); },
       kInvalidValue, {"\"nope\" names no waveform"}},
      {"negative wait", [](ViSession vi) { return tovik_WaitUntilDone(vi, -2); }, kInvalidValue,
       {"maxTime = -2"}},
      {"unlocking what is not locked", [](ViSession vi) { return tovik_UnlockSession(vi, nullptr); },
       kSessionNotLocked, {"holds no lock"}},
  };
  // Each row gets its own session, so every row starts from the same defaults and a clean error
  // record.
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.name);
    SimulatedSession session("GE");
    ASSERT_EQ(session.status(), 0);
    expectRecorded(session, bad.call(session), bad.code, bad.pieces);
    // Nothing was applied.
    EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 1000.0);
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216);
    EXPECT_EQ(simtest::boolean(session, "0", IVIFGEN_ATTR_OUTPUT_ENABLED), VI_TRUE);
  }
}

// A second error does not replace an unread first one. Reading the error through GetErrorInfo
// clears it, and so does ClearError.
TEST(SimulatorArguments, ErrorsNameTheParameterPositionAndKeepTheFirst) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  EXPECT_EQ(tovik_ConfigureFrequency(session, "0", -1.0), kInvalidValue);
  // Channel "9" is refused with its own status, yet the error still on record remains the
  // frequency one.
  EXPECT_EQ(tovik_ConfigureFrequency(session, "9", 1e3), kUnknownChannelName);  // not recorded over the first
  ViStatus primary = 0, secondary = 0;
  char elaboration[256] = "";
  ASSERT_EQ(tovik_GetErrorInfo(session, &primary, &secondary, elaboration), 0);
  EXPECT_EQ(primary, kInvalidValue);
  EXPECT_EQ(secondary, kParameter3);
  // rfind with position 0 only matches at the very start, so this checks that the elaboration
  // begins with the function, parameter and value.
  EXPECT_EQ(std::string(elaboration).rfind("ConfigureFrequency: frequency = -1 ", 0), 0u) << elaboration;
  // Reading cleared it.
  EXPECT_EQ(takeError(session).code, 0);

  EXPECT_EQ(tovik_ConfigureAmplitude(session, "0", -1.0), kInvalidValue);
  EXPECT_EQ(tovik_ClearError(session), 0);
  EXPECT_EQ(takeError(session).code, 0);
}

// GetError with size 0 and a null buffer only reports the needed size. A short buffer gets a
// truncated text and the same positive size back, and the error stays until a buffer of the full
// size takes it.
TEST(SimulatorArguments, GetErrorFollowsTheBufferRule) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(session, "0", -5.0), kInvalidValue);
  ViStatus code = 0;
  const ViStatus needed = tovik_GetError(session, &code, 0, nullptr);
  EXPECT_EQ(code, kInvalidValue);
  ASSERT_GT(needed, 20);
  char shortBuffer[10];
  EXPECT_EQ(tovik_GetError(session, &code, sizeof shortBuffer, shortBuffer), needed);
  // Ten bytes hold nine characters and the terminator, so the text was cut to fit rather than
  // overrunning the buffer.
  EXPECT_EQ(std::string(shortBuffer).size(), sizeof shortBuffer - 1);
  // Only a whole description clears the error.
  std::string whole(static_cast<size_t>(needed), '\0');
  EXPECT_EQ(tovik_GetError(session, &code, needed, &whole[0]), 0);
  EXPECT_EQ(code, kInvalidValue);
  EXPECT_EQ(takeError(session).code, 0);
}

// The GE allows 4096 waveforms of 2 to 16777216 samples in steps of 2. Writes go at a per-waveform
// position that each write advances.
TEST(SimulatorWaveforms, HandlesNamesAndWritePositions) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViInt32 maxCount = 0, quantum = 0, minSize = 0, maxSize = 0;
  ASSERT_EQ(tovik_QueryArbWfmCapabilities(session, &maxCount, &quantum, &minSize, &maxSize), 0);
  EXPECT_EQ(maxCount, 4096);
  EXPECT_EQ(quantum, 2);
  EXPECT_EQ(minSize, 2);
  EXPECT_EQ(maxSize, 16777216);

  ViInt32 allocated = 0;
  // Eight samples: two writes of four fill it, leaving the position at 8 with no room, hence
  // "accepted 1 to 0".
  ASSERT_EQ(tovik_AllocateWaveform(session, "0", 8, &allocated), 0);
  const ViReal64 four[4] = {0.1, 0.2, 0.3, 0.4};
  ASSERT_EQ(tovik_WriteWaveform(session, "0", allocated, 4, four), 0);
  ASSERT_EQ(tovik_WriteWaveform(session, "0", allocated, 4, four), 0);
  // The waveform is full: one more sample does not fit.
  expectRecorded(session, tovik_WriteWaveform(session, "0", allocated, 1, four), kInvalidValue,
                 {"size = 1 samples at write position 8", "accepted 1 to 0"});
  // Moving to offset 6 from the start leaves room for exactly two samples, which the next write
  // uses.
  ASSERT_EQ(tovik_SetWaveformNextWritePosition(session, "0", allocated, TOVIK_VAL_WAVEFORM_POSITION_START, 6), 0);
  ASSERT_EQ(tovik_WriteWaveform(session, "0", allocated, 2, four), 0);
  // After that write the position is 8, so a relative move may go back as far as -8 and no further
  // forward than 0.
  expectRecorded(session,
                 tovik_SetWaveformNextWritePosition(session, "0", allocated, TOVIK_VAL_WAVEFORM_POSITION_CURRENT, 1),
                 kInvalidValue, {"offset = 1", "-8 to 0"});

  // Names are unique per session: the second allocation of "ramp" is refused.
  ASSERT_EQ(tovik_AllocateNamedWaveform(session, "0", "ramp", 16), 0);
  expectRecorded(session, tovik_AllocateNamedWaveform(session, "0", "ramp", 16), kInvalidValue,
                 {"\"ramp\" names a waveform already"});
  const ViInt16 binary[4] = {-32768, 0, 16384, 32767};
  ASSERT_EQ(tovik_WriteNamedWaveformI16(session, "0", "ramp", 4, binary), 0);
  // Four I16 samples moved the position to 4. Jumping to 12 leaves exactly four samples of room in
  // the 16-sample "ramp" for the F64 write.
  ASSERT_EQ(tovik_SetNamedWaveformNextWritePosition(session, "0", "ramp", TOVIK_VAL_WAVEFORM_POSITION_START, 12), 0);
  ASSERT_EQ(tovik_WriteNamedWaveformF64(session, "0", "ramp", 4, four), 0);
  // Free memory drops by the allocated sizes, 8 + 16 = 24 samples, however many samples were
  // written into them.
  EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216 - 8 - 16);

  // Handles are checked against the session's own waveforms only; 0 is
  // "none" to configure, as the attribute takes it, but nothing to write.
  for (ViInt32 never : {-1, 999, allocated + 1000, 20000}) {
    SCOPED_TRACE(never);
    expectRecorded(session, tovik_ConfigureArbWaveform(session, "0", never, 1.0, 0.0), kInvalidValue,
                   {"waveformHandle = " + std::to_string(never), std::to_string(allocated)});
    expectRecorded(session, tovik_WriteWaveform(session, "0", never, 4, four), kInvalidValue,
                   {"waveformHandle = " + std::to_string(never)});
  }
  // Handle 0 means "no waveform" for the configure call, yet a write to it is refused.
  EXPECT_EQ(tovik_ConfigureArbWaveform(session, "0", 0, 1.0, 0.0), 0);
  expectRecorded(session, tovik_WriteWaveform(session, "0", 0, 4, four), kInvalidValue, {"waveformHandle = 0"});

  // Configured on a channel while nothing is generated, a waveform can go,
  // once; the channel is left with none.
  ASSERT_EQ(tovik_ConfigureArbWaveform(session, "0", allocated, 2.0, 0.5), 0);
  ASSERT_EQ(tovik_ClearArbWaveform(session, allocated), 0);
  EXPECT_EQ(simtest::int32(session, "0", IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE), 0);
  expectRecorded(session, tovik_ClearArbWaveform(session, allocated), kInvalidValue,
                 {"waveformHandle = " + std::to_string(allocated)});
  // Clearing arb memory frees every waveform, the named "ramp" included, so the full 16777216
  // samples come back and deleting "ramp" fails.
  ASSERT_EQ(tovik_ClearArbMemory(session), 0);
  EXPECT_EQ(simtest::int32(session, "0", IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE), 0);
  EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216);
  expectRecorded(session, tovik_DeleteNamedWaveform(session, "0", "ramp"), kInvalidValue, {"\"ramp\""});
}

// 1 << 20 = 1048576 sine samples, all within -1 to 1. A successful create and a refused one must
// together take under a second.
TEST(SimulatorWaveforms, AMebisampleWaveformIsQuick) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  std::vector<ViReal64> samples(1 << 20);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<double>(i) / 100.0);
  const auto start = std::chrono::steady_clock::now();
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_CreateWaveformF64(session, "0", static_cast<ViInt32>(samples.size()), samples.data(), &handle), 0);
  // Index 1048575 is size - 1, the very last element checked.
  samples.back() = 2.0;  // the last sample is checked too
  expectRecorded(session,
                 tovik_CreateWaveformF64(session, "0", static_cast<ViInt32>(samples.size()), samples.data(), &handle),
                 kInvalidValue, {"waveformDataArray[1048575] = 2"});
  // The time covers both calls, so a slow range check on the refused call fails the test too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The GD has 2097152 samples and room for 512 waveforms. After 1500000 samples are taken, 2097152
// - 1500000 = 597152 remain, too few for 600000.
TEST(SimulatorWaveforms, MemoryAndCountAreBounded) {
  SimulatedSession session("GD");  // 2 Msamples, 512 waveforms
  ASSERT_EQ(session.status(), 0);
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_AllocateWaveform(session, "0", 1500000, &handle), 0);
  expectRecorded(session, tovik_AllocateWaveform(session, "0", 600000, &handle), TOVIK_ERROR_WAVEFORM_MEMORY_FULL,
                 {"600000 samples", "597152 of the GD's 2097152"});
  ASSERT_EQ(tovik_ClearArbMemory(session), 0);
  // After the memory is cleared, 512 two-sample waveforms use up the waveform count while memory
  // is nearly untouched. The 513th allocation then fails on the count alone.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(tovik_AllocateWaveform(session, "0", 2, &handle), 0);
  expectRecorded(session, tovik_AllocateWaveform(session, "0", 2, &handle), IVIFGEN_ERROR_NO_WFMS_AVAILABLE,
                 {"512 waveforms"});
}

TEST(SimulatorWaveforms, FileWaveformsAreReadInTheirByteOrder) {
  // mkstemp rewrites the XXXXXX in place, so the template must be a writable array.
  char path[] = "/tmp/simulator_waveform_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const unsigned char bigEndian[8] = {0x7F, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x40, 0x00};  // 32767, 0, -32767, 16384
  ASSERT_EQ(write(fd, bigEndian, sizeof bigEndian), static_cast<ssize_t>(sizeof bigEndian));
  ::close(fd);
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViInt32 handle = 0;
  // Eight bytes at two bytes per I16 make four samples, and free memory drops by 4.
  ASSERT_EQ(tovik_CreateWaveformFromFileI16(session, "0", path, TOVIK_VAL_BIG_ENDIAN, &handle), 0);
  EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216 - 4);
  // As doubles the same 8 bytes are one sample: not a whole waveform.
  expectRecorded(session, tovik_CreateWaveformFromFileF64(session, "0", path, TOVIK_VAL_LITTLE_ENDIAN, &handle),
                 kInvalidValue, {"holds 1 samples, which is not a waveform size"});
  // Once the file is removed, the same call fails with a file error that carries the path and the
  // system's reason.
  unlink(path);
  expectRecorded(session, tovik_CreateWaveformFromFileI16(session, "0", path, TOVIK_VAL_BIG_ENDIAN, &handle),
                 TOVIK_ERROR_FILE, {path, "No such file"});
}

// A FIFO with no writer would block an open for reading for ever, and a
// directory is no waveform: both are refused at once.
TEST(SimulatorWaveforms, OnlyRegularFilesAreRead) {
  // The FIFO sits in a private temporary directory, so its name cannot clash. The directory itself
  // then serves as the second non-regular path.
  char folder[] = "/tmp/simulator_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/samples";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  for (const std::string& path : {fifo, std::string(folder)}) {
    SCOPED_TRACE(path);
    // std::launch::async runs the call on its own thread. The future's destructor waits for that
    // thread, so a blocked read would hang the test without the rescue below.
    auto read = std::async(std::launch::async, [&] {
      ViInt32 handle = 0;
      return tovik_CreateWaveformFromFileF64(session, "0", path.c_str(), TOVIK_VAL_LITTLE_ENDIAN, &handle);
    });
    // If no result arrives within five seconds, the test fails and opens the FIFO for writing.
    // That releases a reader blocked in open, so the test ends instead of hanging.
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the read blocks";
      const int writer = open(fifo.c_str(), O_WRONLY);  // lets it go
      read.wait();
      ::close(writer);
    }
    expectRecorded(session, read.get(), TOVIK_ERROR_FILE, {"fileName = \"" + path + "\" is not a regular file"});
  }
  // The FIFO is removed first, because rmdir only removes an empty directory.
  unlink(fifo.c_str());
  rmdir(folder);
}

// The GE allows 1024 sequences and loop counts up to 16777215. Each part of a sequence or
// frequency list is checked, and the description names the bad index.
TEST(SimulatorSequences, SequencesAndFrequencyListsCheckTheirParts) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViInt32 maxSequences = 0, minLength = 0, maxLength = 0, maxLoops = 0;
  ASSERT_EQ(tovik_QueryArbSeqCapabilities(session, &maxSequences, &minLength, &maxLength, &maxLoops), 0);
  EXPECT_EQ(maxSequences, 1024);
  EXPECT_EQ(maxLoops, 16777215);

  ViInt32 waveform = 0, sequence = 0;
  ASSERT_EQ(tovik_AllocateWaveform(session, "0", 64, &waveform), 0);
  const ViInt32 handles[2] = {waveform, waveform};
  const ViInt32 loops[2] = {1, 3};
  // One waveform may appear twice in a sequence, with loop counts 1 and 3.
  ASSERT_EQ(tovik_CreateArbSequence(session, 2, handles, loops, &sequence), 0);
  const ViInt32 badHandles[2] = {waveform, sequence};  // a sequence is no waveform
  // The refused calls below receive &sequence too. Configuring `sequence` afterwards works only
  // because a refusal leaves the output handle as it was.
  expectRecorded(session, tovik_CreateArbSequence(session, 2, badHandles, loops, &sequence), kInvalidValue,
                 {"waveformHandlesArray[1] = " + std::to_string(sequence)});
  const ViInt32 badLoops[2] = {1, 0};
  expectRecorded(session, tovik_CreateArbSequence(session, 2, handles, badLoops, &sequence), kInvalidValue,
                 {"loopCountsArray[1] = 0", "1 to 16777215"});
  expectRecorded(session, tovik_ConfigureArbSequence(session, "0", waveform, 1.0, 0.0), kInvalidValue,
                 {"sequenceHandle = " + std::to_string(waveform)});
  ASSERT_EQ(tovik_ConfigureArbSequence(session, "0", sequence, 1.0, 0.0), 0);
  // A waveform inside a configured sequence cannot be cleared, and the refusal names that
  // sequence.
  expectRecorded(session, tovik_ClearArbWaveform(session, waveform), IVIFGEN_ERROR_WFM_IN_USE,
                 {"sequence " + std::to_string(sequence)});

  ViInt32 maxLists = 0, minListLength = 0, maxListLength = 0, list = 0;
  ViReal64 minDuration = 0, maxDuration = 0, quantum = 0;
  ASSERT_EQ(tovik_QueryFreqListCapabilities(session, &maxLists, &minListLength, &maxListLength, &minDuration,
                                            &maxDuration, &quantum),
            0);
  // The GE allows 256 frequency lists, with durations in steps of 10 microseconds.
  EXPECT_EQ(maxLists, 256);
  EXPECT_EQ(quantum, 10e-6);
  const ViReal64 frequencies[2] = {1e3, 2e3};
  const ViReal64 durations[2] = {1e-3, 2e-3};
  ASSERT_EQ(tovik_CreateFreqList(session, IVIFGEN_VAL_WFM_SINE, 2, frequencies, durations, &list), 0);
  const ViReal64 offQuantum[2] = {1e-3, 15e-6};
  // 15e-6 is not a whole number of 10e-6 steps, so it is refused, while 1e-3 and 2e-3 are.
  expectRecorded(session, tovik_CreateFreqList(session, IVIFGEN_VAL_WFM_SINE, 2, frequencies, offQuantum, &list),
                 kInvalidValue, {"durationArray[1] = 1.5e-05", "multiple of 1e-05"});
  const ViReal64 tooHigh[2] = {1e3, 1e9};
  expectRecorded(session, tovik_CreateFreqList(session, IVIFGEN_VAL_WFM_SINE, 2, tooHigh, durations, &list),
                 kInvalidValue, {"frequencyArray[1] = 1000000000"});
  // `list` still holds the handle of the first, accepted list, because both refusals left it
  // alone.
  ASSERT_EQ(tovik_ConfigureFreqList(session, "0", list, 2.0, 0.0, 0.0), 0);
}

// What a generation plays cannot be cleared while it runs; once aborted it
// can (the case: a sequence on channel "0", initiate, abort, clear),
// and the channel is left with none. A sequence keeps its waveforms.
TEST(SimulatorSequences, WhatAGenerationPlayedIsClearedOnceAborted) {
  // Each helper creates one playable item on channel "0" and returns its handle. The sequence
  // helper first makes a fresh waveform for the sequence to use.
  const auto waveform = [](ViSession vi) {
    ViInt32 handle = 0;
    EXPECT_EQ(tovik_AllocateWaveform(vi, "0", 64, &handle), 0);
    return handle;
  };
  const auto sequence = [waveform](ViSession vi) {
    const ViInt32 handles[1] = {waveform(vi)};
    const ViInt32 loops[1] = {3};
    ViInt32 handle = 0;
    EXPECT_EQ(tovik_CreateArbSequence(vi, 1, handles, loops, &handle), 0);
    return handle;
  };
  const auto freqList = [](ViSession vi) {
    const ViReal64 frequencies[2] = {1e3, 2e3}, durations[2] = {1e-3, 1e-3};
    ViInt32 handle = 0;
    EXPECT_EQ(tovik_CreateFreqList(vi, IVIFGEN_VAL_WFM_SINE, 2, frequencies, durations, &handle), 0);
    return handle;
  };
  // Each case pairs a kind of item with the output mode that plays it, the attribute holding its
  // handle, its in-use status, and its create, configure and clear calls.
  const struct {
    const char* name;
    ViInt32 mode;
    ViAttr handleAttribute;
    ViStatus inUse;
    std::function<ViInt32(ViSession)> create;
    std::function<ViStatus(ViSession, ViInt32)> configure;  // on channel "0"
    std::function<ViStatus(ViSession, ViInt32)> clear;
  } cases[] = {
      {"a waveform", IVIFGEN_VAL_OUTPUT_ARB, IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, IVIFGEN_ERROR_WFM_IN_USE, waveform,
       [](ViSession vi, ViInt32 h) { return tovik_ConfigureArbWaveform(vi, "0", h, 1.0, 0.0); }, tovik_ClearArbWaveform},
      {"a sequence", IVIFGEN_VAL_OUTPUT_SEQ, IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, IVIFGEN_ERROR_SEQ_IN_USE, sequence,
       [](ViSession vi, ViInt32 h) { return tovik_ConfigureArbSequence(vi, "0", h, 1.0, 0.0); }, tovik_ClearArbSequence},
      {"a frequency list", TOVIK_VAL_OUTPUT_FREQ_LIST, TOVIK_ATTR_FREQ_LIST_HANDLE, TOVIK_ERROR_FREQ_LIST_IN_USE, freqList,
       [](ViSession vi, ViInt32 h) { return tovik_ConfigureFreqList(vi, "0", h, 1.0, 0.0, 0.0); }, tovik_ClearFreqList},
  };
  // For each kind: create, configure, select the mode and initiate. Clearing is then refused and
  // changes nothing; after an abort the same clear works once and empties the handle attribute.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedSession session("GE");
    ASSERT_EQ(session.status(), 0);
    const ViInt32 handle = c.create(session);
    ASSERT_EQ(c.configure(session, handle), 0);
    ASSERT_EQ(tovik_ConfigureOutputMode(session, c.mode), 0);
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);
    expectRecorded(session, c.clear(session, handle), c.inUse, {"configured on channel \"0\""});
    EXPECT_EQ(simtest::int32(session, "0", c.handleAttribute), handle);  // the refusal changed nothing
    ASSERT_EQ(tovik_AbortGeneration(session), 0);
    ASSERT_EQ(c.clear(session, handle), 0);
    EXPECT_EQ(simtest::int32(session, "0", c.handleAttribute), 0);
    expectRecorded(session, c.clear(session, handle), kInvalidValue, {std::to_string(handle)});
    // Nothing to play now: the instrument says so at the next initiate.
    EXPECT_EQ(tovik_InitiateGeneration(session), TOVIK_ERROR_SETTINGS_CONFLICT);
  }
  // This sequence is neither configured nor generated, yet its waveform still cannot be cleared
  // while the sequence exists.
  SimulatedSession session("GE");
  const ViInt32 handles[1] = {waveform(session)};
  const ViInt32 loops[1] = {1};
  ViInt32 kept = 0;
  ASSERT_EQ(tovik_CreateArbSequence(session, 1, handles, loops, &kept), 0);
  expectRecorded(session, tovik_ClearArbWaveform(session, handles[0]), IVIFGEN_ERROR_WFM_IN_USE,
                 {"sequence " + std::to_string(kept)});
}

// A burst of 20 cycles at 1 kHz lasts 20 ms, well inside the 5000 ms wait. A continuous generation
// never reports done until it is aborted.
TEST(SimulatorGeneration, FiniteGenerationEndsAndContinuousDoesNot) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(session, "0", 1e3), 0);
  ASSERT_EQ(tovik_ConfigureOperationMode(session, "0", IVIFGEN_VAL_OPERATE_BURST), 0);
  ASSERT_EQ(tovik_SetAttributeViInt32(session, "0", IVIFGEN_ATTR_BURST_COUNT, 20), 0);  // 20 ms
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // A second initiate while the burst runs is refused, and the description says to abort first.
  expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_ERROR_GENERATION_IN_PROGRESS, {"abort it first"});
  ASSERT_EQ(tovik_WaitUntilDone(session, 5000), 0);
  ViBoolean done = VI_FALSE;
  ASSERT_EQ(tovik_IsDone(session, &done), 0);
  EXPECT_EQ(done, VI_TRUE);
  ViInt32 state = -1;
  ASSERT_EQ(tovik_GetHardwareState(session, &state), 0);
  EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_DONE);
  // The finished burst is aborted before the mode changes, otherwise the next initiate would still
  // meet a generation in progress.
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  ASSERT_EQ(tovik_ConfigureOperationMode(session, "0", IVIFGEN_VAL_OPERATE_CONTINUOUS), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  ASSERT_EQ(tovik_IsDone(session, &done), 0);
  EXPECT_EQ(done, VI_FALSE);
  // A device waits the whole maxTime for a continuous generation, then times out.
  const auto start = std::chrono::steady_clock::now();
  // WaitUntilDone on a continuous generation times out, and the description names the mode, the
  // wait and AbortGeneration as the way out.
  expectRecorded(session, tovik_WaitUntilDone(session, 60), TOVIK_ERROR_MAX_TIME_EXCEEDED,
                 {"continuous", "60 ms", "AbortGeneration"});
  // The elapsed time must reach the full 60 ms, so the wait cannot return early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  ASSERT_EQ(tovik_IsDone(session, &done), 0);
  EXPECT_EQ(done, VI_TRUE);
}

// A software trigger is refused until the start trigger is set to software. With it set, initiate
// waits for the trigger, and sending it moves the state to running.
TEST(SimulatorGeneration, SoftwareTriggerStartsAWaitingGeneration) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  expectRecorded(session, tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_START_TRIGGER, ""),
                 IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, {"software trigger"});
  ASSERT_EQ(tovik_ConfigureSoftwareEdgeStartTrigger(session), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  ViInt32 state = -1;
  ASSERT_EQ(tovik_GetHardwareState(session, &state), 0);
  EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_WAITING_FOR_START_TRIGGER);
  // The generation has not started, so a 100 ms wait times out, and the description names the
  // start trigger.
  expectRecorded(session, tovik_WaitUntilDone(session, 100), TOVIK_ERROR_MAX_TIME_EXCEEDED, {"start trigger"});
  // An unknown trigger value is refused, and the generation keeps waiting for its start trigger.
  expectRecorded(session, tovik_SendSoftwareEdgeTrigger(session, 99, ""), kInvalidValue, {"trigger = 99"});
  ASSERT_EQ(tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_START_TRIGGER, ""), 0);
  ASSERT_EQ(tovik_GetHardwareState(session, &state), 0);
  EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_RUNNING);
}

// Conflicts that only show at initiate or commit are returned as a settings conflict. Each is also
// queued as a device error, which error_query hands out oldest first.
TEST(SimulatorGeneration, ConflictsGoToTheInstrumentErrorQueue) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_ERROR_SETTINGS_CONFLICT,
                 {"channel \"0\"", "no waveform is configured"});
  // A user-defined waveform chosen, then cleared.
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_FUNC), 0);
  const ViReal64 shape[2] = {1, -1};
  ASSERT_EQ(tovik_DefineUserStandardWaveform(session, "0", 2, shape), 0);
  // The channel's waveform attribute is set to the user waveform while one is defined; clearing
  // the definition afterwards leaves that choice with nothing behind it.
  ASSERT_EQ(tovik_SetAttributeViInt32(session, "0", IVIFGEN_ATTR_FUNC_WAVEFORM, TOVIK_VAL_WFM_USER), 0);
  ASSERT_EQ(tovik_ClearUserStandardWaveform(session, "0"), 0);
  expectRecorded(session, tovik_Commit(session), TOVIK_ERROR_SETTINGS_CONFLICT,
                 {"user-defined", "DefineUserStandardWaveform"});

  // The code starts at 1, so a value read back shows the query actually wrote it.
  ViInt32 code = 1;
  char message[256] = "";
  ASSERT_EQ(tovik_error_query(session, &code, message), 0);
  EXPECT_EQ(code, TOVIK_DEVICE_SETTINGS_CONFLICT);
  // The oldest entry comes from the initiate, whose text said that no waveform is configured.
  EXPECT_NE(std::string(message).find("no waveform"), std::string::npos) << message;
  ASSERT_EQ(tovik_error_query(session, &code, message), 0);
  EXPECT_EQ(code, TOVIK_DEVICE_SETTINGS_CONFLICT);
  ASSERT_EQ(tovik_error_query(session, &code, message), 0);
  // Two conflicts were queued, so the third read finds the queue empty and the fixed "No error."
  // text.
  EXPECT_EQ(code, TOVIK_DEVICE_NO_ERROR);
  EXPECT_STREQ(message, "No error.");
}

// The YM_ entry is exported but not simulated. It returns function-not-supported and leaves the
// output handle at 0.
TEST(SimulatorSessions, EntriesItDoesNotSimulateAreNotSupported) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViSession ymVi = 0;
  char description[256] = "";
  EXPECT_EQ(YM_tovik_InitWithOptions("", VI_FALSE, VI_FALSE, simtest::options("Model:GE").c_str(), &ymVi,
                                     sizeof description, description),
            kFunctionNotSupported);
  EXPECT_EQ(ymVi, 0u);
}

// Opens a GH on PCI to check identification: the self test passes and names PCI-GH, and the
// revision strings match the driver revision attribute. The inherent attributes reflect the
// simulate and driver-setup options.
TEST(SimulatorSessions, IdentificationAndMessages) {
  SimulatedSession session("GH", "PCI");
  ASSERT_EQ(session.status(), 0);
  ViInt16 result = -1;
  char message[256] = "";
  ASSERT_EQ(tovik_self_test(session, &result, message), 0);
  EXPECT_EQ(result, 0);
  EXPECT_NE(std::string(message).find("PCI-GH"), std::string::npos) << message;
  char driver[256] = "", firmware[256] = "";
  ASSERT_EQ(tovik_revision_query(session, driver, firmware), 0);
  EXPECT_STREQ(firmware, "GH 6.2.0");
  EXPECT_EQ(simtest::text(session, "", IVI_ATTR_SPECIFIC_DRIVER_REVISION), driver);
  // The inherent attributes the engine serves, by the header's names.
  EXPECT_EQ(simtest::int32(session, "", IVI_ATTR_CHANNEL_COUNT), 2);
  EXPECT_EQ(simtest::boolean(session, "", IVI_ATTR_SIMULATE), VI_TRUE);
  // The driver setup reads back with the model and the bus given to the session, joined by
  // semicolons.
  EXPECT_EQ(simtest::text(session, "", IVI_ATTR_DRIVER_SETUP), "Model:GH;BoardType:PCI");
  EXPECT_EQ(simtest::text(session, "", IVI_ATTR_SPECIFIC_DRIVER_PREFIX), "tovik");
  // The reference clock, by its function and by the attribute.
  EXPECT_EQ(tovik_ConfigureRefClockSource(session, IVIFGEN_VAL_REF_CLOCK_EXTERNAL), 0);
  // The reference clock set through its configure function reads back through the attribute.
  EXPECT_EQ(simtest::int32(session, "", IVIFGEN_ATTR_REF_CLOCK_SOURCE), IVIFGEN_VAL_REF_CLOCK_EXTERNAL);
  // The description lists the accepted values, up to IVIFGEN_VAL_REF_CLOCK_RTSI_CLOCK (101).
  expectRecorded(session, tovik_ConfigureRefClockSource(session, 7), kInvalidValue,
                 {"referenceClockSource = 7", "IVIFGEN_VAL_REF_CLOCK_RTSI_CLOCK (101)"});
  // error_message returns a fixed text for each status, and the expected texts below must match it
  // exactly.
  ASSERT_EQ(tovik_error_message(session, IVIFGEN_ERROR_WFM_IN_USE, message), 0);
  EXPECT_STREQ(message, "The waveform is in use by a sequence or by the running generation and cannot be changed "
                        "or cleared. Stop generation or clear the sequence first.");
  ASSERT_EQ(tovik_error_message(session, kInvalidValue, message), 0);
  EXPECT_STREQ(message, "The value is not valid for the parameter or property. Pass a value within the range that "
                        "the driver documents.");
}

// A closed handle is refused with the invalid-session status, both by a configure call and by a
// second close.
TEST(SimulatorSessions, ClosedHandlesAreRefused) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  const ViSession vi = session.vi();
  ASSERT_EQ(session.close(), 0);
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 1e3), kInvalidSessionHandle);
  EXPECT_EQ(tovik_close(vi), kInvalidSessionHandle);
}

}  // namespace
