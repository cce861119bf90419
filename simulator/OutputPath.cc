// The output path: the digital filter is a causal FIR filter on the DAC
// codes of sampled output (arbitrary waveforms, sequences, scripts,
// streams), starting from rest and saturating at full scale; the analog
// filter is a first-order low pass at the model's highest frequency, with
// the gain it loses at the correction frequency made up in function mode.
#include "OutputPath.h"

#include <algorithm>
#include <cmath>

#include "Attributes.h"
#include "Generation.h"
#include "ScriptGeneration.h"
#include "tovik/tovik_attributes.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// These modes play stored sample data, and only they pass through the digital FIR filter.
bool sampledOutput(ViInt32 mode) {
  return mode == IVIFGEN_VAL_OUTPUT_ARB || mode == IVIFGEN_VAL_OUTPUT_SEQ || mode == TOVIK_VAL_OUTPUT_SCRIPT ||
         mode == TOVIK_VAL_OUTPUT_P2P_STREAM;
}

// These modes synthesize a standard function. Only they take their scale from the function
// attributes and get the analog filter's gain correction.
bool standardOutput(ViInt32 mode) { return mode == IVIFGEN_VAL_OUTPUT_FUNC || mode == TOVIK_VAL_OUTPUT_FREQ_LIST; }

// Volts = offset + scale * (a sample from -1 to 1) on this channel.
void scaleOf(const Session& session, size_t channel, double& offset, double& scale) {
  if (standardOutput(session.int32(IVIFGEN_ATTR_OUTPUT_MODE))) {
    offset = session.real(IVIFGEN_ATTR_FUNC_DC_OFFSET, channel);
    // Example: amplitude 2 V with DC offset 0.5 V gives scale 1, so a sample of 1 is 1.5 V and a
    // sample of -1 is -0.5 V.
    scale = session.real(IVIFGEN_ATTR_FUNC_AMPLITUDE, channel) / 2;
  } else {
    offset = session.real(IVIFGEN_ATTR_ARB_OFFSET, channel);
    // In the other modes the arb gain is used as the scale directly, with no halving.
    scale = session.real(IVIFGEN_ATTR_ARB_GAIN, channel);
  }
}

void firFilter(const std::vector<double>& taps, double offset, double scale, Points& points) {
  std::vector<double> input(points.size());
  // Volts are turned back into samples so that the taps and the full-scale clamp work on the same
  // -1 to 1 range as the DAC.
  for (size_t i = 0; i < points.size(); ++i) input[i] = (points[i].second - offset) / scale;
  for (size_t n = 0; n < points.size(); ++n) {
    double sum = 0.0;
    // k stops at n, so samples before the first count as zero and the filter starts from rest.
    // Example: taps {0.5, 0.5} on samples 1, 1 give 0.5 and then 1.
    for (size_t k = 0; k < taps.size() && k <= n; ++k) sum += taps[k] * input[n - k];
    // Clamping the sum to -1..1 before scaling back gives saturation at full scale.
    points[n].second = offset + scale * std::clamp(sum, -1.0, 1.0);
  }
}

void lowPass(double cutoff, double correction, double offset, Points& points) {
  if (points.empty()) return;
  // The first point seeds the state and keeps its value, so the analog output starts at the first
  // sample, not at rest.
  double state = points[0].second;
  for (size_t n = 1; n < points.size(); ++n) {
    const double step = points[n].first - points[n - 1].first;
    // Each step uses its own time gap, so uneven spacing works. Example: cutoff 1 MHz and a 1 ns
    // step move the state about 0.63% of the way toward the new value.
    state += (1.0 - std::exp(-2 * kPi * cutoff * step)) * (points[n].second - state);
    points[n].second = state;
  }
  if (correction <= 0.0) return;
  // The boost is the inverse of a first-order low pass's gain at the correction frequency. A
  // correction equal to the cutoff gives sqrt(2), about 1.414.
  const double boost = std::sqrt(1.0 + (correction / cutoff) * (correction / cutoff));
  // The boost scales the swing around the DC offset, so the offset itself is not amplified.
  for (auto& point : points) point.second = offset + (point.second - offset) * boost;
}

