// Attribute checks and storage.
#include "Attributes.h"

#include <cmath>
#include <stdexcept>

#include "Arguments.h"
#include "Streaming.h"
#include "SystemsRules.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

// Serves ids that the simulator names itself, so a missing entry is a table error thrown as
// std::logic_error and not raised as a caller's invalid attribute.
const AttributeDefinition& attribute(ViAttr id) {
  const AttributeDefinition* definition = findAttribute(id);
  if (definition == nullptr) throw std::logic_error("attribute " + std::to_string(id) + " is not in the table");
  return *definition;
}

namespace {

// A bound either follows the model, as a named figure times its sign (a sign of -1 and a figure of
// 5 give -5), or is a fixed number.
double boundValue(const Session& session, const Bound& bound) {
  return bound.fromModel ? bound.sign * figure(session.model(), bound.figure) : bound.number;
}

// Formats a value for refusal messages: integers as plain digits, reals through formatNumber,
// booleans by constant name, and strings quoted.
std::string valueText(const Value& value) {
  if (const ViInt32* number = std::get_if<ViInt32>(&value)) return std::to_string(*number);
  if (const ViReal64* real = std::get_if<ViReal64>(&value)) return formatNumber(*real);
  if (const ViBoolean* flag = std::get_if<ViBoolean>(&value)) return *flag ? "VI_TRUE" : "VI_FALSE";
  return quote(std::get<std::string>(value));
}

// Reduces integers and reals to double for the interval and one-of checks; booleans and strings
// give 0.0.
double numeric(const Value& value) {
  if (const ViInt32* number = std::get_if<ViInt32>(&value)) return *number;
  if (const ViReal64* real = std::get_if<ViReal64>(&value)) return *real;
  return 0.0;
}

}  // namespace

// Every path ends in raise: kFreqList breaks out to the final raise, which also covers a kind
// outside the enumerators, as the [[noreturn]] declaration requires.
void refuseHandle(HandleKind kind, const Param& param, ViInt32 handle, Text accepted) {
  switch (kind) {
    case HandleKind::kWaveform:
      raise(IVI_ERROR_INVALID_VALUE, param, msg::notAWaveformHandle(param.name, handle, std::move(accepted)));
    case HandleKind::kSequence:
      raise(IVI_ERROR_INVALID_VALUE, param, msg::notASequenceHandle(param.name, handle, std::move(accepted)));
    case HandleKind::kFreqList:
      break;
  }
  raise(IVI_ERROR_INVALID_VALUE, param, msg::notAFreqListHandle(param.name, handle, std::move(accepted)));
}

// A handle exists when it is a key in the session's map for that kind.
bool handleExists(const Session& session, HandleKind kind, ViInt32 handle) {
  switch (kind) {
    case HandleKind::kWaveform:
      return session.waveforms.count(handle) != 0;
    case HandleKind::kSequence:
      return session.sequences.count(handle) != 0;
    case HandleKind::kFreqList:
      return session.freqLists.count(handle) != 0;
  }
  return false;
}

// Channels are scanned in order, and the first whose stored value of id equals handle is named, so
// a handle used on several channels reports only the lowest.
Text channelUse(const Session& session, ViAttr id, ViInt32 handle) {
  for (size_t channel = 0; channel < session.channels.size(); ++channel) {
    if (session.int32(id, channel) == handle) return msg::usedOnChannel(quote(session.channels[channel].name));
  }
  return Text();
}

