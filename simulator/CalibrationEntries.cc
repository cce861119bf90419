// Self calibration, the calibration dates and temperatures, the cal ADC,
// and the external calibration session: its password, preparations,
// two-point adjustments and closing. simulator/README.md ("Calibration")
// says what each one simulates.
#include <cmath>
#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "Calibration.h"
#include "ExternalCalibration.h"
#include "Generation.h"
#include "SimulatorEntries.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

// Main DAC codes run from 0 to kDacCodes - 1 = 65535; dacCodes checks each element against that
// bound, and the post-amp offset is read at mid-scale, kDacCodes / 2 = 32768.
constexpr ViInt32 kDacCodes = 65536;
// Upper bound for ReadCalADC's numberOfReadsToAverage. The count is only range-checked: the
// simulated reading is the same each time, so nothing is averaged.
constexpr ViInt32 kMaxReadsToAverage = 1000;
// Upper bound for CalAdjustFlatness's numberOfMeasurements. It is checked before the frequency and
// amplitude arrays are touched.
constexpr ViInt32 kMaxFlatnessPoints = 1024;
// The board's temperature idle, and what each generating channel adds.
constexpr double kIdleTemperature = 32.5;
// For example, with two channels enabled and generation running, boardTemperature gives 32.5 + 2 *
// 1.25 = 35.0 degrees.
constexpr double kChannelHeating = 1.25;
// How far the adjustments may take the constants from their nominal values.
constexpr double kGainTolerance = 0.1;
// Relative cal ADC gain accepted from 0.95 to 1.05; the ADC's own kAdcGainError of 1.002 falls
// inside it.
constexpr double kAdcGainTolerance = 0.05;
// Cal ADC offset accepted within ±0.05 V; kAdcOffsetError of 0.0015 V falls inside it.
constexpr double kAdcOffsetLimit = 0.05;         // volts
// For example, a model with a 5 V peak accepts post-amp offsets within ±0.25 V.
constexpr double kPostAmpOffsetFraction = 0.05;  // of the peak
// For example, a channel configured for 50 Ω accepts measured impedances from 45 to 55 Ω.
constexpr double kImpedanceTolerance = 0.1;      // of the configured output impedance
// CalAdjustOscillatorFrequency rejects a measured timebase error outside ±50 ppm.
constexpr double kOscillatorLimitPpm = 50.0;
// For example, asking for 1 V and measuring 0.8 V gives 20·log10(1.25) ≈ 1.94 dB, which is
// accepted.
constexpr double kFlatnessLimitDb = 3.0;

// Looks the device up by the session's model and resource name. The body runs under the store's
// std::mutex, which is not recursive, so a body must not call withDevice again.
template <typename Body>
auto withDevice(const Session& session, Body&& body) {
  return CalibrationStore::instance().withDevice(session.model(), session.systems.resource, std::forward<Body>(body));
}

// Derived only from the session state: 32.5 while stopped or idle, plus 1.25 per enabled channel
// while generation is running. Self and external calibration records store this value as their
// temperature.
double boardTemperature(const Session& session) {
  const bool running = session.generation == Generation::kRunning;
  return kIdleTemperature + (running ? kChannelHeating * static_cast<double>(enabledChannels(session).size()) : 0.0);
}

// Every pointer is passed through require, with positions 2 to 6 matching the entries' own
// parameters, before any field is written.
void writeDate(const CalibrationDate& date, ViInt32* year, ViInt32* month, ViInt32* day, ViInt32* hour,
               ViInt32* minute) {
  require(Param{"year", 2}, year);
  require(Param{"month", 3}, month);
  require(Param{"day", 4}, day);
  require(Param{"hour", 5}, hour);
  require(Param{"minute", 6}, minute);
  *year = date.year;
  *month = date.month;
  *day = date.day;
  *hour = date.hour;
  *minute = date.minute;
}

// Guards each entry that needs an open external calibration session on this session. The
// device-wide open flag is not consulted here.
void requireExternal(const Session& session) {
  if (!session.systems.externalCalibration) raise(TOVIK_ERROR_NOT_EXT_CAL_SESSION, msg::notExtCalSession());
}

// What an Initialize...Calibration function does: prepares the external
// calibration session for the adjustments of `step`.
ViStatus prepare(Call& call, CalibrationStep step) {
  // Only the step is recorded. A later Initialize call replaces it, so only the adjustments of the
  // most recently prepared step are accepted.
  requireExternal(call.session());
  call.session().systems.prepared = step;
  return VI_SUCCESS;
}

