// Scripts, complex waveforms, advanced sequences, filters, digital
// patterning and the peer-to-peer endpoint of the simulated generator,
// through the shipped library's exports only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::expectRecorded;
using simtest::SimulatedSession;

// The status codes these tests compare against, each written as its unsigned bit pattern and cast
// to the signed ViStatus.
constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);
constexpr ViStatus kUnknownChannelName = static_cast<ViStatus>(0xBFFA0020u);
constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);

using Rows = simtest::CaptureRows;
using simtest::CaptureFolder;

// The (sample, marker) of each row of a markers capture at `rate`.
std::vector<std::pair<long, int>> markerSamples(const Rows& rows, double rate) {
  // Each row's first value is a time, and multiplying by the sample rate and rounding gives a
  // sample index: 15 ns at 200e6 gives sample 3. Rounding absorbs the error of a time stored as a
  // double.
  std::vector<std::pair<long, int>> events;
  // The row's second value is truncated to an int and used as the marker number.
  for (const auto& row : rows) events.emplace_back(std::lround(row.first * rate), static_cast<int>(row.second));
  return events;
}

// Requires equal lengths, then compares each sample within 1e-6. An ASSERT_EQ failure in a void
// helper returns only from the helper, so the calling test goes on.
void expectSamples(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "sample " << i;
}

// Named waveforms "up" and "down" of four samples each.
void writeUpAndDown(ViSession vi) {
  const ViReal64 up[4] = {0.25, 0.5, 0.75, 1.0};
  const ViReal64 down[4] = {-0.25, -0.5, -0.75, -1.0};
  // Each waveform is allocated at exactly 4 samples and then written in full, so its write
  // position ends at 4. A later write that does not move the position back is refused, as the
  // "full waveform" cases below show.
  ASSERT_EQ(tovik_AllocateNamedWaveform(vi, "0", "up", 4), 0);
  ASSERT_EQ(tovik_WriteNamedWaveformF64(vi, "0", "up", 4, up), 0);
  ASSERT_EQ(tovik_AllocateNamedWaveform(vi, "0", "down", 4), 0);
  ASSERT_EQ(tovik_WriteNamedWaveformF64(vi, "0", "down", 4, down), 0);
}

ViBoolean done(ViSession vi) {
  // 77 is neither VI_TRUE nor VI_FALSE, so a value that tovik_IsDone left unwritten fails a
  // comparison with either.
  ViBoolean value = 77;
  EXPECT_EQ(tovik_IsDone(vi, &value), 0);
  return value;
}

// Fullness is a session-wide attribute, so it is read with an empty channel name.
ViInt32 fullness(ViSession vi) { return simtest::int32(vi, "", TOVIK_ATTR_P2P_ENDPOINT_FULLNESS); }

// Plays "up" twice with marker0 at its samples 0 and 3, then holds until ScriptTrigger0 and plays
// "down". The capture test below expects markers at samples 0, 3, 4 and 7 from these two passes.
const char* const kMainScript =
    "script main\n"
    "  repeat 2\n"
    "    generate up marker0(0, 3)\n"
    "  end repeat\n"
    "  wait until scriptTrigger0\n"
    "  generate down\n"
    "end script\n";

// ---------------------------------------------------------------- valid calls

TEST(SimulatorWaves, EveryFunctionServesValidCallsOnOneAndTwoChannels) {
  const ViComplexF64 complex[4] = {{0.5, -0.5}, {1, 0}, {0, 1}, {-1, -1}};
  // The binary samples include both 32767 and -32768, so the whole 16-bit range must be accepted.
  const ViComplexI16 binary[4] = {{100, -100}, {32767, 0}, {0, -32768}, {-32767, 1}};
  const ViInt16 stream[4] = {1, 2, 3, 4};
  const ViReal64 taps[3] = {0.25, 0.5, 0.25};
  // The list runs in order on one session, so later entries rely on earlier ones: DeleteScript
  // removes the script that WriteScript just wrote. Each call gets the handle of the 64-sample
  // waveform allocated before the loop, and calls that do not need it leave the argument unnamed.
  const std::vector<std::pair<const char*, std::function<ViStatus(ViSession, ViInt32)>>> calls = {
      {"WriteScript", [](ViSession vi, ViInt32) { return tovik_WriteScript(vi, "0", kMainScript); }},
      {"DeleteScript", [](ViSession vi, ViInt32) { return tovik_DeleteScript(vi, "0", "main"); }},
      {"ConfigureDigitalEdgeScriptTrigger",
       [](ViSession vi, ViInt32) {
         // Sets ScriptTrigger1 to the falling edge of terminal PFI1.
         return tovik_ConfigureDigitalEdgeScriptTrigger(vi, "ScriptTrigger1", "PFI1", TOVIK_VAL_FALLING_EDGE);
       }},
      {"ConfigureDigitalLevelScriptTrigger",
       [](ViSession vi, ViInt32) {
         // The lower-case "scripttrigger2" is accepted, so trigger names are matched without
         // regard to case.
         return tovik_ConfigureDigitalLevelScriptTrigger(vi, "scripttrigger2", "PXI_Trig0", TOVIK_VAL_ACTIVE_HIGH);
       }},
      {"ConfigureSoftwareEdgeScriptTrigger",
       [](ViSession vi, ViInt32) { return tovik_ConfigureSoftwareEdgeScriptTrigger(vi, "ScriptTrigger3"); }},
      {"DisableScriptTrigger", [](ViSession vi, ViInt32) { return tovik_DisableScriptTrigger(vi, "ScriptTrigger0"); }},
      {"CreateWaveformComplexF64",
       [&](ViSession vi, ViInt32) {
         ViInt32 handle = 0;
         // The new handle is discarded; only the returned status is checked.
         return tovik_CreateWaveformComplexF64(vi, "0", 4, complex, &handle);
       }},
      {"WriteWaveformComplexF64",
       [&](ViSession vi, ViInt32 handle) { return tovik_WriteWaveformComplexF64(vi, "0", 4, complex, handle); }},
      {"WriteComplexBinary16Waveform",
       [&](ViSession vi, ViInt32 handle) { return tovik_WriteComplexBinary16Waveform(vi, "0", handle, 4, binary); }},
      {"WriteNamedWaveformComplexF64",
       [&](ViSession vi, ViInt32) {
         // writeUpAndDown filled "up", so its write position is moved back to the start before 4
         // more samples are written.
         EXPECT_EQ(tovik_SetNamedWaveformNextWritePosition(vi, "0", "up", TOVIK_VAL_WAVEFORM_POSITION_START, 0), 0);
         return tovik_WriteNamedWaveformComplexF64(vi, "0", "up", 4, complex);
       }},
      {"WriteNamedWaveformComplexI16",
       [&](ViSession vi, ViInt32) {
         // Starting at offset 2 of the 4-sample "down" leaves room for exactly the 2 samples
         // written.
         EXPECT_EQ(tovik_SetNamedWaveformNextWritePosition(vi, "0", "down", TOVIK_VAL_WAVEFORM_POSITION_START, 2), 0);
         return tovik_WriteNamedWaveformComplexI16(vi, "0", "down", 2, binary);
       }},
      {"WriteBinary16AnalogStaticValue",
       [](ViSession vi, ViInt32) { return tovik_WriteBinary16AnalogStaticValue(vi, "0", -32768); }},
      {"CreateAdvancedArbSequence",
       [](ViSession vi, ViInt32 handle) {
         // One step plays 16 samples of the 64-sample waveform three times, with a marker at 5.
         // The seventh argument is passed as null and the call still succeeds.
         const ViInt32 handles[1] = {handle}, loops[1] = {3}, counts[1] = {16}, markers[1] = {5};
         ViInt32 sequence = 0;
         return tovik_CreateAdvancedArbSequence(vi, 1, handles, loops, counts, markers, nullptr, &sequence);
       }},
      {"ConfigureCustomFIRFilterCoefficients",
       [&](ViSession vi, ViInt32) { return tovik_ConfigureCustomFIRFilterCoefficients(vi, "0", 3, taps); }},
      {"GetFIRFilterCoefficients",
       [](ViSession vi, ViInt32) {
         // arraySize 4 is larger than the three taps configured earlier in the list.
         ViReal64 read[4];
         ViInt32 count = 0;
         return tovik_GetFIRFilterCoefficients(vi, "0", 4, read, &count);
       }},
      {"EnableDigitalFilter", [](ViSession vi, ViInt32) { return tovik_EnableDigitalFilter(vi, "0"); }},
      {"DisableDigitalFilter", [](ViSession vi, ViInt32) { return tovik_DisableDigitalFilter(vi, "0"); }},
      {"EnableAnalogFilter", [](ViSession vi, ViInt32) { return tovik_EnableAnalogFilter(vi, "0", 1e6); }},
      {"DisableAnalogFilter", [](ViSession vi, ViInt32) { return tovik_DisableAnalogFilter(vi, "0"); }},
      {"EnableDigitalPatterning", [](ViSession vi, ViInt32) { return tovik_EnableDigitalPatterning(vi, "0"); }},
      {"DisableDigitalPatterning", [](ViSession vi, ViInt32) { return tovik_DisableDigitalPatterning(vi, "0"); }},
      {"GetStreamEndpointHandle",
       [](ViSession vi, ViInt32) {
         // The reader handle is discarded; the valid-handle test in the stream section checks its
         // value.
         ViUInt32 reader = 0;
         return tovik_GetStreamEndpointHandle(vi, "FIFOEndpoint0", &reader);
       }},
      {"WriteP2PEndpointI16",
       [&](ViSession vi, ViInt32) { return tovik_WriteP2PEndpointI16(vi, "FIFOEndpoint0", 4, stream); }},
      {"ConfigureP2PEndpointFullnessStartTrigger",
       [](ViSession vi, ViInt32) { return tovik_ConfigureP2PEndpointFullnessStartTrigger(vi, 1024); }},
  };
  // A fresh session runs the whole list on each model, so both GE and GH must accept every call.
  for (const char* model : {"GE", "GH"}) {
    SimulatedSession session(model);
    ASSERT_EQ(session.status(), 0);
    writeUpAndDown(session);
    ViInt32 handle = 0;
    // 64 samples leave room for the 4-sample complex writes and the 16-sample step of the advanced
    // sequence.
    ASSERT_EQ(tovik_AllocateWaveform(session, "0", 64, &handle), 0);
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(model) + " " + name);
      // When a call fails, the session's pending error description is printed to show the cause.
      EXPECT_EQ(call(session, handle), 0) << simtest::takeError(session).description;
    }
  }
}

