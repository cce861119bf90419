// Every application function of tovik.h, through the shipped library, on a
// two-channel (GH) and a one-channel (GE) simulated model: called with
// valid arguments it is served (never 0xBFFA0011), and with each class of
// bad argument its parameters admit (a closed session, a null pointer, a
// name far too long, not a number, a negative size, a handle never issued)
// it fails with a status and a description and changes nothing. The valid
// arguments are one row per function below; the bad ones are derived from
// the export catalogue's parameter list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"
#include "api/ExportCatalogue.h"

namespace sweep {

// The status every test in this file forbids. Cast from an unsigned literal, its high bit makes it
// a negative ViStatus, so it also counts as a failure wherever a status is compared with zero.
constexpr ViStatus kFunctionNotSupported = static_cast<ViStatus>(0xBFFA0011u);

// One argument: a number, a text, or the bytes a pointer points at (an
// input array, or room for an output).
struct Arg {
  // Which field ArgumentSource reads: number for integer parameters, real for floating ones, text
  // for strings, bytes for pointers, and kNull to make either a string or a pointer null.
  enum class Kind { kNumber, kReal, kText, kBytes, kNull };
  // A default Arg is the integer 0.
  Kind kind = Kind::kNumber;
  // Held as int64_t so any integer parameter type fits. ArgumentSource casts it to the parameter's
  // own type.
  int64_t number = 0;
  // Read only for floating-point parameters, so NaN can be passed in one of them.
  double real = 0.0;
  // Handed to string parameters as c_str(). The pointer stays valid while the Args vector holding
  // this Arg is neither changed nor destroyed.
  std::string text;
  // The storage a pointer parameter points at. Inputs are copied in, and outputs are written here
  // by the called function.
  std::vector<unsigned char> bytes;
};

// The helpers below fill the fields in declaration order and leave all but the one they set at
// zero or empty.
Arg num(int64_t value) { return {Arg::Kind::kNumber, value, 0.0, "", {}}; }
Arg real(double value) { return {Arg::Kind::kReal, 0, value, "", {}}; }
Arg text(std::string value) { return {Arg::Kind::kText, 0, 0.0, std::move(value), {}}; }
// A null string or pointer, used both by the fault sweep and where a row allows an optional
// output.
Arg null() { return {Arg::Kind::kNull, 0, 0.0, "", {}}; }
// Copies the raw bytes of a vector of any element type, such as doubles, codes, complex pairs or
// chars, so the function sees a real array of T.
template <typename T>
Arg array(const std::vector<T>& values) {
  Arg arg{Arg::Kind::kBytes, 0, 0.0, "", {}};
  // Never fewer than one byte, so an empty vector still yields a non-null data() pointer. For
  // example, 64 ViReal64 give 512 bytes and 4 doubles give 32.
  arg.bytes.resize(std::max<size_t>(1, values.size() * sizeof(T)));
  // memcpy is skipped when the vector is empty, because its data() may then be null.
  if (!values.empty()) std::memcpy(arg.bytes.data(), values.data(), values.size() * sizeof(T));
  return arg;
}
// Room for any output the functions give.
Arg out() {
  // Every output gets the same large buffer, so one helper serves scalars, strings and arrays
  // alike.
  Arg arg{Arg::Kind::kBytes, 0, 0.0, "", {}};
  // 65536 zeroed bytes, matching the buffer size that the row arguments and takeError use.
  arg.bytes.assign(1 << 16, 0);
  return arg;
}
// A one-element ViBoolean array, for parameters that take a ViBoolean by pointer, such as
// callerHasLock.
Arg flag(ViBoolean value) { return array(std::vector<ViBoolean>{value}); }

using Args = std::vector<Arg>;

}  // namespace sweep

// Hands the catalogue's invokers the arguments of a row.
class ArgumentSource {
 public:
  // Holds a reference, so the Args must outlive the source and any invoke made with it.
  explicit ArgumentSource(sweep::Args& args) : args_(args) {}

  // Converts argument `index` of the row to the by-value parameter type T that the invoker asks
  // for.
  template <typename T>
  T value(int index) {
    // at() throws for an index past the row's end. The tests assert beforehand that the row has
    // exactly paramCount arguments.
    const sweep::Arg& arg = args_.at(static_cast<size_t>(index));
    if constexpr (std::is_same_v<T, ViConstString>) {
      // A kNull Arg becomes a null string, which is how the sweep passes a null name.
      return arg.kind == sweep::Arg::Kind::kNull ? nullptr : arg.text.c_str();
    } else if constexpr (std::is_floating_point_v<T>) {
      // Floating-point parameters read only the real field, so a row must use real() and not num()
      // for them.
      return static_cast<T>(arg.real);
    } else if constexpr (std::is_pointer_v<T>) {
      // Pointers are handed over through pointer(), not through value().
      return nullptr;
    } else {
      // Integer-like types, handles included, are narrowed from int64_t. A handle of 0 or a closed
      // one arrives here unchanged.
      return static_cast<T>(arg.number);
    }
  }

  // Hands pointer parameters the row's byte buffer, reinterpreted as T, for inputs and outputs
  // alike.
  template <typename T>
  T* pointer(int index) {
    sweep::Arg& arg = args_.at(static_cast<size_t>(index));
    // The bytes come from array() or out(), so the buffer is always at least one byte and, for
    // out(), 65536 bytes.
    return arg.kind == sweep::Arg::Kind::kNull ? nullptr : reinterpret_cast<T*>(arg.bytes.data());
  }

 private:
  // A reference and not a copy, so outputs written through pointer() land in the caller's Args.
  // finish() reads the opened session back from there.
  sweep::Args& args_;
};

#include "api/ExportInvokers.inc"

