// One rule per value: for every writable attribute of the simulator's
// table, CheckAttribute, SetAttribute and each Configure... function that
// takes the value accept and refuse the same values with the same status,
// coupled limits (amplitude with offset, gain with offset) included at and
// just past the boundary. And one rule per channel name: every per-channel
// entry follows the IVI engine's rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::SimulatedSession;

// One writable row of the attribute table, with the parts of its check text the probes need.
struct WritableAttribute {
  std::string name;
  ViAttr id;
  std::string type;
  bool perChannel;
  // Attributes whose check is "-" are not expected to refuse any probe.
  bool checked;  // the table limits what it accepts (its check is not "-")
  // 0 means stored values must read back exactly; otherwise they read back rounded to a multiple
  // of it.
  double step;   // of an interval whose values are coerced to its multiples; 0: none
};

// The rw rows of tables/simulated_attributes.table, so an attribute added
// there is probed without an edit here.
std::vector<WritableAttribute> writableAttributes() {
  std::vector<WritableAttribute> attributes;
  for (const simtest::AttributeRow& row : simtest::readAttributeTable().attributes) {
    if (!row.writable) continue;
    // If the check text contains " step ", the number after it is the step: for "... step 0.25",
    // substr at step + 6 skips the six characters of " step " and stod reads 0.25, ignoring
    // anything after the number.
    const size_t step = row.check.find(" step ");
    attributes.push_back({row.name, row.id, row.type, row.perChannel, row.check != "-",
                          step == std::string::npos ? 0.0 : std::stod(row.check.substr(step + 6))});
  }
  return attributes;
}

// A probe value in the attribute's type.
struct Probe {
  // One field serves all three numeric types; check and set cast it to the attribute's C type.
  double number = 0;  // ViInt32, ViReal64, ViBoolean
  std::string text;   // ViString
  // A number shows through to_string, so 3 shows as "3.000000"; any non-empty text is shown in
  // quotes.
  std::string shown() const { return text.empty() ? std::to_string(number) : "\"" + text + "\""; }
};

using Configure = std::function<ViStatus(ViSession, const char* channel, const Probe&)>;

// A Configure... function that takes the attribute's value. `carries`
// says which probes its parameter's C type can hold (unset: every one);
// the others are not passed to it.
struct ConfigureBy {
  // Shown in SCOPED_TRACE when this function and Check disagree.
  const char* name;
  Configure call;
  // Probes it rejects are skipped for this function, while Check and Set still take them.
  std::function<bool(const Probe&)> carries = nullptr;
};
using Configures = std::vector<ConfigureBy>;

struct Objects {
  // Handles made once per session by createObjects and offered as ViInt32 probes.
  ViInt32 waveform = 0, sequence = 0, freqList = 0;
};

// ExportSignal and RouteSignalOut, for the attribute of one signal.
ConfigureBy exported(ViInt32 signal, const char* identifier) {
  // The channel is ignored; the probe's text goes in as the output terminal of the given signal
  // and identifier.
  return {"ExportSignal", [=](ViSession vi, const char*, const Probe& p) {
            return tovik_ExportSignal(vi, signal, identifier, p.text.c_str());
          }};
}
ConfigureBy routed(ViInt32 signal) {
  // The probe's number goes in as the terminal to route the signal to, on the probed channel.
  return {"RouteSignalOut", [=](ViSession vi, const char* ch, const Probe& p) {
            return tovik_RouteSignalOut(vi, ch, signal, static_cast<ViInt32>(p.number));
          }};
}

