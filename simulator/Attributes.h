// Attribute values checked against the attribute table and the model, on
// behalf of the Configure... functions and the Set/Check/Get/Reset
// attribute functions alike.
#pragma once

#include <vector>

#include "Call.h"
#include "Session.h"

namespace sim {

// The table entry of an attribute the simulator itself uses.
const AttributeDefinition& attribute(ViAttr id);

// What a write of `definition` accepts on `session`, as the elaborations
// say it (with the attribute's unit).
Text acceptedValues(const Session& session, const AttributeDefinition& definition);

// Fails naming `param` unless `value` (of the attribute's type) is one
// `definition` accepts on `session`.
void checkValue(const Session& session, const AttributeDefinition& definition, const Value& value,
                const Param& param);
void checkValue(const Session& session, ViAttr id, const Value& value, const Param& param);

// The channels a write of `definition` addresses with `channelName`: one
// channel by the engine's rule for a channel attribute; none for a session
// attribute, whose channel name must be empty or a channel of the session.
std::vector<size_t> channelsOf(const Session& session, const AttributeDefinition& definition, const Param& param,
                               ViConstString channelName);

// Stores a checked value on each of `channels` (once for session attributes).
void store(Session& session, ViAttr id, const std::vector<size_t>& channels, const Value& value);

// A value an entry writes: the attribute, the value, the parameter that
// carries it.
struct Setting {
  ViAttr id;
  Value value;
  Param param;
};

// One write of `settings` to `channels`, as Check, Set, ResetAttribute and
// every Configure... function make it, so that they accept and refuse the
// same values: each value within its attribute's range, then the rules
// that tie the values of one channel together, judged on the values the
// channel would have: the output range (amplitude/2 + |offset| and gain +
// |offset| within the model's peak voltage) and a user-defined waveform
// that exists. checkWrite only checks; write checks, then stores.
void checkWrite(const Session& session, const std::vector<size_t>& channels, const std::vector<Setting>& settings);
void write(Session& session, const std::vector<size_t>& channels, const std::vector<Setting>& settings);

// Checks `value` for attribute `id` and stores it on the channels that
// `channelName` addresses for writing.
void configure(Session& session, ViConstString channelName, const Param& channelParam, ViAttr id,
               const Value& value, const Param& valueParam);
// The same for a session attribute.
void configure(Session& session, ViAttr id, const Value& value, const Param& valueParam);

// Whether a voltage sum stays within the model's output range (with room
// for the rounding of the sum).
bool withinOutputRange(const Model& model, double sum);

// Checks the gain and offset (parameters 4 and 5) of an arbitrary waveform
// or sequence, then stores them with `handle` as attribute `handleId` on
// `channels`.
void configureArbitrary(Session& session, const std::vector<size_t>& channels, ViAttr handleId, ViInt32 handle,
                        ViReal64 gain, ViReal64 offset);

// The value of a computed attribute.
Value computedValue(const Session& session, const AttributeDefinition& definition);

// The keys of `objects` as an elaboration lists them: the first 16, each
// as `show` gives it, after `items`; "none created" when there are none.
template <typename Map, typename Show>
Text keyList(const Map& objects, Show show, std::vector<Text> items = {}) {
  size_t shown = 0;
  for (const auto& object : objects) {
    if (++shown > 16) {
      items.push_back(Text::literal("..."));
      break;
    }
    items.push_back(show(object.first));
  }
  return items.empty() ? msg::noneCreated() : Text::list(std::move(items));
}

// The handles of `objects` as an elaboration lists them, after "0 (none)"
// when 0 is accepted too.
template <typename Map>
Text handleList(const Map& objects, bool zeroAccepted = false) {
  std::vector<Text> items;
  if (zeroAccepted) items.push_back(msg::noHandle());
  return keyList(objects, [](ViInt32 handle) { return Text::literal(std::to_string(handle)); }, std::move(items));
}

// Fails naming `param`: `handle` is no object of `kind` of the session.
[[noreturn]] void refuseHandle(HandleKind kind, const Param& param, ViInt32 handle, Text accepted);

// Whether `handle` names one of the session's objects of `kind`.
bool handleExists(const Session& session, HandleKind kind, ViInt32 handle);

// "it is configured on channel "<name>"" for the first channel whose handle
// attribute `id` holds `handle`; empty when none does.
Text channelUse(const Session& session, ViAttr id, ViInt32 handle);

}  // namespace sim
