// Arbitrary waveforms: creation, memory, write positions, names, files. The
// memory is the session's; the channel name of these entries follows the
// rule of every per-channel entry all the same.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "Files.h"
#include "Generation.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// Parameter 2 of every entry here that takes a channel name, so a bad channel name is reported
// against that position.
constexpr Param kChannelName{"channelName", 2};

// The size must lie within the model's minimum and its whole memory and be a multiple of the
// quantum. With a minimum of 16, a quantum of 8 and a memory of 1024, 24 passes, 20 fails as no
// multiple and 1032 fails as too large. Free memory is not considered here; newWaveform checks it.
bool waveformSize(const Model& model, int64_t size) {
  return size >= model.minWaveformSize && size <= model.memory && size % model.waveformQuantum == 0;
}

// The allowed sizes as message text: the range from the minimum to the memory, in samples,
// restricted to multiples of the quantum.
Text waveformSizes(const Model& model) {
  return msg::multiplesOf(rangeText(model.minWaveformSize, model.memory, Unit::kSamples), model.waveformQuantum);
}

// Raises IVI_ERROR_INVALID_VALUE against `param`, naming the model and the allowed sizes, when
// waveformSize rejects `size`.
void checkWaveformSize(const Session& session, const Param& param, int64_t size) {
  const Model& model = session.model();
  if (waveformSize(model, size)) return;
  raise(IVI_ERROR_INVALID_VALUE, param, msg::waveformSize(param.name, size, model.label, waveformSizes(model)));
}

// A new waveform of `size` samples, when the count and the memory allow.
ViInt32 newWaveform(Session& session, ViInt32 size, std::string name) {
  // The waveform count is checked before free memory, so a session at its waveform limit reports
  // that even when memory is also short. With a memory of 1000 and 900 used, a size of 200 exceeds
  // the 100 free and raises TOVIK_ERROR_WAVEFORM_MEMORY_FULL.
  const Model& model = session.model();
  if (session.waveforms.size() >= static_cast<size_t>(model.maxWaveforms))
    raise(IVIFGEN_ERROR_NO_WFMS_AVAILABLE, msg::noWaveformsAvailable(model.label, model.maxWaveforms));
  const int64_t free = model.memory - session.usedMemory;
  if (size > free)
    raise(TOVIK_ERROR_WAVEFORM_MEMORY_FULL, msg::waveformMemoryFull(size, free, model.label, model.memory));
  // Handles come from a counter that only increases, so a handle freed by erase is not handed out
  // again.
  const ViInt32 handle = session.nextWaveform++;
  Waveform& waveform = session.waveforms[handle];
  waveform.size = size;
  waveform.name = std::move(name);
  // Every size added here is taken back by erase, which keeps usedMemory equal to the sum of the
  // live waveforms' sizes.
  session.usedMemory += size;
  return handle;
}

// An unknown handle is refused with the list of the session's handles; a found one is returned by
// reference for the caller to change.
Waveform& waveformFor(Session& session, const Param& param, ViInt32 handle) {
  auto found = session.waveforms.find(handle);
  if (found != session.waveforms.end()) return found->second;
  refuseHandle(HandleKind::kWaveform, param, handle, handleList(session.waveforms));
}

// A linear search over all waveforms. Unnamed waveforms are skipped, so an empty name matches none
// and ends in the unknown-name error.
ViInt32 namedHandle(Session& session, const Param& param, ViConstString name) {
  const std::string wanted = requireText(param, name);
  for (const auto& waveform : session.waveforms)
    if (!waveform.second.name.empty() && waveform.second.name == wanted) return waveform.first;
  raise(IVI_ERROR_INVALID_VALUE, param, msg::nameUnknown(param.name, quote(wanted)));
}

// Where a waveform is used: configured on a channel or a step of a sequence.
Text useOf(const Session& session, ViInt32 handle) {
  // A channel using the handle is reported ahead of any sequence, so when both use it the message
  // names the channel.
  Text channel = channelUse(session, IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, handle);
  if (!channel.empty()) return channel;
  // Otherwise the first sequence, in the map's key order, with a step that plays the handle.
  for (const auto& sequence : session.sequences) {
    for (const SequenceStep& step : sequence.second)
      if (step.waveform == handle) return msg::usedInSequence(sequence.first);
  }
  return Text();
}

// Writing changes what a running generation may be playing.
void checkWritable(const Session& session, ViInt32 handle) {
  // Writing is refused only when a generation is running and the waveform is in use; while idle, a
  // waveform on a channel or in a sequence may still be written.
  Text use = useOf(session, handle);
  if (generating(session) && !use.empty()) raise(IVIFGEN_ERROR_WFM_IN_USE, msg::waveformGenerated(handle, std::move(use)));
}