// ------------------------------------------------------------- bad arguments

using simtest::BadCall;

TEST(SimulatorWaves, BadArgumentsAreRefusedAndChangeNothing) {
  // The array is static, so it starts zeroed. The fill stops one byte short of the end, which
  // leaves 299 'n's with a terminating zero, past the 255-character limit.
  static char longName[300];
  std::fill(std::begin(longName), std::end(longName) - 1, 'n');
  // The second sample's imaginary part, 1.5, lies outside the accepted -1 to 1.
  const ViComplexF64 loud[2] = {{0.5, 0.5}, {0.5, 1.5}};
  const ViComplexF64 nan[2] = {{std::nan(""), 0}, {0, 0}};
  const ViReal64 infinite[2] = {1.0, INFINITY};
  const ViReal64 taps[2] = {0.5, 0.5};
  const ViInt16 stream[2] = {1, 2};
  // Each entry holds a name, the call, the expected status and the pieces expected in the recorded
  // description. Each runs on its own freshly prepared session.
  const std::vector<BadCall> calls = {
      {"null script", [](ViSession vi) { return tovik_WriteScript(vi, "0", nullptr); }, kNullPointer,
       {"script is NULL"}},
      {"script on an unknown channel", [](ViSession vi) { return tovik_WriteScript(vi, "5", kMainScript); },
       kUnknownChannelName, {"channelName = \"5\""}},
      {"unknown script", [](ViSession vi) { return tovik_DeleteScript(vi, "0", "other"); }, kInvalidValue,
       {"scriptName = \"other\" names no script", "\"main\""}},
      {"over-long script name", [](ViSession vi) { return tovik_DeleteScript(vi, "0", longName); }, kInvalidValue,
       {"scriptName is longer than 255"}},
      {"unknown script trigger",
       [](ViSession vi) { return tovik_ConfigureSoftwareEdgeScriptTrigger(vi, "ScriptTrigger4"); }, kInvalidValue,
       {"triggerId = \"ScriptTrigger4\"", "\"ScriptTrigger0\" to \"ScriptTrigger3\""}},
      {"null script trigger", [](ViSession vi) { return tovik_DisableScriptTrigger(vi, nullptr); }, kNullPointer,
       {"triggerId is NULL"}},
      {"unknown terminal",
       [](ViSession vi) { return tovik_ConfigureDigitalEdgeScriptTrigger(vi, "ScriptTrigger0", "PFI7", 1); },
       kInvalidValue, {"source = \"PFI7\"", "\"PXI_Star\""}},
      {"unknown edge",
       [](ViSession vi) { return tovik_ConfigureDigitalEdgeScriptTrigger(vi, "ScriptTrigger0", "PFI0", 3); },
       kInvalidValue, {"edge = 3", "TOVIK_VAL_FALLING_EDGE (2)"}},
      {"unknown level",
       [](ViSession vi) { return tovik_ConfigureDigitalLevelScriptTrigger(vi, "ScriptTrigger0", "PFI0", 0); },
       kInvalidValue, {"triggerWhen = 0", "TOVIK_VAL_ACTIVE_LOW (2)"}},
      {"software edge on a trigger that is none",
       [](ViSession vi) { return tovik_SendSoftwareEdgeTrigger(vi, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger2"); },
       IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, {"ScriptTrigger2 is not a software edge trigger"}},
      {"complex imaginary part out of range",
       [&](ViSession vi) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformComplexF64(vi, "0", 2, loud, &handle);
       },
       kInvalidValue, {"waveformDataArray[1].imaginary = 1.5", "-1 to 1"}},
      {"complex not a number",
       [&](ViSession vi) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformComplexF64(vi, "0", 2, nan, &handle);
       },
       kInvalidValue, {"waveformDataArray[0].real = NaN"}},
      {"complex write to a full waveform",
       [&](ViSession vi) { return tovik_WriteNamedWaveformComplexF64(vi, "0", "up", 2, nan); }, kInvalidValue,
       {"size = 2 samples at write position 4", "accepted 1 to 0"}},
      {"complex size off the quantum",
       [&](ViSession vi) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformComplexF64(vi, "0", 3, loud, &handle);
       },
       kInvalidValue, {"numberOfSamples = 3 is not a waveform size", "multiples of 2"}},
      {"complex null handle", [&](ViSession vi) { return tovik_CreateWaveformComplexF64(vi, "0", 2, loud, nullptr); },
       kNullPointer, {"waveformHandle is NULL"}},
      {"complex binary null data",
       [&](ViSession vi) { return tovik_WriteNamedWaveformComplexI16(vi, "0", "up", 6, nullptr); }, kNullPointer,
       {"data is NULL"}},
      {"complex write to no waveform",
       [&](ViSession vi) { return tovik_WriteWaveformComplexF64(vi, "0", 2, loud, 12345); }, kInvalidValue,
       {"waveformHandle = 12345"}},
      {"complex binary write beyond the room",
       [&](ViSession vi) {
         // Eight zero samples sent to "up", which is already full at write position 4, so no room
         // is left.
         const ViComplexI16 eight[8] = {};
         return tovik_WriteNamedWaveformComplexI16(vi, "0", "up", 8, eight);
       },
       kInvalidValue, {"size = 8 samples at write position 4", "accepted 1 to 0"}},
      {"advanced sequence sample count",
       [](ViSession vi) {
         // Handle 10000 is "up", which is 4 samples long, so a count of 6 is refused with the
         // accepted range of 2 to 4.
         const ViInt32 handles[1] = {10000}, loops[1] = {1}, counts[1] = {6}, markers[1] = {-1};
         ViInt32 sequence = 0;
         return tovik_CreateAdvancedArbSequence(vi, 1, handles, loops, counts, markers, nullptr, &sequence);
       },
       kInvalidValue, {"sampleCountsArray[0] = 6", "2 to 4 samples in multiples of 2"}},
      {"advanced sequence marker",
       [](ViSession vi) {
         // A marker at 4 lies past the last of the 4 samples counted, so only 0 to 3 is accepted.
         const ViInt32 handles[1] = {10000}, loops[1] = {1}, counts[1] = {4}, markers[1] = {4};
         ViInt32 sequence = 0;
         return tovik_CreateAdvancedArbSequence(vi, 1, handles, loops, counts, markers, nullptr, &sequence);
       },
       kInvalidValue, {"markerLocationArray[0] = 4", "0 to 3"}},
      {"advanced sequence waveform first",
       [](ViSession vi) {
         // The second step's count of 6 is also out of range, but the unknown handle of the first
         // step is what the description names.
         const ViInt32 handles[2] = {99, 10000}, loops[2] = {1, 1}, counts[2] = {4, 6}, markers[2] = {-1, -1};
         ViInt32 sequence = 0;
         return tovik_CreateAdvancedArbSequence(vi, 2, handles, loops, counts, markers, nullptr, &sequence);
       },
       kInvalidValue, {"waveformHandlesArray[0] = 99"}},
      {"advanced sequence null handle",
       [](ViSession vi) {
         const ViInt32 handles[1] = {10000}, loops[1] = {1};
         // The counts and markers arrays are null as well, but only sequenceHandle is named as
         // NULL.
         return tovik_CreateAdvancedArbSequence(vi, 1, handles, loops, nullptr, nullptr, nullptr, nullptr);
       },
       kNullPointer, {"sequenceHandle is NULL"}},
      {"static value on no channel", [](ViSession vi) { return tovik_WriteBinary16AnalogStaticValue(vi, "x", 1); },
       kUnknownChannelName, {"channelName = \"x\""}},
      {"no FIR coefficients", [&](ViSession vi) { return tovik_ConfigureCustomFIRFilterCoefficients(vi, "0", 0, taps); },
       kInvalidValue, {"numberOfCoefficients = 0", "1 to 95"}},
      {"too many FIR coefficients",
       [&](ViSession vi) { return tovik_ConfigureCustomFIRFilterCoefficients(vi, "0", 96, taps); }, kInvalidValue,
       {"numberOfCoefficients = 96"}},
      {"infinite FIR coefficient",
       [&](ViSession vi) { return tovik_ConfigureCustomFIRFilterCoefficients(vi, "0", 2, infinite); }, kInvalidValue,
       {"coefficientsArray[1] = Inf is not finite"}},
      {"negative FIR array size",
       [](ViSession vi) {
         ViReal64 read[2];
         ViInt32 count = 0;
         return tovik_GetFIRFilterCoefficients(vi, "0", -1, read, &count);
       },
       kInvalidValue, {"arraySize = -1"}},
      {"null FIR count", [](ViSession vi) { return tovik_GetFIRFilterCoefficients(vi, "0", 0, nullptr, nullptr); },
       kNullPointer, {"numberOfCoefficientsRead is NULL"}},
      {"correction frequency not a number",
       [](ViSession vi) { return tovik_EnableAnalogFilter(vi, "0", std::nan("")); }, kInvalidValue,
       {"filterCorrectionFrequency = NaN", "0 to 43000000"}},
      {"unknown endpoint",
       [](ViSession vi) {
         ViUInt32 reader = 0;
         return tovik_GetStreamEndpointHandle(vi, "FIFOEndpoint1", &reader);
       },
       kInvalidValue, {"streamEndpoint = \"FIFOEndpoint1\"", "\"FIFOEndpoint0\""}},
      {"null reader handle", [](ViSession vi) { return tovik_GetStreamEndpointHandle(vi, "FIFOEndpoint0", nullptr); },
       kNullPointer, {"readerHandle is NULL"}},
      {"endpoint write of no samples",
       [&](ViSession vi) { return tovik_WriteP2PEndpointI16(vi, "FIFOEndpoint0", 0, stream); }, kInvalidValue,
       {"numberOfSamples = 0", "1 to 65536"}},
      {"endpoint write beyond its size",
       [&](ViSession vi) { return tovik_WriteP2PEndpointI16(vi, "FIFOEndpoint0", 65537, stream); }, kInvalidValue,
       {"numberOfSamples = 65537"}},
      {"fullness level", [](ViSession vi) { return tovik_ConfigureP2PEndpointFullnessStartTrigger(vi, 0); },
       kInvalidValue, {"p2pEndpointFullnessLevel = 0", "1 to 65536"}},
  };
  // These taps are configured before each bad call, so the checks after it can tell whether the
  // call changed the filter.
  const ViReal64 kept[2] = {0.5, 0.25};
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.name);
    SimulatedSession session("GE");
    ASSERT_EQ(session.status(), 0);
    writeUpAndDown(session);  // "up" is handle 10000
    ASSERT_EQ(tovik_WriteScript(session, "0", kMainScript), 0);
    ASSERT_EQ(tovik_ConfigureCustomFIRFilterCoefficients(session, "0", 2, kept), 0);
    // The bad call's status and error text are checked before the state below is read back.
    expectRecorded(session, bad.call(session), bad.code, bad.pieces);
    // Nothing was applied.
    ViReal64 read[4] = {};
    ViInt32 count = 0;
    ASSERT_EQ(tovik_GetFIRFilterCoefficients(session, "0", 4, read, &count), 0);
    // The two taps from the setup remain, so a refused FIR configuration changed neither the count
    // nor the values.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read[1], 0.25);
    // The static value and the analog filter are still at their session defaults.
    EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_ANALOG_STATIC_VALUE), 0);
    EXPECT_EQ(simtest::boolean(session, "0", TOVIK_ATTR_ANALOG_FILTER_ENABLED), VI_FALSE);
    // The free memory is the total less the 8 samples of "up" and "down", so no refused create or
    // write kept any memory.
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), 16777216 - 8);
    // A refused fullness level leaves the start trigger at none.
    EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_START_TRIGGER_TYPE), TOVIK_VAL_START_TRIGGER_NONE);
    // A refused endpoint write leaves the endpoint empty.
    EXPECT_EQ(fullness(session), 0);
    // The script written in the setup survives every bad call and is still there to delete.
    EXPECT_EQ(tovik_DeleteScript(session, "0", "main"), 0) << "the script is kept";
  }
}

