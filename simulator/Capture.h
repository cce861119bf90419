// The capture files of InitiateGeneration, and the note of a session that
// never initiated.
#pragma once

#include <cstdint>
#include <string>

#include "Call.h"

namespace sim {

// The environment variable naming the capture folder; unset or empty: no
// capture.
constexpr const char* kCaptureDirVariable = "TOVIK_SIM_CAPTURE_DIR";
// The environment variable giving the points written per enabled channel,
// read when a session opens (TOVIK_ATTR_CAPTURE_SAMPLES changes it after).
constexpr const char* kCaptureSamplesVariable = "TOVIK_SIM_CAPTURE_SAMPLES";
constexpr ViInt32 kDefaultCaptureSamples = 1000;

// TOVIK_SIM_CAPTURE_SAMPLES when it is a whole number the attribute
// accepts, else 1000.
ViInt32 initialCaptureSamples();

// "tovik_sim_<vi>_run<run, 4 digits at least>_channel<name>.csv": one file
// per channel and initiate, so runs can be compared.
std::string captureFileName(ViSession vi, uint32_t run, const std::string& channel);
// "tovik_sim_<vi>_not_initiated.txt"
std::string notInitiatedFileName(ViSession vi);

// Writes the capture of every enabled channel of the session's latest
// initiate when a folder is named; a file that cannot be written whole
// makes a recorded warning and is removed.
ViStatus writeCapture(const Call& call);

// When a folder is named and the session is closed without ever having
// initiated: a short note there saying why nothing was captured.
void noteNeverInitiated(const Call& call) noexcept;

}  // namespace sim