namespace sweep {
namespace {

// The pending error of `vi` (0: the thread's), read whole and cleared.
simtest::RecordedError takeError(ViSession vi) { return simtest::takeError(vi, 1 << 16); }

// What a row's call works on, made afresh for each call.
struct Fixture {
  // 0 when the row opens nothing. finish() and the fault test use that value to skip the session
  // steps.
  ViSession vi = 0;      // the session the call addresses (an external calibration one for those rows)
  // Opened and closed by make() for every fixture, so a handle the library once issued and no
  // longer serves is always at hand.
  ViSession closed = 0;  // a session already closed
  bool twoChannels = false;
  // The simulated model name, put into the option string by optionsOf().
  std::string model;
  std::string channel;  // a channel of it: "1" on the two-channel model
  // "Sweep" plus the model, matching a section that SetUpTestSuite writes to ivi.conf.
  std::string logicalName;
  // Made by make() through tovik_AllocateWaveform on the fixture's channel.
  ViInt32 waveform = 0;  // 64 samples, not written yet, used by nothing
  // make() builds it as a one-step sequence that plays an F64 waveform twice.
  ViInt32 sequence = 0;  // of another waveform
  // Two entries, 1 kHz and 2 kHz, of 1 ms each, made by make().
  ViInt32 freqList = 0;
  std::string named = "sweepNamed";  // 64 samples
  // The suite's temporary folder, which holds the configuration, the sample files and the saved
  // settings.
  std::string folder;
};

// Which session make() opens before a row runs. kNothing is used for the rows whose function opens
// a session itself.
enum class Opens { kSession, kExternalCalibration, kNothing };

// One function under test. Its argument list includes vi, and it must hold exactly the catalogue's
// paramCount entries.
struct Row {
  // Must match one catalogue export exactly. EveryApplicationFunctionHasARow checks this.
  const char* symbol;
  Opens opens;
  // Built from a fresh Fixture on each call, so handles such as f.waveform and f.sequence are the
  // ones just made.
  std::function<Args(Fixture&)> args;
  // Runs after make() and before args(), for calls that need state first, such as a lock, a
  // script, an initialised calibration step or a saved file.
  std::function<void(Fixture&)> prepare = nullptr;
  // Parameters a null pointer is valid for (optional outputs and arrays).
  std::set<std::string> nullable = {};
  // The status of the valid call when it is not success: no valid call
  // exists (there is no attribute of the type).
  ViStatus expected = 0;
};

// 64 samples of sin(i/10)/2, all within ±0.5. For example, sample 10 is sin(1)·0.5 ≈ 0.42.
const std::vector<ViReal64> kSamples = [] {
  std::vector<ViReal64> samples(64);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<double>(i) / 10.0) * 0.5;
  return samples;
}();
// 64 integer codes of 1000, used for I16 waveforms, the codes file and the P2P endpoint.
const std::vector<ViInt16> kCodes(64, 1000);
const std::vector<ViComplexF64> kComplex(64, ViComplexF64{0.25, -0.25});
const std::vector<ViComplexI16> kComplexCodes(64, ViComplexI16{1000, -1000});
// Defines script "sweep", which generates f.named. That waveform is allocated by make(), so the
// script refers to something that exists.
const char* const kScript = "script sweep\n  generate sweepNamed\nend script\n";

// Puts the fixture's session first, so rows list only the remaining parameters. withVi(f, {})
// gives a one-argument list.
Args withVi(Fixture& f, Args rest) {
  rest.insert(rest.begin(), num(f.vi));
  return rest;
}

// For model GH this gives "Simulate=1, DriverSetup=Model:GH", the same string as SetUpTestSuite
// and make() build.
std::string optionsOf(const Fixture& f) { return "Simulate=1, DriverSetup=Model:" + f.model; }

// Reads a session's whole attribute configuration as text. The fault test compares it before and
// after a refused call.
std::string exportedSettings(ViSession vi) {
  std::vector<char> text(1 << 16);
  const ViStatus status = tovik_ExportAttributeConfigurationBuffer(vi, static_cast<ViInt32>(text.size()),
                                                                   reinterpret_cast<ViInt8*>(text.data()));
  // The first call fills a 65536-byte buffer.
  EXPECT_EQ(status, 0);
  // A zero-size call with a null buffer. Its positive status is taken as the length of the
  // configuration.
  const ViStatus size = tovik_ExportAttributeConfigurationBuffer(vi, 0, nullptr);
  // A negative status is clamped to 0, giving an empty string. For example, if the size call
  // returns 1200, only the first 1200 bytes of the buffer are kept.
  return std::string(text.data(), static_cast<size_t>(std::max<ViStatus>(size, 0)));
}

// The two codes are 32768 apart, which is half of a 65536-code range.
const ViInt32 kCodesPair[2] = {16384, 49152};

// Measurements a fair device gives for the two-point adjustments: half the
// codes of the high-gain range give half its span (12 V on both models).
Args calibrationArgs(Fixture& f, const char* symbol) {
  // Both code arrays of the two-point adjustments use the same pair.
  const std::vector<ViInt32> codes(kCodesPair, kCodesPair + 2);
  // -3 V and 3 V are 6 V apart, half of the 12 V span described above, to match the codes being
  // half the range apart.
  const std::vector<ViReal64> outputs = {-3.0, 3.0};
  const std::string s = symbol;
  // Every two-point row except DirectPathGain adjusts the high-gain configuration.
  const ViInt32 high = TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN;
  // PreAmpOffset takes a configuration and two code arrays: six arguments with vi.
  if (s == "tovik_CalAdjustMainPathPreAmpOffset")
    return withVi(f, {text(f.channel), num(high), array(codes), array(codes), array(outputs)});
  // DirectPathGain takes no configuration: five arguments with vi.
  if (s == "tovik_CalAdjustDirectPathGain")
    return withVi(f, {text(f.channel), array(codes), array(codes), array(outputs)});
  // PreAmpGain and PostAmpGainAndOffset take a third code array: seven arguments with vi.
  return withVi(f, {text(f.channel), num(high), array(codes), array(codes), array(codes), array(outputs)});
}

// Builds the table afresh on each call, so no state carries over between tests. Every lambda reads
// the fixture only when it is called.
std::vector<Row> rows() {
  // Shared by the CalAdjust rows of the analog output. It runs on the external calibration session
  // that make() opened.
  const auto prepareAnalog = [](Fixture& f) { EXPECT_EQ(tovik_InitializeAnalogOutputCalibration(f.vi), 0); };
  const auto session = Opens::kSession;
  const auto extCal = Opens::kExternalCalibration;
  // Each row gives only valid arguments. The fault sweep replaces one argument at a time.
  std::vector<Row> all = {
      // ------------------------------------------------ sessions and errors
      {"tovik_init", Opens::kNothing, [](Fixture& f) { return Args{text(f.logicalName), num(0), num(1), out()}; }},
      {"tovik_InitWithOptions", Opens::kNothing,
       [](Fixture& f) { return Args{text(""), num(0), num(1), text(optionsOf(f)), out()}; }},
      {"tovik_InitializeWithChannels", Opens::kNothing,
       [](Fixture& f) { return Args{text(""), text(f.channel), num(1), text(optionsOf(f)), out()}; }},
      {"tovik_InitExtCal", Opens::kNothing, [](Fixture& f) { return Args{text(f.logicalName), text("tovik"), out()}; }},
      {"tovik_close", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_reset", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_ResetDevice", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_ResetWithDefaults", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_self_test", session, [](Fixture& f) { return withVi(f, {out(), out()}); }},
      {"tovik_revision_query", session, [](Fixture& f) { return withVi(f, {out(), out()}); }},
      {"tovik_LockSession", session, [](Fixture& f) { return withVi(f, {flag(VI_FALSE)}); }, nullptr,
       {"callerHasLock"}},
      {"tovik_UnlockSession", session, [](Fixture& f) { return withVi(f, {flag(VI_TRUE)}); },
       [](Fixture& f) { EXPECT_EQ(tovik_LockSession(f.vi, nullptr), 0); }, {"callerHasLock"}},
      {"tovik_GetChannelName", session, [](Fixture& f) { return withVi(f, {num(1), num(16), out()}); }},
      {"tovik_Disable", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_Commit", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_InvalidateAllAttributes", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_error_query", session, [](Fixture& f) { return withVi(f, {out(), out()}); }},
      {"tovik_error_message", session, [](Fixture& f) { return withVi(f, {num(IVI_ERROR_INVALID_VALUE), out()}); }},
      {"tovik_ErrorHandler", session, [](Fixture& f) { return withVi(f, {num(IVI_ERROR_INVALID_VALUE), out()}); }},
      {"tovik_GetError", session, [](Fixture& f) { return withVi(f, {out(), num(1024), out()}); }},
      {"tovik_ClearError", session, [](Fixture& f) { return withVi(f, {}); }},
      // ---------------------------------------------------------- generation
      {"tovik_InitiateGeneration", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_AbortGeneration", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_GetHardwareState", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_WaitUntilDone", session, [](Fixture& f) { return withVi(f, {num(100)}); }},
      {"tovik_IsDone", session, [](Fixture& f) { return withVi(f, {out()}); }},
      // ----------------------------------------------------- engine records
      {"tovik_GetNextInterchangeWarning", session, [](Fixture& f) { return withVi(f, {num(256), out()}); }},
      {"tovik_ResetInterchangeCheck", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_ClearInterchangeWarnings", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_GetNextCoercionRecord", session, [](Fixture& f) { return withVi(f, {num(256), out()}); }},
      // ------------------------------------------------------------- output
      {"tovik_ConfigureOperationMode", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_VAL_OPERATE_BURST)}); }},
      {"tovik_ConfigureOutputMode", session, [](Fixture& f) { return withVi(f, {num(IVIFGEN_VAL_OUTPUT_ARB)}); }},
      {"tovik_ConfigureOutputImpedance", session, [](Fixture& f) { return withVi(f, {text(f.channel), real(75)}); }},
      {"tovik_ConfigureOutputEnabled", session, [](Fixture& f) { return withVi(f, {text(f.channel), num(0)}); }},
      {"tovik_ConfigureChannels", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_ConfigureStandardWaveform", session,
       [](Fixture& f) {
         // The channel, the waveform kind, then four real values.
         return withVi(f, {text(f.channel), num(IVIFGEN_VAL_WFM_SQUARE), real(2), real(0.5), real(1e4), real(45)});
       }},
      {"tovik_DefineUserStandardWaveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(4), array(std::vector<ViReal64>{0, .5, 1, -1})}); }},
      {"tovik_ClearUserStandardWaveform", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_ConfigureFrequency", session, [](Fixture& f) { return withVi(f, {text(f.channel), real(2e3)}); }},
      {"tovik_ConfigureAmplitude", session, [](Fixture& f) { return withVi(f, {text(f.channel), real(2)}); }},
      // -------------------------------------------------------- arbitrary
      {"tovik_ConfigureSampleRate", session, [](Fixture& f) { return withVi(f, {real(1e6)}); }},
      {"tovik_QueryArbWfmCapabilities", session, [](Fixture& f) { return withVi(f, {out(), out(), out(), out()}); }},
      {"tovik_CreateWaveformF64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(64), array(kSamples), out()}); }},
      {"tovik_CreateWaveformI16", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(64), array(kCodes), out()}); }},
      {"tovik_CreateWaveformComplexF64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(64), array(kComplex), out()}); }},
      {"tovik_CreateWaveformFromFileI16", session,
       [](Fixture& f) {
         // The 64 codes that SetUpTestSuite wrote to codes.bin.
         return withVi(f, {text(f.channel), text(f.folder + "/codes.bin"), num(TOVIK_VAL_LITTLE_ENDIAN), out()});
       }},
      {"tovik_CreateWaveformFromFileF64", session,
       [](Fixture& f) {
         // The 64 samples that SetUpTestSuite wrote to samples.bin.
         return withVi(f, {text(f.channel), text(f.folder + "/samples.bin"), num(TOVIK_VAL_LITTLE_ENDIAN), out()});
       }},
      {"tovik_ConfigureArbWaveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.waveform), real(1), real(0)}); }},
      {"tovik_ClearArbWaveform", session, [](Fixture& f) { return withVi(f, {num(f.waveform)}); }},
      {"tovik_AllocateNamedWaveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), text("another"), num(64)}); }},
      {"tovik_SetNamedWaveformNextWritePosition", session,
       [](Fixture& f) {
         // Moves f.named's write position to its start, offset 0. make() allocated f.named with 64
         // samples.
         return withVi(f, {text(f.channel), text(f.named), num(TOVIK_VAL_WAVEFORM_POSITION_START), num(0)});
       }},
      {"tovik_WriteNamedWaveformF64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), text(f.named), num(64), array(kSamples)}); }},
      {"tovik_WriteNamedWaveformI16", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), text(f.named), num(64), array(kCodes)}); }},
      {"tovik_WriteNamedWaveformComplexF64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), text(f.named), num(64), array(kComplex)}); }},
      {"tovik_WriteNamedWaveformComplexI16", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), text(f.named), num(64), array(kComplexCodes)}); }},
      {"tovik_DeleteNamedWaveform", session, [](Fixture& f) { return withVi(f, {text(f.channel), text(f.named)}); }},
      {"tovik_AllocateWaveform", session, [](Fixture& f) { return withVi(f, {text(f.channel), num(64), out()}); }},
      {"tovik_SetWaveformNextWritePosition", session,
       [](Fixture& f) {
         // The same move, on the handle-based waveform that make() allocated.
         return withVi(f, {text(f.channel), num(f.waveform), num(TOVIK_VAL_WAVEFORM_POSITION_START), num(0)});
       }},
      {"tovik_WriteWaveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.waveform), num(64), array(kSamples)}); }},
      {"tovik_WriteBinary16Waveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.waveform), num(64), array(kCodes)}); }},
      {"tovik_WriteWaveformComplexF64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(64), array(kComplex), num(f.waveform)}); }},
      {"tovik_WriteComplexBinary16Waveform", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.waveform), num(64), array(kComplexCodes)}); }},
      {"tovik_WriteBinary16AnalogStaticValue", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(1000)}); }},
      {"tovik_ClearArbMemory", session, [](Fixture& f) { return withVi(f, {}); }},
      // --------------------------------------------------------- sequences
      {"tovik_QueryArbSeqCapabilities", session, [](Fixture& f) { return withVi(f, {out(), out(), out(), out()}); }},
      {"tovik_CreateArbSequence", session,
       [](Fixture& f) {
         // A count of 1 with one-element arrays: f.waveform played twice.
         return withVi(f, {num(1), array(std::vector<ViInt32>{f.waveform}), array(std::vector<ViInt32>{2}), out()});
       }},
      {"tovik_CreateAdvancedArbSequence", session,
       [](Fixture& f) {
         // Four one-element arrays and two outputs follow the count. The row marks three of these
         // as nullable.
         return withVi(f, {num(1), array(std::vector<ViInt32>{f.waveform}), array(std::vector<ViInt32>{2}),
                           array(std::vector<ViInt32>{64}), array(std::vector<ViInt32>{-1}), out(), out()});
       },
       nullptr, {"sampleCountsArray", "markerLocationArray", "coercedMarkersArray"}},
      {"tovik_ConfigureArbSequence", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.sequence), real(1), real(0)}); }},
      {"tovik_ClearArbSequence", session, [](Fixture& f) { return withVi(f, {num(f.sequence)}); }},
      {"tovik_QueryFreqListCapabilities", session,
       [](Fixture& f) { return withVi(f, {out(), out(), out(), out(), out(), out()}); }},
      {"tovik_CreateFreqList", session,
       [](Fixture& f) {
         // A count of 2 matches both arrays: 1 kHz and 2 kHz for 1 ms each.
         return withVi(f, {num(IVIFGEN_VAL_WFM_SINE), num(2), array(std::vector<ViReal64>{1e3, 2e3}),
                           array(std::vector<ViReal64>{1e-3, 1e-3}), out()});
       }},
      {"tovik_ConfigureFreqList", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(f.freqList), real(1), real(0), real(0)}); }},
      {"tovik_ClearFreqList", session, [](Fixture& f) { return withVi(f, {num(f.freqList)}); }},
      // ----------------------------------------------------------- scripts
      {"tovik_WriteScript", session, [](Fixture& f) { return withVi(f, {text(f.channel), text(kScript)}); }},
      {"tovik_DeleteScript", session, [](Fixture& f) { return withVi(f, {text(f.channel), text("sweep")}); },
       [](Fixture& f) { EXPECT_EQ(tovik_WriteScript(f.vi, f.channel.c_str(), kScript), 0); }},
      {"tovik_ConfigureDigitalEdgeScriptTrigger", session,
       [](Fixture& f) { return withVi(f, {text("ScriptTrigger0"), text("PFI0"), num(TOVIK_VAL_RISING_EDGE)}); }},
      {"tovik_ConfigureDigitalLevelScriptTrigger", session,
       [](Fixture& f) { return withVi(f, {text("ScriptTrigger1"), text("PFI1"), num(1 /* TOVIK_VAL_ACTIVE_HIGH */)}); }},
      {"tovik_ConfigureSoftwareEdgeScriptTrigger", session,
       [](Fixture& f) { return withVi(f, {text("ScriptTrigger2")}); }},
      {"tovik_DisableScriptTrigger", session, [](Fixture& f) { return withVi(f, {text("ScriptTrigger3")}); }},
      // ----------------------------------------------------------- triggers
      {"tovik_SendSoftwareEdgeTrigger", session,
       [](Fixture& f) { return withVi(f, {num(TOVIK_VAL_START_TRIGGER), text("")}); },
       [](Fixture& f) {
         // Start triggering must be software edge, and generation running, before a start trigger
         // can be sent.
         EXPECT_EQ(tovik_ConfigureSoftwareEdgeStartTrigger(f.vi), 0);
         EXPECT_EQ(tovik_InitiateGeneration(f.vi), 0);
       }},
      {"tovik_ConfigureDigitalEdgeStartTrigger", session,
       [](Fixture& f) { return withVi(f, {text("PFI1"), num(TOVIK_VAL_FALLING_EDGE)}); }},
      {"tovik_ConfigureSoftwareEdgeStartTrigger", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_DisableStartTrigger", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_ConfigureP2PEndpointFullnessStartTrigger", session, [](Fixture& f) { return withVi(f, {num(1024)}); }},
      {"tovik_ConfigureTriggerMode", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(TOVIK_VAL_SINGLE)}); }},
      // --------------------------------------------- clocks and routing
      {"tovik_ExportSignal", session,
       [](Fixture& f) { return withVi(f, {num(TOVIK_VAL_EXPORT_MARKER_EVENT), text("marker1"), text("PXI_Trig2")}); }},
      {"tovik_RouteSignalOut", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(TOVIK_VAL_ROUTE_MARKER), num(TOVIK_VAL_ROUTE_PFI0)}); }},
      {"tovik_ConfigureReferenceClock", session, [](Fixture& f) { return withVi(f, {text("ClkIn"), real(20e6)}); }},
      {"tovik_ConfigureClockMode", session, [](Fixture& f) { return withVi(f, {num(TOVIK_VAL_DIVIDE_DOWN)}); }},
      {"tovik_AdjustSampleClockRelativeDelay", session, [](Fixture& f) { return withVi(f, {real(1e-9)}); }},
      {"tovik_ConfigureSampleClockSource", session, [](Fixture& f) { return withVi(f, {text("ClkIn")}); }},
      {"tovik_ConfigureSynchronization", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(TOVIK_VAL_SYNC_PXI_STAR)}); }},
      // --------------------------------------------------------- filters
      {"tovik_EnableDigitalPatterning", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_DisableDigitalPatterning", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_EnableDigitalFilter", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_DisableDigitalFilter", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_EnableAnalogFilter", session, [](Fixture& f) { return withVi(f, {text(f.channel), real(1e6)}); }},
      {"tovik_DisableAnalogFilter", session, [](Fixture& f) { return withVi(f, {text(f.channel)}); }},
      {"tovik_ConfigureCustomFIRFilterCoefficients", session,
       [](Fixture& f) {
         // Three coefficients, matching the count of 3.
         return withVi(f, {text(f.channel), num(3), array(std::vector<ViReal64>{0.25, 0.5, 0.25})});
       }},
      {"tovik_GetFIRFilterCoefficients", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(95), out(), out()}); }},
      // ------------------------------------------------------- streaming
      {"tovik_GetStreamEndpointHandle", session, [](Fixture& f) { return withVi(f, {text("FIFOEndpoint0"), out()}); }},
      {"tovik_WriteP2PEndpointI16", session,
       [](Fixture& f) { return withVi(f, {text("FIFOEndpoint0"), num(64), array(kCodes)}); }},
      // ------------------------------------------------------ calibration
      {"tovik_SelfCal", session, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_GetSelfCalSupported", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_GetSelfCalLastDateAndTime", session,
       [](Fixture& f) { return withVi(f, {out(), out(), out(), out(), out()}); }},
      {"tovik_GetExtCalLastDateAndTime", session,
       [](Fixture& f) { return withVi(f, {out(), out(), out(), out(), out()}); }},
      {"tovik_GetSelfCalLastTemp", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_GetExtCalLastTemp", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_GetExtCalRecommendedInterval", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_ReadCurrentTemperature", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_ReadCalADC", session, [](Fixture& f) { return withVi(f, {num(16), num(1), out()}); }},
      {"tovik_ChangeExtCalPassword", session, [](Fixture& f) { return withVi(f, {text("tovik"), text("tovik")}); }},
      {"tovik_GetCalUserDefinedInfo", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_GetCalUserDefinedInfoMaxSize", session, [](Fixture& f) { return withVi(f, {out()}); }},
      {"tovik_CloseExtCal", extCal, [](Fixture& f) { return withVi(f, {num(TOVIK_VAL_EXT_CAL_ABORT)}); }},
      {"tovik_RestoreLastExtCalConstants", extCal, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_SetCalUserDefinedInfo", extCal, [](Fixture& f) { return withVi(f, {text("sweep")}); }},
      {"tovik_InitializeOscillatorFrequencyCalibration", extCal, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_InitializeAnalogOutputCalibration", extCal, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_InitializeCalADCCalibration", extCal, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_InitializeFlatnessCalibration", extCal, [](Fixture& f) { return withVi(f, {}); }},
      {"tovik_CalAdjustMainPathPreAmpOffset", extCal,
       [](Fixture& f) { return calibrationArgs(f, "tovik_CalAdjustMainPathPreAmpOffset"); }, prepareAnalog},
      {"tovik_CalAdjustMainPathPreAmpGain", extCal,
       [](Fixture& f) { return calibrationArgs(f, "tovik_CalAdjustMainPathPreAmpGain"); }, prepareAnalog},
      {"tovik_CalAdjustMainPathPostAmpGainAndOffset", extCal,
       [](Fixture& f) { return calibrationArgs(f, "tovik_CalAdjustMainPathPostAmpGainAndOffset"); }, prepareAnalog},
      {"tovik_CalAdjustDirectPathGain", extCal,
       [](Fixture& f) { return calibrationArgs(f, "tovik_CalAdjustDirectPathGain"); }, prepareAnalog},
      {"tovik_CalAdjustMainPathOutputImpedance", extCal,
       [](Fixture& f) {
         // Low gain with three reals. The direct-path row below uses high gain.
         return withVi(f, {text(f.channel), num(TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN), real(50), real(2.0), real(1.01)});
       },
       prepareAnalog},
      {"tovik_CalAdjustDirectPathOutputImpedance", extCal,
       [](Fixture& f) {
         return withVi(f, {text(f.channel), num(TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN), real(50), real(2.0), real(0.99)});
       },
       prepareAnalog},
      {"tovik_CalAdjustOscillatorFrequency", extCal, [](Fixture& f) { return withVi(f, {real(10e6), real(10.0001e6)}); },
       [](Fixture& f) { EXPECT_EQ(tovik_InitializeOscillatorFrequencyCalibration(f.vi), 0); }},
      {"tovik_CalAdjustADC", extCal,
       [](Fixture& f) {
         // Two readings each, taken after tovik_InitializeCalADCCalibration in the row's prepare
         // step.
         return withVi(f, {text(f.channel), num(TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN),
                           array(std::vector<ViReal64>{0.0, 0.5}), array(std::vector<ViReal64>{0.0015, 0.5025})});
       },
       [](Fixture& f) { EXPECT_EQ(tovik_InitializeCalADCCalibration(f.vi), 0); }},
      {"tovik_CalAdjustFlatness", extCal,
       [](Fixture& f) {
         // A count of 2 matches the two frequencies and two values.
         return withVi(f, {text(f.channel), num(TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN), real(1.0),
                           array(std::vector<ViReal64>{1e3, 1e6}), array(std::vector<ViReal64>{1.0, 0.97}), num(2)});
       },
       [](Fixture& f) { EXPECT_EQ(tovik_InitializeFlatnessCalibration(f.vi), 0); }},
      // ---------------------------------------------------- saved settings
      {"tovik_ExportAttributeConfigurationFile", session,
       [](Fixture& f) { return withVi(f, {text(f.folder + "/exported.txt")}); }},
      {"tovik_ImportAttributeConfigurationFile", session,
       [](Fixture& f) { return withVi(f, {text(f.folder + "/saved.txt")}); },
       [](Fixture& f) {
         // Saves this session's own settings, so the import reads back a configuration the library
         // produced.
         std::ofstream(f.folder + "/saved.txt") << exportedSettings(f.vi);
       }},
      {"tovik_ExportAttributeConfigurationBuffer", session, [](Fixture& f) { return withVi(f, {num(1 << 16), out()}); }},
      {"tovik_ImportAttributeConfigurationBuffer", session,
       [](Fixture& f) {
         // The size argument equals the length of the bytes passed, which are the session's
         // current settings.
         const std::string settings = exportedSettings(f.vi);
         return withVi(f, {num(static_cast<int64_t>(settings.size())),
                           array(std::vector<char>(settings.begin(), settings.end()))});
       }},
      // --------------------------------------------------------- attributes
      {"tovik_SetAttributeViInt32", session,
       [](Fixture& f) {
         // The same attribute and value as the ConfigureOperationMode row, here through the
         // generic setter.
         return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OPERATION_MODE), num(IVIFGEN_VAL_OPERATE_BURST)});
       }},
      {"tovik_SetAttributeViReal64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_FUNC_FREQUENCY), real(2e3)}); }},
      {"tovik_SetAttributeViString", session,
       [](Fixture& f) {
         // An empty channel argument, for a session-wide attribute.
         return withVi(f, {text(""), num(TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE), text("PFI1")});
       }},
      {"tovik_SetAttributeViBoolean", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OUTPUT_ENABLED), num(0)}); }},
      {"tovik_CheckAttributeViInt32", session,
       [](Fixture& f) {
         // The Check rows mirror the Set rows one for one.
         return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OPERATION_MODE), num(IVIFGEN_VAL_OPERATE_BURST)});
       }},
      {"tovik_CheckAttributeViReal64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_FUNC_FREQUENCY), real(2e3)}); }},
      {"tovik_CheckAttributeViString", session,
       [](Fixture& f) {
         return withVi(f, {text(""), num(TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE), text("PFI1")});
       }},
      {"tovik_CheckAttributeViBoolean", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OUTPUT_ENABLED), num(0)}); }},
      // The session handle of the I/O session is the one ViSession
      // attribute: readable, checked, but written only by the driver.
      {"tovik_CheckAttributeViSession", session,
       [](Fixture& f) { return withVi(f, {text(""), num(1050322 /* IVI_ATTR_IO_SESSION */), num(0)}); }},
      {"tovik_SetAttributeViSession", session,
       [](Fixture& f) { return withVi(f, {text(""), num(1050322 /* IVI_ATTR_IO_SESSION */), num(0)}); }, nullptr, {},
       IVI_ERROR_ATTR_NOT_WRITABLE},
      {"tovik_GetAttributeViSession", session,
       [](Fixture& f) { return withVi(f, {text(""), num(1050322 /* IVI_ATTR_IO_SESSION */), out()}); }},
      {"tovik_GetAttributeViInt32", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OPERATION_MODE), out()}); }},
      {"tovik_GetAttributeViReal64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_FUNC_FREQUENCY), out()}); }},
      {"tovik_GetAttributeViString", session,
       [](Fixture& f) { return withVi(f, {text(""), num(IVI_ATTR_INSTRUMENT_MODEL), num(256), out()}); }},
      {"tovik_GetAttributeViBoolean", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_OUTPUT_ENABLED), out()}); }},
      {"tovik_ResetAttribute", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_FUNC_FREQUENCY)}); }},
      // No attribute of the simulator or the engine is a ViInt64: these
      // say so for the nearest one.
      {"tovik_SetAttributeViInt64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_BURST_COUNT), num(5)}); }, nullptr, {},
       IVI_ERROR_TYPES_DO_NOT_MATCH},
      {"tovik_CheckAttributeViInt64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_BURST_COUNT), num(5)}); }, nullptr, {},
       IVI_ERROR_TYPES_DO_NOT_MATCH},
      {"tovik_GetAttributeViInt64", session,
       [](Fixture& f) { return withVi(f, {text(f.channel), num(IVIFGEN_ATTR_BURST_COUNT), out()}); }, nullptr, {},
       IVI_ERROR_TYPES_DO_NOT_MATCH},
  };
  // One row per application function. The first test checks this against the catalogue.
  return all;
}

