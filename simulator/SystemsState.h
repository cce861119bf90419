// A session's part of the clocks, calibration, saved settings and engine
// records: which attribute values the user set (for interchange checking),
// the interchange warnings already logged, and an external calibration in
// progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Calibration.h"

namespace sim {

// The device a Initialize...Calibration function prepared for its
// adjustments.
enum class CalibrationStep : uint8_t { kNone, kOscillator, kAnalogOutput, kCalAdc, kFlatness };

struct SystemsState {
  // The resource name the session was opened on (a logical name resolved):
  // with the model, the device whose calibration it uses.
  std::string resource;

  // Per attribute (kAttributes order), one flag per channel and a last one
  // for the session: set by the user since the session opened, was reset
  // or ResetInterchangeCheck was called.
  std::vector<uint8_t> userSet;
  // Interchange warnings logged since then, or since they were cleared: a
  // warning is logged once.
  std::set<std::string> warned;

  // An external calibration session (InitExtCal): the constants it
  // adjusts, stored by CloseExtCal with TOVIK_VAL_EXT_CAL_COMMIT.
  bool externalCalibration = false;
  CalibrationStep prepared = CalibrationStep::kNone;
  CalibrationConstants pending;

  // Forgets what the user set and the warnings logged (reset,
  // ResetInterchangeCheck).
  void forgetUserSettings(size_t attributeCount, size_t channelCount) {
    userSet.assign(attributeCount * (channelCount + 1), 0);
    warned.clear();
  }
};

}  // namespace sim
