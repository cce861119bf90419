// Output configuration and standard waveforms.
#include "Arguments.h"
#include "Attributes.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// The channel name is parameter 2 of every per-channel entry here, so errors about it name that
// position. The value after it is parameter 3.
constexpr Param kChannelName{"channelName", 2};
// These are the inclusive bounds that checkCount enforces on waveformSize, reported in samples.
constexpr ViInt32 kMinUserWaveformSize = 2;
constexpr ViInt32 kMaxUserWaveformSize = 65536;

// Any nonzero ViBoolean, such as 2, is stored as VI_TRUE, so the attribute holds only the two
// canonical values.
ViBoolean boolean(ViBoolean value) { return value ? VI_TRUE : VI_FALSE; }

}  // namespace

namespace entry {

ViStatus ConfigureOutputMode(Call& call, ViInt32 outputMode) {
  // Session-wide entries have no channel argument, so the value is parameter 2 here, not 3.
  configure(call.session(), IVIFGEN_ATTR_OUTPUT_MODE, outputMode, Param{"outputMode", 2});
  return VI_SUCCESS;
}

ViStatus ConfigureRefClockSource(Call& call, ViInt32 referenceClockSource) {
  configure(call.session(), IVIFGEN_ATTR_REF_CLOCK_SOURCE, referenceClockSource, Param{"referenceClockSource", 2});
  return VI_SUCCESS;
}

ViStatus ConfigureOperationMode(Call& call, ViConstString channelName, ViInt32 operationMode) {
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_OPERATION_MODE, operationMode,
            Param{"operationMode", 3});
  return VI_SUCCESS;
}

ViStatus ConfigureOutputImpedance(Call& call, ViConstString channelName, ViReal64 impedance) {
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_OUTPUT_IMPEDANCE, impedance,
            Param{"impedance", 3});
  return VI_SUCCESS;
}

ViStatus ConfigureOutputEnabled(Call& call, ViConstString channelName, ViBoolean enabled) {
  // `enabled` is normalized before configure sees it, so EnableOutput, DisableOutput and direct
  // callers all store the same two values.
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_OUTPUT_ENABLED, boolean(enabled),
            Param{"enabled", 3});
  return VI_SUCCESS;
}

ViStatus EnableOutput(Call& call, ViConstString channelName) {
  return ConfigureOutputEnabled(call, channelName, VI_TRUE);
}

ViStatus DisableOutput(Call& call, ViConstString channelName) {
  return ConfigureOutputEnabled(call, channelName, VI_FALSE);
}

ViStatus ConfigureStandardWaveform(Call& call, ViConstString channelName, ViInt32 waveform, ViReal64 amplitude,
                                   ViReal64 dcOffset, ViReal64 frequency, ViReal64 startPhase) {
  Session& session = call.session();
  // All five attributes go through one write on the channels that channelName resolves to. Each
  // carries its own parameter position, 3 for waveform through 7 for startPhase, so a rejected
  // value names the argument it came from.
  write(session, channelsToWrite(session, kChannelName, channelName),
        {{IVIFGEN_ATTR_FUNC_WAVEFORM, waveform, Param{"waveform", 3}},
         {IVIFGEN_ATTR_FUNC_AMPLITUDE, amplitude, Param{"amplitude", 4}},
         {IVIFGEN_ATTR_FUNC_DC_OFFSET, dcOffset, Param{"dcOffset", 5}},
         {IVIFGEN_ATTR_FUNC_FREQUENCY, frequency, Param{"frequency", 6}},
         {IVIFGEN_ATTR_FUNC_START_PHASE, startPhase, Param{"startPhase", 7}}});
  return VI_SUCCESS;
}

ViStatus ConfigureFrequency(Call& call, ViConstString channelName, ViReal64 frequency) {
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_FUNC_FREQUENCY, frequency,
            Param{"frequency", 3});
  return VI_SUCCESS;
}

ViStatus ConfigureAmplitude(Call& call, ViConstString channelName, ViReal64 amplitude) {
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_FUNC_AMPLITUDE, amplitude,
            Param{"amplitude", 3});
  return VI_SUCCESS;
}

ViStatus DefineUserStandardWaveform(Call& call, ViConstString channelName, ViInt32 waveformSize,
                                    const ViReal64* waveformDataArray) {
  Session& session = call.session();
  // Arguments are checked in order: the channel name first, then the size, then the data.
  const std::vector<size_t> channels = channelsToWrite(session, kChannelName, channelName);
  checkCount(Param{"waveformSize", 3}, waveformSize, kMinUserWaveformSize, kMaxUserWaveformSize, Unit::kSamples);
  // This step reads waveformSize values from the array, after the size has been checked against
  // its bounds.
  checkSamples(Param{"waveformDataArray", 4}, waveformDataArray, waveformSize);
  // The samples are narrowed from double to float once. The same copy is then assigned to each
  // channel, replacing any user waveform defined there before.
  const std::vector<float> samples(waveformDataArray, waveformDataArray + waveformSize);
  for (size_t channel : channels) session.channels[channel].userWaveform = samples;
  return VI_SUCCESS;
}

ViStatus ClearUserStandardWaveform(Call& call, ViConstString channelName) {
  Session& session = call.session();
  for (size_t channel : channelsToWrite(session, kChannelName, channelName))
    session.channels[channel].userWaveform.clear();
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
