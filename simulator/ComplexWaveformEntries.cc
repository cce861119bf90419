// Complex waveforms, the analog static value and advanced sequences.
//
// A simulated channel has one real output: a complex waveform plays its
// real (in-phase) part. The imaginary part is checked like the real one
// (finite, -1 to 1) and not output.
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "WaveformMemory.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

constexpr Param kChannelName{"channelName", 2};

// The real parts of the first `count` complex samples, each part checked.
std::vector<ViReal64> realParts(const Param& param, const ViComplexF64* data, ViInt32 count) {
  require(param, data);
  // One more than read: a write of nothing still passes a pointer on.
  std::vector<ViReal64> reals(static_cast<size_t>(std::max(count, 0)) + 1);
  for (size_t i = 0; i + 1 < reals.size(); ++i) {
    for (const auto& [part, value] : {std::pair{"real", data[i].real}, std::pair{"imaginary", data[i].imaginary}}) {
      if (value >= -1.0 && value <= 1.0) continue;  // false for NaN
      raise(IVI_ERROR_INVALID_VALUE, param,
            msg::outOfRange(elementName(param.name, i) + "." + part, value, rangeText(-1, 1)));
    }
    reals[i] = data[i].real;
  }
  return reals;
}

std::vector<ViInt16> realParts(const Param& param, const ViComplexI16* data, ViInt32 count) {
  require(param, data);
  std::vector<ViInt16> reals(static_cast<size_t>(std::max(count, 0)) + 1);
  for (size_t i = 0; i + 1 < reals.size(); ++i) reals[i] = data[i].real;
  return reals;
}

// How many samples a write may read: no more than there is room for, so a
// size the write refuses never has the caller's array read past its end.
ViInt32 readable(const Waveform& waveform, ViInt32 size) {
  return std::min(size, waveform.size - waveform.nextWrite);
}

void writeComplex(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
                  const ViComplexF64* data) {
  writeReal(waveform, sizeParam, size, dataParam, realParts(dataParam, data, readable(waveform, size)).data());
}

void writeComplex(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
                  const ViComplexI16* data) {
  writeBinary16(waveform, sizeParam, size, dataParam, realParts(dataParam, data, readable(waveform, size)).data());
}

template <typename Sample>
ViStatus writeToHandle(Call& call, ViConstString channelName, ViInt32 handle, const Param& handleParam,
                       const Param& sizeParam, ViInt32 size, const Param& dataParam, const Sample* data) {
  writeComplex(waveformToWrite(call.session(), channelName, handleParam, handle), sizeParam, size, dataParam, data);
  return VI_SUCCESS;
}

template <typename Sample>
ViStatus writeToName(Call& call, ViConstString channelName, ViConstString waveformName, ViInt32 size,
                     const Sample* data) {
  writeComplex(namedWaveformToWrite(call.session(), channelName, waveformName), Param{"size", 4}, size,
               Param{"data", 5}, data);
  return VI_SUCCESS;
}

}  // namespace

namespace entry {

ViStatus CreateWaveformComplexF64(Call& call, ViConstString channelName, ViInt32 numberOfSamples,
                                  const ViComplexF64* waveformDataArray, ViInt32* waveformHandle) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  require(Param{"waveformHandle", 5}, waveformHandle);
  checkWaveformSize(session, Param{"numberOfSamples", 3}, numberOfSamples);
  const std::vector<ViReal64> reals = realParts(Param{"waveformDataArray", 4}, waveformDataArray, numberOfSamples);
  // Every argument is checked: what is left to fail is the memory.
  return CreateWaveformF64(call, channelName, numberOfSamples, reals.data(), waveformHandle);
}

ViStatus WriteWaveformComplexF64(Call& call, ViConstString channelName, ViInt32 numberOfSamples,
                                 const ViComplexF64* data, ViInt32 waveformHandle) {
  return writeToHandle(call, channelName, waveformHandle, Param{"waveformHandle", 5}, Param{"numberOfSamples", 3},
                       numberOfSamples, Param{"data", 4}, data);
}

