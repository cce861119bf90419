// The generation state machine and the synthesis of each channel's output.
#include "Generation.h"

#include <algorithm>
#include <cmath>

#include "Arguments.h"
#include "Attributes.h"
#include "Capture.h"
#include "OutputPath.h"
#include "ScriptGeneration.h"
#include "Streaming.h"
#include "SystemsRules.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

// Used only by the sine that is the default shape.
constexpr double kPi = 3.14159265358979323846;

// The instrument's error queue speaks English, as instruments do; the
// recorded error speaks the session's language.
[[noreturn]] void conflict(Session& session, size_t channel, Text problem) {
  Text text = msg::conflict(quote(session.channels[channel].name), std::move(problem));
  // The message may be null, in which case only the conflict text follows the leading space.
  const char* message = deviceErrorMessage(TOVIK_DEVICE_SETTINGS_CONFLICT);
  session.queueDeviceError(TOVIK_DEVICE_SETTINGS_CONFLICT,
                           std::string(message ? message : "") + " " + text.render(Language::kEnglish));
  raise(TOVIK_ERROR_SETTINGS_CONFLICT, std::move(text));
}

// Writes keep every channel within range; a check at the start all the
// same, as an instrument makes it.
void checkPeak(Session& session, size_t channel, double swing, double offset, Text rule) {
  // The peak the output reaches is the swing plus the size of the offset. For example, a 2 V
  // peak-to-peak amplitude (swing 1) with offset -0.5 gives 1.5, which the model's output range
  // must hold.
  const double sum = swing + std::fabs(offset);
  if (withinOutputRange(session.model(), sum)) return;
  conflict(session, channel, msg::conflictOutputRange(std::move(rule), sum, session.model().label, session.model().peak));
}

ViInt32 outputMode(const Session& session) { return session.int32(IVIFGEN_ATTR_OUTPUT_MODE); }

// Seconds of one pass of the channel's output (a period, a waveform, a
// sequence, a frequency list).
double passSeconds(const Session& session, size_t channel) {
  // The sample rate is read without a channel, while the handles below are read per channel.
  const double sampleRate = session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
  switch (outputMode(session)) {
    case IVIFGEN_VAL_OUTPUT_ARB: {
      auto found = session.waveforms.find(session.int32(IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, channel));
      // A handle with no waveform gives 0 seconds. For example, 1000 samples at 1e6 samples/s give
      // 1 ms.
      return found == session.waveforms.end() ? 0.0 : found->second.size / sampleRate;
    }
    case IVIFGEN_VAL_OUTPUT_SEQ: {
      auto found = session.sequences.find(session.int32(IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, channel));
      double samples = 0.0;
      if (found != session.sequences.end()) {
        for (const SequenceStep& step : found->second)
          samples += static_cast<double>(step.loops) * stepLength(step, session.waveforms.at(step.waveform));
      }
      return samples / sampleRate;
    }
    case TOVIK_VAL_OUTPUT_FREQ_LIST: {
      auto found = session.freqLists.find(session.int32(TOVIK_ATTR_FREQ_LIST_HANDLE, channel));
      double seconds = 0.0;
      if (found != session.freqLists.end())
        for (const FreqListStep& step : found->second.steps) seconds += step.duration;
      return seconds;
    }
    default:
      // Function modes make one pass per period of the function frequency.
      return 1.0 / session.real(IVIFGEN_ATTR_FUNC_FREQUENCY, channel);
  }
}

// The passes a channel makes per trigger, or 0 when it repeats until aborted.
double passes(const Session& session, size_t channel) {
  const ViInt32 triggerMode = session.int32(TOVIK_ATTR_TRIGGER_MODE, channel);
  // A channel is in burst when either its operation mode or its trigger mode says so, and it then
  // makes the burst count of passes; otherwise single mode makes one pass and anything else runs
  // until aborted.
  const bool burst = session.int32(IVIFGEN_ATTR_OPERATION_MODE, channel) == IVIFGEN_VAL_OPERATE_BURST ||
                     triggerMode == TOVIK_VAL_BURST;
  if (burst) return session.int32(IVIFGEN_ATTR_BURST_COUNT, channel);
  return triggerMode == TOVIK_VAL_SINGLE ? 1.0 : 0.0;
}

