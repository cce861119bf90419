// The peer-to-peer endpoint and its entries. One endpoint, "FIFOEndpoint0",
// feeds every enabled channel of a stream generation (output mode
// TOVIK_VAL_OUTPUT_P2P_STREAM); it drains at the sample rate while that
// generation runs, and holds its samples otherwise.
#include <algorithm>
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "Capture.h"
#include "Generation.h"
#include "Streaming.h"
#include "WaveformMemory.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

// The one endpoint name checkEndpointName accepts, compared exactly and with case, so the handle
// and write entries reject every other name with IVI_ERROR_INVALID_VALUE.
constexpr const char* kEndpointName = "FIFOEndpoint0";
// The reader handle of a session's endpoint is this plus the session handle.
constexpr ViUInt32 kEndpointHandleBase = 0x50320000u;

// Samples leave the endpoint only while a generation runs in the peer-to-peer stream output mode
// with at least one enabled channel; otherwise drained() reports 0 and the samples stay where they
// are.
bool draining(const Session& session) {
  return session.generation == Generation::kRunning &&
         session.int32(IVIFGEN_ATTR_OUTPUT_MODE) == TOVIK_VAL_OUTPUT_P2P_STREAM && !enabledChannels(session).empty();
}

// Since when, and how many samples, the running stream has taken.
Clock::time_point drainStart(const Session& session) {
  // Taking the later of the two means time spent before the generation started never counts: with
  // `since` at 2 s and the start at 5 s, draining counts from 5 s.
  return std::max(session.waves.endpoint.since, session.startedAt);
}

// Gets the drain as floor(elapsed seconds × sample rate), held between 0 and the samples present.
// For example, 0.0025 s at 1e6 S/s gives 2500, but with 1000 samples held it returns 1000; a `now`
// before the drain start gives 0.
size_t drained(const Session& session, Clock::time_point now) {
  if (!draining(session)) return 0;
  const double seconds = std::chrono::duration<double>(now - drainStart(session)).count();
  const double samples = std::floor(std::max(0.0, seconds) * session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE));
  return static_cast<size_t>(std::min(samples, static_cast<double>(session.waves.endpoint.samples.size())));
}

void checkEndpointName(const Param& param, ViConstString name) {
  const std::string endpoint = requireText(param, name);
  if (endpoint != kEndpointName) {
    raise(IVI_ERROR_INVALID_VALUE, param, msg::notValid(param.name, quote(endpoint), quote(kEndpointName)));
  }
}

}  // namespace

// Cannot go below zero, because drained() never returns more than the samples held.
size_t endpointFullness(const Session& session, Clock::time_point now) {
  return session.waves.endpoint.samples.size() - drained(session, now);
}

void settleEndpoint(Session& session, Clock::time_point now) {
  Endpoint& endpoint = session.waves.endpoint;
  const size_t gone = drained(session, now);
  if (draining(session)) {
    const double rate = session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
    // The fraction of a sample under way stays with the next one; an empty
    // endpoint waits for samples from now on.
    endpoint.since = gone == endpoint.samples.size()
                         ? now
                         : drainStart(session) + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(static_cast<double>(gone) / rate));
  }
  // Removes the drained samples from the front, so the FIFO keeps its oldest remaining sample
  // first and streamSamples reads it at time 0.
  endpoint.samples.erase(endpoint.samples.begin(), endpoint.samples.begin() + static_cast<std::ptrdiff_t>(gone));
}

// Reads the clock itself, so the answer reflects samples drained up to this call without settling
// the endpoint.
bool fullnessReached(const Session& session) {
  return endpointFullness(session, Clock::now()) >=
         static_cast<size_t>(session.int32(TOVIK_ATTR_P2P_ENDPOINT_FULLNESS_START_TRIGGER_LEVEL));
}

// Point i sits at i / rate seconds, with volts = offset + gain × fromBinary16(sample), using the
// channel's gain and offset. For example, at 1e6 S/s the fourth point is at 3e-6 s. A `count`
// above the samples held is cut to the samples held.
std::vector<std::pair<double, double>> streamSamples(const Session& session, size_t channel, size_t count) {
  const std::deque<ViInt16>& samples = session.waves.endpoint.samples;
  const double gain = session.real(IVIFGEN_ATTR_ARB_GAIN, channel);
  const double offset = session.real(IVIFGEN_ATTR_ARB_OFFSET, channel);
  const double period = 1.0 / session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
  std::vector<std::pair<double, double>> points;
  for (size_t i = 0; i < std::min(count, samples.size()); ++i)
    points.emplace_back(period * static_cast<double>(i), offset + gain * fromBinary16(samples[i]));
  return points;
}

namespace entry {

// Each session gets its own reader handle: the base plus the session handle.
ViStatus GetStreamEndpointHandle(Call& call, ViConstString streamEndpoint, ViUInt32* readerHandle) {
  checkEndpointName(Param{"streamEndpoint", 2}, streamEndpoint);
  *require(Param{"readerHandle", 3}, readerHandle) = kEndpointHandleBase + call.vi();
  return VI_SUCCESS;
}

// Settles first, so the room counts the samples already drained by now. The count must lie between
// 1 and the endpoint size. A write that does not fit raises TOVIK_ERROR_P2P_ENDPOINT_FULL and
// appends nothing: with a size of 1000 and 700 held, the room is 300, so 400 samples fail and 300
// succeed.
ViStatus WriteP2PEndpointI16(Call& call, ViConstString endpointName, ViInt32 numberOfSamples,
                             const ViInt16* endpointData) {
  Session& session = call.session();
  checkEndpointName(Param{"endpointName", 2}, endpointName);
  const Param countParam{"numberOfSamples", 3};
  const ViInt32 size = session.int32(TOVIK_ATTR_P2P_ENDPOINT_SIZE);
  checkCount(countParam, numberOfSamples, 1, size);
  require(Param{"endpointData", 4}, endpointData);
  const Clock::time_point now = Clock::now();
  settleEndpoint(session, now);
  const size_t held = session.waves.endpoint.samples.size();
  const size_t room = static_cast<size_t>(size) - held;
  if (static_cast<size_t>(numberOfSamples) > room) {
    raise(TOVIK_ERROR_P2P_ENDPOINT_FULL, countParam, msg::endpointFull(countParam.name, numberOfSamples, room, held, size));
  }
  session.waves.endpoint.samples.insert(session.waves.endpoint.samples.end(), endpointData,
                                        endpointData + numberOfSamples);
  // The generation state is read before endpointFilled, so a start set off by the fullness the new
  // samples reached shows up as a change.
  const Generation before = session.generation;
  endpointFilled(session);
  // A start the samples gave: the capture shows what the stream starts with.
  return before != session.generation ? writeCapture(call) : VI_SUCCESS;
}

// Setting the level also makes the fullness of the endpoint the start trigger type, both in one
// write to the session.
ViStatus ConfigureP2PEndpointFullnessStartTrigger(Call& call, ViInt32 p2pEndpointFullnessLevel) {
  write(call.session(), {},
        {{TOVIK_ATTR_P2P_ENDPOINT_FULLNESS_START_TRIGGER_LEVEL, p2pEndpointFullnessLevel,
          Param{"p2pEndpointFullnessLevel", 2}},
         {TOVIK_ATTR_START_TRIGGER_TYPE, TOVIK_VAL_START_TRIGGER_P2P_ENDPOINT_FULLNESS, Param{"startTriggerType", 0}}});
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
