// The calibration memory of the simulated devices.
#include "Calibration.h"

#include <time.h>

#include "Tables.h"

namespace sim {

namespace {

// When the simulated devices left the factory, and at what temperatures.
constexpr CalibrationRecord kFactoryExternal{{2025, 1, 6, 9, 30}, 23.0};
constexpr CalibrationRecord kFactorySelf{{2025, 1, 6, 9, 45}, 32.5};

}  // namespace

CalibrationDate calibrationNow() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

ChannelConstants::ChannelConstants() {
  adcGain.fill(kAdcGainError);
  adcOffset.fill(kAdcOffsetError);
}

CalibrationStore& CalibrationStore::instance() {
  // Never destroyed: sessions may be closed from static destructors.
  static CalibrationStore* store = new CalibrationStore;
  return *store;
}

DeviceCalibration& CalibrationStore::device(const Model& model, const std::string& resource) {
  const std::string key = std::string(model.label) + '\n' + resource;
  auto found = devices_.find(key);
  if (found != devices_.end()) return found->second;
  DeviceCalibration& device = devices_[key];
  device.password = kDefaultExtCalPassword;
  device.current.channels.resize(static_cast<size_t>(model.channels));
  device.previous = device.current;
  device.external = kFactoryExternal;
  device.self = kFactorySelf;
  return device;
}

}  // namespace sim