bool immediateSource(ViInt32 source) {
  // These sources start at once, so they never make a start wait.
  return source == TOVIK_VAL_IMMEDIATE || source == IVIFGEN_VAL_INTERNAL_TRIGGER;
}

// Whether a start waits for a trigger, and whether software can give it.
bool waitsForTrigger(const Session& session, bool& softwareCanStart, bool& softwareExpected) {
  const ViInt32 startType = session.int32(TOVIK_ATTR_START_TRIGGER_TYPE);
  bool waits = startType != TOVIK_VAL_START_TRIGGER_NONE;
  softwareExpected = startType == TOVIK_VAL_START_TRIGGER_SOFTWARE_EDGE;
  // Only a digital edge or an endpoint's fullness keeps software from giving the start itself.
  softwareCanStart = startType != TOVIK_VAL_START_TRIGGER_DIGITAL_EDGE &&
                     startType != TOVIK_VAL_START_TRIGGER_P2P_ENDPOINT_FULLNESS;
  // The endpoint's fullness is a trigger that has come once it is reached.
  if (startType == TOVIK_VAL_START_TRIGGER_P2P_ENDPOINT_FULLNESS && fullnessReached(session)) waits = false;
  // Each enabled channel with a non-immediate source makes the start wait; a software source means
  // a software trigger is expected, and any other source means software alone cannot start it. For
  // example, start type none with channel 0 on a software source gives waits, expected and
  // can-start all true.
  for (size_t channel : enabledChannels(session)) {
    const ViInt32 source = session.int32(IVIFGEN_ATTR_TRIGGER_SOURCE, channel);
    if (immediateSource(source)) continue;
    waits = true;
    if (source == IVIFGEN_VAL_SOFTWARE_TRIG)
      softwareExpected = true;
    else
      softwareCanStart = false;
  }
  return waits;
}

void start(Session& session) {
  session.generation = Generation::kRunning;
  // The start time is what secondsUntilDone measures the elapsed time from.
  session.startedAt = Clock::now();
}

}  // namespace

// Checks the enabled channels in order; the first conflict raises, so later channels go unchecked.
void checkSettings(Session& session) {
  const ViInt32 mode = outputMode(session);
  for (size_t channel : enabledChannels(session)) {
    const double offset = session.real(IVIFGEN_ATTR_FUNC_DC_OFFSET, channel);
    const double amplitude = session.real(IVIFGEN_ATTR_FUNC_AMPLITUDE, channel);
    const double gain = session.real(IVIFGEN_ATTR_ARB_GAIN, channel);
    const double arbOffset = session.real(IVIFGEN_ATTR_ARB_OFFSET, channel);
    const std::string name = quote(session.channels[channel].name);
    switch (mode) {
      case IVIFGEN_VAL_OUTPUT_ARB:
        if (session.int32(IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, channel) == 0)
          conflict(session, channel, msg::conflictNoWaveform(name));
        // In the arbitrary modes the gain is the swing, around the arbitrary offset.
        checkPeak(session, channel, gain, arbOffset, msg::ruleGainOffset());
        break;
      case IVIFGEN_VAL_OUTPUT_SEQ:
        if (session.int32(IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, channel) == 0)
          conflict(session, channel, msg::conflictNoSequence(name));
        checkPeak(session, channel, gain, arbOffset, msg::ruleGainOffset());
        break;
      case TOVIK_VAL_OUTPUT_SCRIPT: {
        Text problem = scriptProblem(session, channel);
        if (!problem.empty()) conflict(session, channel, std::move(problem));
        checkPeak(session, channel, gain, arbOffset, msg::ruleGainOffset());
        break;
      }
      case TOVIK_VAL_OUTPUT_P2P_STREAM:
        checkPeak(session, channel, gain, arbOffset, msg::ruleGainOffset());
        break;
      case TOVIK_VAL_OUTPUT_FREQ_LIST:
        if (session.int32(TOVIK_ATTR_FREQ_LIST_HANDLE, channel) == 0)
          conflict(session, channel, msg::conflictNoFreqList(name));
        // The amplitude is peak-to-peak, so half of it is the swing.
        checkPeak(session, channel, amplitude / 2, offset, msg::ruleAmplitudeOffset());
        break;
      default: {
        const ViInt32 waveform = session.int32(IVIFGEN_ATTR_FUNC_WAVEFORM, channel);
        if (waveform == TOVIK_VAL_WFM_USER && session.channels[channel].userWaveform.empty())
          conflict(session, channel, msg::conflictNoUserWaveform(name));
        // DC has no swing, so only its offset counts toward the range.
        checkPeak(session, channel, waveform == IVIFGEN_VAL_WFM_DC ? 0.0 : amplitude / 2, offset,
                  msg::ruleAmplitudeOffset());
      }
    }
  }
}