// Describes the accepted values for a refusal, following the same kind of check that checkValue
// applies.
Text acceptedValues(const Session& session, const AttributeDefinition& definition) {
  const Check& check = definition.check;
  switch (check.kind) {
    case CheckKind::kNone:
      break;
    case CheckKind::kInterval: {
      // Closed bounds appear as plain numbers and open ones as excluded, so an interval of 0
      // closed to 10 open reads as 0 to 10 excluded; bounds taken from the model are worked out
      // for this session.
      const Text low = check.lowClosed ? Text::literal(formatNumber(boundValue(session, check.low)))
                                       : msg::excluded(boundValue(session, check.low));
      const Text high = check.highClosed ? Text::literal(formatNumber(boundValue(session, check.high)))
                                         : msg::excluded(boundValue(session, check.high));
      return definition.unit == Unit::kNone ? msg::range(low, high) : msg::rangeIn(low, high, definition.unit);
    }
    case CheckKind::kEnum:
      return Text::literal(describeEnum(check.set));
    case CheckKind::kText:
      return Text::literal(describeTexts(check.set));
    case CheckKind::kOneOf: {
      std::vector<Text> items;
      for (int i = 0; i < check.oneOfCount; ++i) items.push_back(Text::literal(formatNumber(check.oneOf[i])));
      Text values = Text::list(std::move(items));
      return definition.unit == Unit::kNone ? values : msg::inUnit(std::move(values), definition.unit);
    }
    case CheckKind::kChannelList:
      return Text::literal(channelNames(session));
    // Handle lists begin with the no-handle entry because checkValue always accepts 0.
    case CheckKind::kHandle:
      switch (check.handle) {
        case HandleKind::kWaveform:
          return handleList(session.waveforms, true);
        case HandleKind::kSequence:
          return handleList(session.sequences, true);
        case HandleKind::kFreqList:
          return handleList(session.freqLists, true);
      }
  }
  // kNone describes nothing, and so does any unlisted kind.
  return Text();
}

// Checks one value alone against its attribute's table check; rules that tie several values
// together are in checkCoupling.
void checkValue(const Session& session, const AttributeDefinition& definition, const Value& value,
                const Param& param) {
  const Check& check = definition.check;
  bool accepted = true;
  bool inRange = false;  // a number of the wrong size, not a value of the wrong kind
  switch (check.kind) {
    case CheckKind::kNone:
      break;
    case CheckKind::kInterval: {
      const double number = numeric(value);
      const double low = boundValue(session, check.low);
      const double high = boundValue(session, check.high);
      // With low 0 closed and high 10 open, 0 passes and 10 fails; an interval failure is reported
      // as out of range, not as not valid.
      accepted = (check.lowClosed ? number >= low : number > low) && (check.highClosed ? number <= high : number < high);
      inRange = true;
      break;
    }
    case CheckKind::kEnum:
      // Enum and text checks take the value's variant alternative directly, so the value must
      // already hold the attribute's type.
      accepted = findEnumValue(check.set, std::get<ViInt32>(value)) != nullptr;
      break;
    case CheckKind::kText:
      accepted = isTextValue(check.set, std::get<std::string>(value));
      break;
    case CheckKind::kOneOf: {
      accepted = false;
      // The comparison is exact in double, so 2.5 matches only a listed 2.5; the loop continues
      // after a match without changing the result.
      for (int i = 0; i < check.oneOfCount; ++i) accepted = accepted || numeric(value) == check.oneOf[i];
      break;
    }
    case CheckKind::kChannelList:
      // channelList makes its own refusal naming param; accepted stays true here.
      channelList(session, param, std::get<std::string>(value).c_str());
      break;
    case CheckKind::kHandle: {
      const ViInt32 handle = std::get<ViInt32>(value);
      // 0 always passes as no handle; any other handle must exist, and a missing one fails through
      // refuseHandle with its own message rather than the generic one below.
      if (handle == 0 || handleExists(session, check.handle, handle)) return;
      refuseHandle(check.handle, param, handle, acceptedValues(session, definition));
    }
  }
  if (accepted) return;
  // The refusal names the value, the attribute, the model and the accepted values; inRange selects
  // the out-of-range wording for intervals and the not-valid wording otherwise.
  const char* model = session.model().label;
  const Text acceptedText = acceptedValues(session, definition);
  raise(IVI_ERROR_INVALID_VALUE, param,
        inRange ? msg::attributeOutOfRange(param.name, valueText(value), definition.name, model, acceptedText)
                : msg::attributeNotValid(param.name, valueText(value), definition.name, model, acceptedText));
}

// The table entry is looked up by id first; an id absent from the table is a logic_error from
// attribute, not a caller refusal.
void checkValue(const Session& session, ViAttr id, const Value& value, const Param& param) {
  checkValue(session, attribute(id), value, param);
}