// The Configure... functions that take each attribute, the other arguments
// at the session's current values.
std::map<ViAttr, Configures> configureFunctions() {
  using simtest::int32;
  using simtest::real;
  // Each reader below returns the channel's current value of one attribute, so a Configure... call
  // changes only the probed argument and repeats the rest as they stand.
  const auto i32 = [](const Probe& p) { return static_cast<ViInt32>(p.number); };
  const auto amplitude = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_FUNC_AMPLITUDE); };
  const auto offset = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_FUNC_DC_OFFSET); };
  const auto frequency = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_FUNC_FREQUENCY); };
  const auto phase = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_FUNC_START_PHASE); };
  const auto waveform = [](ViSession vi, const char* ch) { return int32(vi, ch, IVIFGEN_ATTR_FUNC_WAVEFORM); };
  const auto gain = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_ARB_GAIN); };
  const auto arbOffset = [](ViSession vi, const char* ch) { return real(vi, ch, IVIFGEN_ATTR_ARB_OFFSET); };
  const auto list = [](ViSession vi, const char* ch) { return int32(vi, ch, TOVIK_ATTR_FREQ_LIST_HANDLE); };
  const auto arbWaveform = [](ViSession vi, const char* ch) { return int32(vi, ch, IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE); };
  const auto sequence = [](ViSession vi, const char* ch) { return int32(vi, ch, IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE); };
  const auto correction = [](ViSession vi, const char* ch) {
    return real(vi, ch, TOVIK_ATTR_FILTER_CORRECTION_FREQUENCY);
  };
  // An Enable.../Disable... pair as one function of a boolean.
  const auto onOff = [](ViStatus (*enable)(ViSession, ViConstString), ViStatus (*disable)(ViSession, ViConstString)) {
    return [=](ViSession vi, const char* ch, const Probe& p) { return p.number != 0 ? enable(vi, ch) : disable(vi, ch); };
  };
  // Keyed by attribute id; each value lists every function that can set that attribute, and
  // probeOne tries them all in order.
  return {
      {IVIFGEN_ATTR_OUTPUT_MODE,
       {{"ConfigureOutputMode", [=](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureOutputMode(vi, i32(p)); }}}},
      {IVIFGEN_ATTR_REF_CLOCK_SOURCE,
       {{"ConfigureRefClockSource",
         [=](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureRefClockSource(vi, i32(p)); }}}},
      {IVIFGEN_ATTR_OUTPUT_ENABLED,
       {{"ConfigureOutputEnabled", [](ViSession vi, const char* ch, const Probe& p) {
          return tovik_ConfigureOutputEnabled(vi, ch, static_cast<ViBoolean>(p.number));
        }}}},
      {IVIFGEN_ATTR_OUTPUT_IMPEDANCE,
       {{"ConfigureOutputImpedance",
         [](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureOutputImpedance(vi, ch, p.number); }}}},
      {IVIFGEN_ATTR_OPERATION_MODE,
       {{"ConfigureOperationMode",
         [=](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureOperationMode(vi, ch, i32(p)); }}}},
      {IVIFGEN_ATTR_FUNC_WAVEFORM,
       {{"ConfigureStandardWaveform", [=](ViSession vi, const char* ch, const Probe& p) {
          // Amplitude, offset, frequency and phase are read back first, so only the waveform is
          // new.
          return tovik_ConfigureStandardWaveform(vi, ch, i32(p), amplitude(vi, ch), offset(vi, ch), frequency(vi, ch),
                                                 phase(vi, ch));
        }}}},
      {IVIFGEN_ATTR_FUNC_AMPLITUDE,
       {{"ConfigureAmplitude",
         [](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureAmplitude(vi, ch, p.number); }},
        {"ConfigureStandardWaveform",
         [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureStandardWaveform(vi, ch, waveform(vi, ch), p.number, offset(vi, ch),
                                                  frequency(vi, ch), phase(vi, ch));
         }},
        {"ConfigureFreqList", [=](ViSession vi, const char* ch, const Probe& p) {
           // The channel's current frequency list is reused with the probed amplitude.
           return tovik_ConfigureFreqList(vi, ch, list(vi, ch), p.number, offset(vi, ch), phase(vi, ch));
         }}}},
      {IVIFGEN_ATTR_FUNC_DC_OFFSET,
       {{"ConfigureStandardWaveform",
         [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureStandardWaveform(vi, ch, waveform(vi, ch), amplitude(vi, ch), p.number,
                                                  frequency(vi, ch), phase(vi, ch));
         }},
        {"ConfigureFreqList", [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureFreqList(vi, ch, list(vi, ch), amplitude(vi, ch), p.number, phase(vi, ch));
         }}}},
      {IVIFGEN_ATTR_FUNC_FREQUENCY,
       {{"ConfigureFrequency",
         [](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureFrequency(vi, ch, p.number); }},
        {"ConfigureStandardWaveform", [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureStandardWaveform(vi, ch, waveform(vi, ch), amplitude(vi, ch), offset(vi, ch),
                                                  p.number, phase(vi, ch));
         }}}},
      {IVIFGEN_ATTR_FUNC_START_PHASE,
       {{"ConfigureStandardWaveform",
         [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureStandardWaveform(vi, ch, waveform(vi, ch), amplitude(vi, ch), offset(vi, ch),
                                                  frequency(vi, ch), p.number);
         }},
        {"ConfigureFreqList", [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureFreqList(vi, ch, list(vi, ch), amplitude(vi, ch), offset(vi, ch), p.number);
         }}}},
      {IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE,
       {{"ConfigureArbWaveform", [=](ViSession vi, const char* ch, const Probe& p) {
          // The probed value is the waveform handle; gain and offset stay as set.
          return tovik_ConfigureArbWaveform(vi, ch, i32(p), gain(vi, ch), arbOffset(vi, ch));
        }}}},
      {IVIFGEN_ATTR_ARB_GAIN,
       {{"ConfigureArbWaveform",
         [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureArbWaveform(vi, ch, arbWaveform(vi, ch), p.number, arbOffset(vi, ch));
         }},
        {"ConfigureArbSequence",
         [=](ViSession vi, const char* ch, const Probe& p) {
           // The channel's current sequence handle comes first, so gain is tested through
           // sequences as well as waveforms.
           return tovik_ConfigureArbSequence(vi, ch, sequence(vi, ch), p.number, arbOffset(vi, ch));
         }},
        {"ConfigureGain", [](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureGain(vi, ch, p.number); }}}},
      {IVIFGEN_ATTR_ARB_OFFSET,
       {{"ConfigureArbWaveform",
         [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureArbWaveform(vi, ch, arbWaveform(vi, ch), gain(vi, ch), p.number);
         }},
        {"ConfigureArbSequence", [=](ViSession vi, const char* ch, const Probe& p) {
           return tovik_ConfigureArbSequence(vi, ch, sequence(vi, ch), gain(vi, ch), p.number);
         }}}},
      {IVIFGEN_ATTR_ARB_SAMPLE_RATE,
       {{"ConfigureSampleRate", [](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureSampleRate(vi, p.number); }}}},
      {IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE,
       {{"ConfigureArbSequence", [=](ViSession vi, const char* ch, const Probe& p) {
          return tovik_ConfigureArbSequence(vi, ch, i32(p), gain(vi, ch), arbOffset(vi, ch));
        }}}},
      {IVIFGEN_ATTR_TRIGGER_SOURCE,
       {{"ConfigureTriggerSource",
         [=](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureTriggerSource(vi, ch, i32(p)); }}}},
      {TOVIK_ATTR_FREQ_LIST_HANDLE,
       {{"ConfigureFreqList", [=](ViSession vi, const char* ch, const Probe& p) {
          return tovik_ConfigureFreqList(vi, ch, i32(p), amplitude(vi, ch), offset(vi, ch), phase(vi, ch));
        }}}},
      {TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE,
       {{"ConfigureDigitalEdgeStartTrigger", [](ViSession vi, const char*, const Probe& p) {
          // The current edge is read back so that only the source changes.
          return tovik_ConfigureDigitalEdgeStartTrigger(vi, p.text.c_str(),
                                                       int32(vi, "", TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_EDGE));
        }}}},
      {TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_EDGE,
       {{"ConfigureDigitalEdgeStartTrigger", [=](ViSession vi, const char*, const Probe& p) {
          // The source is read as a string and kept alive in `source` for the c_str() pointer used
          // on the next line.
          const std::string source = simtest::text(vi, "", TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE);
          return tovik_ConfigureDigitalEdgeStartTrigger(vi, source.c_str(), i32(p));
        }}}},
      {TOVIK_ATTR_TRIGGER_MODE,
       {{"ConfigureTriggerMode",
         [=](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureTriggerMode(vi, ch, i32(p)); }}}},
      {TOVIK_ATTR_ANALOG_STATIC_VALUE,
       {{"WriteBinary16AnalogStaticValue",
         [=](ViSession vi, const char* ch, const Probe& p) {
           // The cast to ViInt16 needs a value that fits, so the carries check below keeps out
           // probes past the 16-bit range.
           return tovik_WriteBinary16AnalogStaticValue(vi, ch, static_cast<ViInt16>(p.number));
         },
         [](const Probe& p) { return p.number >= -32768 && p.number <= 32767; }}}},
      {TOVIK_ATTR_DIGITAL_FILTER_ENABLED,
       {{"EnableDigitalFilter/DisableDigitalFilter", onOff(tovik_EnableDigitalFilter, tovik_DisableDigitalFilter)}}},
      {TOVIK_ATTR_DIGITAL_PATTERNING_ENABLED,
       {{"EnableDigitalPatterning/DisableDigitalPatterning",
         onOff(tovik_EnableDigitalPatterning, tovik_DisableDigitalPatterning)}}},
      {TOVIK_ATTR_ANALOG_FILTER_ENABLED,
       {{"EnableAnalogFilter/DisableAnalogFilter", [=](ViSession vi, const char* ch, const Probe& p) {
          // Enabling passes the channel's current correction frequency, so only the enabled state
          // changes.
          return p.number != 0 ? tovik_EnableAnalogFilter(vi, ch, correction(vi, ch)) : tovik_DisableAnalogFilter(vi, ch);
        }}}},
      {TOVIK_ATTR_FILTER_CORRECTION_FREQUENCY,
       {{"EnableAnalogFilter",
         [](ViSession vi, const char* ch, const Probe& p) { return tovik_EnableAnalogFilter(vi, ch, p.number); }}}},
      {TOVIK_ATTR_P2P_ENDPOINT_FULLNESS_START_TRIGGER_LEVEL,
       {{"ConfigureP2PEndpointFullnessStartTrigger", [=](ViSession vi, const char*, const Probe& p) {
          // The level is the probed ViInt32; the function takes no channel.
          return tovik_ConfigureP2PEndpointFullnessStartTrigger(vi, i32(p));
        }}}},
      // Clocks and routing.
      {TOVIK_ATTR_CLOCK_MODE,
       {{"ConfigureClockMode", [=](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureClockMode(vi, i32(p)); }}}},
      {TOVIK_ATTR_SAMPLE_CLOCK_SOURCE,
       {{"ConfigureSampleClockSource",
         [](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureSampleClockSource(vi, p.text.c_str()); }}}},
      {TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY,
       {{"ConfigureReferenceClock",
         [](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureReferenceClock(vi, "ClkIn", p.number); }}}},
      {TOVIK_ATTR_SAMPLE_CLOCK_DELAY,
       {{"AdjustSampleClockRelativeDelay",
         [](ViSession vi, const char*, const Probe& p) { return tovik_AdjustSampleClockRelativeDelay(vi, p.number); }}}},
      {TOVIK_ATTR_SYNCHRONIZATION_SOURCE,
       {{"ConfigureSynchronization",
         [=](ViSession vi, const char* ch, const Probe& p) { return tovik_ConfigureSynchronization(vi, ch, i32(p)); }}}},
      {TOVIK_ATTR_ACTIVE_CHANNELS,
       {{"ConfigureChannels", [](ViSession vi, const char*, const Probe& p) { return tovik_ConfigureChannels(vi, p.text.c_str()); }}}},
      {TOVIK_ATTR_EXPORTED_SAMPLE_CLOCK_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_SAMPLE_CLOCK, "")}},
      {TOVIK_ATTR_EXPORTED_REFERENCE_CLOCK_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_REFERENCE_CLOCK, "")}},
      {TOVIK_ATTR_EXPORTED_START_TRIGGER_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_START_TRIGGER, "")}},
      {TOVIK_ATTR_EXPORTED_STARTED_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_STARTED_EVENT, "")}},
      {TOVIK_ATTR_EXPORTED_DONE_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_DONE_EVENT, "")}},
      {TOVIK_ATTR_EXPORTED_MARKER0_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_MARKER_EVENT, "marker0")}},
      {TOVIK_ATTR_EXPORTED_MARKER1_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_MARKER_EVENT, "marker1")}},
      {TOVIK_ATTR_EXPORTED_MARKER2_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_MARKER_EVENT, "marker2")}},
      {TOVIK_ATTR_EXPORTED_MARKER3_EVENT_OUTPUT_TERMINAL, {exported(TOVIK_VAL_EXPORT_MARKER_EVENT, "marker3")}},
      {TOVIK_ATTR_ROUTE_MARKER_TERMINAL, {routed(TOVIK_VAL_ROUTE_MARKER)}},
      {TOVIK_ATTR_ROUTE_SYNC_OUT_TERMINAL, {routed(TOVIK_VAL_ROUTE_SYNC_OUT)}},
      {TOVIK_ATTR_ROUTE_START_TRIGGER_TERMINAL, {routed(TOVIK_VAL_ROUTE_START_TRIGGER)}},
      {TOVIK_ATTR_ROUTE_DONE_EVENT_TERMINAL, {routed(TOVIK_VAL_ROUTE_DONE_EVENT)}},
  };
}