// ------------------------------------------------------------ the sweep

struct ModelCase {
  // Passed to the simulator as DriverSetup=Model and to the logical name as its suffix.
  const char* model;
  // The channel name the model uses: "1" on GH, "0" on GE.
  const char* channel;
  bool twoChannels;
};
// Every test runs every row on both models.
const ModelCase kModels[] = {{"GH", "1", true}, {"GE", "0", false}};

class Sweep : public ::testing::Test {
 protected:
  // Runs once before the suite. It makes the temporary folder, the logical-name configuration and
  // the files the FromFile rows read.
  static void SetUpTestSuite() {
    char folder[] = "/tmp/simulator_sweep_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so folder then holds the real path.
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    std::ofstream config(folder_ + "/ivi.conf");
    // One section per model, so "SweepGH" and "SweepGE" resolve for tovik_init, tovik_InitExtCal
    // and make().
    for (const ModelCase& m : kModels) {
      config << "[LogicalName Sweep" << m.model << "]\nResourceName = PXI9::Sweep" << m.model
             << "\nOptionString = Simulate=1, DriverSetup=Model:" << m.model << "\n";
    }
    // Points the library at this configuration. The 1 overwrites any value already set.
    setenv("IVI_STANDIN_CONFIG", (folder_ + "/ivi.conf").c_str(), 1);
    // 64 codes of 2 bytes each: 128 bytes.
    std::ofstream(folder_ + "/codes.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(kCodes.data()), static_cast<std::streamsize>(kCodes.size() * 2));
    // 64 doubles of 8 bytes each: 512 bytes.
    std::ofstream(folder_ + "/samples.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(kSamples.data()), static_cast<std::streamsize>(kSamples.size() * 8));
  }
  // Undoes SetUpTestSuite. saved.txt and exported.txt are written by rows. std::remove on a file
  // that is absent just fails, and nothing checks that.
  static void TearDownTestSuite() {
    unsetenv("IVI_STANDIN_CONFIG");
    for (const char* name : {"ivi.conf", "codes.bin", "samples.bin", "saved.txt", "exported.txt"})
      std::remove((folder_ + "/" + name).c_str());
    // rmdir succeeds only once the folder is empty, so the files are removed first.
    rmdir(folder_.c_str());
  }

  // A fixture of `row` on `m`, its session opened and its objects made.
  static Fixture make(const ModelCase& m, Opens opens) {
    // Every fixture, whatever `opens` is, gets a closed session, so the fault sweep always has
    // one.
    Fixture f;
    f.model = m.model;
    f.channel = m.channel;
    f.twoChannels = m.twoChannels;
    f.logicalName = std::string("Sweep") + m.model;
    f.folder = folder_;
    const std::string options = "Simulate=1, DriverSetup=Model:" + f.model;
    // Opened without a logical name and closed at once. The handle is kept only as a value the
    // library no longer serves.
    EXPECT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_TRUE, options.c_str(), &f.closed), 0);
    tovik_close(f.closed);
    // Rows of kNothing open their own session, so no objects are made for them.
    if (opens == Opens::kNothing) return f;
    if (opens == Opens::kExternalCalibration) {
      // External calibration rows get their session from tovik_InitExtCal.
      EXPECT_EQ(tovik_InitExtCal(f.logicalName.c_str(), "tovik", &f.vi), 0);
    } else {
      EXPECT_EQ(tovik_InitWithOptions(f.logicalName.c_str(), VI_FALSE, VI_TRUE, options.c_str(), &f.vi), 0);
    }
    const char* channel = f.channel.c_str();
    // Allocated but never written, so rows that write or clear it find an unused waveform.
    EXPECT_EQ(tovik_AllocateWaveform(f.vi, channel, 64, &f.waveform), 0);
    ViInt32 step = 0;
    // A second, filled waveform, used only as the one step of f.sequence.
    EXPECT_EQ(tovik_CreateWaveformF64(f.vi, channel, 64, kSamples.data(), &step), 0);
    const ViInt32 loops = 2;
    // One step repeated twice. step and loops are passed as one-element arrays.
    EXPECT_EQ(tovik_CreateArbSequence(f.vi, 1, &step, &loops, &f.sequence), 0);
    const ViReal64 frequencies[2] = {1e3, 2e3};
    const ViReal64 durations[2] = {1e-3, 1e-3};
    // The same two-entry list that the CreateFreqList row builds.
    EXPECT_EQ(tovik_CreateFreqList(f.vi, IVIFGEN_VAL_WFM_SINE, 2, frequencies, durations, &f.freqList), 0);
    // Allocated so the named-waveform rows and the script's generate step find it.
    EXPECT_EQ(tovik_AllocateNamedWaveform(f.vi, channel, f.named.c_str(), 64), 0);
    return f;
  }