// relativeTo must be a WAVEFORM_POSITION value. The new position counts from 0 or, for CURRENT,
// from nextWrite, and may equal the size, which leaves nothing to write. With a size of 100 and
// nextWrite at 40, a CURRENT offset may run from -40 to 60, the range the message gives; -50 gives
// -10 and fails.
void checkPosition(Waveform& waveform, const Param& relativeParam, ViInt32 relativeTo, const Param& offsetParam,
                   ViInt32 offset) {
  checkEnum(relativeParam, relativeTo, "WAVEFORM_POSITION");
  const int64_t base = relativeTo == TOVIK_VAL_WAVEFORM_POSITION_CURRENT ? waveform.nextWrite : 0;
  const int64_t position = base + offset;
  if (position < 0 || position > waveform.size) {
    raise(IVI_ERROR_INVALID_VALUE, offsetParam,
          msg::writePosition(offsetParam.name, offset, position, msg::range(-base, waveform.size - base)));
  }
  // Set only after the check, so a refused call leaves the write position unchanged.
  waveform.nextWrite = static_cast<ViInt32>(position);
}

// Writes `size` samples at the waveform's write position and advances it.
template <typename Sample, typename Normalize>
void writeAt(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Sample* data, Normalize normalize) {
  // size must be 1 to the samples left after the write position: with a size of 100 and nextWrite
  // at 90, only 1 to 10 pass.
  const ViInt32 room = waveform.size - waveform.nextWrite;
  if (size < 1 || size > room) {
    raise(IVI_ERROR_INVALID_VALUE, sizeParam,
          msg::writeSize(sizeParam.name, size, waveform.nextWrite, waveform.size, msg::range(1, room)));
  }
  const size_t end = static_cast<size_t>(waveform.nextWrite) + static_cast<size_t>(size);
  // Samples grow only as far as the furthest write, zero-filled, so the vector can be shorter than
  // waveform.size and skipped stretches read as 0.
  if (waveform.samples.size() < end) waveform.samples.resize(end, 0.0f);
  for (ViInt32 i = 0; i < size; ++i)
    waveform.samples[static_cast<size_t>(waveform.nextWrite + i)] = normalize(data[i]);
  // The next write continues right after this one, so successive writes fill the waveform in
  // order.
  waveform.nextWrite += size;
}

float fromReal(ViReal64 sample) { return static_cast<float>(sample); }
// 32767 gives 1 and -32767 gives -1; -32768 would give about -1.00003 and is clamped to -1.
float fromBinary16(ViInt16 sample) { return static_cast<float>(std::max(-1.0, sample / 32767.0)); }

void writeReal(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
               const ViReal64* data) {
  // The samples are checked only over as many as the waveform still has room for, and not at all
  // for a size of 0 or less, so an oversized or empty write then fails in writeAt on its size.
  if (size > 0) checkSamples(dataParam, data, std::min(size, waveform.size - waveform.nextWrite));
  writeAt(waveform, sizeParam, size, data, fromReal);
}

void writeBinary16(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
                   const ViInt16* data) {
  // Binary samples have no invalid values, so only the data pointer itself is required.
  if (size > 0) require(dataParam, data);
  writeAt(waveform, sizeParam, size, data, fromBinary16);
}

// A waveform with the caller's samples; its handle, or the failure of the
// first bad argument.
template <typename Sample, typename Write>
ViStatus create(Session& session, const Param& sizeParam, ViInt32 size, const Param& dataParam, const Sample* data,
                const Param& handleParam, ViInt32* handle, Write write) {
  // The checks run in parameter order: handle pointer, size, data, then the samples themselves, so
  // the failure reported is that of the first bad argument.
  require(handleParam, handle);
  checkWaveformSize(session, sizeParam, size);
  require(dataParam, data);
  Waveform scratch;  // checked before any memory is taken
  scratch.size = size;
  // Writing into the scratch waveform validates the samples; the count and memory limits in
  // newWaveform come only after they pass.
  write(scratch, sizeParam, size, dataParam, data);
  const ViInt32 created = newWaveform(session, size, std::string());
  session.waveforms[created].samples = std::move(scratch.samples);
  // The new waveform is full, so a further write needs its write position moved back first.
  session.waveforms[created].nextWrite = size;
  *handle = created;
  return VI_SUCCESS;
}

void erase(Session& session, ViInt32 handle) {
  // at() throws for an unknown handle; both callers have already confirmed the handle exists.
  session.usedMemory -= session.waveforms.at(handle).size;
  session.waveforms.erase(handle);
}