// Values are chosen by type: numbers for ViInt32, ViReal64 and ViBoolean, texts for every other
// type.
std::vector<Probe> probes(const std::string& type, const Objects& objects) {
  std::vector<Probe> all;
  if (type == "ViInt32") {
    // The list holds the int32 extremes, values on both sides of the 16-bit range and of 2^16,
    // 2^20 and 2^24, and small counts.
    for (double n : {-2147483648.0, -32769.0, -32768.0, -1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 101.0, 111.0,
                     118.0, 131.0, 999.0, 1000.0, 1001.0, 1002.0, 32767.0, 32768.0, 65536.0, 65537.0, 1048576.0,
                     1048577.0, 16777216.0, 16777217.0, 2147483647.0})
      all.push_back({n, ""});
    // The session's real handles are added, so handle attributes see at least one value they
    // accept.
    for (ViInt32 handle : {objects.waveform, objects.sequence, objects.freqList}) all.push_back({double(handle), ""});
  } else if (type == "ViReal64") {
    const double inf = std::numeric_limits<double>::infinity();
    // Pairs such as 6.0 and 6.0000001, or 50e6 and 50.000001e6, put one value on a limit and one
    // just past it; infinities and NaN are included as well.
    for (double n : {-inf, -1e9, -180.0000001, -180.0, -6.0000001, -6.0, -1.0, 0.0, 9.99e-7, 1e-6, 0.0999, 0.1, 1.0,
                     3.0, 6.0, 6.0000001, 10.0, 12.0, 12.0000001, 50.0, 75.0, 99.9, 99.9000001, 180.0, 180.0000001,
                     1000.0, 50e6, 50.000001e6, 200e6, 200.000001e6, 1e12, inf, std::nan("")})
      all.push_back({n, ""});
  } else if (type == "ViBoolean") {
    // 2 checks how a true value other than 1 is treated.
    for (double n : {0.0, 1.0, 2.0}) all.push_back({n, ""});
  } else {
    // Close variants such as "pfi0" and " PFI0" check exact matching of names; "" and "0,1" cover
    // empty text and lists.
    for (const char* text : {"PFI0", "PXI_Trig7", "PXI_Star", "PFI9", "pfi0", " PFI0", "x", "", "0", "0,1"})
      all.push_back({0, text});
  }
  return all;
}

