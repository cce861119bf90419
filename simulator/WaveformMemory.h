// The waveform-memory lookups, checks and writes of WaveformEntries.cc that
// the complex-waveform, script and stream entries share.
#pragma once

#include <cstdint>
#include <string>

#include "Call.h"
#include "Session.h"

namespace sim {

// Fails unless `size` is a waveform size of the model.
void checkWaveformSize(const Session& session, const Param& param, int64_t size);
// The session's waveform named `name`, and its handle; null when none is
// (an empty name names none).
const Waveform* findNamedWaveform(const Session& session, const std::string& name, ViInt32* handle = nullptr);
// The waveform a write entry addresses by handle, or by name (parameter
// 3), once its channel name (parameter 2) is one to read; fails while a
// running generation plays the waveform.
Waveform& waveformToWrite(Session& session, ViConstString channelName, const Param& handleParam, ViInt32 handle);
Waveform& namedWaveformToWrite(Session& session, ViConstString channelName, ViConstString waveformName);

// Writes `size` samples at the waveform's write position and advances it.
void writeReal(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
               const ViReal64* data);
void writeBinary16(Waveform& waveform, const Param& sizeParam, ViInt32 size, const Param& dataParam,
                   const ViInt16* data);
// A binary sample as the waveform keeps it: -32767 to 32767 is -1 to 1.
float fromBinary16(ViInt16 sample);

}  // namespace sim
