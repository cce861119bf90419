// The Set/Check/Get/ResetAttribute functions over the simulator's
// attributes; the IVI engine's own attributes (1050000 + n) go to the engine.
#include <type_traits>

#include "Arguments.h"
#include "Attributes.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// Each Param pairs a parameter's name with its position in the entry's argument list, which a
// refusal reports; GetAttributeViString puts arraySize at 4, so it builds its buffer as position 5
// instead of using kAttributeValue.
constexpr Param kChannelName{"channelName", 2};
constexpr Param kAttributeId{"attributeId", 3};
constexpr Param kAttributeValue{"attributeValue", 4};

// The type of an attribute value as the tables name it; none for the C
// types no simulator attribute has.
template <typename T>
struct TypeOf;
// The entries with known set to false let the templates compile for ViInt64 and ViSession; lookUp
// tests known first, so their type member is never compared with a table entry, and every
// simulator attribute refuses them as a type mismatch.
template <>
struct TypeOf<ViInt32> {
  static constexpr bool known = true;
  static constexpr Type type = Type::kInt32;
  static constexpr const char* name = "ViInt32";
};
template <>
struct TypeOf<ViReal64> {
  static constexpr bool known = true;
  static constexpr Type type = Type::kReal64;
  static constexpr const char* name = "ViReal64";
};
template <>
struct TypeOf<ViBoolean> {
  static constexpr bool known = true;
  static constexpr Type type = Type::kBoolean;
  static constexpr const char* name = "ViBoolean";
};
template <>
struct TypeOf<std::string> {
  static constexpr bool known = true;
  static constexpr Type type = Type::kString;
  static constexpr const char* name = "ViString";
};
template <>
struct TypeOf<ViInt64> {
  static constexpr bool known = false;
  static constexpr Type type = Type::kInt32;
  static constexpr const char* name = "ViInt64";
};
template <>
struct TypeOf<ViSession> {
  static constexpr bool known = false;
  static constexpr Type type = Type::kInt32;
  static constexpr const char* name = "ViSession";
};

// Names a table type for the type-mismatch message, spelled as TypeOf<T>::name spells it; a value
// outside the four enumerators gives an empty name.
const char* typeName(Type type) {
  switch (type) {
    case Type::kInt32:
      return "ViInt32";
    case Type::kReal64:
      return "ViReal64";
    case Type::kBoolean:
      return "ViBoolean";
    case Type::kString:
      return "ViString";
  }
  return "";
}

// Engine attributes are the ids strictly between 1050000 and 1100000: 1050001 and 1099999 qualify,
// while 1050000 and 1100000 do not.
bool engineAttribute(ViAttr id) { return id > 1050000 && id < 1100000; }

// The simulator's attribute `id` of C type T, or null for an engine
// attribute; fails for anything else.
template <typename T>
const AttributeDefinition* lookUp(ViAttr id) {
  // The simulator's table is consulted first, so a table entry whose id lies in the engine range
  // is still handled here and not by the engine.
  const AttributeDefinition* definition = findAttribute(id);
  if (definition == nullptr) {
    if (engineAttribute(id)) return nullptr;
    raise(IVI_ERROR_INVALID_ATTRIBUTE, kAttributeId, msg::notAnAttribute(kAttributeId.name, id));
  }
  // A table attribute is checked against T: setting a ViReal64 attribute through the ViInt32
  // entry, or any table attribute through the ViInt64 or ViSession entry, fails with
  // IVI_ERROR_TYPES_DO_NOT_MATCH and names both types.
  if (!TypeOf<T>::known || definition->type != TypeOf<T>::type) {
    raise(IVI_ERROR_TYPES_DO_NOT_MATCH, kAttributeId,
          msg::attributeType(kAttributeId.name, id, definition->name, typeName(definition->type), TypeOf<T>::name));
  }
  return definition;
}

// Used by Set, Check and Reset before any channel or value is examined, so a read-only attribute
// fails on its id even when its channel name or value is also bad.
void checkWritable(const AttributeDefinition& definition) {
  if (!definition.readOnly) return;
  raise(IVI_ERROR_ATTR_NOT_WRITABLE, kAttributeId,
        msg::attributeReadOnly(kAttributeId.name, definition.id, definition.name));
}

// A value as the attribute stores it: booleans are VI_TRUE or VI_FALSE.
template <typename T>
Value stored(const T& value) {
  // Any nonzero ViBoolean, for example 5, is stored as VI_TRUE, so later reads and comparisons see
  // only VI_TRUE or VI_FALSE.
  if constexpr (std::is_same_v<T, ViBoolean>) {
    return static_cast<ViBoolean>(value ? VI_TRUE : VI_FALSE);
  } else if constexpr (TypeOf<T>::known) {
    return value;
  } else {
    return Value();  // never stored: no simulator attribute has this type
  }
}