void initiate(Session& session) {
  // A second initiate is refused before anything else is checked or changed.
  if (session.generation != Generation::kIdle)
    raise(TOVIK_ERROR_GENERATION_IN_PROGRESS, msg::generationInProgress());
  // Settings are checked before scripts start, so a conflict leaves the generation idle with no
  // script started.
  checkSettings(session);
  startScripts(session, static_cast<size_t>(session.int32(TOVIK_ATTR_CAPTURE_SAMPLES)));
  bool softwareCanStart = false;
  bool softwareExpected = false;
  // Only the result matters here; the two flags are unused.
  if (waitsForTrigger(session, softwareCanStart, softwareExpected))
    session.generation = Generation::kWaitingForTrigger;
  else
    start(session);
}

void softwareTrigger(Session& session) {
  bool softwareCanStart = false;
  bool softwareExpected = false;
  // Evaluated even while idle, so a trigger that no configuration expects fails, whereas an
  // expected one that comes while idle is merely ignored.
  waitsForTrigger(session, softwareCanStart, softwareExpected);
  if (!softwareExpected) {
    raise(IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, msg::triggerNotSoftware());
  }
  // Triggers that come while nothing waits are ignored, as by the hardware.
  if (session.generation == Generation::kWaitingForTrigger && softwareCanStart) start(session);
}

void abortGeneration(Session& session) {
  // The endpoint is settled up to now before the state returns to idle.
  settleEndpoint(session, Clock::now());
  session.generation = Generation::kIdle;
}

void endpointFilled(Session& session) {
  bool softwareCanStart = false;
  bool softwareExpected = false;
  // Acts only while waiting; the wait is evaluated again, so the start comes only if no channel's
  // trigger still holds it.
  if (session.generation == Generation::kWaitingForTrigger &&
      !waitsForTrigger(session, softwareCanStart, softwareExpected))
    start(session);
}

double secondsUntilDone(const Session& session, Clock::time_point now) {
  if (session.generation == Generation::kIdle) return 0.0;
  // A negative result stands for "does not end by itself", as the header says.
  if (session.generation == Generation::kWaitingForTrigger) return -1.0;
  const ViInt32 mode = outputMode(session);
  if (mode == TOVIK_VAL_OUTPUT_SCRIPT) return scriptSecondsUntilDone(session, now);
  if (mode == TOVIK_VAL_OUTPUT_P2P_STREAM) return -1.0;  // a stream goes on until aborted
  double longest = 0.0;
  for (size_t channel : enabledChannels(session)) {
    const double count = passes(session, channel);
    // A single channel that repeats until aborted makes the whole generation endless.
    if (count == 0.0) return -1.0;
    // The longest channel decides. For example, a burst of 3 at 1 kHz lasts 3 ms, so after 1 ms
    // has elapsed 0.002 s are left.
    longest = std::max(longest, count * passSeconds(session, channel));
  }
  const double elapsed = std::chrono::duration<double>(now - session.startedAt).count();
  // Clamped, so a finished generation reports exactly 0, which isDone and WaitUntilDone compare
  // against.
  return std::max(0.0, longest - elapsed);
}

// Idle counts as done, since secondsUntilDone returns 0 for it.
bool isDone(const Session& session, Clock::time_point now) { return secondsUntilDone(session, now) == 0.0; }