  // Closes what the fixture and the call left open.
  static void finish(Fixture& f, const Row& row, Args& args, ViStatus status) {
    // A copy, so it can be compared with == below.
    const std::string symbol = row.symbol;
    // Only opening rows that succeeded wrote a session into their last argument, which is the
    // out() buffer every such row ends with.
    if (row.opens == Opens::kNothing && status >= 0) {
      // Reads the handle the call wrote into the front of that buffer.
      const ViSession opened = *reinterpret_cast<const ViSession*>(args.back().bytes.data());
      // A session from tovik_InitExtCal is ended with tovik_CloseExtCal, aborting so no constants
      // are stored.
      if (symbol == "tovik_InitExtCal")
        tovik_CloseExtCal(opened, TOVIK_VAL_EXT_CAL_ABORT);
      else
        tovik_close(opened);
    }
    // Rows that opened nothing have no fixture session, and their own one is already closed above.
    if (f.vi == 0) return;
    // Stops any generation a call started, such as the prepare step of SendSoftwareEdgeTrigger,
    // before the session is closed.
    tovik_AbortGeneration(f.vi);
    // Calibration sessions are aborted too, so no adjustment outlives the test.
    if (row.opens == Opens::kExternalCalibration)
      tovik_CloseExtCal(f.vi, TOVIK_VAL_EXT_CAL_ABORT);
    else
      tovik_close(f.vi);
    // Clears the thread's pending error, so the next call's check reads only its own.
    takeError(0);
  }