// The external calibration session, prepared for `step` by `initialize`.
SystemsState& preparedFor(Session& session, CalibrationStep step, const char* initialize) {
  // Checks for an open session first, so outside a session the error is
  // TOVIK_ERROR_NOT_EXT_CAL_SESSION even when the step would also be wrong.
  requireExternal(session);
  // For example, after InitializeCalADCCalibration a main-path adjustment fails with
  // TOVIK_ERROR_CALIBRATION_NOT_INITIALIZED, naming InitializeAnalogOutputCalibration in its
  // message.
  if (session.systems.prepared != step)
    raise(TOVIK_ERROR_CALIBRATION_NOT_INITIALIZED, msg::calNotInitialized(initialize));
  return session.systems;
}

// Shared by the pre-amp, post-amp, direct-path gain and both impedance adjustments.
SystemsState& preparedForAnalogOutput(Session& session) {
  return preparedFor(session, CalibrationStep::kAnalogOutput, "InitializeAnalogOutputCalibration");
}

// The checked enum value is used directly as the index into the per-configuration arrays of
// ChannelConstants.
size_t configurationOf(ViInt32 configuration) {
  checkEnum(Param{"configuration", 3}, configuration, "CAL_CONFIGURATION");
  return static_cast<size_t>(configuration);
}

using Points = std::array<double, kCalPoints>;

// Each element is checked under its own element name but at the array's parameter position. The
// codes come back as doubles so slope can divide them.
Points dacCodes(const Param& param, const ViInt32* codes) {
  require(param, codes);
  Points points{};
  for (size_t i = 0; i < kCalPoints; ++i) {
    const std::string name = elementName(param.name, i);
    checkCount(Param{name.c_str(), param.position}, codes[i], 0, kDacCodes - 1, Unit::kDacCodes);
    points[i] = codes[i];
  }
  return points;
}

// Voltages a measurement can give: within twice the model's peak.
Points voltages(const Session& session, const Param& param, const ViReal64* values) {
  // The limit is twice the model's peak, so a model with a 5 V peak accepts readings within ±10 V.
  require(param, values);
  const double limit = 2 * session.model().peak;
  Points points{};
  for (size_t i = 0; i < kCalPoints; ++i) {
    const std::string name = elementName(param.name, i);
    checkRange(Param{name.c_str(), param.position}, values[i], -limit, limit, Unit::kVolts);
    points[i] = values[i];
  }
  return points;
}

// Equal x points would make slope divide by zero, so callers run this once both arrays have passed
// their range checks.
void distinct(const Param& param, const Points& points) {
  if (points[0] == points[1]) raise(IVI_ERROR_INVALID_VALUE, param, msg::calPointsEqual(param.name));
}

// Rise over run between the two calibration points; x[1] != x[0] is the caller's precondition,
// enforced by distinct.
double slope(const Points& x, const Points& y) { return (y[1] - y[0]) / (x[1] - x[0]); }

// Fails unless the constant the measurements give is one the device takes
// (false for NaN).
double plausible(const char* constant, double value, double min, double max, Unit unit = Unit::kNone) {
  // Any comparison with NaN is false, so a NaN produced upstream (for example 0/0) fails here, as
  // does ±infinity.
  if (value >= min && value <= max) return value;
  raise(TOVIK_ERROR_CALIBRATION_OUT_OF_RANGE, msg::calConstant(constant, value, rangeText(min, max, unit)));
}

// Volts per main DAC code of the configuration: the low-gain range spans a
// tenth of the high-gain one.
double nominalVoltsPerCode(const Session& session, size_t configuration) {
  // For a model with a 5 V peak, high gain gives 10 V / 65535 ≈ 152.6 µV per code and low gain
  // gives 1 V / 65535 ≈ 15.26 µV per code.
  const double span = 2 * session.model().peak * (configuration == TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN ? 0.1 : 1.0);
  return span / (kDacCodes - 1);
}

double gainOf(const Session& session, size_t configuration, const char* constant, const Points& codes,
              const Points& outputs) {
  // The relative gain is the measured volts per code over the nominal. For example, with a 5 V
  // peak at high gain, codes 0 and 65535 reading -5.05 and 5.05 V give 10.1 / 10 = 1.01.
  const double gain = slope(codes, outputs) / nominalVoltsPerCode(session, configuration);
  return plausible(constant, gain, 1 - kGainTolerance, 1 + kGainTolerance);
}