// Unlike checkWritable, this refuses any waveform on a channel or in a sequence even while nothing
// is generating.
void clear(Session& session, const Param& param, ViInt32 handle) {
  waveformFor(session, param, handle);
  Text use = useOf(session, handle);
  if (!use.empty()) raise(IVIFGEN_ERROR_WFM_IN_USE, msg::waveformInUse(handle, std::move(use)));
  erase(session, handle);
}

// ---------------------------------------------------------------- files

// The samples of a binary file of `elementSize`-byte samples, in host
// order; its size is checked before it is read.
std::vector<unsigned char> readWaveformFile(const Session& session, const Param& param, const std::string& path,
                                            size_t elementSize, bool bigEndian, int64_t& count) {
  // The callback gets the file's byte count and sets `count`. A 2049-byte file of 2-byte samples
  // is refused as not whole samples; 2048 bytes gives 1024 samples, which must still be a valid
  // waveform size.
  std::vector<unsigned char> data = readRegularFile(param, path, TOVIK_ERROR_FILE, [&](int64_t bytes) {
    if (bytes % static_cast<int64_t>(elementSize) != 0)
      raise(TOVIK_ERROR_FILE, param, msg::fileNotWholeSamples(param.name, quote(path), bytes, elementSize));
    count = bytes / static_cast<int64_t>(elementSize);
    const Model& model = session.model();
    if (!waveformSize(model, count)) {
      raise(IVI_ERROR_INVALID_VALUE, param,
            msg::fileWaveformSize(param.name, quote(path), count, model.label, waveformSizes(model)));
    }
  });
  // The host's byte order from the compiler's predefined macros.
  const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  if (bigEndian != hostBigEndian) {
    // When the file's order differs from the host's, each sample's bytes are reversed in place; an
    // 8-byte real has its 8 bytes turned around.
    for (size_t offset = 0; offset < data.size(); offset += elementSize)
      std::reverse(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + elementSize));
  }
  return data;
}

// Parameters are checked in order 2 to 5 before the file is opened. The file's bytes are copied
// into typed samples and passed to create with the file name as both size and data parameter, so a
// size or sample failure names fileName.
template <typename Sample, typename Write>
ViStatus createFromFile(Call& call, ViConstString channelName, ViConstString fileName, ViInt32 byteOrder,
                        ViInt32* waveformHandle, Write write) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  const Param fileParam{"fileName", 3};
  const std::string path = requireText(fileParam, fileName, kMaxPathLength);
  checkEnum(Param{"byteOrder", 4}, byteOrder, "BYTE_ORDER");
  require(Param{"waveformHandle", 5}, waveformHandle);
  int64_t count = 0;
  const std::vector<unsigned char> bytes =
      readWaveformFile(session, fileParam, path, sizeof(Sample), byteOrder == TOVIK_VAL_BIG_ENDIAN, count);
  std::vector<Sample> samples(static_cast<size_t>(count));
  // The byte count is a whole multiple of sizeof(Sample), so this fills `samples` exactly.
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return create(session, fileParam, static_cast<ViInt32>(count), fileParam, samples.data(),
                Param{"waveformHandle", 5}, waveformHandle, write);
}

}  // namespace

