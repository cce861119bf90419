// The IviFgen class's interchangeability rules applied to a session.
#include "Interchange.h"

#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "Generation.h"
#include "SystemsRules.h"

namespace sim {

namespace {

constexpr const char* kClassPrefix = "IVIFGEN_ATTR_";
constexpr const char* kDriverValuePrefix = "TOVIK_VAL_";

// Compares only as many bytes as the prefix has, and strncmp stops at the end of a shorter text,
// so a text shorter than the prefix never matches.
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void log(const Call& call, const Text& warning) {
  Session& session = call.session();
  const std::string text = warning.render(session.language());
  // The key is the text rendered in the session's language. insert reports false for a text
  // already in the set, so each distinct warning reaches the engine once, even when several
  // channels produce it.
  if (!session.systems.warned.insert(text).second) return;
  // A warning the engine cannot take is lost, not the generation.
  Ivi_LogInterchangeWarning(call.vi(), text.c_str());
}

// A rule holds on a channel only when every one of its conditions matches the attribute's current
// 32-bit value there. A rule with no conditions always holds.
bool holds(const Session& session, const InterchangeRule& rule, size_t channel) {
  for (int i = 0; i < rule.conditionCount; ++i) {
    const InterchangeCondition& condition = rule.conditions[i];
    if (session.int32(condition.attribute, channel) != condition.value) return false;
  }
  return true;
}

// The required attributes of the rules that hold, not set by the user.
void checkUserSettings(const Call& call, size_t channel) {
  const Session& session = call.session();
  for (size_t r = 0; r < kInterchangeRuleCount; ++r) {
    const InterchangeRule& rule = kInterchangeRules[r];
    if (!holds(session, rule, channel)) continue;
    for (int i = 0; i < rule.requiredCount; ++i) {
      const AttributeDefinition& definition = attribute(rule.required[i]);
      // Attributes the user set are skipped, so only required attributes the user did not set are
      // reported.
      if (setByUser(session, definition, channel)) continue;
      // Session-scope attributes are named without a channel. This runs once per enabled channel,
      // so the set in log collapses their repeats into one warning.
      log(call, definition.scope == Scope::kSession
                    ? msg::interchangeNotSet(definition.name)
                    : msg::interchangeNotSetOnChannel(definition.name, quote(session.channels[channel].name)));
    }
  }
}

// Class attributes holding a value the class does not define.
void checkDriverValues(const Call& call, size_t channel) {
  const Session& session = call.session();
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeDefinition& definition = kAttributes[i];
    // Only writable class attributes checked against an enumeration are examined. std::get below
    // assumes their value is a ViInt32 and would throw on any other alternative.
    if (definition.readOnly || definition.check.kind != CheckKind::kEnum || !startsWith(definition.name, kClassPrefix))
      continue;
    const EnumValue* value = findEnumValue(definition.check.set, std::get<ViInt32>(session.value(definition, channel)));
    // A value missing from the set is not reported, and neither is a value the class defines. Only
    // values named with the driver's prefix are reported.
    if (value == nullptr || !startsWith(value->name, kDriverValuePrefix)) continue;
    log(call, definition.scope == Scope::kSession
                  ? msg::interchangeSpecificValue(definition.name, value->name)
                  : msg::interchangeSpecificValueOnChannel(definition.name, quote(session.channels[channel].name),
                                                           value->name));
  }
}

}  // namespace

void checkInterchange(const Call& call) {
  // With the engine's interchange check off, nothing is read or logged.
  if (!Ivi_InterchangeCheck(call.vi())) return;
  // Both checks run for each enabled channel, user settings first, so the engine receives the
  // warnings in that order.
  for (size_t channel : enabledChannels(call.session())) {
    checkUserSettings(call, channel);
    checkDriverValues(call, channel);
  }
}

}  // namespace sim