// Any type that is not one of the three numeric names is checked as a ViString.
ViStatus check(ViSession vi, const WritableAttribute& a, const char* ch, const Probe& p) {
  if (a.type == "ViInt32") return tovik_CheckAttributeViInt32(vi, ch, a.id, static_cast<ViInt32>(p.number));
  if (a.type == "ViReal64") return tovik_CheckAttributeViReal64(vi, ch, a.id, p.number);
  if (a.type == "ViBoolean") return tovik_CheckAttributeViBoolean(vi, ch, a.id, static_cast<ViBoolean>(p.number));
  return tovik_CheckAttributeViString(vi, ch, a.id, p.text.c_str());
}

ViStatus set(ViSession vi, const WritableAttribute& a, const char* ch, const Probe& p) {
  if (a.type == "ViInt32") return tovik_SetAttributeViInt32(vi, ch, a.id, static_cast<ViInt32>(p.number));
  if (a.type == "ViReal64") return tovik_SetAttributeViReal64(vi, ch, a.id, p.number);
  if (a.type == "ViBoolean") return tovik_SetAttributeViBoolean(vi, ch, a.id, static_cast<ViBoolean>(p.number));
  return tovik_SetAttributeViString(vi, ch, a.id, p.text.c_str());
}

// Reads the attribute in its own type and wraps it as a Probe, so `same` can compare it with a
// stored or probed value.
Probe current(ViSession vi, const WritableAttribute& a, const char* ch) {
  if (a.type == "ViInt32") return {double(simtest::int32(vi, ch, a.id)), ""};
  if (a.type == "ViReal64") return {simtest::real(vi, ch, a.id), ""};
  if (a.type == "ViBoolean") return {double(simtest::boolean(vi, ch, a.id)), ""};
  return {0, simtest::text(vi, ch, a.id)};
}

// Both fields are compared, so numeric probes (text empty) and text probes (number 0) each compare
// on the part that varies.
bool same(const Probe& a, const Probe& b) { return a.number == b.number && a.text == b.text; }

// A cut description leaves the error pending: the whole one is read.
void forget(ViSession vi) { simtest::takeError(vi, 1 << 16); }