ViStatus WriteComplexBinary16Waveform(Call& call, ViConstString channelName, ViInt32 waveformHandle, ViInt32 size,
                                      const ViComplexI16* data) {
  return writeToHandle(call, channelName, waveformHandle, Param{"waveformHandle", 3}, Param{"size", 4}, size,
                       Param{"data", 5}, data);
}

ViStatus WriteNamedWaveformComplexF64(Call& call, ViConstString channelName, ViConstString waveformName, ViInt32 size,
                                      const ViComplexF64* data) {
  return writeToName(call, channelName, waveformName, size, data);
}

ViStatus WriteNamedWaveformComplexI16(Call& call, ViConstString channelName, ViConstString waveformName, ViInt32 size,
                                      const ViComplexI16* data) {
  return writeToName(call, channelName, waveformName, size, data);
}

ViStatus WriteBinary16AnalogStaticValue(Call& call, ViConstString channelName, ViInt16 value) {
  configure(call.session(), channelName, kChannelName, TOVIK_ATTR_ANALOG_STATIC_VALUE, static_cast<ViInt32>(value),
            Param{"value", 3});
  return VI_SUCCESS;
}

// A sequence whose steps play the first samples of their waveforms and mark
// one sample of each pass with marker0, coerced down to the waveform
// quantum. The sample counts and marker places may be NULL (whole
// waveforms, no markers). coercedMarkersArray is an input of the C API
// (const): nothing can be given back through it, and it is not read.
ViStatus CreateAdvancedArbSequence(Call& call, ViInt32 sequenceLength, const ViInt32* waveformHandlesArray,
                                   const ViInt32* loopCountsArray, const ViInt32* sampleCountsArray,
                                   const ViInt32* markerLocationArray, const ViInt32* coercedMarkersArray,
                                   ViInt32* sequenceHandle) {
  Session& session = call.session();
  const Model& model = session.model();
  checkCount(Param{"sequenceLength", 2}, sequenceLength, model.sequenceLength.min, model.sequenceLength.max);
  require(Param{"waveformHandlesArray", 3}, waveformHandlesArray);
  require(Param{"loopCountsArray", 4}, loopCountsArray);
  require(Param{"sequenceHandle", 8}, sequenceHandle);
  std::vector<SequenceStep> extras(static_cast<size_t>(sequenceLength), SequenceStep{0, 1});
  for (ViInt32 i = 0; i < sequenceLength; ++i) {
    auto waveform = session.waveforms.find(waveformHandlesArray[i]);
    // A step CreateArbSequence refuses is refused in the order of the steps.
    if (waveform == session.waveforms.end() || loopCountsArray[i] < 1 || loopCountsArray[i] > model.maxLoopCount) break;
    const ViInt32 size = waveform->second.size;
    SequenceStep& step = extras[static_cast<size_t>(i)];
    step.samples = sampleCountsArray ? sampleCountsArray[i] : size;
    if (step.samples < model.minWaveformSize || step.samples > size || step.samples % model.waveformQuantum != 0) {
      const std::string name = elementName("sampleCountsArray", i);
      raise(IVI_ERROR_INVALID_VALUE, Param{name.c_str(), 5},
            msg::outOfRange(name, step.samples,
                            msg::multiplesOf(rangeText(model.minWaveformSize, size, Unit::kSamples),
                                             model.waveformQuantum)));
    }
    const ViInt32 marker = markerLocationArray ? markerLocationArray[i] : -1;
    if (marker < -1 || marker >= step.samples) {
      const std::string name = elementName("markerLocationArray", i);
      raise(IVI_ERROR_INVALID_VALUE, Param{name.c_str(), 6},
            msg::outOfRange(name, marker, msg::markerOrNone(step.samples - 1)));
    }
    step.marker = marker < 0 ? -1 : marker - marker % model.waveformQuantum;
  }
  const ViStatus created = CreateArbSequence(call, sequenceLength, waveformHandlesArray, loopCountsArray, sequenceHandle);
  std::vector<SequenceStep>& steps = session.sequences.at(*sequenceHandle);
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].samples = extras[i].samples;
    steps[i].marker = extras[i].marker;
  }
  return created;
}

}  // namespace entry
}  // namespace sim
