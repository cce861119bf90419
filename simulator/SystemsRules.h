// What keeping an attribute value does besides storing it, whichever
// function sets it (Set..., Configure..., an import): coercion to what the
// hardware can do, recorded with the IVI engine; the mark that the user set
// it, for interchange checking; one signal per routed or exported
// terminal; a canonical list of active channels.
#pragma once

#include "Session.h"

namespace sim {

// Stores `value` (checked already) for `definition` on `channel` (ignored
// for session attributes) by the rules above.
void keepValue(Session& session, const AttributeDefinition& definition, size_t channel, const Value& value);

// Gives the engine session `vi` the coerce callbacks of the attributes
// whose values the simulator coerces; the engine calls them back and
// records what they change (RecordCoercions).
void registerCoercions(ViSession vi);

// Whether the user set the attribute on `channel` (session attributes:
// any) since the session opened, was reset or ResetInterchangeCheck.
bool setByUser(const Session& session, const AttributeDefinition& definition, size_t channel);

// Whether TOVIK_ATTR_ACTIVE_CHANNELS lets `channel` take part in a
// generation.
bool activeChannel(const Session& session, size_t channel);

}  // namespace sim
