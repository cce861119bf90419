// Coercion, user marks, terminals and active channels of kept values.
#include "SystemsRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "tovik/tovik_attributes.h"

namespace sim {

namespace {

// A coerced value this close to the wanted one is the wanted one: a
// multiple of a step read from text rarely divides out exactly.
constexpr double kCoercionTolerance = 1e-9;

bool dividesDown(const Session& session) {
  return session.int32(TOVIK_ATTR_CLOCK_MODE) == TOVIK_VAL_DIVIDE_DOWN &&
         session.text(TOVIK_ATTR_SAMPLE_CLOCK_SOURCE) == "OnboardClock";
}

bool coercible(const AttributeDefinition& definition) {
  return definition.type == Type::kReal64 &&
         (definition.check.step > 0.0 || definition.id == IVIFGEN_ATTR_ARB_SAMPLE_RATE);
}

// What the hardware makes of `value`: the nearest multiple of the
// attribute's step, or, for the sample rate of a divide-down clock, the
// fastest rate divided by the nearest whole number.
double coercedReal(const Session& session, const AttributeDefinition& definition, double value) {
  double coerced = value;
  double scale = definition.check.step;
  if (scale > 0.0) coerced = std::nearbyint(value / scale) * scale;
  if (definition.id == IVIFGEN_ATTR_ARB_SAMPLE_RATE && dividesDown(session) && value > 0.0) {
    const Interval<double>& rates = session.model().sampleRate;
    const double slowest = std::max(1.0, std::floor(rates.max / rates.min));
    coerced = rates.max / std::min(std::max(1.0, std::nearbyint(rates.max / value)), slowest);
    scale = value;
  }
  return std::fabs(coerced - value) <= kCoercionTolerance * scale ? value : coerced;
}

ViStatus coerceCallback(ViSession vi, ViConstString, ViAttr id, ViReal64 value, ViReal64* coerced) {
  *coerced = value;
  try {
    const std::shared_ptr<Session> session = SessionTable::instance().find(vi);
    const AttributeDefinition* definition = findAttribute(id);
    if (session && definition) *coerced = coercedReal(*session, *definition, value);
  } catch (...) {
    // A value the simulator cannot coerce is kept as it is.
  }
  return VI_SUCCESS;
}

size_t markIndex(const Session& session, const AttributeDefinition& definition, size_t channel) {
  const size_t slots = session.channels.size() + 1;
  return attributeIndex(definition) * slots + (definition.scope == Scope::kSession ? slots - 1 : channel);
}

// The value the engine's coercion (through coerceCallback) makes of
// `value`, recorded there when it changes.
Value coerce(const Session& session, const AttributeDefinition& definition, size_t channel, const Value& value) {
  if (!coercible(definition)) return value;
  const std::string channelName = definition.scope == Scope::kChannel ? session.channels[channel].name : "";
  ViReal64 coerced = std::get<ViReal64>(value);
  checkEngine(Ivi_GetCoercedValViReal64(session.vi(), channelName.c_str(), definition.id, coerced, &coerced));
  return coerced;
}

// The names of the channels a list names, in the model's order.
std::string canonicalChannels(const Session& session, const std::string& list) {
  if (trimmed(list).empty()) return std::string();
  std::vector<size_t> chosen = channelList(session, Param{"attributeValue", 4}, list.c_str());
  std::sort(chosen.begin(), chosen.end());
  std::string names;
  for (size_t channel : chosen) names += (names.empty() ? "" : ",") + session.channels[channel].name;
  return names;
}

bool isTerminalAttribute(const AttributeDefinition& definition) {
  const Check& check = definition.check;
  if (check.kind == CheckKind::kEnum) return std::strcmp(check.set, "ROUTE_TERMINAL") == 0;
  return check.kind == CheckKind::kText &&
         (std::strcmp(check.set, "CLOCK_TERMINAL") == 0 || std::strcmp(check.set, "EVENT_TERMINAL") == 0);
}

bool connected(const Value& terminal) {
  if (const ViInt32* line = std::get_if<ViInt32>(&terminal)) return *line != TOVIK_VAL_ROUTE_TERMINAL_NONE;
  return !std::get<std::string>(terminal).empty();
}

// A terminal carries one signal: the others routed or exported to it
// (on the same channel) are disconnected.
void freeTerminal(Session& session, const AttributeDefinition& taking, size_t channel, const Value& terminal) {
  if (!connected(terminal)) return;
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeDefinition& other = kAttributes[i];
    if (&other == &taking || !isTerminalAttribute(other) || other.scope != taking.scope || other.type != taking.type ||
        session.value(other, channel) != terminal)
      continue;
    session.setValue(other, channel,
                     other.type == Type::kInt32 ? Value(ViInt32{TOVIK_VAL_ROUTE_TERMINAL_NONE}) : Value(std::string()));
  }
}

}  // namespace

void keepValue(Session& session, const AttributeDefinition& definition, size_t channel, const Value& value) {
  Value kept = coerce(session, definition, channel, value);
  if (definition.id == TOVIK_ATTR_ACTIVE_CHANNELS) kept = canonicalChannels(session, std::get<std::string>(value));
  session.setValue(definition, channel, kept);
  session.systems.userSet[markIndex(session, definition, channel)] = 1;
  if (isTerminalAttribute(definition)) freeTerminal(session, definition, channel, kept);
  // A clock that divides down cannot make every rate: the rate kept so far
  // is coerced now (without being marked as the user's).
  if (definition.id == TOVIK_ATTR_CLOCK_MODE || definition.id == TOVIK_ATTR_SAMPLE_CLOCK_SOURCE) {
    const AttributeDefinition& rate = attribute(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
    session.setValue(rate, 0, coerce(session, rate, 0, session.value(rate, 0)));
  }
}

void registerCoercions(ViSession vi) {
  for (size_t i = 0; i < kAttributeCount; ++i) {
    if (!coercible(kAttributes[i])) continue;
    checkEngine(Ivi_SetAttrCoerceCallbackViReal64(vi, kAttributes[i].id, coerceCallback));
  }
}

bool setByUser(const Session& session, const AttributeDefinition& definition, size_t channel) {
  return session.systems.userSet[markIndex(session, definition, channel)] != 0;
}

bool activeChannel(const Session& session, size_t channel) {
  const std::string& list = session.text(TOVIK_ATTR_ACTIVE_CHANNELS);
  if (list.empty()) return true;
  const std::string& name = session.channels[channel].name;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (list.compare(start, comma - start, name) == 0) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace sim