// ------------------------------------------------------------------ scripts

// Each fault names the script it lies in, its line and its column; a fault
// before any script has its name, the line and column alone.
TEST(SimulatorScripts, FaultsAreReportedWithLineAndColumn) {
  struct Case {
    const char* script;
    std::vector<std::string> pieces;
  };
  // Columns count from 1 and point at the offending word, or just past the end of the line:
  // "script\n" reports column 7. A tab counts as one column, so in "\trepeat twice" the word
  // "twice" is at column 9. In "  generate é" the lead byte is at column 12.
  const std::vector<Case> cases = {
      {"", {"script, line 1, column 1", "expected \"script\", found the end of the text"}},
      {"# only a comment\n\n", {"script, line 3, column 1", "expected \"script\""}},
      {"scrip main\n", {"script, line 1, column 1", "found \"scrip\""}},
      {"script\n", {"script, line 1, column 7", "expected a name, found the end of the line"}},
      {"script a\n  generate up\nend script\nbogus\n", {"script, line 4, column 1", "found \"bogus\""}},
      {"script s\n  generate up\n", {"script \"s\", line 3, column 1", "expected \"end script\", found the end of the text"}},
      {"script s\n  generate up\n  jump up\nend script\n",
       {"script \"s\", line 3, column 3", "expected generate, repeat, wait, clear or end, found \"jump\""}},
      {"script s\n\trepeat twice\n", {"script \"s\", line 2, column 9", "expected a count, \"forever\" or \"until\""}},
      {"script s\n  repeat 0\n", {"script \"s\", line 2, column 10", "\"0\" is out of range"}},
      {"script s\n  repeat 2\n    generate up\n  end script\n",
       {"script \"s\", line 4, column 7", "expected \"end repeat\", found \"script\""}},
      {"script s\n  repeat forever\n    clear scriptTrigger0\n  end repeat\nend script\n",
       {"script \"s\", line 2, column 3", "outputs no samples"}},
      {"script s\n  wait until scriptTrigger0\nend script\n", {"script \"s\", line 1, column 1", "outputs no samples"}},
      {"script s\n  wait until trigger0\n", {"script \"s\", line 2, column 14", "expected scriptTrigger0 to scriptTrigger3"}},
      {"script s\n  generate up marker4(1)\n", {"script \"s\", line 2, column 15", "expected marker0 to marker3"}},
      {"script s\n  generate up marker0(1 2)\n", {"script \"s\", line 2, column 25", "expected \",\" or \")\", found \"2\""}},
      {"script s\n  generate up ; down\n", {"script \"s\", line 2, column 15", "\";\" starts no word"}},
      {"script s\n  generate \xC3\xA9t\xC3\xA9\n", {"script \"s\", line 2, column 12", "byte 0xC3 starts no word"}},
      {"script s\n  generate up\nend script\nscript s\n  generate down\nend script\n",
       {"script \"s\", line 4, column 8", "a script named \"s\" comes earlier"}},
      {"script s\n  generate nowhere\nend script\n",
       {"script \"s\", line 2, column 12", "no waveform is named \"nowhere\""}},
      {"script s\n  generate up marker1(0, 4)\nend script\n",
       {"script \"s\", line 2, column 26", "marker1 at 4 is beyond waveform \"up\" of 4 samples"}},
      {"script s\n  repeat 16777216\n    generate up\n  end repeat\nend script\n",
       {"script \"s\", line 2, column 10", "repeat 16777216 is out of range: accepted 1 to 16777215"}},
  };
  // All cases share one session. The DeleteScript check at the end shows that none of the refused
  // texts left a script behind.
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  writeUpAndDown(session);
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.script);
    std::vector<std::string> pieces = bad.pieces;
    // Every recorded description also names the function and its script parameter.
    pieces.push_back("WriteScript: script");
    expectRecorded(session, tovik_WriteScript(session, "0", bad.script), TOVIK_ERROR_INVALID_SCRIPT, pieces);
  }
  // Seventeen repeats deep is one too many; an error in a later script of
  // the text keeps the earlier ones out.
  std::string deep = "script deep\n";
  for (int i = 0; i < 17; ++i) deep += "repeat 2\n";
  expectRecorded(session, tovik_WriteScript(session, "0", (deep + "generate up\n").c_str()),
                 TOVIK_ERROR_INVALID_SCRIPT, {"script \"deep\", line 18, column 1", "deeper than 16"});
  // Script "a" is valid, but the unknown waveform "x" in script "b" fails the whole text, so "a"
  // is not kept either.
  expectRecorded(session,
                 tovik_WriteScript(session, "0", "script a\n generate up\nend script\nscript b\n generate x\nend script"),
                 TOVIK_ERROR_INVALID_SCRIPT, {"script \"b\", line 5"});
  // After all the refused texts, the session still has no script at all.
  expectRecorded(session, tovik_DeleteScript(session, "0", "a"), kInvalidValue, {"none: the session has created none"});

  // In the session's language, place and all.
  SimulatedSession french("GE;Language:fr");
  // "Language:fr" in the setup string translates the message and also the words for the place,
  // such as ligne and colonne.
  ASSERT_EQ(french.status(), 0);
  expectRecorded(french, tovik_WriteScript(french, "0", "script s\n  generate nulle\nend script\n"),
                 TOVIK_ERROR_INVALID_SCRIPT,
                 {"script \"s\", ligne 2, colonne 12 : aucune forme d'onde ne s'appelle \"nulle\""});
  // "  wait until" is 12 characters long, so the end of the line is at column 13.
  expectRecorded(french, tovik_WriteScript(french, "0", "script s\n  wait until\n"), TOVIK_ERROR_INVALID_SCRIPT,
                 {"script \"s\", ligne 2, colonne 13 : scriptTrigger0 à scriptTrigger3 attendu, la fin de la ligne trouvé"});
}

