// The channel's filters and digital patterning: the custom FIR
// coefficients of the digital filter, the filter switches and the analog
// filter's correction frequency (OutputPath.cc applies them).
#include <algorithm>
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// The number is the parameter's position in the entry's argument list, counting the session `vi`
// as 1.
constexpr Param kChannelName{"channelName", 2};
constexpr Param kSwitch{"enabled", 0};  // the value an Enable/Disable function stores

// A filter that has no coefficients configured passes the samples on.
const std::vector<double> kPassThrough{1.0};

// Writes the boolean switch to every channel `channelName` selects; failures raise, so reaching
// the return means success.
ViStatus set(Call& call, ViConstString channelName, ViAttr id, bool on) {
  configure(call.session(), channelName, kChannelName, id, static_cast<ViBoolean>(on ? VI_TRUE : VI_FALSE), kSwitch);
  return VI_SUCCESS;
}

}  // namespace

namespace entry {

ViStatus ConfigureCustomFIRFilterCoefficients(Call& call, ViConstString channelName, ViInt32 numberOfCoefficients,
                                              const ViReal64* coefficientsArray) {
  Session& session = call.session();
  // The channels are resolved first, so a bad channel name is reported before the count or the
  // array is looked at.
  const std::vector<size_t> channels = channelsToWrite(session, kChannelName, channelName);
  // The count must lie between 1 and the session's TOVIK_ATTR_MAX_FIR_COEFFICIENTS value.
  checkCount(Param{"numberOfCoefficients", 3}, numberOfCoefficients, 1,
             session.int32(TOVIK_ATTR_MAX_FIR_COEFFICIENTS));
  const Param arrayParam{"coefficientsArray", 4};
  // The array is checked for null only after the count is known to be at least 1, and the loop
  // below reads exactly `numberOfCoefficients` elements.
  require(arrayParam, coefficientsArray);
  // Every value is checked before any channel changes, so one NaN or infinity leaves all channels
  // as they were; the error names the offending element by its index.
  for (ViInt32 i = 0; i < numberOfCoefficients; ++i) {
    if (std::isfinite(coefficientsArray[i])) continue;
    raise(IVI_ERROR_INVALID_VALUE, arrayParam,
          msg::notFinite(elementName(arrayParam.name, i), coefficientsArray[i]));
  }
  const std::vector<double> taps(coefficientsArray, coefficientsArray + numberOfCoefficients);
  // Each selected channel gets its own copy of the same taps; an empty vector in `fir` means none
  // were configured.
  for (size_t channel : channels) session.waves.fir[channel] = taps;
  return VI_SUCCESS;
}

ViStatus GetFIRFilterCoefficients(Call& call, ViConstString channelName, ViInt32 arraySize,
                                  ViReal64* coefficientsArray, ViInt32* numberOfCoefficientsRead) {
  const Session& session = call.session();
  const size_t channel = channelToRead(session, kChannelName, channelName);
  // An `arraySize` of 0 is allowed, and with it a null array, so a caller can ask for the count
  // alone.
  checkCount(Param{"arraySize", 3}, arraySize, 0, 0x7FFFFFFF);
  if (arraySize > 0) require(Param{"coefficientsArray", 4}, coefficientsArray);
  require(Param{"numberOfCoefficientsRead", 5}, numberOfCoefficientsRead);
  // With no coefficients configured, the single tap 1.0 is reported. For example, arraySize 0
  // copies nothing and reads back a count of 1, while arraySize 2 against 5 taps copies the first
  // 2 and reads back 5.
  const std::vector<double>& taps = session.waves.fir[channel].empty() ? kPassThrough : session.waves.fir[channel];
  // Every coefficient that fits is copied; the count says how many there are.
  std::copy_n(taps.begin(), std::min(taps.size(), static_cast<size_t>(arraySize)), coefficientsArray);
  *numberOfCoefficientsRead = static_cast<ViInt32>(taps.size());
  return VI_SUCCESS;
}

ViStatus EnableDigitalFilter(Call& call, ViConstString channelName) {
  return set(call, channelName, TOVIK_ATTR_DIGITAL_FILTER_ENABLED, true);
}

ViStatus DisableDigitalFilter(Call& call, ViConstString channelName) {
  return set(call, channelName, TOVIK_ATTR_DIGITAL_FILTER_ENABLED, false);
}

ViStatus EnableAnalogFilter(Call& call, ViConstString channelName, ViReal64 filterCorrectionFrequency) {
  Session& session = call.session();
  // The correction frequency and the switch are passed together in one write to the same channels;
  // the frequency is checked under its own parameter, position 3.
  write(session, channelsToWrite(session, kChannelName, channelName),
        {{TOVIK_ATTR_FILTER_CORRECTION_FREQUENCY, filterCorrectionFrequency, Param{"filterCorrectionFrequency", 3}},
         {TOVIK_ATTR_ANALOG_FILTER_ENABLED, static_cast<ViBoolean>(VI_TRUE), kSwitch}});
  return VI_SUCCESS;
}

ViStatus DisableAnalogFilter(Call& call, ViConstString channelName) {
  return set(call, channelName, TOVIK_ATTR_ANALOG_FILTER_ENABLED, false);
}

ViStatus EnableDigitalPatterning(Call& call, ViConstString channelName) {
  return set(call, channelName, TOVIK_ATTR_DIGITAL_PATTERNING_ENABLED, true);
}

ViStatus DisableDigitalPatterning(Call& call, ViConstString channelName) {
  return set(call, channelName, TOVIK_ATTR_DIGITAL_PATTERNING_ENABLED, false);
}

}  // namespace entry
}  // namespace sim
