// The IVI engine's records a session keeps: coercion records and
// interchange warnings, read one at a time.
#include <cstring>
#include <vector>

#include "Arguments.h"
#include "SimulatorEntries.h"
#include "SystemsRules.h"

namespace sim {

namespace {

// The engine's next queued text, given by the simulator's buffer rule; it
// leaves the engine's queue only when the caller receives it whole. `fetch`
// is the engine's reader (size, buffer), which keeps a text it cuts.
template <typename Fetch>
ViStatus nextQueued(ViInt32 size, ViChar* buffer, Fetch&& fetch) {
  const ViStatus needed = checkEngine(fetch(0, nullptr));
  if (size == 0) return needed;
  std::vector<ViChar> text(static_cast<size_t>(needed));
  if (size < 0 || size >= needed) {
    checkEngine(fetch(needed, text.data()));
    return fillBuffer(text.data(), size, buffer);
  }
  checkEngine(fetch(size, text.data()));  // cut, and kept queued
  const size_t length = utf8Prefix(text.data(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return needed;
}

}  // namespace

namespace entry {

ViStatus GetNextCoercionRecord(Call& call, ViInt32 bufferSize, ViChar* coercionRecord) {
  checkBuffer(bufferSize, Param{"coercionRecord", 3}, coercionRecord);
  return nextQueued(bufferSize, coercionRecord,
                    [&](ViInt32 size, ViChar* text) { return Ivi_GetNextCoercionString(call.vi(), size, text); });
}

ViStatus GetNextInterchangeWarning(Call& call, ViInt32 bufferSize, ViChar* interchangeWarning) {
  checkBuffer(bufferSize, Param{"interchangeWarning", 3}, interchangeWarning);
  return nextQueued(bufferSize, interchangeWarning, [&](ViInt32 size, ViChar* text) {
    return Ivi_GetNextInterchangeCheckString(call.vi(), size, text);
  });
}

// Cleared warnings may be logged again when they apply again.
ViStatus ClearInterchangeWarnings(Call& call) {
  const ViStatus status = checkEngine(Ivi_ClearInterchangeWarnings(call.vi()));
  call.session().systems.warned.clear();
  return status;
}

// What the user set so far no longer counts: the next generation is
// checked as if nothing had been set since.
ViStatus ResetInterchangeCheck(Call& call) {
  const ViStatus status = checkEngine(Ivi_ResetInterchangeCheck(call.vi()));
  Session& session = call.session();
  session.systems.forgetUserSettings(kAttributeCount, session.channels.size());
  return status;
}

}  // namespace entry
}  // namespace sim