TEST(SimulatorScripts, ALoopATriggerWaitAndTwoWaveformsArePlayedIntoTheCapture) {
  // It is declared before the session, so it is destroyed after the session.
  CaptureFolder capture;
  SimulatedSession session("GH");
  ASSERT_EQ(session.status(), 0);
  writeUpAndDown(session);
  ASSERT_EQ(tovik_WriteScript(session, "0", kMainScript), 0);
  ASSERT_EQ(tovik_ConfigureSoftwareEdgeScriptTrigger(session, "ScriptTrigger0"), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, TOVIK_VAL_OUTPUT_SCRIPT), 0);
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "main"), 0);
  ASSERT_EQ(tovik_SetAttributeViReal64(session, "0", IVIFGEN_ATTR_ARB_GAIN, 2.0), 0);
  ASSERT_EQ(tovik_SetAttributeViReal64(session, "0", IVIFGEN_ATTR_ARB_OFFSET, 0.5), 0);
  // Channel "1", once enabled, has no script named: the start says what to do.
  ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "1", VI_TRUE), 0);
  // With channel "1" enabled and no script named for it, the start is refused. The description
  // gives both remedies.
  expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_ERROR_SETTINGS_CONFLICT,
                 {"channel \"1\"", "no script is named", "TOVIK_ATTR_SCRIPT_TO_GENERATE or disable channel \"1\""});
  ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "1", VI_FALSE), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);

  // The loop's two passes, then the wait.
  const std::vector<double> up = {1.0, 1.5, 2.0, 2.5};
  // Gain 2 and offset 0.5 map "up"'s 0.25 to 2 × 0.25 + 0.5 = 1.0, and "down"'s -0.25 to 0.0.
  const std::vector<double> down = {0.0, -0.5, -1.0, -1.5};
  std::vector<double> expected = up;
  expected.insert(expected.end(), up.begin(), up.end());
  expectSamples(capture.volts(session, "0"), expected);
  // At 200 MS/s, marker0 falls at samples 0 and 3 of each pass, and the second pass starts at
  // sample 4.
  EXPECT_EQ(markerSamples(capture.read(session, "0", "_markers"), 200e6),
            (std::vector<std::pair<long, int>>{{0, 0}, {3, 0}, {4, 0}, {7, 0}}));
  // Generation is not done while the script waits on ScriptTrigger0.
  EXPECT_EQ(done(session), VI_FALSE);
  // A 10 ms wait runs out, because the script waits for a trigger that has not been sent.
  expectRecorded(session, tovik_WaitUntilDone(session, 10), TOVIK_ERROR_MAX_TIME_EXCEEDED, {});
  // The script holds its waveforms while it runs.
  expectRecorded(session, tovik_DeleteNamedWaveform(session, "0", "down"), IVIFGEN_ERROR_WFM_IN_USE,
                 {"script \"main\" generates it"});
  expectRecorded(session, tovik_DeleteScript(session, "0", "main"), TOVIK_ERROR_SCRIPT_IN_USE, {"\"main\""});
  // Trigger configuration is refused while generation runs, even for a trigger the script does not
  // use.
  expectRecorded(session, tovik_ConfigureSoftwareEdgeScriptTrigger(session, "ScriptTrigger1"),
                 TOVIK_ERROR_GENERATION_IN_PROGRESS, {});

  // The trigger ends the wait: the capture goes on with the second waveform.
  ASSERT_EQ(tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger0"), 0);
  expected.insert(expected.end(), down.begin(), down.end());
  expectSamples(capture.volts(session, "0"), expected);
  EXPECT_EQ(tovik_WaitUntilDone(session, 1000), 0);
  EXPECT_EQ(done(session), VI_TRUE);
  EXPECT_TRUE(capture.read(session, "1").empty()) << "a disabled channel has no capture";

  // The session's capture length bounds what is played ahead, markers
  // included; the script plays on beyond it, and a trigger that comes
  // while the capture stands before the wait ends the wait all the same.
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  // The capture length is a session attribute, so it is set with an empty channel name.
  ASSERT_EQ(tovik_SetAttributeViInt32(session, "", TOVIK_ATTR_CAPTURE_SAMPLES, 6), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // Six samples are kept: the first pass of "up" and the first two samples of the second.
  expectSamples(capture.volts(session, "0"), {1.0, 1.5, 2.0, 2.5, 1.0, 1.5});
  // The marker at sample 7 falls beyond the six captured samples, so it is dropped.
  EXPECT_EQ(markerSamples(capture.read(session, "0", "_markers"), 200e6),
            (std::vector<std::pair<long, int>>{{0, 0}, {3, 0}, {4, 0}}));
  expectRecorded(session, tovik_WaitUntilDone(session, 10), TOVIK_ERROR_MAX_TIME_EXCEEDED, {});
  ASSERT_EQ(tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger0"), 0);
  // The capture stays at six samples after "down" plays.
  EXPECT_EQ(capture.volts(session, "0").size(), 6u);
  EXPECT_EQ(tovik_WaitUntilDone(session, 1000), 0);
}

TEST(SimulatorScripts, TriggersLevelsLoopsAndTheStaticValue) {
  CaptureFolder capture;
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  writeUpAndDown(session);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, TOVIK_VAL_OUTPUT_SCRIPT), 0);
  // -32767 is full-scale negative, so the output holds -1.0 V before the first waveform.
  ASSERT_EQ(tovik_WriteBinary16AnalogStaticValue(session, "0", -32767), 0);
  ASSERT_EQ(tovik_WriteScript(session, "0",
                              "SCRIPT levels  # keywords in any case\n"
                              "  wait 3\n"
                              "  Wait Until ScriptTrigger1\n"
                              "  generate up\n"
                              "  wait 2\n"
                              "  repeat until scriptTrigger2\n"
                              "    generate down\n"
                              "  end repeat\n"
                              "  generate up\n"
                              "End Script\n"
                              "script forever\n  repeat forever\n    generate up\n  end repeat\nend script\n"
                              "script waits\n  generate up\n  wait until scriptTrigger3\n  generate up\nend script\n"),
            0);
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "levels"), 0);
  // ScriptTrigger1 is still disabled, so the start is refused, and the description gives the place
  // of the wait in the script.
  expectRecorded(session, tovik_InitiateGeneration(session), TOVIK_ERROR_SETTINGS_CONFLICT,
                 {"waits for ScriptTrigger1 (line 3, column 3), which is disabled"});

  // Nothing drives the terminals: they read low.
  ASSERT_EQ(tovik_ConfigureDigitalLevelScriptTrigger(session, "ScriptTrigger1", "PFI0", TOVIK_VAL_ACTIVE_LOW), 0);
  // Nothing drives PFI1, so this rising edge never comes and the repeat-until loop never ends.
  ASSERT_EQ(tovik_ConfigureDigitalEdgeScriptTrigger(session, "ScriptTrigger2", "PFI1", TOVIK_VAL_RISING_EDGE), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  std::vector<double> volts = capture.volts(session, "0");
  ASSERT_EQ(volts.size(), 1000u) << "a loop whose trigger never comes fills the capture";
  // Before the first waveform the output holds the static value; a wait
  // holds the last sample.
  expectSamples(std::vector<double>(volts.begin(), volts.begin() + 13),
                {-1.0, -1.0, -1.0, 0.25, 0.5, 0.75, 1.0, 1.0, 1.0, -0.25, -0.5, -0.75, -1.0});
  // Trace: samples 0 to 2 hold the static value for wait 3. The active-low wait passes at once.
  // "up" takes samples 3 to 6, and wait 2 holds 1.0 at 7 and 8. Sample 999 is loop sample 990, and
  // 990 mod 4 = 2 picks "down"'s third sample.
  EXPECT_EQ(volts[999], -0.75);  // sample 990 of the loop that began at 9
  EXPECT_EQ(done(session), VI_FALSE);
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  // An active-high level never passes; an edge that was not configured as
  // software cannot be sent.
  ASSERT_EQ(tovik_ConfigureDigitalLevelScriptTrigger(session, "ScriptTrigger1", "PFI0", TOVIK_VAL_ACTIVE_HIGH), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // With the level switched to active high, the script stops after the three static samples of
  // wait 3, waiting for a level that never comes.
  EXPECT_EQ(capture.volts(session, "0").size(), 3u);
  // ScriptTrigger1 is a level trigger, so a software edge for it is refused, and the description
  // names the function that would make it one.
  expectRecorded(session, tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger1"),
                 IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, {"ConfigureSoftwareEdgeScriptTrigger"});
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  // A loop for ever never ends: a wait lasts its whole maxTime, as for a
  // continuous generation, and says what could end it; a software edge
  // ends the wait it stands at.
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "forever"), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // "repeat forever" fills the 1000-sample capture.
  EXPECT_EQ(capture.volts(session, "0").size(), 1000u);
  const auto waitStart = std::chrono::steady_clock::now();
  expectRecorded(session, tovik_WaitUntilDone(session, 30), TOVIK_ERROR_MAX_TIME_EXCEEDED,
                 {"did not end within 30 ms: a script waits for a script trigger or repeats without end"});
  // The refused wait returns no earlier than its full 30 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - waitStart, std::chrono::milliseconds(30));
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  ASSERT_EQ(tovik_ConfigureSoftwareEdgeScriptTrigger(session, "ScriptTrigger3"), 0);
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "waits"), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // Only the first "up" is played before the wait on scriptTrigger3.
  EXPECT_EQ(capture.volts(session, "0").size(), 4u);
  // The trigger is named in lower case here and still matches ScriptTrigger3.
  ASSERT_EQ(tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_SCRIPT_TRIGGER, "scriptTrigger3"), 0);
  // The software edge ends the wait, and the second "up" brings the capture to 8 samples.
  EXPECT_EQ(capture.volts(session, "0").size(), 8u);
  EXPECT_EQ(tovik_WaitUntilDone(session, 1000), 0);
}

