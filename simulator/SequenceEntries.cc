// Arbitrary sequences and frequency lists.
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "Generation.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// Shared by both configure entries to report on the channel name at argument position 2.
constexpr Param kChannelName{"channelName", 2};

// Works with any map keyed by handle; when `handle` is not a key, refuseHandle reports it together
// with the list of existing handles.
template <typename Map>
void checkHandle(const Map& objects, const Param& param, ViInt32 handle, HandleKind kind) {
  if (objects.count(handle) == 0) refuseHandle(kind, param, handle, handleList(objects));
}

}  // namespace

namespace entry {

// All four outputs are checked for null before any is written. The values come from the session's
// attributes.
ViStatus QueryArbSeqCapabilities(Call& call, ViInt32* maximumNumberOfSequences, ViInt32* minimumSequenceLength,
                                 ViInt32* maximumSequenceLength, ViInt32* maximumLoopCount) {
  require(Param{"maximumNumberOfSequences", 2}, maximumNumberOfSequences);
  require(Param{"minimumSequenceLength", 3}, minimumSequenceLength);
  require(Param{"maximumSequenceLength", 4}, maximumSequenceLength);
  require(Param{"maximumLoopCount", 5}, maximumLoopCount);
  const Session& session = call.session();
  *maximumNumberOfSequences = session.int32(IVIFGEN_ATTR_MAX_NUM_SEQUENCES);
  *minimumSequenceLength = session.int32(IVIFGEN_ATTR_MIN_SEQUENCE_LENGTH);
  *maximumSequenceLength = session.int32(IVIFGEN_ATTR_MAX_SEQUENCE_LENGTH);
  *maximumLoopCount = session.int32(IVIFGEN_ATTR_MAX_LOOP_COUNT);
  return VI_SUCCESS;
}

// The length is checked first, so the loop reads exactly sequenceLength elements of each array.
// Every element is validated before the capacity check and before any session state changes.
ViStatus CreateArbSequence(Call& call, ViInt32 sequenceLength, const ViInt32* waveformHandlesArray,
                           const ViInt32* loopCountsArray, ViInt32* sequenceHandle) {
  Session& session = call.session();
  const Model& model = session.model();
  checkCount(Param{"sequenceLength", 2}, sequenceLength, model.sequenceLength.min, model.sequenceLength.max);
  const Param handlesParam{"waveformHandlesArray", 3};
  const Param loopsParam{"loopCountsArray", 4};
  require(handlesParam, waveformHandlesArray);
  require(loopsParam, loopCountsArray);
  require(Param{"sequenceHandle", 5}, sequenceHandle);
  std::vector<SequenceStep> steps;
  for (ViInt32 i = 0; i < sequenceLength; ++i) {
    // The element's name is built only for the failure it names.
    if (session.waveforms.count(waveformHandlesArray[i]) == 0) {
      const std::string name = elementName(handlesParam.name, i);
      checkHandle(session.waveforms, Param{name.c_str(), 3}, waveformHandlesArray[i], HandleKind::kWaveform);
    }
    // Each loop count must lie in 1..maxLoopCount; the element is named only when it falls outside
    // that range.
    if (loopCountsArray[i] < 1 || loopCountsArray[i] > model.maxLoopCount) {
      const std::string name = elementName(loopsParam.name, i);
      checkCount(Param{name.c_str(), 4}, loopCountsArray[i], 1, model.maxLoopCount);
    }
    steps.push_back({waveformHandlesArray[i], loopCountsArray[i]});
  }
  // The session is full once it holds maxSequences sequences; this is checked only after every
  // element passes.
  if (session.sequences.size() >= static_cast<size_t>(model.maxSequences))
    raise(IVIFGEN_ERROR_NO_SEQS_AVAILABLE, msg::noSequencesAvailable(model.label, model.maxSequences));
  // Handles come from a counter that the shown code only increments, so a cleared handle is not
  // handed out again here.
  const ViInt32 handle = session.nextSequence++;
  session.sequences[handle] = std::move(steps);
  *sequenceHandle = handle;
  return VI_SUCCESS;
}

// The channels are resolved before the handle is checked. Handle 0 is passed to configureArbitrary
// as it is, together with gain and offset.
ViStatus ConfigureArbSequence(Call& call, ViConstString channelName, ViInt32 sequenceHandle, ViReal64 gain,
                              ViReal64 offset) {
  Session& session = call.session();
  const std::vector<size_t> channels = channelsToWrite(session, kChannelName, channelName);
  if (sequenceHandle != 0)  // 0: none, as the attribute takes it
    checkHandle(session.sequences, Param{"sequenceHandle", 3}, sequenceHandle, HandleKind::kSequence);
  configureArbitrary(session, channels, IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, sequenceHandle, gain, offset);
  return VI_SUCCESS;
}

ViStatus ClearArbSequence(Call& call, ViInt32 sequenceHandle) {
  Session& session = call.session();
  checkHandle(session.sequences, Param{"sequenceHandle", 2}, sequenceHandle, HandleKind::kSequence);
  // A non-empty result names where the sequence is still in use, and the clear is then refused;
  // the erase comes only after that check.
  Text use = releaseFromChannels(session, IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, sequenceHandle);
  if (!use.empty()) raise(IVIFGEN_ERROR_SEQ_IN_USE, msg::sequenceInUse(sequenceHandle, std::move(use)));
  session.sequences.erase(sequenceHandle);
  return VI_SUCCESS;
}

// Unlike the sequence capabilities, these values come straight from the model.
ViStatus QueryFreqListCapabilities(Call& call, ViInt32* maximumNumberOfFreqLists, ViInt32* minimumFrequencyListLength,
                                   ViInt32* maximumFrequencyListLength, ViReal64* minimumFrequencyListDuration,
                                   ViReal64* maximumFrequencyListDuration, ViReal64* frequencyListDurationQuantum) {
  require(Param{"maximumNumberOfFreqLists", 2}, maximumNumberOfFreqLists);
  require(Param{"minimumFrequencyListLength", 3}, minimumFrequencyListLength);
  require(Param{"maximumFrequencyListLength", 4}, maximumFrequencyListLength);
  require(Param{"minimumFrequencyListDuration", 5}, minimumFrequencyListDuration);
  require(Param{"maximumFrequencyListDuration", 6}, maximumFrequencyListDuration);
  require(Param{"frequencyListDurationQuantum", 7}, frequencyListDurationQuantum);
  const Model& model = call.session().model();
  *maximumNumberOfFreqLists = model.maxFreqLists;
  *minimumFrequencyListLength = model.freqListLength.min;
  *maximumFrequencyListLength = model.freqListLength.max;
  *minimumFrequencyListDuration = model.freqListDuration.min;
  *maximumFrequencyListDuration = model.freqListDuration.max;
  *frequencyListDurationQuantum = model.freqListDurationQuantum;
  return VI_SUCCESS;
}

// The checks run in order: waveform enum, user waveform refused, list length, output and array
// pointers, then each element, and capacity last. The list is stored only after all of them.
ViStatus CreateFreqList(Call& call, ViInt32 waveform, ViInt32 frequencyListLength, const ViReal64* frequencyArray,
                        const ViReal64* durationArray, ViInt32* frequencyListHandle) {
  Session& session = call.session();
  const Model& model = session.model();
  const Param waveformParam{"waveform", 2};
  checkEnum(waveformParam, waveform, "WAVEFORM");
  if (waveform == TOVIK_VAL_WFM_USER)
    raise(IVI_ERROR_INVALID_VALUE, waveformParam, msg::userNotSwept(waveformParam.name));
  checkCount(Param{"frequencyListLength", 3}, frequencyListLength, model.freqListLength.min, model.freqListLength.max);
  require(Param{"frequencyArray", 4}, frequencyArray);
  require(Param{"durationArray", 5}, durationArray);
  require(Param{"frequencyListHandle", 6}, frequencyListHandle);
  FreqList list{waveform, {}};
  for (ViInt32 i = 0; i < frequencyListLength; ++i) {
    const double frequency = frequencyArray[i];
    // The comparison is negated, so a NaN frequency also takes this branch.
    if (!(frequency >= model.frequency.min && frequency <= model.frequency.max)) {
      const std::string name = elementName("frequencyArray", i);
      checkRange(Param{name.c_str(), 4}, frequency, model.frequency.min, model.frequency.max, Unit::kHertz);
    }
    const double duration = durationArray[i];
    // A duration must be a whole number of quanta, within 1e-6. Example: quantum 0.001 and
    // duration 0.0025 give 2.5 quanta and are refused, while 0.003 gives about 3 and passes.
    const double quanta = duration / model.freqListDurationQuantum;
    if (!(duration >= model.freqListDuration.min && duration <= model.freqListDuration.max) ||
        std::fabs(quanta - std::round(quanta)) > 1e-6) {
      const std::string name = elementName("durationArray", i);
      const Param durationParam{name.c_str(), 5};
      // checkRange reports a duration that is out of range; one that is in range but off the
      // quantum grid reaches the not-a-multiple error.
      checkRange(durationParam, duration, model.freqListDuration.min, model.freqListDuration.max, Unit::kSeconds);
      raise(IVI_ERROR_INVALID_VALUE, durationParam,
            msg::notAMultiple(name, duration, model.freqListDurationQuantum, Unit::kSeconds));
    }
    list.steps.push_back({frequencyArray[i], durationArray[i]});
  }
  // The free-slot check comes after every element is validated, as in CreateArbSequence.
  if (session.freqLists.size() >= static_cast<size_t>(model.maxFreqLists))
    raise(TOVIK_ERROR_NO_FREQ_LISTS_AVAILABLE, msg::noFreqListsAvailable(model.label, model.maxFreqLists));
  const ViInt32 handle = session.nextFreqList++;
  session.freqLists[handle] = std::move(list);
  *frequencyListHandle = handle;
  return VI_SUCCESS;
}

ViStatus ConfigureFreqList(Call& call, ViConstString channelName, ViInt32 frequencyListHandle, ViReal64 amplitude,
                           ViReal64 dcOffset, ViReal64 startPhase) {
  Session& session = call.session();
  const std::vector<size_t> channels = channelsToWrite(session, kChannelName, channelName);
  const Param handleParam{"frequencyListHandle", 3};
  if (frequencyListHandle != 0)  // 0: none, as the attribute takes it
    checkHandle(session.freqLists, handleParam, frequencyListHandle, HandleKind::kFreqList);
  // All four attributes are written to the resolved channels, each with its own Param so that a
  // failure names the argument concerned.
  write(session, channels,
        {{TOVIK_ATTR_FREQ_LIST_HANDLE, frequencyListHandle, handleParam},
         {IVIFGEN_ATTR_FUNC_AMPLITUDE, amplitude, Param{"amplitude", 4}},
         {IVIFGEN_ATTR_FUNC_DC_OFFSET, dcOffset, Param{"dcOffset", 5}},
         {IVIFGEN_ATTR_FUNC_START_PHASE, startPhase, Param{"startPhase", 6}}});
  return VI_SUCCESS;
}

ViStatus ClearFreqList(Call& call, ViInt32 frequencyListHandle) {
  Session& session = call.session();
  checkHandle(session.freqLists, Param{"frequencyListHandle", 2}, frequencyListHandle, HandleKind::kFreqList);
  // The list is erased only when no channel reports using it.
  Text use = releaseFromChannels(session, TOVIK_ATTR_FREQ_LIST_HANDLE, frequencyListHandle);
  if (!use.empty()) raise(TOVIK_ERROR_FREQ_LIST_IN_USE, msg::freqListInUse(frequencyListHandle, std::move(use)));
  session.freqLists.erase(frequencyListHandle);
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