namespace entry {

ViStatus ConfigureSampleRate(Call& call, ViReal64 sampleRate) {
  // The sample rate is a session-wide attribute, so no channel is involved.
  configure(call.session(), IVIFGEN_ATTR_ARB_SAMPLE_RATE, sampleRate, Param{"sampleRate", 2});
  return VI_SUCCESS;
}

ViStatus QueryArbWfmCapabilities(Call& call, ViInt32* maximumNumberOfWaveforms, ViInt32* waveformQuantum,
                                 ViInt32* minimumWaveformSize, ViInt32* maximumWaveformSize) {
  // All four pointers are required before any is written, so a null one leaves every output
  // untouched.
  require(Param{"maximumNumberOfWaveforms", 2}, maximumNumberOfWaveforms);
  require(Param{"waveformQuantum", 3}, waveformQuantum);
  require(Param{"minimumWaveformSize", 4}, minimumWaveformSize);
  require(Param{"maximumWaveformSize", 5}, maximumWaveformSize);
  const Session& session = call.session();
  *maximumNumberOfWaveforms = session.int32(IVIFGEN_ATTR_MAX_NUM_WAVEFORMS);
  *waveformQuantum = session.int32(IVIFGEN_ATTR_WAVEFORM_QUANTUM);
  *minimumWaveformSize = session.int32(IVIFGEN_ATTR_MIN_WAVEFORM_SIZE);
  *maximumWaveformSize = session.int32(IVIFGEN_ATTR_MAX_WAVEFORM_SIZE);
  return VI_SUCCESS;
}

// The channel name is only validated as one to read; the waveform belongs to the session's memory,
// not to that channel.
ViStatus CreateWaveformF64(Call& call, ViConstString channelName, ViInt32 waveformSize,
                           const ViReal64* waveformDataArray, ViInt32* waveformHandle) {
  channelToRead(call.session(), kChannelName, channelName);
  return create(call.session(), Param{"waveformSize", 3}, waveformSize, Param{"waveformDataArray", 4},
                waveformDataArray, Param{"waveformHandle", 5}, waveformHandle, writeReal);
}

ViStatus CreateWaveformI16(Call& call, ViConstString channelName, ViInt32 waveformSize,
                           const ViInt16* waveformDataArray, ViInt32* waveformHandle) {
  channelToRead(call.session(), kChannelName, channelName);
  return create(call.session(), Param{"waveformSize", 3}, waveformSize, Param{"waveformDataArray", 4},
                waveformDataArray, Param{"waveformHandle", 5}, waveformHandle, writeBinary16);
}

// The same as CreateWaveformF64 without a channel name, so every parameter sits one position
// lower.
ViStatus CreateArbWaveform(Call& call, ViInt32 waveformSize, const ViReal64* waveformDataArray,
                           ViInt32* waveformHandle) {
  return create(call.session(), Param{"waveformSize", 2}, waveformSize, Param{"waveformDataArray", 3},
                waveformDataArray, Param{"waveformHandle", 4}, waveformHandle, writeReal);
}

ViStatus CreateBinary16ArbWaveform(Call& call, ViInt32 waveformSize, const ViInt16* waveformDataArray,
                                   ViInt32* waveformHandle) {
  return create(call.session(), Param{"waveformSize", 2}, waveformSize, Param{"waveformDataArray", 3},
                waveformDataArray, Param{"waveformHandle", 4}, waveformHandle, writeBinary16);
}

// Both file variants read raw samples of their type and then follow the same checks as the array
// variants.
ViStatus CreateWaveformFromFileF64(Call& call, ViConstString channelName, ViConstString fileName, ViInt32 byteOrder,
                                   ViInt32* waveformHandle) {
  return createFromFile<ViReal64>(call, channelName, fileName, byteOrder, waveformHandle, writeReal);
}

ViStatus CreateWaveformFromFileI16(Call& call, ViConstString channelName, ViConstString fileName, ViInt32 byteOrder,
                                   ViInt32* waveformHandle) {
  return createFromFile<ViInt16>(call, channelName, fileName, byteOrder, waveformHandle, writeBinary16);
}

ViStatus AllocateWaveform(Call& call, ViConstString channelName, ViInt32 waveformSize, ViInt32* waveformHandle) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  checkWaveformSize(session, Param{"waveformSize", 3}, waveformSize);
  require(Param{"waveformHandle", 4}, waveformHandle);
  *waveformHandle = newWaveform(session, waveformSize, std::string());
  return VI_SUCCESS;
}

ViStatus SetWaveformNextWritePosition(Call& call, ViConstString channelName, ViInt32 waveformHandle,
                                      ViInt32 relativeTo, ViInt32 offset) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  // The handle is resolved first, so an unknown handle is reported before relativeTo or offset.
  checkPosition(waveformFor(session, Param{"waveformHandle", 3}, waveformHandle), Param{"relativeTo", 4},
                relativeTo, Param{"offset", 5}, offset);
  return VI_SUCCESS;
}

ViStatus WriteWaveform(Call& call, ViConstString channelName, ViInt32 waveformHandle, ViInt32 size,
                       const ViReal64* data) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  // The order is channel, handle, generation in use, then size and data.
  Waveform& waveform = waveformFor(session, Param{"waveformHandle", 3}, waveformHandle);
  checkWritable(session, waveformHandle);
  writeReal(waveform, Param{"size", 4}, size, Param{"data", 5}, data);
  return VI_SUCCESS;
}

ViStatus WriteBinary16Waveform(Call& call, ViConstString channelName, ViInt32 waveformHandle, ViInt32 size,
                               const ViInt16* data) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  Waveform& waveform = waveformFor(session, Param{"waveformHandle", 3}, waveformHandle);
  checkWritable(session, waveformHandle);
  writeBinary16(waveform, Param{"size", 4}, size, Param{"data", 5}, data);
  return VI_SUCCESS;
}