  // Set by SetUpTestSuite and read by make() and TearDownTestSuite.
  static std::string folder_;
};

std::string Sweep::folder_;

// A linear search of the catalogue. It returns nullptr for a symbol not listed there.
const catalogue::Export* exportNamed(const std::string& symbol) {
  for (const catalogue::Export& e : catalogue::kExports)
    if (symbol == e.symbol) return &e;
  return nullptr;
}

bool isApplicationFunction(const catalogue::Export& e) {
  // Only symbols in the "main" table that begin with "tovik_". rfind with position 0 tests for a
  // prefix.
  return std::string(e.table) == "main" && std::string(e.symbol).rfind("tovik_", 0) == 0;
}

// Checks the table both ways: no duplicate rows, no row without an export, and no application
// export without a row.
TEST_F(Sweep, EveryApplicationFunctionHasARow) {
  std::set<std::string> listed;
  for (const Row& row : rows()) {
    // insert().second is false when the symbol was already in the set.
    EXPECT_TRUE(listed.insert(row.symbol).second) << row.symbol << " has two rows";
    const catalogue::Export* e = exportNamed(row.symbol);
    // ASSERT stops the test, so *e below is never null.
    ASSERT_NE(e, nullptr) << row.symbol;
    EXPECT_TRUE(isApplicationFunction(*e)) << row.symbol;
  }
  for (const catalogue::Export& e : catalogue::kExports)
    if (isApplicationFunction(e)) {
      // Exactly one row each, because the set holds each symbol at most once.
      EXPECT_EQ(listed.count(e.symbol), 1u) << e.symbol << " has no row";
    }
}