std::vector<size_t> channelsOf(const Session& session, const AttributeDefinition& definition, const Param& param,
                               ViConstString channelName) {
  // A channel attribute yields the channels channelsToWrite picks; a session attribute yields none
  // after its channel string is checked, so coupling checks never run for it.
  if (definition.scope == Scope::kChannel) return channelsToWrite(session, param, channelName);
  checkChannelString(session, param, channelName);
  return {};
}

void store(Session& session, ViAttr id, const std::vector<size_t>& channels, const Value& value) {
  const AttributeDefinition& definition = attribute(id);
  // A session attribute keeps a single value in slot 0 whatever channels holds; a channel
  // attribute given no channels stores nothing.
  if (definition.scope == Scope::kSession) {
    keepValue(session, definition, 0, value);
    return;
  }
  for (size_t channel : channels) keepValue(session, definition, channel, value);
}

// The slack is relative: with a peak of 10 the limit becomes 10.00000000001, so sums that are off
// only by rounding still pass.
bool withinOutputRange(const Model& model, double sum) {
  constexpr double kRounding = 1e-12;
  return sum <= model.peak * (1 + kRounding);  // false for NaN
}

namespace {

// A linear search that returns the first setting with id, or null when the write does not include
// it.
const Setting* findSetting(const std::vector<Setting>& settings, ViAttr id) {
  for (const Setting& setting : settings)
    if (setting.id == id) return &setting;
  return nullptr;
}

// The first of `ids` that `settings` write: the parameter a refusal names.
const Setting* firstWritten(const std::vector<Setting>& settings, std::initializer_list<ViAttr> ids) {
  // The order of ids, not the order of settings, decides which parameter is blamed.
  for (ViAttr id : ids)
    if (const Setting* setting = findSetting(settings, id)) return setting;
  return nullptr;
}

// The rules that tie the values of `channel` together.
void checkCoupling(const Session& session, size_t channel, const std::vector<Setting>& settings) {
  // Gives the value the channel would hold after the write: the pending setting when included,
  // otherwise the stored one; the reference points into settings or the session, and both stay
  // alive for the whole check.
  const auto wouldBe = [&](ViAttr id) -> const Value& {
    const Setting* setting = findSetting(settings, id);
    return setting ? setting->value : session.value(attribute(id), channel);
  };
  const Model& model = session.model();
  const std::string channelName = quote(session.channels[channel].name);
  // Refusals name the parameter of the setting chosen by firstWritten, together with the sum and
  // the model's peak.
  const auto refuse = [&](const Setting& by, Text rule, double sum) {
    raise(IVI_ERROR_INVALID_VALUE, by.param,
          msg::outputRange(by.param.name, valueText(by.value), channelName, std::move(rule), sum, model.label,
                           model.peak));
  };
  // Runs only when the write touches the amplitude, offset, waveform or frequency list; with a
  // peak of 5, an amplitude of 8 and a stored offset of 3 give 8/2 + 3 = 7, and the amplitude
  // parameter is refused.
  if (const Setting* by = firstWritten(settings, {IVIFGEN_ATTR_FUNC_AMPLITUDE, IVIFGEN_ATTR_FUNC_DC_OFFSET,
                                                  IVIFGEN_ATTR_FUNC_WAVEFORM, TOVIK_ATTR_FREQ_LIST_HANDLE})) {
    // The amplitude counts unless everything the channel may play (its
    // standard waveform, its frequency list's) is DC.
    const auto list = session.freqLists.find(std::get<ViInt32>(wouldBe(TOVIK_ATTR_FREQ_LIST_HANDLE)));
    const bool dcOnly = std::get<ViInt32>(wouldBe(IVIFGEN_ATTR_FUNC_WAVEFORM)) == IVIFGEN_VAL_WFM_DC &&
                        (list == session.freqLists.end() || list->second.waveform == IVIFGEN_VAL_WFM_DC);
    // Half the amplitude is the swing above and below the offset; a DC-only channel has no swing,
    // so only |offset| counts.
    const double swing = dcOnly ? 0.0 : std::get<ViReal64>(wouldBe(IVIFGEN_ATTR_FUNC_AMPLITUDE)) / 2;
    const double sum = swing + std::fabs(std::get<ViReal64>(wouldBe(IVIFGEN_ATTR_FUNC_DC_OFFSET)));
    if (!withinOutputRange(model, sum)) refuse(*by, msg::ruleAmplitudeOffset(), sum);
  }
  // The gain is added whole, not halved: a gain of 3 with an offset of -2.5 gives 5.5.
  if (const Setting* by = firstWritten(settings, {IVIFGEN_ATTR_ARB_GAIN, IVIFGEN_ATTR_ARB_OFFSET})) {
    const double sum = std::get<ViReal64>(wouldBe(IVIFGEN_ATTR_ARB_GAIN)) +
                       std::fabs(std::get<ViReal64>(wouldBe(IVIFGEN_ATTR_ARB_OFFSET)));
    if (!withinOutputRange(model, sum)) refuse(*by, msg::ruleGainOffset(), sum);
  }
  // Checked only when this write sets the waveform, so writing other attributes on a channel
  // already set to the user waveform does not trigger it.
  const Setting* waveform = findSetting(settings, IVIFGEN_ATTR_FUNC_WAVEFORM);
  if (waveform && std::get<ViInt32>(waveform->value) == TOVIK_VAL_WFM_USER &&
      session.channels[channel].userWaveform.empty()) {
    raise(IVI_ERROR_INVALID_VALUE, waveform->param, msg::userWaveformMissing(waveform->param.name, channelName));
  }
}

}  // namespace

