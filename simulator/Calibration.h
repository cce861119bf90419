// The simulated device's calibration: the constants its calibration memory
// keeps, the dates and temperatures of its last self and external
// calibrations, its external calibration password and the user's
// calibration text. A device is a model at a resource name; what it keeps
// lasts as long as the process, across sessions (CalibrationStore).
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Model;

struct CalibrationDate {
  int year;
  int month;
  int day;
  int hour;
  int minute;
};

// The local date and time now.
CalibrationDate calibrationNow();

struct CalibrationRecord {
  CalibrationDate date;
  double temperature;  // degrees Celsius
};

// The calibration configurations (TOVIK_VAL_CAL_CONFIGURATION_...): the
// output amplifier's ranges.
constexpr size_t kCalConfigurations = 2;
// Points of the two-point adjustments (the arrays of CalAdjust...).
constexpr size_t kCalPoints = 2;

struct ChannelConstants {
  using PerConfiguration = std::array<double, kCalConfigurations>;
  PerConfiguration preAmpOffsetCode{32768.0, 32768.0};  // offset DAC code of a zero output
  PerConfiguration preAmpGain{1.0, 1.0};                // relative to nominal
  PerConfiguration postAmpGain{1.0, 1.0};
  PerConfiguration postAmpOffset{0.0, 0.0};  // volts at mid-scale
  double directPathGain = 1.0;
  PerConfiguration mainPathImpedance{50.0, 50.0};  // ohms
  PerConfiguration directPathImpedance{50.0, 50.0};
  // The cal ADC's reading of an input v is gain * v + offset; these undo it.
  PerConfiguration adcGain;
  PerConfiguration adcOffset;
  // Amplitude corrections in dB by frequency, rising.
  std::array<std::vector<std::pair<double, double>>, kCalConfigurations> flatness;

  ChannelConstants();
};

struct CalibrationConstants {
  double oscillatorCorrectionPpm = 0.0;
  std::vector<ChannelConstants> channels;
};

// What one device keeps.
struct DeviceCalibration {
  std::string password;
  CalibrationConstants current;
  CalibrationConstants previous;  // those before the last committed external calibration
  CalibrationRecord external;
  CalibrationRecord self;
  std::string userInfo;
  bool externalSessionOpen = false;
};

// The password of a device that was never given one.
constexpr const char* kDefaultExtCalPassword = "tovik";
constexpr size_t kMaxExtCalPasswordLength = 15;

// The cal ADC's own error, which its factory constants undo: it reads
// kAdcGainError * v + kAdcOffsetError for an input of v volts.
constexpr double kAdcGainError = 1.002;
constexpr double kAdcOffsetError = 0.0015;

// The devices this process has used, by model and resource name.
class CalibrationStore {
 public:
  static CalibrationStore& instance();

  // Runs `body(DeviceCalibration&)` on the device, created with its
  // factory calibration on first use, under the store's lock.
  template <typename Body>
  auto withDevice(const Model& model, const std::string& resource, Body&& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    return body(device(model, resource));
  }

 private:
  CalibrationStore() = default;
  DeviceCalibration& device(const Model& model, const std::string& resource);

  std::mutex mutex_;
  std::map<std::string, DeviceCalibration> devices_;
};

}  // namespace sim