// Calls every function once, with its row's valid arguments, on a fresh fixture per model.
TEST_F(Sweep, ValidArgumentsAreServed) {
  for (const ModelCase& m : kModels) {
    for (const Row& row : rows()) {
      SCOPED_TRACE(std::string(m.model) + ": " + row.symbol);
      // Safe to dereference, because the first test requires every row to have an export.
      const catalogue::Export& e = *exportNamed(row.symbol);
      Fixture f = make(m, row.opens);
      if (row.prepare) row.prepare(f);
      Args args = row.args(f);
      // A row whose length differs from the catalogue would misplace arguments, so the test stops
      // here.
      ASSERT_EQ(args.size(), static_cast<size_t>(e.paramCount));
      ArgumentSource source(args);
      // The generated invoker reads each argument from source and returns the function's status.
      const ViStatus status = e.invoke(source);
      EXPECT_NE(status, kFunctionNotSupported);
      // A nonzero expected value marks the ViSession and ViInt64 rows that have no valid call.
      if (row.expected != 0) {
        EXPECT_EQ(status, row.expected);
      } else {
        // On failure, prints the description of the pending error: the session's, or the thread's
        // when f.vi is 0.
        EXPECT_GE(status, 0) << takeError(f.vi != 0 ? f.vi : 0).description;
      }
      // Also runs after a failure, so no session leaks into the next row.
      finish(f, row, args, status);
    }
  }
}