// The output impedance a source voltage and the voltage across a load
// give, within a tenth of the channel's configured impedance.
double impedanceOf(const Session& session, size_t channel, const char* constant, ViReal64 loadImpedance,
                   ViReal64 measuredSourceVoltage, ViReal64 measuredVoltageAcrossLoad) {
  // Each input is range-checked before the division, but a load voltage of exactly 0 V still
  // passes and is left for plausible to reject.
  const double limit = 2 * session.model().peak;
  checkRange(Param{"loadImpedance", 4}, loadImpedance, 1.0, 1e6, Unit::kOhms);
  checkRange(Param{"measuredSourceVoltage", 5}, measuredSourceVoltage, -limit, limit, Unit::kVolts);
  checkRange(Param{"measuredVoltageAcrossLoad", 6}, measuredVoltageAcrossLoad, -limit, limit, Unit::kVolts);
  // The nominal is the channel's configured IVIFGEN_ATTR_OUTPUT_IMPEDANCE, so the accepted window
  // follows whatever impedance the session has set.
  const double nominal = session.real(IVIFGEN_ATTR_OUTPUT_IMPEDANCE, channel);
  // This is a voltage divider: Vsource / Vload = (Z + R) / R. For example, R = 50 Ω, Vsource = 2 V
  // and Vload = 1 V give Z = 50 · (2 − 1) = 50 Ω.
  const double impedance = loadImpedance * (measuredSourceVoltage / measuredVoltageAcrossLoad - 1);
  const double tolerance = nominal * kImpedanceTolerance;
  return plausible(constant, impedance, nominal - tolerance, nominal + tolerance, Unit::kOhms);
}

// The DC level of channel "0", which the cal ADC measures: the offset of
// what it generates (a square's duty cycle moves it), 0 V when it does not.
double calAdcInput(const Session& session) {
  const std::vector<size_t> enabled = enabledChannels(session);
  // Returns 0 V unless generation is running and the front of the enabled list is channel index 0.
  if (session.generation != Generation::kRunning || enabled.empty() || enabled.front() != 0) return 0.0;
  // The output mode is read without a channel index. Arb and sequence modes report the arb offset
  // of channel 0 and skip the function-waveform terms.
  switch (session.int32(IVIFGEN_ATTR_OUTPUT_MODE)) {
    case IVIFGEN_VAL_OUTPUT_ARB:
    case IVIFGEN_VAL_OUTPUT_SEQ:
      return session.real(IVIFGEN_ATTR_ARB_OFFSET, 0);
    default:
      break;
  }
  double level = session.real(IVIFGEN_ATTR_FUNC_DC_OFFSET, 0);
  // Only a square wave gets a duty-cycle term: its mean shifts by amplitude/2 · (2d − 1). For
  // example, 2 V at 75 % duty adds 1 · 0.5 = +0.5 V to the DC offset; at 50 % it adds nothing.
  if (session.int32(IVIFGEN_ATTR_FUNC_WAVEFORM, 0) == IVIFGEN_VAL_WFM_SQUARE) {
    const double duty = session.real(IVIFGEN_ATTR_FUNC_DUTY_CYCLE_HIGH, 0) / 100.0;
    level += session.real(IVIFGEN_ATTR_FUNC_AMPLITUDE, 0) / 2 * (2 * duty - 1);
  }
  return level;
}

// What a main-path gain adjustment reads: the channel and range it names,
// the main DAC's codes (distinct) and the outputs measured at them; the
// gain and offset DAC codes are checked, not used.
struct MainPathReadings {
  size_t channel;
  size_t range;
  Points codes;
  Points outputs;
};

MainPathReadings mainPathReadings(const Session& session, ViConstString channelName, ViInt32 configuration,
                                  const ViInt32* mainDacValues, const ViInt32* gainDacValues,
                                  const ViInt32* offsetDacValues, const ViReal64* measuredOutputs) {
  // Parameter positions follow the main-path adjustments' signatures: channel 2, configuration 3,
  // arrays 4 to 7.
  MainPathReadings readings{};
  readings.channel = channelToRead(session, Param{"channelName", 2}, channelName);
  readings.range = configurationOf(configuration);
  const Param mainParam{"mainDacValues", 4};
  readings.codes = dacCodes(mainParam, mainDacValues);
  // The gain and offset DAC arrays are validated for null pointers and code range only; their
  // values are discarded.
  dacCodes(Param{"gainDacValues", 5}, gainDacValues);
  dacCodes(Param{"offsetDacValues", 6}, offsetDacValues);
  readings.outputs = voltages(session, Param{"measuredOutputs", 7}, measuredOutputs);
  // Distinctness is checked after every range check, so an out-of-range element is reported before
  // equal codes.
  distinct(mainParam, readings.codes);
  return readings;
}