// Check, every Configure... that takes the attribute and Set give `value`
// one status; an accepted value reads back and is undone, a refused one
// changes nothing. Returns that status.
ViStatus probeOne(ViSession vi, const WritableAttribute& a, const char* ch, const Probe& value,
                  const Configures& configures) {
  // The value before probing, used both to show that a refused call changed nothing and to undo an
  // accepted one.
  const Probe before = current(vi, a, ch);
  const ViStatus checked = check(vi, a, ch, value);
  forget(vi);
  EXPECT_TRUE(same(current(vi, a, ch), before)) << "Check changed the value";
  for (const ConfigureBy& configure : configures) {
    // A function whose parameter cannot hold this value is skipped rather than given a truncated
    // one.
    if (configure.carries && !configure.carries(value)) continue;
    SCOPED_TRACE(configure.name);
    // Every way of writing the value must give exactly the status Check gave, accept or refuse
    // alike.
    EXPECT_EQ(configure.call(vi, ch, value), checked) << "Configure and Check disagree";
    forget(vi);
    if (checked == 0) {
      // Restored after each accepted Configure, so every function and the final Set start from the
      // same value.
      EXPECT_EQ(set(vi, a, ch, before), 0) << "could not undo";
    } else {
      EXPECT_TRUE(same(current(vi, a, ch), before)) << "a refused Configure changed the value";
    }
  }
  // Set comes last, after every Configure has been tried and undone.
  EXPECT_EQ(set(vi, a, ch, value), checked) << "Set and Check disagree";
  forget(vi);
  if (checked == 0) {
    const Probe stored = current(vi, a, ch);
    // Example: step 0.5 and value 3.3 give nearbyint(6.6) = 7, so 3.5 is expected, within 1e-9 of
    // the step.
    if (a.step > 0) {
      // Coerced to the nearest multiple of the step, by every way alike.
      EXPECT_NEAR(stored.number, std::nearbyint(value.number / a.step) * a.step, 1e-9 * a.step);
    } else if (a.type != "ViBoolean") {
      EXPECT_TRUE(same(stored, value)) << "read back " << stored.shown();
    }
    EXPECT_EQ(set(vi, a, ch, before), 0) << "could not undo";
  } else {
    EXPECT_TRUE(same(current(vi, a, ch), before)) << "a refused Set changed the value";
  }
  return checked;
}

// One waveform, a one-step sequence of it and a one-step frequency list, each configured on
// channel "0".
Objects createObjects(ViSession vi) {
  Objects objects;
  EXPECT_EQ(tovik_AllocateWaveform(vi, "0", 64, &objects.waveform), 0);
  const ViInt32 loops[1] = {1};
  // A single step playing the waveform with loop count 1.
  EXPECT_EQ(tovik_CreateArbSequence(vi, 1, &objects.waveform, loops, &objects.sequence), 0);
  const ViReal64 frequencies[1] = {1e3}, durations[1] = {1e-3};
  // One sine step at 1 kHz lasting 1 ms.
  EXPECT_EQ(tovik_CreateFreqList(vi, IVIFGEN_VAL_WFM_SINE, 1, frequencies, durations, &objects.freqList), 0);
  // Configured, so the Configure... functions that take a handle pass the
  // one the channel has.
  EXPECT_EQ(tovik_ConfigureArbWaveform(vi, "0", objects.waveform, 1.0, 0.0), 0);
  EXPECT_EQ(tovik_ConfigureArbSequence(vi, "0", objects.sequence, 1.0, 0.0), 0);
  EXPECT_EQ(tovik_ConfigureFreqList(vi, "0", objects.freqList, 1.0, 0.0, 0.0), 0);
  return objects;
}

// Every writable row of the table is probed with every value of its type on both models, with each
// way of writing it.
TEST(SimulatorOneRule, CheckSetAndConfigureAcceptAndRefuseAlike) {
  const std::vector<WritableAttribute> attributes = writableAttributes();
  // Fewer than 20 rows means the table could not be read, not that the probing passed.
  ASSERT_GE(attributes.size(), 20u) << "the attribute table was not read";
  const auto configures = configureFunctions();
  for (const char* model : {"GH", "GE"}) {
    SimulatedSession session(model);
    ASSERT_EQ(session.status(), 0);
    // The handles stay valid for the whole session, since accepted probes are undone.
    const Objects objects = createObjects(session);
    for (const WritableAttribute& attribute : attributes) {
      SCOPED_TRACE(std::string(model) + " " + attribute.name);
      const auto found = configures.find(attribute.id);
      // An empty list for attributes with no Configure... function, so only Check and Set are
      // compared.
      const Configures none;
      int accepted = 0, refused = 0;
      for (const Probe& value : probes(attribute.type, objects)) {
        SCOPED_TRACE(value.shown());
        // Per-channel attributes are probed on channel "0", session-wide ones with the empty name.
        const ViStatus status = probeOne(session, attribute, attribute.perChannel ? "0" : "",
                                         value, found == configures.end() ? none : found->second);
        (status == 0 ? accepted : refused)++;
      }
      // Every attribute must accept at least one probe; an attribute whose check is not "-" must
      // also refuse one.
      EXPECT_GT(accepted, 0);
      if (attribute.checked) {
        EXPECT_GT(refused, 0);
      }
    }
  }
}