// Every value is checked on its own before any coupling rule, and nothing is stored, so Check
// leaves the session as it was.
void checkWrite(const Session& session, const std::vector<size_t>& channels, const std::vector<Setting>& settings) {
  for (const Setting& setting : settings) checkValue(session, setting.id, setting.value, setting.param);
  for (size_t channel : channels) checkCoupling(session, channel, settings);
}

// All checks finish before the first store, so a refused setting leaves every setting of the write
// unstored.
void write(Session& session, const std::vector<size_t>& channels, const std::vector<Setting>& settings) {
  checkWrite(session, channels, settings);
  for (const Setting& setting : settings) store(session, setting.id, channels, setting.value);
}

void configure(Session& session, ViConstString channelName, const Param& channelParam, ViAttr id,
               const Value& value, const Param& valueParam) {
  // Writes a single setting to the channels that channelName addresses, for the Configure...
  // functions.
  write(session, channelsOf(session, attribute(id), channelParam, channelName), {{id, value, valueParam}});
}

void configure(Session& session, ViAttr id, const Value& value, const Param& valueParam) {
  // No channels are passed, so no coupling rule runs for this write.
  write(session, {}, {{id, value, valueParam}});
}

void configureArbitrary(Session& session, const std::vector<size_t>& channels, ViAttr handleId, ViInt32 handle,
                        ViReal64 gain, ViReal64 offset) {
  // The handle parameter is named after its kind and reported as parameter 3; gain and offset are
  // parameters 4 and 5.
  const Param handleParam{handleId == IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE ? "sequenceHandle" : "waveformHandle", 3};
  // Handle, gain and offset go into one write, so the coupling rule sees the new gain and offset
  // together and, when it refuses, blames gain before offset.
  write(session, channels,
        {{handleId, handle, handleParam}, {IVIFGEN_ATTR_ARB_GAIN, gain, Param{"gain", 4}},
         {IVIFGEN_ATTR_ARB_OFFSET, offset, Param{"offset", 5}}});
}

// Free memory is the model's memory minus what the session uses, and endpoint fullness is worked
// out for the current steady-clock time; any other computed id falls back to the session default.
Value computedValue(const Session& session, const AttributeDefinition& definition) {
  if (definition.id == TOVIK_ATTR_FREE_MEMORY)
    return static_cast<ViInt32>(session.model().memory - session.usedMemory);
  if (definition.id == TOVIK_ATTR_P2P_ENDPOINT_FULLNESS)
    return static_cast<ViInt32>(endpointFullness(session, std::chrono::steady_clock::now()));
  return session.defaultValue(definition);
}

}  // namespace sim