// An output-impedance adjustment of the channel and range named: the
// impedance the measurements give, kept in the constants of `path`.
void adjustImpedance(Session& session, ChannelConstants::PerConfiguration ChannelConstants::*path,
                     const char* constant, ViConstString channelName, ViInt32 configuration, ViReal64 loadImpedance,
                     ViReal64 measuredSourceVoltage, ViReal64 measuredVoltageAcrossLoad) {
  // Preparation is checked before the channel and configuration, and the result goes only into the
  // session's pending constants. The device's stored constants change only when a commit ends the
  // session.
  SystemsState& state = preparedForAnalogOutput(session);
  const size_t channel = channelToRead(session, Param{"channelName", 2}, channelName);
  const size_t range = configurationOf(configuration);
  (state.pending.channels[channel].*path)[range] =
      impedanceOf(session, channel, constant, loadImpedance, measuredSourceVoltage, measuredVoltageAcrossLoad);
}

}  // namespace

// The password is compared before the open flag, so a wrong password reports
// TOVIK_ERROR_INVALID_PASSWORD even while another session holds the device. The flag lives in the
// store, so only one session per model and resource can be open across the whole process.
void beginExternalCalibration(Session& session, const std::string& password, const Param& passwordParam) {
  withDevice(session, [&](DeviceCalibration& device) {
    if (password != device.password)
      raise(TOVIK_ERROR_INVALID_PASSWORD, passwordParam, msg::extCalPassword(passwordParam.name));
    if (device.externalSessionOpen) {
      raise(TOVIK_ERROR_EXT_CAL_SESSION_OPEN,
            msg::extCalSessionOpen(session.model().label, quote(session.systems.resource)));
    }
    device.externalSessionOpen = true;
    session.systems.externalCalibration = true;
    // Pending starts as a copy of the device's current constants, so any constant no adjustment
    // touches commits unchanged.
    session.systems.pending = device.current;
  });
}

void endExternalCalibration(Session& session, bool commit) {
  // Ending a session that was never opened does nothing, so callers may call this on any close
  // path.
  if (!session.systems.externalCalibration) return;
  // The temperature is taken before the store's lock, because boardTemperature reads only session
  // state.
  const double temperature = boardTemperature(session);
  withDevice(session, [&](DeviceCalibration& device) {
    if (commit) {
      // The constants being replaced are kept as previous, so RestoreLastExtCalConstants in a
      // later session can bring them back.
      device.previous = device.current;
      device.current = session.systems.pending;
      device.external = {calibrationNow(), temperature};
    }
    // The device's open flag is cleared whether or not the session commits; otherwise no later
    // session could open it.
    device.externalSessionOpen = false;
  });
  session.systems.externalCalibration = false;
  // Resetting the prepared step forces a new session to call an Initialize function again before
  // any adjustment.
  session.systems.prepared = CalibrationStep::kNone;
}

// The session is ended before any error is reported, so failures are recorded with record rather
// than raised.
ViStatus finishExternalCalibration(Call& call, ViInt32 action) {
  Session& session = call.session();
  const Language language = session.language();
  const bool external = session.systems.externalCalibration;
  // An action that is not an EXT_CAL_ACTION value still closes the session, without committing,
  // and then returns IVI_ERROR_INVALID_VALUE at position 2.
  const bool valid = findEnumValue("EXT_CAL_ACTION", action) != nullptr;
  endExternalCalibration(session, valid && action == TOVIK_VAL_EXT_CAL_COMMIT);
  // Uses the flag captured before endExternalCalibration cleared it, to tell whether a session was
  // actually open.
  if (!external) {
    return record(call.vi(), call.function(), TOVIK_ERROR_NOT_EXT_CAL_SESSION, 0, msg::extCalClosedNotExtCal(),
                  language);
  }
  if (valid) return VI_SUCCESS;
  const Param actionParam{"action", 2};
  return record(call.vi(), call.function(), IVI_ERROR_INVALID_VALUE, actionParam.position,
                msg::extCalClosedBadAction(actionParam.name, action, describeEnum("EXT_CAL_ACTION")), language);
}