ViInt32 hardwareState(const Session& session, Clock::time_point now) {
  switch (session.generation) {
    case Generation::kIdle:
      return TOVIK_VAL_HARDWARE_STATE_IDLE;
    case Generation::kWaitingForTrigger:
      return TOVIK_VAL_HARDWARE_STATE_WAITING_FOR_START_TRIGGER;
    case Generation::kRunning:
      break;
  }
  // A running generation whose time is up reports DONE even though its state is still kRunning.
  return isDone(session, now) ? TOVIK_VAL_HARDWARE_STATE_DONE : TOVIK_VAL_HARDWARE_STATE_RUNNING;
}

std::vector<size_t> enabledChannels(const Session& session) {
  std::vector<size_t> enabled;
  for (size_t i = 0; i < session.channels.size(); ++i)
    if (session.boolean(IVIFGEN_ATTR_OUTPUT_ENABLED, i) && activeChannel(session, i)) enabled.push_back(i);
  return enabled;
}

bool generating(const Session& session) { return session.generation != Generation::kIdle; }

Text releaseFromChannels(Session& session, ViAttr id, ViInt32 handle) {
  // While generating, the channelUse text is returned and nothing is changed.
  if (generating(session)) return channelUse(session, id, handle);
  std::vector<size_t> configured;
  for (size_t channel = 0; channel < session.channels.size(); ++channel) {
    if (session.int32(id, channel) == handle) configured.push_back(channel);
  }
  store(session, id, configured, ViInt32{0});
  return Text();
}

// ------------------------------------------------------------ synthesis

namespace {

// A standard waveform at phase `x` (0 to 1 of a period), from -1 to 1.
double shape(ViInt32 waveform, double x, double dutyCycle, const std::vector<float>& user) {
  switch (waveform) {
    case IVIFGEN_VAL_WFM_SQUARE:
      // The duty cycle is a percentage: at 25 the first quarter of the period is high.
      return x < dutyCycle / 100.0 ? 1.0 : -1.0;
    case IVIFGEN_VAL_WFM_TRIANGLE:
      // Rises from 0 at x=0 to 1 at 0.25, falls to -1 at 0.75 and returns to 0 at 1.
      return x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4;
    case IVIFGEN_VAL_WFM_RAMP_UP:
      return 2 * x - 1;
    case IVIFGEN_VAL_WFM_RAMP_DOWN:
      return 1 - 2 * x;
    case IVIFGEN_VAL_WFM_DC:
      return 0.0;
    case TOVIK_VAL_WFM_USER: {
      if (user.empty()) return 0.0;
      // Clamped so that an x rounding up to 1 still indexes the last point. For example, with 4
      // points x=0.6 gives index 2.
      const size_t index = std::min(user.size() - 1, static_cast<size_t>(x * static_cast<double>(user.size())));
      return user[index];
    }
    default:
      return std::sin(2 * kPi * x);
  }
}

// Keeps the phase in [0, 1), negative values included: -0.25 gives 0.75.
double fraction(double cycles) { return cycles - std::floor(cycles); }


Points functionSamples(const Session& session, size_t channel, size_t count) {
  const double frequency = session.real(IVIFGEN_ATTR_FUNC_FREQUENCY, channel);
  const double amplitude = session.real(IVIFGEN_ATTR_FUNC_AMPLITUDE, channel);
  const double offset = session.real(IVIFGEN_ATTR_FUNC_DC_OFFSET, channel);
  // The start phase is given in degrees and turned into a fraction of a period.
  const double phase = session.real(IVIFGEN_ATTR_FUNC_START_PHASE, channel) / 360.0;
  const double duty = session.real(IVIFGEN_ATTR_FUNC_DUTY_CYCLE_HIGH, channel);
  const ViInt32 waveform = session.int32(IVIFGEN_ATTR_FUNC_WAVEFORM, channel);
  const std::vector<float>& user = session.channels[channel].userWaveform;
  // For example, 1 kHz with count 100 gives a step of 20 µs, so the points cover 2 ms.
  const double step = 2.0 / frequency / static_cast<double>(count);  // two periods
  Points points;
  for (size_t i = 0; i < count; ++i) {
    const double t = step * static_cast<double>(i);
    points.emplace_back(t, offset + amplitude / 2 * shape(waveform, fraction(frequency * t + phase), duty, user));
  }
  return points;
}

// The samples of the channel's waveform or sequence, at the sample rate.
Points arbitrarySamples(const Session& session, size_t channel, size_t count) {
  std::vector<SequenceStep> steps;
  if (outputMode(session) == IVIFGEN_VAL_OUTPUT_SEQ) {
    auto found = session.sequences.find(session.int32(IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, channel));
    if (found != session.sequences.end()) steps = found->second;
  } else {
    // A single waveform is handled as a one-step sequence played once.
    steps.push_back({session.int32(IVIFGEN_ATTR_ARB_WAVEFORM_HANDLE, channel), 1});
  }
  const double gain = session.real(IVIFGEN_ATTR_ARB_GAIN, channel);
  const double offset = session.real(IVIFGEN_ATTR_ARB_OFFSET, channel);
  const double period = 1.0 / session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE);
  Points points;
  // The step list repeats until `count` points exist; an empty list yields no points, and a
  // missing waveform ends the list early with fewer points.
  while (points.size() < count && !steps.empty()) {
    for (const SequenceStep& step : steps) {
      auto found = session.waveforms.find(step.waveform);
      if (found == session.waveforms.end()) return points;
      for (ViInt32 loop = 0; loop < step.loops && points.size() < count; ++loop) {
        for (ViInt32 i = 0; i < stepLength(step, found->second) && points.size() < count; ++i) {
          // Time is the index of the point times the sample period, so it runs on without a break
          // across steps and loops.
          points.emplace_back(period * static_cast<double>(points.size()), offset + gain * found->second.sample(i));
        }
      }
      if (points.size() >= count) break;
    }
  }
  return points;
}

