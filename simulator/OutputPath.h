// What a channel's output path does to the synthesized samples (the
// digital FIR filter, the analog filter) and what a capture shows beside
// them (marker events, the digital pattern).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Session.h"

namespace sim {

using Points = std::vector<std::pair<double, double>>;

// Filters the first points (seconds, volts) of `channel` as its enabled
// filters do.
void applyOutputPath(const Session& session, size_t channel, Points& points);

// A file a capture writes beside a channel's samples.
struct CaptureExtra {
  std::string suffix;  // of the file name, before ".csv"
  std::string header;
  Points rows;
};

// The marker events among a channel's first `points` and, with digital
// patterning enabled, the DAC codes of its samples.
std::vector<CaptureExtra> captureExtras(const Session& session, size_t channel, const Points& points);

}  // namespace sim