namespace entry {

// ------------------------------------------------------- self calibration

ViStatus SelfCal(Call& call) {
  const Session& session = call.session();
  // Self calibration is refused while the session is generating, so the stored temperature is
  // never the running value.
  if (generating(session)) raise(TOVIK_ERROR_GENERATION_IN_PROGRESS, msg::generationInProgress());
  // The record is built outside the store's lock and only assigned inside it.
  const CalibrationRecord record{calibrationNow(), boardTemperature(session)};
  withDevice(session, [&](DeviceCalibration& device) { device.self = record; });
  return VI_SUCCESS;
}

// Every model reports self calibration as supported.
ViStatus GetSelfCalSupported(Call& call, ViBoolean* selfCalSupported) {
  *require(Param{"selfCalSupported", 2}, selfCalSupported) = VI_TRUE;
  return VI_SUCCESS;
}

ViStatus GetSelfCalLastDateAndTime(Call& call, ViInt32* year, ViInt32* month, ViInt32* day, ViInt32* hour,
                                   ViInt32* minute) {
  // The date is copied out under the lock; the caller's pointers are written after the lock is
  // released.
  const CalibrationDate date = withDevice(call.session(), [](DeviceCalibration& device) { return device.self.date; });
  writeDate(date, year, month, day, hour, minute);
  return VI_SUCCESS;
}

ViStatus GetExtCalLastDateAndTime(Call& call, ViInt32* year, ViInt32* month, ViInt32* day, ViInt32* hour,
                                  ViInt32* minute) {
  const CalibrationDate date =
      withDevice(call.session(), [](DeviceCalibration& device) { return device.external.date; });
  writeDate(date, year, month, day, hour, minute);
  return VI_SUCCESS;
}

ViStatus GetSelfCalLastTemp(Call& call, ViReal64* temperature) {
  // The output pointer is checked before the store is touched.
  require(Param{"temperature", 2}, temperature);
  *temperature = withDevice(call.session(), [](DeviceCalibration& device) { return device.self.temperature; });
  return VI_SUCCESS;
}

// Reads the temperature of the last committed external calibration, the one endExternalCalibration
// stored.
ViStatus GetExtCalLastTemp(Call& call, ViReal64* temperature) {
  require(Param{"temperature", 2}, temperature);
  *temperature = withDevice(call.session(), [](DeviceCalibration& device) { return device.external.temperature; });
  return VI_SUCCESS;
}

// The interval comes from the model's data, not from the device's stored calibration.
ViStatus GetExtCalRecommendedInterval(Call& call, ViInt32* months) {
  *require(Param{"months", 2}, months) = call.session().model().extCalInterval;
  return VI_SUCCESS;
}

// Uses the same formula that SelfCal and the external commit store, so the values are directly
// comparable.
ViStatus ReadCurrentTemperature(Call& call, ViReal64* temperature) {
  *require(Param{"temperature", 2}, temperature) = boardTemperature(call.session());
  return VI_SUCCESS;
}

// The cal ADC's reading of channel "0"'s DC level: raw, or corrected by
// the constants in force (those an external calibration adjusts, in its
// session) of the range the level falls in.
ViStatus ReadCalADC(Call& call, ViInt32 numberOfReadsToAverage, ViBoolean returnCalibratedValue,
                    ViReal64* calADCValue) {
  const Session& session = call.session();
  // Both arguments are validated before any reading, even when the raw value is requested.
  checkCount(Param{"numberOfReadsToAverage", 2}, numberOfReadsToAverage, 1, kMaxReadsToAverage);
  require(Param{"calADCValue", 4}, calADCValue);
  const double input = calAdcInput(session);
  // Models the cal ADC's error. For example, an input of 1 V reads 1.002 · 1 + 0.0015 = 1.0035 V.
  const double raw = kAdcGainError * input + kAdcOffsetError;
  if (!returnCalibratedValue) {
    *calADCValue = raw;
    return VI_SUCCESS;
  }
  // The range follows the input's magnitude: with a 5 V peak, |v| ≤ 0.5 V uses the low-gain
  // constants and anything larger uses high gain.
  const size_t range = std::fabs(input) <= 0.1 * session.model().peak ? TOVIK_VAL_CAL_CONFIGURATION_LOW_GAIN
                                                                      : TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN;
  // Inside an external session the corrected reading uses the uncommitted constants, so a fresh
  // CalAdjustADC can be checked before committing.
  const ChannelConstants constants =
      session.systems.externalCalibration
          ? session.systems.pending.channels[0]
          : withDevice(session, [](DeviceCalibration& device) { return device.current.channels[0]; });
  *calADCValue = (raw - constants.adcOffset[range]) / constants.adcGain[range];
  return VI_SUCCESS;
}

// --------------------------------------------------- external calibration

ViStatus ChangeExtCalPassword(Call& call, ViConstString oldPassword, ViConstString newPassword) {
  const Param oldParam{"oldPassword", 2};
  const Param newParam{"newPassword", 3};
  // The old password has no length limit here, so an over-long one simply fails the comparison
  // below.
  const std::string old = requireText(oldParam, oldPassword);
  const std::string changed = requireText(newParam, newPassword, kMaxExtCalPasswordLength);
  // An empty new password is rejected before the device is locked.
  if (changed.empty()) raise(IVI_ERROR_INVALID_VALUE, newParam, msg::textEmpty(newParam.name));
  // The comparison and the update happen under one lock, so no other session's change can slip
  // between them; no external session is needed.
  withDevice(call.session(), [&](DeviceCalibration& device) {
    if (old != device.password) raise(TOVIK_ERROR_INVALID_PASSWORD, oldParam, msg::extCalPassword(oldParam.name));
    device.password = changed;
  });
  return VI_SUCCESS;
}

ViStatus RestoreLastExtCalConstants(Call& call) {
  Session& session = call.session();
  // Only pending is replaced. The device's current constants change only if the session later
  // commits.
  requireExternal(session);
  session.systems.pending = withDevice(session, [](DeviceCalibration& device) { return device.previous; });
  return VI_SUCCESS;
}

ViStatus SetCalUserDefinedInfo(Call& call, ViConstString info) {
  const Session& session = call.session();
  requireExternal(session);
  // The text is limited to calInfoSize − 1 bytes so that GetCalUserDefinedInfo's terminator fits.
  // It is stored immediately rather than in pending, so it survives a session closed without
  // commit.
  const std::string text = requireText(Param{"info", 2}, info, static_cast<size_t>(session.model().calInfoSize - 1));
  withDevice(session, [&](DeviceCalibration& device) { device.userInfo = text; });
  return VI_SUCCESS;
}

// `info` takes GetCalUserDefinedInfoMaxSize bytes at most.
ViStatus GetCalUserDefinedInfo(Call& call, ViChar* info) {
  require(Param{"info", 2}, info);
  const std::string text = withDevice(call.session(), [](DeviceCalibration& device) { return device.userInfo; });
  // Copies text.size() + 1 bytes, terminator included; because the setter caps the text, this is
  // at most calInfoSize bytes.
  std::memcpy(info, text.c_str(), text.size() + 1);
  return VI_SUCCESS;
}

ViStatus GetCalUserDefinedInfoMaxSize(Call& call, ViInt32* infoSize) {
  *require(Param{"infoSize", 2}, infoSize) = call.session().model().calInfoSize;
  return VI_SUCCESS;
}

// Each Initialize entry only selects which adjustments preparedFor will accept next.
ViStatus InitializeOscillatorFrequencyCalibration(Call& call) { return prepare(call, CalibrationStep::kOscillator); }
ViStatus InitializeAnalogOutputCalibration(Call& call) { return prepare(call, CalibrationStep::kAnalogOutput); }
ViStatus InitializeCalADCCalibration(Call& call) { return prepare(call, CalibrationStep::kCalAdc); }
ViStatus InitializeFlatnessCalibration(Call& call) { return prepare(call, CalibrationStep::kFlatness); }

// The offset DAC code at which the output is 0 V.
ViStatus CalAdjustMainPathPreAmpOffset(Call& call, ViConstString channelName, ViInt32 configuration,
                                       const ViInt32* gainDacValues, const ViInt32* offsetDacValues,
                                       const ViReal64* measuredOutputs) {
  Session& session = call.session();
  // The order of steps is: preparation check, then channel and configuration, then the arrays.
  SystemsState& state = preparedForAnalogOutput(session);
  const size_t channel = channelToRead(session, Param{"channelName", 2}, channelName);
  const size_t range = configurationOf(configuration);
  dacCodes(Param{"gainDacValues", 4}, gainDacValues);
  const Param offsetParam{"offsetDacValues", 5};
  const Points offsets = dacCodes(offsetParam, offsetDacValues);
  const Points outputs = voltages(session, Param{"measuredOutputs", 6}, measuredOutputs);
  distinct(offsetParam, offsets);
  // Finds where the line through the two points crosses 0 V. For example, codes 30000 and 35000
  // reading −0.5 and 0.5 V give a slope of 0.0002 V per code, so zero = 30000 + 0.5 / 0.0002 =
  // 32500.
  const double zero = offsets[0] - outputs[0] / slope(offsets, outputs);
  state.pending.channels[channel].preAmpOffsetCode[range] =
      plausible("preAmpOffsetCode", zero, 0, kDacCodes - 1, Unit::kDacCodes);
  return VI_SUCCESS;
}

ViStatus CalAdjustMainPathPreAmpGain(Call& call, ViConstString channelName, ViInt32 configuration,
                                     const ViInt32* mainDacValues, const ViInt32* gainDacValues,
                                     const ViInt32* offsetDacValues, const ViReal64* measuredOutputs) {
  Session& session = call.session();
  SystemsState& state = preparedForAnalogOutput(session);
  const MainPathReadings r = mainPathReadings(session, channelName, configuration, mainDacValues, gainDacValues,
                                              offsetDacValues, measuredOutputs);
  // Only preAmpGain of the named channel and range changes in pending.
  state.pending.channels[r.channel].preAmpGain[r.range] = gainOf(session, r.range, "preAmpGain", r.codes, r.outputs);
  return VI_SUCCESS;
}

ViStatus CalAdjustMainPathPostAmpGainAndOffset(Call& call, ViConstString channelName, ViInt32 configuration,
                                               const ViInt32* mainDacValues, const ViInt32* gainDacValues,
                                               const ViInt32* offsetDacValues, const ViReal64* measuredOutputs) {
  Session& session = call.session();
  SystemsState& state = preparedForAnalogOutput(session);
  const MainPathReadings r = mainPathReadings(session, channelName, configuration, mainDacValues, gainDacValues,
                                              offsetDacValues, measuredOutputs);
  // The gain is validated first, but it is stored only after the offset passes, so a failure
  // leaves both constants unchanged.
  const double gain = gainOf(session, r.range, "postAmpGain", r.codes, r.outputs);
  const double limit = kPostAmpOffsetFraction * session.model().peak;
  // Extrapolates the line to mid-scale. For example, codes 0 and 65535 reading −5 and 5.1 V give
  // −5 + 10.1 · 32768 / 65535 ≈ 0.050 V.
  const double offset = r.outputs[0] + slope(r.codes, r.outputs) * (kDacCodes / 2 - r.codes[0]);
  ChannelConstants& constants = state.pending.channels[r.channel];
  constants.postAmpOffset[r.range] = plausible("postAmpOffset", offset, -limit, limit, Unit::kVolts);
  constants.postAmpGain[r.range] = gain;
  return VI_SUCCESS;
}

ViStatus CalAdjustDirectPathGain(Call& call, ViConstString channelName, const ViInt32* mainDacValues,
                                 const ViInt32* gainDacValues, const ViReal64* measuredOutputs) {
  Session& session = call.session();
  SystemsState& state = preparedForAnalogOutput(session);
  // The direct path has no configuration parameter, so the array positions are shifted by one
  // compared with the main-path entries.
  const size_t channel = channelToRead(session, Param{"channelName", 2}, channelName);
  const Param mainParam{"mainDacValues", 3};
  const Points codes = dacCodes(mainParam, mainDacValues);
  dacCodes(Param{"gainDacValues", 4}, gainDacValues);
  const Points outputs = voltages(session, Param{"measuredOutputs", 5}, measuredOutputs);
  distinct(mainParam, codes);
  // A single gain per channel, judged against the high-gain volts per code.
  state.pending.channels[channel].directPathGain =
      gainOf(session, TOVIK_VAL_CAL_CONFIGURATION_HIGH_GAIN, "directPathGain", codes, outputs);
  return VI_SUCCESS;
}

ViStatus CalAdjustMainPathOutputImpedance(Call& call, ViConstString channelName, ViInt32 configuration,
                                          ViReal64 loadImpedance, ViReal64 measuredSourceVoltage,
                                          ViReal64 measuredVoltageAcrossLoad) {
  adjustImpedance(call.session(), &ChannelConstants::mainPathImpedance, "mainPathImpedance", channelName,
                  configuration, loadImpedance, measuredSourceVoltage, measuredVoltageAcrossLoad);
  return VI_SUCCESS;
}

ViStatus CalAdjustDirectPathOutputImpedance(Call& call, ViConstString channelName, ViInt32 configuration,
                                            ViReal64 loadImpedance, ViReal64 measuredSourceVoltage,
                                            ViReal64 measuredVoltageAcrossLoad) {
  adjustImpedance(call.session(), &ChannelConstants::directPathImpedance, "directPathImpedance", channelName,
                  configuration, loadImpedance, measuredSourceVoltage, measuredVoltageAcrossLoad);
  return VI_SUCCESS;
}

// The timebase's error, in parts per million, which the constants undo.
ViStatus CalAdjustOscillatorFrequency(Call& call, ViReal64 desiredFrequency, ViReal64 measuredFrequency) {
  Session& session = call.session();
  SystemsState& state = preparedFor(session, CalibrationStep::kOscillator, "InitializeOscillatorFrequencyCalibration");
  const double fastest = session.model().sampleRate.max;
  // Both frequencies must lie between 1 Hz and the model's maximum sample rate, which also keeps
  // desiredFrequency away from zero.
  checkRange(Param{"desiredFrequency", 2}, desiredFrequency, 1.0, fastest, Unit::kHertz);
  checkRange(Param{"measuredFrequency", 3}, measuredFrequency, 1.0, fastest, Unit::kHertz);
  // For example, 10 MHz desired and 10.0001 MHz measured give +10 ppm, which is stored as a
  // correction of −10 ppm.
  const double error = (measuredFrequency / desiredFrequency - 1) * 1e6;
  state.pending.oscillatorCorrectionPpm =
      -plausible("oscillatorError", error, -kOscillatorLimitPpm, kOscillatorLimitPpm, Unit::kPartsPerMillion);
  return VI_SUCCESS;
}

// The cal ADC's gain and offset from what it read and what an external
// instrument measured at the same two levels.
ViStatus CalAdjustADC(Call& call, ViConstString channelName, ViInt32 configuration,
                      const ViReal64* voltagesMeasuredExternally, const ViReal64* voltagesMeasuredWithCaladc) {
  Session& session = call.session();
  SystemsState& state = preparedFor(session, CalibrationStep::kCalAdc, "InitializeCalADCCalibration");
  const size_t channel = channelToRead(session, Param{"channelName", 2}, channelName);
  const size_t range = configurationOf(configuration);
  const Param externalParam{"voltagesMeasuredExternally", 4};
  const Points external = voltages(session, externalParam, voltagesMeasuredExternally);
  const Points read = voltages(session, Param{"voltagesMeasuredWithCaladc", 5}, voltagesMeasuredWithCaladc);
  distinct(externalParam, external);
  // The line from the external readings to the ADC readings gives gain and offset. For example,
  // external 0 and 1 V reading 0.0015 and 1.0035 V give gain 1.002 and offset 0.0015.
  const double gain = plausible("adcGain", slope(external, read), 1 - kAdcGainTolerance, 1 + kAdcGainTolerance);
  const double offset =
      plausible("adcOffset", read[0] - gain * external[0], -kAdcOffsetLimit, kAdcOffsetLimit, Unit::kVolts);
  ChannelConstants& constants = state.pending.channels[channel];
  constants.adcGain[range] = gain;
  constants.adcOffset[range] = offset;
  return VI_SUCCESS;
}

// Amplitude corrections at rising frequencies, from the amplitude each
// gave where `requestedAmplitude` was asked for.
ViStatus CalAdjustFlatness(Call& call, ViConstString channelName, ViInt32 configuration, ViReal64 requestedAmplitude,
                           const ViReal64* frequencies, const ViReal64* measuredAmplitudes,
                           ViInt32 numberOfMeasurements) {
  Session& session = call.session();
  SystemsState& state = preparedFor(session, CalibrationStep::kFlatness, "InitializeFlatnessCalibration");
  const size_t channel = channelToRead(session, Param{"channelName", 2}, channelName);
  const size_t range = configurationOf(configuration);
  // requestedAmplitude is validated the way a write of the amplitude attribute would be.
  checkValue(session, IVIFGEN_ATTR_FUNC_AMPLITUDE, requestedAmplitude, Param{"requestedAmplitude", 4});
  const Param frequencyParam{"frequencies", 5};
  const Param amplitudeParam{"measuredAmplitudes", 6};
  checkCount(Param{"numberOfMeasurements", 7}, numberOfMeasurements, 1, kMaxFlatnessPoints);
  require(frequencyParam, frequencies);
  require(amplitudeParam, measuredAmplitudes);
  const Model& model = session.model();
  std::vector<std::pair<double, double>> corrections;
  // Every point is validated before pending changes, so any failure leaves the range's previous
  // flatness table intact.
  for (size_t i = 0; i < static_cast<size_t>(numberOfMeasurements); ++i) {
    const std::string frequencyName = elementName(frequencyParam.name, i);
    const std::string amplitudeName = elementName(amplitudeParam.name, i);
    const Param frequency{frequencyName.c_str(), frequencyParam.position};
    checkRange(frequency, frequencies[i], model.frequency.min, model.frequency.max, Unit::kHertz);
    // Frequencies must strictly rise; a repeat or a drop names the failing element and the value
    // before it.
    if (i > 0 && !(frequencies[i] > frequencies[i - 1])) {
      raise(IVI_ERROR_INVALID_VALUE, frequency,
            msg::calFrequenciesNotRising(frequency.name, frequencies[i], frequencies[i - 1]));
    }
    checkRange(Param{amplitudeName.c_str(), amplitudeParam.position}, measuredAmplitudes[i], 1e-6, 2 * model.amplitude,
               Unit::kVoltsPeakToPeak);
    // A measured amplitude below the request gives a positive boost. For example, 1 V requested
    // and 0.9 V measured give ≈ +0.92 dB.
    const double correction = 20 * std::log10(requestedAmplitude / measuredAmplitudes[i]);
    corrections.emplace_back(frequencies[i],
                             plausible("flatness", correction, -kFlatnessLimitDb, kFlatnessLimitDb, Unit::kDecibels));
  }
  // The whole table for the range is replaced, not merged with earlier points.
  state.pending.channels[channel].flatness[range] = std::move(corrections);
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