ViStatus ConfigureArbWaveform(Call& call, ViConstString channelName, ViInt32 waveformHandle, ViReal64 gain,
                              ViReal64 offset) {
  Session& session = call.session();
  // A channel name may select several channels; all get the same handle, gain and offset.
  const std::vector<size_t> channels = channelsToWrite(session, kChannelName, channelName);
  if (waveformHandle != 0) waveformFor(session, Param{"waveformHandle", 3}, waveformHandle);  // 0: none
  configureArbitrary(session, channels, IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, waveformHandle, gain, offset);
  return VI_SUCCESS;
}

ViStatus ConfigureGain(Call& call, ViConstString channelName, ViReal64 gain) {
  configure(call.session(), channelName, kChannelName, IVIFGEN_ATTR_ARB_GAIN, gain, Param{"gain", 3});
  return VI_SUCCESS;
}

// Fails while the waveform is on a channel or in a sequence; see clear.
ViStatus ClearArbWaveform(Call& call, ViInt32 waveformHandle) {
  clear(call.session(), Param{"waveformHandle", 2}, waveformHandle);
  return VI_SUCCESS;
}

ViStatus AllocateNamedWaveform(Call& call, ViConstString channelName, ViConstString waveformName,
                               ViInt32 waveformSize) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  const Param nameParam{"waveformName", 3};
  // Checks run as: empty name, duplicate name, then size. Unnamed waveforms cannot clash since the
  // name here is not empty.
  const std::string name = requireText(nameParam, waveformName);
  if (name.empty()) raise(IVI_ERROR_INVALID_VALUE, nameParam, msg::textEmpty(nameParam.name));
  for (const auto& waveform : session.waveforms) {
    if (waveform.second.name == name) raise(IVI_ERROR_INVALID_VALUE, nameParam, msg::nameTaken(nameParam.name, quote(name)));
  }
  checkWaveformSize(session, Param{"waveformSize", 4}, waveformSize);
  newWaveform(session, waveformSize, name);
  return VI_SUCCESS;
}

ViStatus SetNamedWaveformNextWritePosition(Call& call, ViConstString channelName, ViConstString waveformName,
                                           ViInt32 relativeTo, ViInt32 offset) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  // namedHandle returns an existing handle, so the at() below finds it.
  const ViInt32 handle = namedHandle(session, Param{"waveformName", 3}, waveformName);
  checkPosition(session.waveforms.at(handle), Param{"relativeTo", 4}, relativeTo, Param{"offset", 5}, offset);
  return VI_SUCCESS;
}

ViStatus WriteNamedWaveformF64(Call& call, ViConstString channelName, ViConstString waveformName, ViInt32 size,
                               const ViReal64* data) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  // The named writes check in-use status and then write exactly as the handle-based entries do.
  const ViInt32 handle = namedHandle(session, Param{"waveformName", 3}, waveformName);
  checkWritable(session, handle);
  writeReal(session.waveforms.at(handle), Param{"size", 4}, size, Param{"data", 5}, data);
  return VI_SUCCESS;
}

ViStatus WriteNamedWaveformI16(Call& call, ViConstString channelName, ViConstString waveformName, ViInt32 size,
                               const ViInt16* data) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  const ViInt32 handle = namedHandle(session, Param{"waveformName", 3}, waveformName);
  checkWritable(session, handle);
  writeBinary16(session.waveforms.at(handle), Param{"size", 4}, size, Param{"data", 5}, data);
  return VI_SUCCESS;
}

ViStatus DeleteNamedWaveform(Call& call, ViConstString channelName, ViConstString waveformName) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  const Param nameParam{"waveformName", 3};
  // The name resolves to a handle first, so deletion obeys the same in-use rule as
  // ClearArbWaveform.
  clear(session, nameParam, namedHandle(session, nameParam, waveformName));
  return VI_SUCCESS;
}

ViStatus ClearArbMemory(Call& call) {
  Session& session = call.session();
  // Refused while generating; otherwise every waveform and sequence is dropped whatever uses it.
  if (generating(session)) raise(TOVIK_ERROR_GENERATION_IN_PROGRESS, msg::memoryInUseByGeneration());
  session.waveforms.clear();
  session.sequences.clear();
  // nextWaveform is not reset, so handles issued after this still differ from earlier ones.
  session.usedMemory = 0;
  const std::vector<size_t> all = allChannels(session);
  // Every channel's waveform and sequence handles return to 0, none, so no channel refers to a
  // removed handle.
  store(session, IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, all, 0);
  store(session, IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, all, 0);
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