// The ways one argument of `e` can be wrong, with the argument that is.
struct Fault {
  // Written into the trace, for example "a null name" or "a name far too long".
  std::string name;
  // The argument that is replaced, counting vi as 0.
  int index;
  // The value put in its place.
  Arg arg;
};

// Derives at most one bad value per parameter from the catalogue. The order of the branches picks
// the first class that fits, and parameters that fit none get no fault.
std::vector<Fault> faultsOf(const catalogue::Export& e, const Row& row, const Fixture& f) {
  // Names of parameters that give another parameter's array size or count. These are the ones that
  // get a negative value.
  std::set<std::string> sizes;  // of arrays of numbers; a text buffer takes any size
  for (int i = 0; i < e.paramCount; ++i) {
    const catalogue::Param& p = e.params[i];
    const std::string type = p.type;
    // A text buffer's size parameter is left out, so it gets no negative fault.
    if (p.size && type != "ViChar[]") sizes.insert(p.size);
    if (p.count) sizes.insert(p.count);
  }
  std::vector<Fault> faults;
  for (int i = 0; i < e.paramCount; ++i) {
    const catalogue::Param& p = e.params[i];
    const std::string name = p.name;
    const std::string type = p.type;
    // Only a leading vi of type ViSession counts as the session. It gets the closed handle from
    // the fixture passed in.
    if (i == 0 && name == "vi" && type == "ViSession") {
      faults.push_back({"a closed session", i, num(f.closed)});
    } else if (p.shape != 'v' && row.nullable.count(name) == 0) {
      faults.push_back({"a null " + name, i, null()});
    } else if (type == "ViConstString") {
      // 70000 characters, longer than the 65536-byte buffers used in this file.
      faults.push_back({"a " + name + " far too long", i, text(std::string(70000, 'n'))});
    } else if (type == "ViReal64") {
      // quiet_NaN is not an ordinary number, so every ViReal64 gets one.
      faults.push_back({name + " not a number", i, real(std::numeric_limits<double>::quiet_NaN())});
    } else if (sizes.count(name) != 0) {
      // Only the size and count names gathered above get -1.
      faults.push_back({"a negative " + name, i, num(-1)});
    } else if (name.size() > 6 && name.compare(name.size() - 6, 6, "Handle") == 0 && p.shape == 'v') {
      // No call in this file issues it.
      faults.push_back({"a " + name + " never issued", i, num(987654)});
    }
  }
  return faults;
}