// Picks the engine's setter for T at compile time; each instantiation keeps only the branch for
// its own type.
template <typename T>
ViStatus engineSet(ViSession vi, ViAttr id, T value) {
  if constexpr (std::is_same_v<T, ViInt32>) return Ivi_SetAttributeViInt32(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViInt64>) return Ivi_SetAttributeViInt64(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViReal64>)
    return Ivi_SetAttributeViReal64(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViBoolean>)
    return Ivi_SetAttributeViBoolean(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViSession>)
    return Ivi_SetAttributeViSession(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, std::string>)
    return Ivi_SetAttributeViString(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value.c_str());
}

// The getter counterpart of engineSet; strings are left out because GetAttributeViString forwards
// to the engine itself, passing its buffer size.
template <typename T>
ViStatus engineGet(ViSession vi, ViAttr id, T* value) {
  if constexpr (std::is_same_v<T, ViInt32>) return Ivi_GetAttributeViInt32(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViInt64>) return Ivi_GetAttributeViInt64(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViReal64>)
    return Ivi_GetAttributeViReal64(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViBoolean>)
    return Ivi_GetAttributeViBoolean(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
  if constexpr (std::is_same_v<T, ViSession>)
    return Ivi_GetAttributeViSession(vi, "", id, IVI_VAL_DIRECT_USER_CALL, value);
}

// Set (apply) or Check (!apply) an attribute.
template <typename T>
ViStatus setOrCheck(Call& call, ViConstString channelName, ViAttr id, const T& value, bool apply) {
  Session& session = call.session();
  // lookUp runs first, so an unknown id or a wrong type is reported before the channel name or the
  // value is looked at; a null result means an engine attribute.
  const AttributeDefinition* definition = lookUp<T>(id);
  if (definition == nullptr) {
    // Engine attributes still get the simulator's channel-name check, but the engine calls
    // themselves pass an empty channel string.
    checkChannelString(session, kChannelName, channelName);
    if (!apply) {
      ViInt32 type = 0;  // an engine attribute: it must exist; the engine checks nothing more
      return Ivi_GetAttributeType(call.vi(), id, &type);
    }
    return engineSet(call.vi(), id, value);
  }
  checkWritable(*definition);
  // A channel attribute addresses the channels channelName selects; a session attribute yields no
  // channels, so checkCoupling runs for none of them.
  const std::vector<size_t> channels = channelsOf(session, *definition, kChannelName, channelName);
  // A single Setting goes through the same checkWrite and write as every Configure... function, so
  // Check and Set accept exactly the values those accept; refusals name parameter 4.
  const std::vector<Setting> settings{{id, stored(value), kAttributeValue}};
  // Check only validates and leaves the session unchanged; Set validates and then stores.
  if (apply)
    write(session, channels, settings);
  else
    checkWrite(session, channels, settings);
  return VI_SUCCESS;
}

// Returns a reference into holder, so holder must outlive every use of the result; both callers
// copy the value out while holder is still in scope.
template <typename T>
const T& read(const Session& session, const AttributeDefinition& definition, ViConstString channelName,
              Value& holder) {
  // A channel attribute is read from the one channel channelToRead picks; a session attribute is
  // read from slot 0, and its channel string is still checked.
  const bool perChannel = definition.scope == Scope::kChannel;
  const size_t channel = perChannel ? channelToRead(session, kChannelName, channelName) : 0;
  if (!perChannel) checkChannelString(session, kChannelName, channelName);
  // Computed attributes are worked out anew on each read and are not taken from storage.
  holder = definition.initial.kind == DefaultKind::kComputed ? computedValue(session, definition)
                                                             : session.value(definition, channel);
  return std::get<T>(holder);
}

template <typename T>
ViStatus get(Call& call, ViConstString channelName, ViAttr id, T* attributeValue) {
  // The id is resolved before the output pointer is required, so a bad id outranks a null
  // attributeValue.
  const AttributeDefinition* definition = lookUp<T>(id);
  require(kAttributeValue, attributeValue);
  if (definition == nullptr) {
    checkChannelString(call.session(), kChannelName, channelName);
    return engineGet(call.vi(), id, attributeValue);
  }
  // For ViInt64 and ViSession this block compiles away: lookUp has already failed for any table
  // attribute requested with those types, so only engine attributes reach them.
  if constexpr (TypeOf<T>::known) {
    Value holder;
    *attributeValue = read<T>(call.session(), *definition, channelName, holder);
  }
  return VI_SUCCESS;
}

// Converts the caller's C string into the std::string form the templates store, and checks it as
// parameter 4 of the Set and Check string entries.
std::string textValue(ViConstString attributeValue) {
  return requireText(Param{"attributeValue", 4}, attributeValue);
}

}  // namespace

