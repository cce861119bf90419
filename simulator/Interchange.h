// Interchangeability checking, as the IviFgen class defines it: with
// InterchangeCheck on, the configuration a generation starts with is
// checked against the class's rules (tables/simulated_attributes.table,
// "interchange" rows), and what another generator of the class could do
// differently is logged with the IVI engine as an interchange warning.
#pragma once

#include "Call.h"

namespace sim {

// Logs the warnings of the configuration the session generates, each once
// until the warnings are cleared or the check reset.
void checkInterchange(const Call& call);

}  // namespace sim
