// Files the simulator reads and writes on a caller's behalf: waveform files
// and saved settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Call.h"

namespace sim {

// The bytes of the regular file `path`, opened without blocking and read
// only when it is a regular file, so a FIFO or a device is refused at once
// instead of hanging the call. `admit` sees the size before anything is
// read (it raises to refuse: the size bounds the memory taken). Failures
// raise `code` naming `param`.
std::vector<unsigned char> readRegularFile(const Param& param, const std::string& path, ViStatus code,
                                           const std::function<void(int64_t)>& admit);

// Writes `bytes` to `path` whole or not at all: into a new file beside it,
// renamed over it once complete. Failures raise `code` naming `param`.
void replaceFile(const Param& param, const std::string& path, const std::string& bytes, ViStatus code);

}  // namespace sim