namespace entry {

// Each Set entry forwards to setOrCheck with apply true; the matching Check entry below passes
// false and so runs the same checks without storing.
ViStatus SetAttributeViInt32(Call& call, ViConstString channelName, ViAttr attributeId, ViInt32 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, true);
}
ViStatus SetAttributeViInt64(Call& call, ViConstString channelName, ViAttr attributeId, ViInt64 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, true);
}
ViStatus SetAttributeViReal64(Call& call, ViConstString channelName, ViAttr attributeId, ViReal64 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, true);
}
// The string is converted and checked as an argument before setOrCheck runs, so a refused string
// is reported ahead of even an unknown attribute id.
ViStatus SetAttributeViString(Call& call, ViConstString channelName, ViAttr attributeId,
                              ViConstString attributeValue) {
  return setOrCheck(call, channelName, attributeId, textValue(attributeValue), true);
}
ViStatus SetAttributeViBoolean(Call& call, ViConstString channelName, ViAttr attributeId, ViBoolean attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, true);
}
ViStatus SetAttributeViSession(Call& call, ViConstString channelName, ViAttr attributeId, ViSession attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, true);
}

ViStatus CheckAttributeViInt32(Call& call, ViConstString channelName, ViAttr attributeId, ViInt32 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, false);
}
ViStatus CheckAttributeViInt64(Call& call, ViConstString channelName, ViAttr attributeId, ViInt64 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, false);
}
ViStatus CheckAttributeViReal64(Call& call, ViConstString channelName, ViAttr attributeId, ViReal64 attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, false);
}
ViStatus CheckAttributeViString(Call& call, ViConstString channelName, ViAttr attributeId,
                                ViConstString attributeValue) {
  return setOrCheck(call, channelName, attributeId, textValue(attributeValue), false);
}
ViStatus CheckAttributeViBoolean(Call& call, ViConstString channelName, ViAttr attributeId,
                                 ViBoolean attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, false);
}
ViStatus CheckAttributeViSession(Call& call, ViConstString channelName, ViAttr attributeId,
                                 ViSession attributeValue) {
  return setOrCheck(call, channelName, attributeId, attributeValue, false);
}

// The Get entries share get; only strings need an entry of their own, because the caller supplies
// a buffer and its size.
ViStatus GetAttributeViInt32(Call& call, ViConstString channelName, ViAttr attributeId, ViInt32* attributeValue) {
  return get(call, channelName, attributeId, attributeValue);
}
ViStatus GetAttributeViInt64(Call& call, ViConstString channelName, ViAttr attributeId, ViInt64* attributeValue) {
  return get(call, channelName, attributeId, attributeValue);
}
ViStatus GetAttributeViReal64(Call& call, ViConstString channelName, ViAttr attributeId, ViReal64* attributeValue) {
  return get(call, channelName, attributeId, attributeValue);
}
ViStatus GetAttributeViBoolean(Call& call, ViConstString channelName, ViAttr attributeId,
                               ViBoolean* attributeValue) {
  return get(call, channelName, attributeId, attributeValue);
}
ViStatus GetAttributeViSession(Call& call, ViConstString channelName, ViAttr attributeId,
                               ViSession* attributeValue) {
  return get(call, channelName, attributeId, attributeValue);
}

ViStatus GetAttributeViString(Call& call, ViConstString channelName, ViAttr attributeId, ViInt32 arraySize,
                              ViChar* attributeValue) {
  // Checks run in this order: attribute id and type first, then the buffer and its size
  // (parameters 4 and 5), then the channel name.
  const AttributeDefinition* definition = lookUp<std::string>(attributeId);
  checkBuffer(arraySize, Param{"attributeValue", 5}, attributeValue);
  if (definition == nullptr) {
    checkChannelString(call.session(), kChannelName, channelName);
    // The engine copies an engine string attribute straight into the caller's buffer and returns
    // its own status.
    return Ivi_GetAttributeViString(call.vi(), "", attributeId, IVI_VAL_DIRECT_USER_CALL, arraySize, attributeValue);
  }
  Value holder;
  // fillBuffer copies the stored text into the caller's buffer, and its result becomes the entry's
  // status.
  return fillBuffer(read<std::string>(call.session(), *definition, channelName, holder), arraySize,
                    attributeValue);
}

// No value type is given, so the id is looked up with findAttribute instead of lookUp; for a
// non-engine id missing from the table, lookUp<ViInt32> is called only to raise the same
// not-an-attribute failure the other entries give.
ViStatus ResetAttribute(Call& call, ViConstString channelName, ViAttr attributeId) {
  Session& session = call.session();
  const AttributeDefinition* definition = findAttribute(attributeId);
  if (definition == nullptr) {
    if (!engineAttribute(attributeId)) lookUp<ViInt32>(attributeId);  // fails: not an attribute
    checkChannelString(session, kChannelName, channelName);
    return Ivi_ResetAttribute(call.vi(), "", attributeId);
  }
  // Read-only attributes cannot be reset either.
  checkWritable(*definition);
  // The default under the same rules: it may not fit the other values.
  const std::vector<size_t> channels = channelsOf(session, *definition, kChannelName, channelName);
  // The default is taken for the first addressed channel, or for slot 0 when there are none, as
  // for session attributes, and it is written to every addressed channel; a refusal names
  // attributeId because the caller passed no value.
  write(session, channels,
        {{attributeId, session.defaultValue(*definition, channels.empty() ? 0 : channels.front()), kAttributeId}});
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