// At and just past the output range of the GH (±6 V): the other value of
// the pair set first, then the probed one by every way there is to set it.
TEST(SimulatorOneRule, CoupledLimitsAtAndJustPastTheBoundary) {
  // A set of writes made before the probe, and the attribute, value and result expected from
  // Check, every Configure and Set.
  struct Case {
    const char* name;
    std::vector<std::pair<ViAttr, double>> first;
    ViAttr probed;
    double value;
    bool accepted;
  };
  // Amplitude and offset are bound by amplitude/2 + |offset|: with offset 3, amplitude 6 gives 6/2
  // + 3 = 6 V, at the limit, and 6.0000001 gives 6.00000005 V, past it; amplitude 0.1 with offset
  // 6 gives 6.05 V.
  const Case cases[] = {
      {"amplitude at the boundary", {{IVIFGEN_ATTR_FUNC_DC_OFFSET, 3.0}}, IVIFGEN_ATTR_FUNC_AMPLITUDE, 6.0, true},
      {"amplitude just past it", {{IVIFGEN_ATTR_FUNC_DC_OFFSET, 3.0}}, IVIFGEN_ATTR_FUNC_AMPLITUDE, 6.0000001, false},
      {"a 6 V offset under 0.1 V peak to peak", {{IVIFGEN_ATTR_FUNC_AMPLITUDE, 0.1}}, IVIFGEN_ATTR_FUNC_DC_OFFSET, 6.0, false},
      {"offset at the boundary", {{IVIFGEN_ATTR_FUNC_AMPLITUDE, 6.0}}, IVIFGEN_ATTR_FUNC_DC_OFFSET, -3.0, true},
      {"offset just past it", {{IVIFGEN_ATTR_FUNC_AMPLITUDE, 6.0}}, IVIFGEN_ATTR_FUNC_DC_OFFSET, -3.0000001, false},
      {"amplitude 12 beside 6 V", {{IVIFGEN_ATTR_FUNC_DC_OFFSET, 0.0}}, IVIFGEN_ATTR_FUNC_AMPLITUDE, 12.0, true},
      {"gain at the boundary", {{IVIFGEN_ATTR_ARB_OFFSET, 2.0}}, IVIFGEN_ATTR_ARB_GAIN, 4.0, true},
      {"gain just past it", {{IVIFGEN_ATTR_ARB_OFFSET, 2.0}}, IVIFGEN_ATTR_ARB_GAIN, 4.0000001, false},
      {"arbitrary offset just past it", {{IVIFGEN_ATTR_ARB_GAIN, 4.0}}, IVIFGEN_ATTR_ARB_OFFSET, 2.0000001, false},
      // The limit holds on both sides of zero: |offset| counts.
      {"negative arbitrary offset at it", {{IVIFGEN_ATTR_ARB_GAIN, 4.0}}, IVIFGEN_ATTR_ARB_OFFSET, -2.0, true},
      {"negative arbitrary offset just past it", {{IVIFGEN_ATTR_ARB_GAIN, 4.0}}, IVIFGEN_ATTR_ARB_OFFSET, -2.0000001,
       false},
      {"gain just past it beside a negative offset", {{IVIFGEN_ATTR_ARB_OFFSET, -2.0}}, IVIFGEN_ATTR_ARB_GAIN, 4.0000001,
       false},
      // DC ignores the amplitude, unless the channel's frequency list plays another shape.
      {"a sine where DC was", {{IVIFGEN_ATTR_FUNC_WAVEFORM, 6}, {IVIFGEN_ATTR_FUNC_AMPLITUDE, 12.0},
                               {IVIFGEN_ATTR_FUNC_DC_OFFSET, 6.0}}, IVIFGEN_ATTR_FUNC_WAVEFORM, 1, false},
  };
  // Each probed id here must have an entry in the map, since at() throws when one is missing.
  const auto configures = configureFunctions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedSession session("GH");
    ASSERT_EQ(session.status(), 0);
    for (const auto& [id, value] : c.first) {
      // The waveform is an integer attribute; every other setup write is a real.
      const ViStatus status = id == IVIFGEN_ATTR_FUNC_WAVEFORM
                                  ? tovik_SetAttributeViInt32(session, "0", id, static_cast<ViInt32>(value))
                                  : tovik_SetAttributeViReal64(session, "0", id, value);
      ASSERT_EQ(status, 0) << "setting up " << id;
    }
    // A per-channel, checked attribute with no step, so an accepted value must read back exactly.
    const WritableAttribute attribute{"", c.probed, c.probed == IVIFGEN_ATTR_FUNC_WAVEFORM ? "ViInt32" : "ViReal64",
                                      true, true, 0.0};
    EXPECT_EQ(probeOne(session, attribute, "0", {c.value, ""}, configures.at(c.probed)),
              c.accepted ? 0 : IVI_ERROR_INVALID_VALUE);
  }
  // The refusal names the rule, the sum and the limit.
  SimulatedSession session("GH");
  // Amplitude 0.1 and then offset 6 give 0.1/2 + 6 = 6.05 V, which the recorded description must
  // state next to the 6 V limit.
  ASSERT_EQ(tovik_ConfigureAmplitude(session, "0", 0.1), 0);
  simtest::expectRecorded(session, tovik_CheckAttributeViReal64(session, "0", IVIFGEN_ATTR_FUNC_DC_OFFSET, 6.0),
                          IVI_ERROR_INVALID_VALUE,
                          {"attributeValue = 6", "channel \"0\"", "amplitude/2 + |offset| would be 6.05 V",
                           "up to 6 V"});
}

