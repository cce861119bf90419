// Starting, stopping and waiting for generation, and its triggers.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "Capture.h"
#include "Generation.h"
#include "Interchange.h"
#include "ScriptGeneration.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// The maxTime value meaning no limit.
constexpr ViInt32 kWaitForever = -1;

// Sleeps `seconds`; a cancellation point, so a cancelled thread unwinds
// from here.
void sleepFor(double seconds) {
  // Splits the seconds into whole seconds and nanoseconds: 0.005 gives 0 s and 5000000 ns.
  timespec remaining{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  // When a signal interrupts the sleep, nanosleep stores the time still left in `remaining`, so
  // the loop sleeps only that long.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// Why a generation that does not end by itself has not ended.
Text neverEnds(const Session& session, ViInt32 maxTime) {
  // Waiting for a trigger is reported before anything about the mode.
  if (session.generation == Generation::kWaitingForTrigger) return msg::waitTimeoutTrigger(maxTime);
  // A script may end yet: its triggers can come.
  if (session.int32(IVIFGEN_ATTR_OUTPUT_MODE) == TOVIK_VAL_OUTPUT_SCRIPT) return msg::waitTimeoutScript(maxTime);
  return msg::waitTimeoutContinuous(maxTime);
}

ViStatus softwareStart(Call& call) {
  softwareTrigger(call.session());
  return VI_SUCCESS;
}

}  // namespace

namespace entry {

ViStatus InitiateGeneration(Call& call) {
  initiate(call.session());
  // Counted only once initiate has returned, since it raises on any failure.
  ++call.session().initiations;
  checkInterchange(call);
  // The result of writeCapture becomes the entry's result.
  return writeCapture(call);
}

ViStatus AbortGeneration(Call& call) {
  abortGeneration(call.session());
  return VI_SUCCESS;
}

ViStatus IsDone(Call& call, ViBoolean* done) {
  require(Param{"done", 2}, done);
  *done = isDone(call.session(), Clock::now()) ? VI_TRUE : VI_FALSE;
  return VI_SUCCESS;
}

ViStatus GetHardwareState(Call& call, ViInt32* state) {
  require(Param{"state", 2}, state);
  *state = hardwareState(call.session(), Clock::now());
  return VI_SUCCESS;
}

// Waits as a device does: until a finite generation is done, or maxTime
// ms (-1: without limit) have passed, then the timeout status. The wait
// does not hold the session: other calls get through, and an abort, a
// trigger or a close from another thread is seen within one poll.
ViStatus WaitUntilDone(Call& call, ViInt32 maxTime) {
  constexpr double kPollSeconds = 0.005;
  const Param maxTimeParam{"maxTime", 2};
  // Negative values other than -1 are refused; 0 is allowed and checks once without sleeping.
  if (maxTime < 0 && maxTime != kWaitForever) {
    raise(IVI_ERROR_INVALID_VALUE, maxTimeParam,
          msg::outOfRange(maxTimeParam.name, maxTime,
                          msg::orNoLimit(rangeText(0, 2147483647, Unit::kMilliseconds))));
  }
  const bool limited = maxTime != kWaitForever;
  // Without a limit the deadline is computed but never consulted.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? maxTime : 0);
  while (true) {
    // Fetched again on each pass, because the session was released during the previous sleep.
    const Session& session = call.session();
    const Clock::time_point now = Clock::now();
    const double remaining = secondsUntilDone(session, now);
    // Done is checked before the deadline, so with maxTime 0 a finished generation still succeeds.
    if (remaining == 0.0) return VI_SUCCESS;
    const double left = std::chrono::duration<double>(deadline - now).count();
    if (limited && left <= 0.0) {
      // A finite generation's timeout reports the time still left; an endless one reports why it
      // never ends.
      if (remaining > 0.0) raise(TOVIK_ERROR_MAX_TIME_EXCEEDED, msg::waitTimeoutFinite(maxTime, remaining));
      raise(TOVIK_ERROR_MAX_TIME_EXCEEDED, neverEnds(session, maxTime));
    }
    double nap = kPollSeconds;
    // The sleep is the shortest of the poll interval, the time left to run and the time left to
    // wait. For example, 2 ms left to run gives a 2 ms sleep.
    if (remaining > 0.0) nap = std::min(nap, remaining);
    if (limited) nap = std::min(nap, left);
    call.releaseSession();
    sleepFor(nap);
    // Retaking fails when the session was closed during the sleep, and that is reported against
    // `vi`.
    if (!call.retakeSession()) raise(IVI_ERROR_INVALID_SESSION_HANDLE, Param{"vi", 1}, msg::closedSession("vi", call.vi()));
  }
}

ViStatus ConfigureSoftwareEdgeStartTrigger(Call& call) {
  store(call.session(), TOVIK_ATTR_START_TRIGGER_TYPE, {}, TOVIK_VAL_START_TRIGGER_SOFTWARE_EDGE);
  return VI_SUCCESS;
}

ViStatus ConfigureDigitalEdgeStartTrigger(Call& call, ViConstString source, ViInt32 edge) {
  Session& session = call.session();
  const Param sourceParam{"source", 2};
  const std::string terminal = requireText(sourceParam, source);
  // Both values are checked before anything is stored, so a bad edge leaves the source and the
  // trigger type as they were.
  checkValue(session, TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE, terminal, sourceParam);
  checkValue(session, TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_EDGE, edge, Param{"edge", 3});
  store(session, TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE, {}, terminal);
  store(session, TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_EDGE, {}, edge);
  store(session, TOVIK_ATTR_START_TRIGGER_TYPE, {}, TOVIK_VAL_START_TRIGGER_DIGITAL_EDGE);
  return VI_SUCCESS;
}

ViStatus DisableStartTrigger(Call& call) {
  store(call.session(), TOVIK_ATTR_START_TRIGGER_TYPE, {}, TOVIK_VAL_START_TRIGGER_NONE);
  return VI_SUCCESS;
}

ViStatus SendSoftwareEdgeTrigger(Call& call, ViInt32 trigger, ViConstString triggerId) {
  checkEnum(Param{"trigger", 2}, trigger, "SOFTWARE_TRIGGER");
  const Param idParam{"triggerId", 3};
  // Script triggers go on with their id; a start trigger takes only an absent or empty id.
  if (trigger == TOVIK_VAL_SCRIPT_TRIGGER) return sendScriptTrigger(call, idParam, triggerId);
  const std::string id = optionalText(idParam, triggerId);
  if (!id.empty()) raise(IVI_ERROR_INVALID_VALUE, idParam, msg::notValid(idParam.name, quote(id), msg::startTriggerId()));
  return softwareStart(call);
}

// Both entries do exactly what a software edge start trigger does.
ViStatus SendSoftwareTrigger(Call& call) { return softwareStart(call); }
ViStatus SendSWTrigger(Call& call) { return softwareStart(call); }

ViStatus ConfigureTriggerMode(Call& call, ViConstString channelName, ViInt32 triggerMode) {
  configure(call.session(), channelName, Param{"channelName", 2}, TOVIK_ATTR_TRIGGER_MODE, triggerMode,
            Param{"triggerMode", 3});
  return VI_SUCCESS;
}

ViStatus ConfigureTriggerSource(Call& call, ViConstString channelName, ViInt32 triggerSource) {
  configure(call.session(), channelName, Param{"channelName", 2}, IVIFGEN_ATTR_TRIGGER_SOURCE, triggerSource,
            Param{"triggerSource", 3});
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