TEST(SimulatorScripts, LongLoopsTakeTheirTimeWithoutPlayingThem) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  writeUpAndDown(session);
  // At 1 MS/s, the 200000 samples of script "finite" take 0.2 s.
  ASSERT_EQ(tovik_ConfigureSampleRate(session, 1e6), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, TOVIK_VAL_OUTPUT_SCRIPT), 0);
  // 25000 passes of 8 samples at 1 MS/s: 0.2 s.
  ASSERT_EQ(tovik_WriteScript(session, "0",
                              "script finite\n  repeat 25000\n    generate up\n    generate down\n  end repeat\n"
                              "end script\n"
                              "script huge\n  repeat 16777215\n    repeat 16777215\n      generate up\n"
                              "    end repeat\n  end repeat\nend script\n"),
            0);
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "finite"), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  EXPECT_EQ(done(session), VI_FALSE);
  EXPECT_EQ(tovik_WaitUntilDone(session, 5000), 0);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The 0.19 s bound leaves a small margin below 0.2 s; the wait must not end before the script's
  // playing time has passed.
  EXPECT_GE(waited, 0.19);
  EXPECT_EQ(done(session), VI_TRUE);
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  // 2^48 passes are summed, not played: the start is quick and the wait
  // times out.
  ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "huge"), 0);
  // 16777215 × 16777215 is about 2^48 passes of 4 samples, far more than the 20 ms wait allows.
  const auto quick = std::chrono::steady_clock::now();
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  expectRecorded(session, tovik_WaitUntilDone(session, 20), TOVIK_ERROR_MAX_TIME_EXCEEDED, {"did not finish"});
  // The start and the timed-out wait together stay under a second, so the nested loop count is not
  // played out sample by sample.
  EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::seconds(1));
}

