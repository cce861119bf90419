// External calibration sessions (InitExtCal ... CloseExtCal): one at a time
// per device, opened with the device's password, adjusting a copy of its
// constants that closing stores or discards.
#pragma once

#include <string>

#include "Call.h"
#include "Session.h"

namespace sim {

// Makes `session`, not yet registered, an external calibration session of
// its device; fails with TOVIK_ERROR_INVALID_PASSWORD or
// TOVIK_ERROR_EXT_CAL_SESSION_OPEN, and the opening is undone.
void beginExternalCalibration(Session& session, const std::string& password, const Param& passwordParam);

// Ends the external calibration of `session`: its constants become the
// device's, with today's date and temperature (commit), or are discarded.
// Nothing for a session of another kind.
void endExternalCalibration(Session& session, bool commit);

// What CloseExtCal does before it closes the session, whatever it is given
// (the library has already let go of the handle): ends the calibration
// with `action` and returns the status to report, recorded when it is an
// error (an unknown action discards the constants; a session of another
// kind calibrated nothing).
ViStatus finishExternalCalibration(Call& call, ViInt32 action);

}  // namespace sim