// Every per-channel entry: a channel name; empty or null only on a
// one-channel model; a list nowhere; nothing changed by a refusal.
TEST(SimulatorOneRule, EveryPerChannelEntryFollowsTheEnginesChannelRule) {
  // Only the first element of each array is set; the rest are zero.
  const ViReal64 samples[64] = {0.5};
  const ViInt16 binary[64] = {1};
  const ViComplexF64 complex[64] = {{0.5, -0.5}};
  const ViComplexI16 complexBinary[64] = {{1, -1}};
  // Written by the allocate setUp and read by the Write... entries that take a handle.
  ViInt32 allocated = 0;  // the waveform setUp allocated
  // Allocates on channel "0" before the call, so the Write entries have a waveform and the named
  // waveform "named" to write into.
  const auto allocate = [&](ViSession vi) {
    ASSERT_EQ(tovik_AllocateWaveform(vi, "0", 64, &allocated), 0);
    ASSERT_EQ(tovik_AllocateNamedWaveform(vi, "0", "named", 64), 0);
  };
  const char* const script = "script s\n  wait 2\nend script\n";
  const struct {
    const char* name;
    std::function<ViStatus(ViSession, const char*)> call;
    // Runs on each fresh session before the call; null means the call needs nothing.
    std::function<void(ViSession)> setUp = nullptr;  // on channel "0", before the call
  } entries[] = {
      {"GetAttributeViReal64", [](ViSession vi, const char* ch) {
         ViReal64 v = 0;
         return tovik_GetAttributeViReal64(vi, ch, IVIFGEN_ATTR_FUNC_FREQUENCY, &v);
       }},
      {"GetAttributeViBoolean", [](ViSession vi, const char* ch) {
         ViBoolean v = 0;
         return tovik_GetAttributeViBoolean(vi, ch, IVIFGEN_ATTR_OUTPUT_ENABLED, &v);
       }},
      {"SetAttributeViReal64", [](ViSession vi, const char* ch) { return tovik_SetAttributeViReal64(vi, ch, IVIFGEN_ATTR_FUNC_FREQUENCY, 2e3); }},
      {"CheckAttributeViReal64", [](ViSession vi, const char* ch) { return tovik_CheckAttributeViReal64(vi, ch, IVIFGEN_ATTR_FUNC_FREQUENCY, 2e3); }},
      {"ResetAttribute", [](ViSession vi, const char* ch) { return tovik_ResetAttribute(vi, ch, IVIFGEN_ATTR_FUNC_FREQUENCY); }},
      {"ConfigureFrequency", [](ViSession vi, const char* ch) { return tovik_ConfigureFrequency(vi, ch, 2e3); }},
      {"ConfigureAmplitude", [](ViSession vi, const char* ch) { return tovik_ConfigureAmplitude(vi, ch, 2.0); }},
      {"ConfigureStandardWaveform", [](ViSession vi, const char* ch) {
         return tovik_ConfigureStandardWaveform(vi, ch, IVIFGEN_VAL_WFM_SQUARE, 2.0, 0.0, 2e3, 0.0);
       }},
      {"ConfigureOutputEnabled", [](ViSession vi, const char* ch) { return tovik_ConfigureOutputEnabled(vi, ch, VI_FALSE); }},
      {"EnableOutput", [](ViSession vi, const char* ch) { return tovik_EnableOutput(vi, ch); }},
      {"DisableOutput", [](ViSession vi, const char* ch) { return tovik_DisableOutput(vi, ch); }},
      {"ConfigureOutputImpedance", [](ViSession vi, const char* ch) { return tovik_ConfigureOutputImpedance(vi, ch, 75.0); }},
      {"ConfigureOperationMode", [](ViSession vi, const char* ch) {
         return tovik_ConfigureOperationMode(vi, ch, IVIFGEN_VAL_OPERATE_BURST);
       }},
      {"ConfigureTriggerSource", [](ViSession vi, const char* ch) {
         return tovik_ConfigureTriggerSource(vi, ch, IVIFGEN_VAL_SOFTWARE_TRIG);
       }},
      {"ConfigureTriggerMode", [](ViSession vi, const char* ch) { return tovik_ConfigureTriggerMode(vi, ch, TOVIK_VAL_SINGLE); }},
      {"ConfigureGain", [](ViSession vi, const char* ch) { return tovik_ConfigureGain(vi, ch, 2.0); }},
      {"ConfigureArbWaveform", [](ViSession vi, const char* ch) { return tovik_ConfigureArbWaveform(vi, ch, 0, 2.0, 0.0); }},
      {"ConfigureArbSequence", [](ViSession vi, const char* ch) { return tovik_ConfigureArbSequence(vi, ch, 0, 2.0, 0.0); }},
      {"ConfigureFreqList", [](ViSession vi, const char* ch) { return tovik_ConfigureFreqList(vi, ch, 0, 2.0, 0.0, 0.0); }},
      {"DefineUserStandardWaveform", [&](ViSession vi, const char* ch) { return tovik_DefineUserStandardWaveform(vi, ch, 64, samples); }},
      {"ClearUserStandardWaveform", [](ViSession vi, const char* ch) { return tovik_ClearUserStandardWaveform(vi, ch); }},
      {"CreateWaveformF64", [&](ViSession vi, const char* ch) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformF64(vi, ch, 64, samples, &handle);
       }},
      {"CreateWaveformI16", [&](ViSession vi, const char* ch) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformI16(vi, ch, 64, binary, &handle);
       }},
      {"AllocateWaveform", [](ViSession vi, const char* ch) {
         ViInt32 handle = 0;
         return tovik_AllocateWaveform(vi, ch, 64, &handle);
       }},
      {"AllocateNamedWaveform", [](ViSession vi, const char* ch) { return tovik_AllocateNamedWaveform(vi, ch, "w", 64); }},
      {"CreateWaveformComplexF64", [&](ViSession vi, const char* ch) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformComplexF64(vi, ch, 64, complex, &handle);
       }},
      {"WriteWaveformComplexF64",
       [&](ViSession vi, const char* ch) { return tovik_WriteWaveformComplexF64(vi, ch, 64, complex, allocated); },
       allocate},
      {"WriteComplexBinary16Waveform",
       [&](ViSession vi, const char* ch) { return tovik_WriteComplexBinary16Waveform(vi, ch, allocated, 64, complexBinary); },
       allocate},
      {"WriteNamedWaveformComplexF64",
       [&](ViSession vi, const char* ch) { return tovik_WriteNamedWaveformComplexF64(vi, ch, "named", 64, complex); },
       allocate},
      {"WriteNamedWaveformComplexI16",
       [&](ViSession vi, const char* ch) { return tovik_WriteNamedWaveformComplexI16(vi, ch, "named", 64, complexBinary); },
       allocate},
      {"WriteScript", [&](ViSession vi, const char* ch) { return tovik_WriteScript(vi, ch, script); }},
      {"DeleteScript", [](ViSession vi, const char* ch) { return tovik_DeleteScript(vi, ch, "s"); },
       [&](ViSession vi) { ASSERT_EQ(tovik_WriteScript(vi, "0", script), 0); }},
      {"WriteBinary16AnalogStaticValue", [](ViSession vi, const char* ch) { return tovik_WriteBinary16AnalogStaticValue(vi, ch, 5); }},
      {"ConfigureCustomFIRFilterCoefficients", [&](ViSession vi, const char* ch) {
         return tovik_ConfigureCustomFIRFilterCoefficients(vi, ch, 2, samples);
       }},
      {"GetFIRFilterCoefficients", [](ViSession vi, const char* ch) {
         ViReal64 taps[2];
         ViInt32 count = 0;
         return tovik_GetFIRFilterCoefficients(vi, ch, 2, taps, &count);
       }},
      {"EnableDigitalFilter", [](ViSession vi, const char* ch) { return tovik_EnableDigitalFilter(vi, ch); }},
      {"DisableDigitalFilter", [](ViSession vi, const char* ch) { return tovik_DisableDigitalFilter(vi, ch); }},
      {"EnableAnalogFilter", [](ViSession vi, const char* ch) { return tovik_EnableAnalogFilter(vi, ch, 1e3); }},
      {"DisableAnalogFilter", [](ViSession vi, const char* ch) { return tovik_DisableAnalogFilter(vi, ch); }},
      {"EnableDigitalPatterning", [](ViSession vi, const char* ch) { return tovik_EnableDigitalPatterning(vi, ch); }},
      {"DisableDigitalPatterning", [](ViSession vi, const char* ch) { return tovik_DisableDigitalPatterning(vi, ch); }},
      {"ConfigureSynchronization", [](ViSession vi, const char* ch) {
         return tovik_ConfigureSynchronization(vi, ch, TOVIK_VAL_SYNC_PXI_STAR);
       }},
      {"RouteSignalOut", [](ViSession vi, const char* ch) {
         return tovik_RouteSignalOut(vi, ch, TOVIK_VAL_ROUTE_MARKER, TOVIK_VAL_ROUTE_PFI0);
       }},
  };
  struct Name {
    const char* text;  // null: a null pointer
    ViStatus oneChannel, twoChannels;
  };
  // A single channel name works on both models; empty and null are taken only by the one-channel
  // GE; a list or an unknown name is refused on both.
  const Name names[] = {{"0", 0, 0},
                        {"", 0, IVI_ERROR_CHANNEL_NAME_REQUIRED},
                        {nullptr, 0, IVI_ERROR_CHANNEL_NAME_REQUIRED},
                        {"0,1", IVI_ERROR_UNKNOWN_CHANNEL_NAME, IVI_ERROR_UNKNOWN_CHANNEL_NAME},
                        {"7", IVI_ERROR_UNKNOWN_CHANNEL_NAME, IVI_ERROR_UNKNOWN_CHANNEL_NAME}};
  for (const auto& entry : entries) {
    for (const Name& name : names) {
      for (const char* model : {"GE", "GH"}) {
        SCOPED_TRACE(std::string(entry.name) + "(" + (name.text ? "\"" + std::string(name.text) + "\"" : "NULL") +
                     ") on the " + model);
        // A new session for each entry, name and model, so a call that was accepted leaves nothing
        // behind for the next one.
        SimulatedSession session(model);
        ASSERT_EQ(session.status(), 0);
        if (entry.setUp) entry.setUp(session);
        // Read after setUp, so only the call itself can change it.
        const ViInt32 freeMemory = simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY);
        // The second letter of the model name chooses between the two-channel GH column and the
        // one-channel GE column.
        const ViStatus expected = model[1] == 'H' ? name.twoChannels : name.oneChannel;
        const ViStatus status = entry.call(session, name.text);
        EXPECT_EQ(status, expected);
        // The status is passed as both the call's result and the expected code; the recorded
        // description must give the channel count and the valid names.
        if (status == IVI_ERROR_CHANNEL_NAME_REQUIRED) {
          simtest::expectRecorded(session, status, status, {"the GH has 2 channels", "\"0\", \"1\""});
        }
        if (expected != 0) {
          // A refused call must leave these values as the session had them: 1000 Hz, output on,
          // gain 1, the same free memory, the digital filter off and an analog static value of 0.
          EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_FUNC_FREQUENCY), 1000.0);
          EXPECT_EQ(simtest::boolean(session, "0", IVIFGEN_ATTR_OUTPUT_ENABLED), VI_TRUE);
          EXPECT_EQ(simtest::real(session, "0", IVIFGEN_ATTR_ARB_GAIN), 1.0);
          EXPECT_EQ(simtest::int32(session, "", TOVIK_ATTR_FREE_MEMORY), freeMemory);
          EXPECT_EQ(simtest::boolean(session, "0", TOVIK_ATTR_DIGITAL_FILTER_ENABLED), VI_FALSE);
          EXPECT_EQ(simtest::int32(session, "0", TOVIK_ATTR_ANALOG_STATIC_VALUE), 0);
        }
      }
    }
  }
}

}  // namespace