Points freqListSamples(const Session& session, size_t channel, size_t count) {
  auto found = session.freqLists.find(session.int32(TOVIK_ATTR_FREQ_LIST_HANDLE, channel));
  // A missing or empty list yields no points.
  if (found == session.freqLists.end() || found->second.steps.empty()) return {};
  const FreqList& list = found->second;
  double total = 0.0;
  for (const FreqListStep& step : list.steps) total += step.duration;
  const double amplitude = session.real(IVIFGEN_ATTR_FUNC_AMPLITUDE, channel);
  const double offset = session.real(IVIFGEN_ATTR_FUNC_DC_OFFSET, channel);
  const double duty = session.real(IVIFGEN_ATTR_FUNC_DUTY_CYCLE_HIGH, channel);
  // The points are spread over one pass of the whole list.
  const double dt = total / static_cast<double>(count);
  double cycles = session.real(IVIFGEN_ATTR_FUNC_START_PHASE, channel) / 360.0;
  size_t stepIndex = 0;
  double stepEnd = list.steps[0].duration;
  Points points;
  for (size_t i = 0; i < count; ++i) {
    const double t = dt * static_cast<double>(i);
    while (t >= stepEnd && stepIndex + 1 < list.steps.size()) stepEnd += list.steps[++stepIndex].duration;
    // No user waveform is passed, so a user shape gives 0 here.
    points.emplace_back(t, offset + amplitude / 2 * shape(list.waveform, fraction(cycles), duty, {}));
    // Adding each step's frequency times dt, rather than computing frequency times t, keeps the
    // phase continuous when the frequency changes.
    cycles += list.steps[stepIndex].frequency * dt;  // phase-continuous from step to step
  }
  return points;
}

}  // namespace

std::vector<std::pair<double, double>> firstSamples(const Session& session, size_t channel, size_t count) {
  Points points;
  switch (outputMode(session)) {
    case IVIFGEN_VAL_OUTPUT_ARB:
    case IVIFGEN_VAL_OUTPUT_SEQ:
      points = arbitrarySamples(session, channel, count);
      break;
    case TOVIK_VAL_OUTPUT_FREQ_LIST:
      points = freqListSamples(session, channel, count);
      break;
    case TOVIK_VAL_OUTPUT_SCRIPT:
      points = scriptSamples(session, channel, count);
      break;
    case TOVIK_VAL_OUTPUT_P2P_STREAM:
      points = streamSamples(session, channel, count);
      break;
    default:
      points = functionSamples(session, channel, count);
  }
  // The output path is applied to the points of every mode once they are synthesised.
  applyOutputPath(session, channel, points);
  return points;
}

}  // namespace sim