TEST(SimulatorScripts, AMebibyteScriptParsesInLinearTime) {
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  writeUpAndDown(session);
  std::string text = "script big\n";
  while (text.size() < (1u << 20) - 64) text += "  repeat 3\n    generate up marker0(1)\n  end repeat\n";
  text += "end script\n";
  const auto start = std::chrono::steady_clock::now();
  // About 20000 loops of three lines each must parse within 2 seconds.
  EXPECT_EQ(tovik_WriteScript(session, "0", text.c_str()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  text.insert(text.size() - 11, std::string(64, '#'));  // one byte too many
  ASSERT_GT(text.size(), 1u << 20);
  // Beyond 1048576 characters, the length is the fault reported.
  expectRecorded(session, tovik_WriteScript(session, "0", text.c_str()), kInvalidValue,
                 {"script is longer than 1048576 characters"});
}

// ------------------------------------------------- waveforms and filters

TEST(SimulatorWaves, ComplexWaveformsAndAdvancedSequencesPlayTheirSamples) {
  CaptureFolder capture;
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  const ViComplexF64 complex[4] = {{0.5, -0.5}, {-0.5, 0.25}, {1, 1}, {0, -1}};
  ViInt32 handle = 0;
  // A 4-sample complex waveform, written in full at creation.
  ASSERT_EQ(tovik_CreateWaveformComplexF64(session, "0", 4, complex, &handle), 0);
  const ViComplexI16 binary[2] = {{-32767, 5}, {16384, 5}};
  // The waveform is full at creation, so the write is refused with an empty accepted range.
  expectRecorded(session, tovik_WriteComplexBinary16Waveform(session, "0", handle, 2, binary), kInvalidValue,
                 {"accepted 1 to 0"});  // the waveform is full
  // Moving the write position back to sample 2 lets the two binary samples overwrite samples 2 and
  // 3.
  ASSERT_EQ(tovik_SetWaveformNextWritePosition(session, "0", handle, TOVIK_VAL_WAVEFORM_POSITION_START, 2), 0);
  ASSERT_EQ(tovik_WriteComplexBinary16Waveform(session, "0", handle, 2, binary), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  ASSERT_EQ(tovik_ConfigureArbWaveform(session, "0", handle, 1.0, 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  std::vector<double> volts = capture.volts(session, "0");
  volts.resize(5);
  // The capture plays the real parts: 0.5 and -0.5 from the float samples, -32767 / 32767 = -1.0
  // and 16384 / 32767 from the binary ones. It then wraps back to 0.5.
  expectSamples(volts, {0.5, -0.5, -1.0, 16384 / 32767.0, 0.5});
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  // Steps of the first 4 of 8 samples, marked at 3, coerced to 2.
  const ViReal64 ramp[8] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  ViInt32 eight = 0, sequence = 0;
  ASSERT_EQ(tovik_CreateWaveformF64(session, "0", 8, ramp, &eight), 0);
  const ViInt32 handles[2] = {eight, handle}, loops[2] = {2, 1}, counts[2] = {4, 2}, markers[2] = {3, -1};
  ASSERT_EQ(tovik_CreateAdvancedArbSequence(session, 2, handles, loops, counts, markers, nullptr, &sequence), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_SEQ), 0);
  ASSERT_EQ(tovik_ConfigureArbSequence(session, "0", sequence, 1.0, 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  volts = capture.volts(session, "0");
  volts.resize(11);
  // Trace: 0.1 to 0.4 twice for the two loops, then the first two samples of the complex waveform,
  // 0.5 and -0.5, then the sequence starts over at 0.1.
  expectSamples(volts, {0.1, 0.2, 0.3, 0.4, 0.1, 0.2, 0.3, 0.4, 0.5, -0.5, 0.1});
  // The marker positions are read at 100 MS/s, the rate this GE session plays at.
  std::vector<std::pair<long, int>> marks = markerSamples(capture.read(session, "0", "_markers"), 100e6);
  ASSERT_GE(marks.size(), 3u);
  marks.resize(3);
  // Twice in the first step, then in the next round of the sequence.
  EXPECT_EQ(marks, (std::vector<std::pair<long, int>>{{2, 0}, {6, 0}, {12, 0}}));
}

// A gain of 2 and an offset of 1 map the impulse's 1 to 3, its 0 to 1 and its -1 to -1, as the
// unfiltered capture below shows.
TEST(SimulatorWaves, FirCoefficientsChangeTheCapture) {
  CaptureFolder capture;
  SimulatedSession session("GH");
  ASSERT_EQ(session.status(), 0);
  const ViReal64 impulse[8] = {1, 0, 0, 0, -1, 0, 0, 0};
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_CreateWaveformF64(session, "0", 8, impulse, &handle), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, IVIFGEN_VAL_OUTPUT_ARB), 0);
  for (const char* channel : {"0", "1"}) ASSERT_EQ(tovik_ConfigureArbWaveform(session, channel, handle, 2.0, 1.0), 0);
  ASSERT_EQ(tovik_ConfigureOutputEnabled(session, "1", VI_TRUE), 0);  // it starts disabled

  ViReal64 read[4] = {};
  ViInt32 count = 0;
  ASSERT_EQ(tovik_GetFIRFilterCoefficients(session, "1", 4, read, &count), 0);
  EXPECT_EQ(count, 1);  // none configured: the filter passes samples on
  EXPECT_EQ(read[0], 1.0);
  const ViReal64 taps[3] = {0.5, 0.25, 0.75};
  ASSERT_EQ(tovik_ConfigureCustomFIRFilterCoefficients(session, "0", 3, taps), 0);
  // A size of 0 with a null array still reports the count of 3.
  ASSERT_EQ(tovik_GetFIRFilterCoefficients(session, "0", 0, nullptr, &count), 0);
  EXPECT_EQ(count, 3);
  ViReal64 two[3] = {0, 0, -9};
  // Only arraySize values are written, but the count still reports all 3 taps.
  ASSERT_EQ(tovik_GetFIRFilterCoefficients(session, "0", 2, two, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(two[1], 0.25);
  EXPECT_EQ(two[2], -9) << "written past arraySize";
  // The coefficients belong to one channel, so an empty channel name is refused.
  expectRecorded(session, tovik_GetFIRFilterCoefficients(session, "", 2, two, &count), IVI_ERROR_CHANNEL_NAME_REQUIRED,
                 {"channelName is empty"});

  // Configured but switched off: the capture is the waveform.
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  std::vector<double> plain = capture.volts(session, "0");
  plain.resize(8);
  expectSamples(plain, {3, 1, 1, 1, -1, 1, 1, 1});
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  ASSERT_EQ(tovik_EnableDigitalFilter(session, "0"), 0);
  ASSERT_EQ(tovik_EnableDigitalPatterning(session, "0"), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  std::vector<double> filtered = capture.volts(session, "0");
  // The taps repeat each impulse with the period of the waveform: sample 2 is 1 + 2 × 0.75 = 2.5,
  // sample 6 is 1 + 2 × (-0.75) = -0.5, and sample 8 starts the next period at 2.
  filtered.resize(10);
  // 1 + 2 * (the impulses convolved with the taps); channel "1" unfiltered.
  expectSamples(filtered, {2, 1.5, 2.5, 1, 0, 0.5, -0.5, 1, 2, 1.5});
  std::vector<double> other = capture.volts(session, "1");
  ASSERT_GE(other.size(), 2u);
  other.resize(2);
  expectSamples(other, {3, 1});
  const Rows pattern = capture.read(session, "0", "_pattern");
  ASSERT_GE(pattern.size(), 3u);
  EXPECT_EQ(pattern[0].second, 16384);  // round(0.5 * 32767)
  // The pattern holds the filtered samples before gain and offset, scaled by 32767: round(0.75 ×
  // 32767) = round(24575.25) = 24575.
  EXPECT_EQ(pattern[2].second, 24575);
  // Patterning was enabled on channel "0" only, so channel "1" has no pattern.
  EXPECT_TRUE(capture.read(session, "1", "_pattern").empty());
  ASSERT_EQ(tovik_AbortGeneration(session), 0);

  // The analog filter rounds the steps; off again, the samples come back.
  ASSERT_EQ(tovik_DisableDigitalFilter(session, "0"), 0);
  // A correction frequency of 0.0 lies within the accepted range of 0 to 43000000.
  ASSERT_EQ(tovik_EnableAnalogFilter(session, "0", 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  const std::vector<double> smooth = capture.volts(session, "0");
  ASSERT_GE(smooth.size(), 5u);
  // The smoothing keeps the first sample, puts sample 1 between its neighbours, and keeps sample 4
  // above -1.0 as it falls.
  EXPECT_EQ(smooth[0], 3.0);
  EXPECT_GT(smooth[1], 1.0);
  EXPECT_LT(smooth[1], 3.0);
  EXPECT_LT(smooth[4], smooth[3]);
  EXPECT_GT(smooth[4], -1.0);
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  ASSERT_EQ(tovik_DisableAnalogFilter(session, "0"), 0);
  ASSERT_EQ(tovik_DisableDigitalPatterning(session, "0"), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  // With both filters and patterning off, sample 1 is the plain 1.0 again.
  EXPECT_EQ(capture.volts(session, "0")[1], 1.0);
}

// ------------------------------------------------------------------ streams

TEST(SimulatorStreams, TheEndpointFillsAndDrainsAsGenerationRuns) {
  CaptureFolder capture;
  SimulatedSession session("GE");
  ASSERT_EQ(session.status(), 0);
  ViUInt32 reader = 0;
  ASSERT_EQ(tovik_GetStreamEndpointHandle(session, "FIFOEndpoint0", &reader), 0);
  // The reader handle is a fixed base plus the session's vi, so each session gets its own handle.
  EXPECT_EQ(reader, 0x50320000u + session.vi());
  EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_P2P_ENDPOINT_SIZE), 65536);

  std::vector<ViInt16> samples(1000);
  // The values run from 0 to 29970 in steps of 30, all within the ViInt16 range.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<ViInt16>(i * 30);
  ASSERT_EQ(tovik_WriteP2PEndpointI16(session, "FIFOEndpoint0", 1000, samples.data()), 0);
  EXPECT_EQ(fullness(session), 1000);
  ASSERT_EQ(tovik_ConfigureSampleRate(session, 10.0), 0);
  ASSERT_EQ(tovik_ConfigureOutputMode(session, TOVIK_VAL_OUTPUT_P2P_STREAM), 0);
  // Setting the fullness level also switches the start trigger type, as the next line checks.
  ASSERT_EQ(tovik_ConfigureP2PEndpointFullnessStartTrigger(session, 2000), 0);
  EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_START_TRIGGER_TYPE), TOVIK_VAL_START_TRIGGER_P2P_ENDPOINT_FULLNESS);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  ViInt32 state = -1;
  ASSERT_EQ(tovik_GetHardwareState(session, &state), 0);
  EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_WAITING_FOR_START_TRIGGER);
  // At 10 S/s, 150 ms of running would drain at least one sample, so an unchanged fullness shows
  // nothing ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(fullness(session), 1000) << "nothing drains before the start";
  // The start trigger is the fullness level, not a software edge, so a software start edge is
  // refused.
  expectRecorded(session, tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_START_TRIGGER, ""),
                 IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, {});

  // Reaching the level starts it; at 10 S/s the samples leave one by one.
  const auto started = std::chrono::steady_clock::now();
  // This write brings fullness to the level of 2000, which starts generation at once.
  ASSERT_EQ(tovik_WriteP2PEndpointI16(session, "FIFOEndpoint0", 1000, samples.data()), 0);
  ASSERT_EQ(tovik_GetHardwareState(session, &state), 0);
  EXPECT_EQ(state, TOVIK_VAL_HARDWARE_STATE_RUNNING);
  const std::vector<double> volts = capture.volts(session, "0");
  // The capture holds its 1000-sample maximum: the first write's samples, the last being 29970 /
  // 32767 volts.
  ASSERT_EQ(volts.size(), 1000u);
  EXPECT_NEAR(volts[999], 999 * 30 / 32767.0, 1e-6);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const ViInt32 later = fullness(session);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // After 350 ms at 10 S/s, at least 3 samples have left. At most elapsed × 10 + 1 can have left.
  EXPECT_LE(later, 2000 - 3);
  EXPECT_GE(later, 2000 - static_cast<ViInt32>(elapsed * 10) - 1);
  EXPECT_EQ(done(session), VI_FALSE) << "a stream goes on until aborted";

  // The room left is what drained; abort keeps the rest.
  std::vector<ViInt16> lots(65536 - 2000 + 3);
  ASSERT_EQ(tovik_WriteP2PEndpointI16(session, "FIFOEndpoint0", static_cast<ViInt32>(lots.size()), lots.data()), 0);
  expectRecorded(session, tovik_WriteP2PEndpointI16(session, "FIFOEndpoint0", 1000, samples.data()),
                 TOVIK_ERROR_P2P_ENDPOINT_FULL, {"numberOfSamples = 1000 exceeds the room of"});
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  const ViInt32 kept = fullness(session);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // After the abort nothing drains: fullness is unchanged 150 ms later.
  EXPECT_EQ(fullness(session), kept);

  // At a fast rate the endpoint runs dry, and fills again from empty.
  ASSERT_EQ(tovik_ConfigureSampleRate(session, 100e6), 0);
  ASSERT_EQ(tovik_DisableStartTrigger(session), 0);
  ASSERT_EQ(tovik_InitiateGeneration(session), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // At 100 MS/s, the samples left drain within 20 ms.
  EXPECT_EQ(fullness(session), 0);
  ASSERT_EQ(tovik_AbortGeneration(session), 0);
  ASSERT_EQ(tovik_WriteP2PEndpointI16(session, "FIFOEndpoint0", 1000, samples.data()), 0);
  EXPECT_EQ(fullness(session), 1000);

  // The reset empties the endpoint, unlike the abort.
  ASSERT_EQ(tovik_ResetWithDefaults(session), 0);
  EXPECT_EQ(fullness(session), 0);
}

TEST(SimulatorWaves, ResetForgetsScriptsFiltersAndTriggers) {
  // Both tovik_reset and tovik_ResetWithDefaults must restore the same defaults.
  for (auto reset : {tovik_reset, tovik_ResetWithDefaults}) {
    SimulatedSession session("GE");
    ASSERT_EQ(session.status(), 0);
    writeUpAndDown(session);
    ASSERT_EQ(tovik_WriteScript(session, "0", kMainScript), 0);
    const ViReal64 taps[2] = {0.5, 0.5};
    ASSERT_EQ(tovik_ConfigureCustomFIRFilterCoefficients(session, "0", 2, taps), 0);
    ASSERT_EQ(tovik_EnableDigitalFilter(session, "0"), 0);
    ASSERT_EQ(tovik_EnableAnalogFilter(session, "0", 5e3), 0);
    ASSERT_EQ(tovik_WriteBinary16AnalogStaticValue(session, "0", 7), 0);
    ASSERT_EQ(tovik_ConfigureSoftwareEdgeScriptTrigger(session, "ScriptTrigger0"), 0);
    ASSERT_EQ(tovik_SetAttributeViString(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE, "main"), 0);

    ASSERT_EQ(reset(session), 0);
    // The script is gone after the reset, so deleting it is refused.
    expectRecorded(session, tovik_DeleteScript(session, "0", "main"), kInvalidValue, {"names no script"});
    ViReal64 read[2] = {};
    ViInt32 count = 0;
    ASSERT_EQ(tovik_GetFIRFilterCoefficients(session, "0", 2, read, &count), 0);
    // One coefficient is read back, as in a session where none was configured.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(simtest::boolean(session, "0", TOVIK_ATTR_DIGITAL_FILTER_ENABLED), VI_FALSE);
    EXPECT_EQ(simtest::boolean(session, "0", TOVIK_ATTR_ANALOG_FILTER_ENABLED), VI_FALSE);
    EXPECT_EQ(simtest::real(session, "0", TOVIK_ATTR_FILTER_CORRECTION_FREQUENCY), 0.0);
    EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_ANALOG_STATIC_VALUE), 0);
    EXPECT_EQ(simtest::text(session, "0", TOVIK_ATTR_SCRIPT_TO_GENERATE), "");
    // ScriptTrigger0 is no longer a software edge trigger after the reset.
    expectRecorded(session, tovik_SendSoftwareEdgeTrigger(session, TOVIK_VAL_SCRIPT_TRIGGER, "ScriptTrigger0"),
                   IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, {});
  }
}

}  // namespace