// Marker events of a sequence's steps: marker0 at each pass's marked sample.
Points sequenceMarkers(const Session& session, size_t channel, size_t count) {
  Points events;
  auto found = session.sequences.find(session.int32(IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, channel));
  // There are no marker events when the channel's handle names no sequence or an empty one.
  if (found == session.sequences.end() || found->second.empty()) return events;
  const double period = 1.0 / session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
  uint64_t start = 0;
  // The whole sequence repeats until `count` samples are covered. Each pass of a step advances
  // start by that step's length.
  while (start < count) {
    for (const SequenceStep& step : found->second) {
      auto waveform = session.waveforms.find(step.waveform);
      // A step whose waveform is not found ends the search, and the events already found are kept.
      if (waveform == session.waveforms.end()) return events;
      const uint64_t length = static_cast<uint64_t>(stepLength(step, waveform->second));
      for (ViInt32 pass = 0; pass < step.loops && start < count; ++pass, start += length) {
        const uint64_t marked = start + static_cast<uint64_t>(step.marker);
        // A negative marker gives no event. Example: at 1 MS/s, a 100-sample step looped twice
        // with marker 10 gives events at 10 us and 110 us.
        if (step.marker >= 0 && marked < count) events.emplace_back(period * static_cast<double>(marked), 0.0);
      }
      if (start >= count) break;
    }
  }
  return events;
}

}  // namespace

void applyOutputPath(const Session& session, size_t channel, Points& points) {
  const ViInt32 mode = session.int32(IVIFGEN_ATTR_OUTPUT_MODE);
  double offset = 0.0;
  double scale = 1.0;
  scaleOf(session, channel, offset, scale);
  const std::vector<double>& taps = session.waves.fir[channel];
  // The digital filter runs first, and the analog filter below works on its output.
  if (sampledOutput(mode) && session.boolean(TOVIK_ATTR_DIGITAL_FILTER_ENABLED, channel) && !taps.empty())
    firFilter(taps, offset, scale, points);
  if (session.boolean(TOVIK_ATTR_ANALOG_FILTER_ENABLED, channel)) {
    const double correction =
        standardOutput(mode) ? session.real(TOVIK_ATTR_FILTER_CORRECTION_FREQUENCY, channel) : 0.0;
    // The analog filter's cutoff is the model's highest frequency.
    lowPass(session.model().frequency.max, correction, offset, points);
  }
}

std::vector<CaptureExtra> captureExtras(const Session& session, size_t channel, const Points& points) {
  std::vector<CaptureExtra> extras;
  const ViInt32 mode = session.int32(IVIFGEN_ATTR_OUTPUT_MODE);
  Points markers;
  if (mode == TOVIK_VAL_OUTPUT_SCRIPT) {
    for (const auto& event : scriptMarkers(session, channel, points.size()))
      markers.emplace_back(event.first, event.second);
  } else if (mode == IVIFGEN_VAL_OUTPUT_SEQ) {
    markers = sequenceMarkers(session, channel, points.size());
  }
  if (!markers.empty()) extras.push_back({"_markers", "time_s,marker", std::move(markers)});
  if (session.boolean(TOVIK_ATTR_DIGITAL_PATTERNING_ENABLED, channel)) {
    double offset = 0.0;
    double scale = 1.0;
    scaleOf(session, channel, offset, scale);
    Points codes;
    for (const auto& point : points)
      codes.emplace_back(point.first, std::round(std::clamp((point.second - offset) / scale, -1.0, 1.0) * 32767.0));
    extras.push_back({"_pattern", "time_s,code", std::move(codes)});
  }
  return extras;
}

}  // namespace sim