// For each model, row and fault, a fresh fixture gets one argument replaced. The call must fail
// with a recorded description, and it must leave the session's settings as they were.
TEST_F(Sweep, EachBadArgumentIsRefusedDescribedAndChangesNothing) {
  for (const ModelCase& m : kModels) {
    for (const Row& row : rows()) {
      const catalogue::Export& e = *exportNamed(row.symbol);
      // Used only to derive faults. Its closed handle is the one the closed-session faults pass.
      const Fixture shape = make(m, Opens::kNothing);
      for (const Fault& fault : faultsOf(e, row, shape)) {
        SCOPED_TRACE(std::string(m.model) + ": " + row.symbol + " with " + fault.name);
        // A new fixture per fault, so one fault's effects cannot hide another's.
        Fixture f = make(m, row.opens);
        if (row.prepare) row.prepare(f);
        Args args = row.args(f);
        ASSERT_EQ(args.size(), static_cast<size_t>(e.paramCount));
        // Only the faulty argument differs from the row's valid list.
        args[static_cast<size_t>(fault.index)] = fault.arg;
        // The snapshot is taken after prepare and args(), so only the faulty call itself is
        // compared. Rows without a session compare nothing.
        const std::string before = f.vi != 0 ? exportedSettings(f.vi) : "";
        ArgumentSource source(args);
        const ViStatus status = e.invoke(source);
        EXPECT_LT(status, 0);
        EXPECT_NE(status, kFunctionNotSupported);
        // Described where the caller reads it: on the session, else the thread.
        const bool onSession = f.vi != 0 && fault.name != "a closed session";
        const simtest::RecordedError error = takeError(onSession ? f.vi : 0);
        // The recorded error must be the very status returned.
        EXPECT_EQ(error.code, status);
        EXPECT_FALSE(error.description.empty());
        if (onSession) {
          // Settings are compared on the session the call addressed.
          EXPECT_EQ(exportedSettings(f.vi), before) << "a refused call changes nothing";
        }
        // Closes the fixture and, if a faulty opening call still succeeded, the session it opened.
        finish(f, row, args, status);
      }
    }
  }
}

}  // namespace
}  // namespace sweep
