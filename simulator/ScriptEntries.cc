// Scripts: writing and deleting them, the script triggers, and script
// generation (the players, their capture and when they are done).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "Capture.h"
#include "Generation.h"
#include "ScriptGeneration.h"
#include "WaveformMemory.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

namespace sim {

namespace {

using script::Op;
using script::Statement;

// Position 2 is this parameter's place in the entry's argument list.
constexpr Param kChannelName{"channelName", 2};
constexpr Param kTriggerId{"triggerId", 2};
// Longest script text taken: the parser is linear, the bound keeps one
// call's memory in proportion.
constexpr size_t kMaxScriptLength = size_t(1) << 20;

// What the players of a session see: its named waveforms, and its trigger
// terminals, which nothing drives: they read low, so an edge never comes
// and only an active-low level trigger is asserted.
class SessionEnvironment : public script::Environment {
 public:
  // Keeps a reference to the session, so it is built per use and must not outlive the session.
  explicit SessionEnvironment(const Session& session) : session_(session) {}

  script::SampleSpan waveform(const std::string& name) const override {
    const Waveform* found = findNamedWaveform(session_, name);
    // An unknown name gives an empty span.
    if (found == nullptr) return {};
    return {found->samples.data(), found->samples.size(), static_cast<size_t>(found->size)};
  }

  bool levelAsserted(int trigger) const override {
    const ScriptTrigger& configured = session_.waves.scriptTriggers[static_cast<size_t>(trigger)];
    // Only a level trigger configured active-low reads as asserted, since the undriven terminal
    // reads low.
    return configured.type == ScriptTriggerType::kDigitalLevel && configured.edgeOrLevel == TOVIK_VAL_ACTIVE_LOW;
  }

 private:
  const Session& session_;
};

// For example, 2 gives "ScriptTrigger2", the spelling triggerIndex accepts.
std::string triggerName(int trigger) { return "ScriptTrigger" + std::to_string(trigger); }

// A fault of a parsed script at `where`.
Text fault(const script::Script& script, const script::Position& where, Text problem) {
  return msg::scriptNamedFault(quote(script.name), where.line, where.column, std::move(problem));
}

Text expectation(script::Expected what) {
  using script::Expected;
  switch (what) {
    case Expected::kScript:
      return Text::literal("\"script\"");
    case Expected::kName:
      return msg::scriptExpectName();
    case Expected::kStatement:
      return msg::scriptExpectStatement();
    case Expected::kRepeatKind:
      return msg::scriptExpectRepeat();
    case Expected::kWaitKind:
      return msg::scriptExpectWait();
    case Expected::kTrigger:
      return msg::scriptExpectTrigger();
    case Expected::kEndOfLine:
      return msg::scriptEndOfLine();
    case Expected::kMarkerOrEnd:
      return msg::scriptExpectMarker();
    case Expected::kEndScript:
      return Text::literal("\"end script\"");
    case Expected::kEndRepeat:
      return Text::literal("\"end repeat\"");
    case Expected::kOpening:
      return Text::literal("\"(\"");
    case Expected::kOffset:
      return msg::scriptExpectOffset();
    case Expected::kCommaOrClose:
      return msg::scriptExpectSeparator();
    case Expected::kNone:
      break;
  }
  // kNone gives an empty Text.
  return Text();
}

Text foundText(const script::ParseError& error) {
  switch (error.found) {
    case script::Found::kEndOfLine:
      return msg::scriptEndOfLine();
    case script::Found::kEndOfText:
      return msg::scriptEndOfText();
    case script::Found::kByte:
      return msg::scriptByte(error.text);
    case script::Found::kToken:
      break;
  }
  return Text::literal(error.text);
}

// "script "main", line 3, column 7: expected a name, found \"(\"", or
// "script, line 1, ..." for a fault before any script has its name.
Text describe(const script::ParseError& error) {
  using script::Problem;
  Text problem;
  switch (error.problem) {
    case Problem::kBadCharacter:
      problem = msg::scriptBadCharacter(foundText(error));
      break;
    case Problem::kExpected:
    case Problem::kEmptyText:
      // kEmptyText reuses the "expected" wording, since parseAll reports it as expecting "script"
      // and finding the end of the text.
      problem = msg::scriptExpected(expectation(error.expected), foundText(error));
      break;
    case Problem::kCountRange:
      problem = msg::scriptCountRange(foundText(error), script::kMaxCount);
      break;
    case Problem::kTooDeep:
      problem = msg::scriptTooDeep(script::kMaxDepth);
      break;
    case Problem::kNameTooLong:
      problem = msg::scriptNameTooLong(script::kMaxNameLength);
      break;
    case Problem::kDuplicateName:
      problem = msg::scriptDuplicate(foundText(error));
      break;
    case Problem::kNoSamples:
      problem = msg::scriptNoSamples();
      break;
  }
  if (error.script.empty()) return msg::scriptFault(error.at.line, error.at.column, std::move(problem));
  return msg::scriptNamedFault(quote(error.script), error.at.line, error.at.column, std::move(problem));
}

// The index of the script trigger a triggerId names, without regard to case.
int triggerIndex(const Param& param, ViConstString triggerId) {
  const std::string id = requireText(param, triggerId);
  const std::string stem = "scripttrigger";
  if (id.size() == stem.size() + 1 && id.back() >= '0' && id.back() < '0' + script::kTriggers) {
    bool same = true;
    for (size_t i = 0; i < stem.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(id[i])) == stem[i];
    if (same) return id.back() - '0';
  }
  raise(IVI_ERROR_INVALID_VALUE, param,
        msg::notValid(param.name, quote(id), msg::range(quote(triggerName(0)), quote(triggerName(script::kTriggers - 1)))));
}

std::string terminalOf(const Param& param, ViConstString source) {
  const std::string terminal = requireText(param, source);
  // The terminal must be one of the TRIGGER_TERMINAL text values.
  if (!isTextValue("TRIGGER_TERMINAL", terminal)) {
    raise(IVI_ERROR_INVALID_VALUE, param,
          msg::notValid(param.name, quote(terminal), Text::literal(describeTexts("TRIGGER_TERMINAL"))));
  }
  return terminal;
}

bool scriptGeneration(const Session& session) {
  // Generating in script output mode; any other output mode does not count.
  return generating(session) && session.int32(IVIFGEN_ATTR_OUTPUT_MODE) == TOVIK_VAL_OUTPUT_SCRIPT;
}

// Changing a trigger's kind under a running script would change what it
// has already played.
void checkTriggerChangeable(const Session& session) {
  if (scriptGeneration(session))
    raise(TOVIK_ERROR_GENERATION_IN_PROGRESS, msg::generationInProgress());
}

// Whether a running script generation plays the script named `name`.
bool scriptPlaying(const Session& session, const std::string& name) {
  if (!scriptGeneration(session)) return false;
  // A channel without a player is skipped.
  for (const ScriptChannel& channel : session.waves.playing)
    if (channel.player && channel.player->script().name == name) return true;
  return false;
}

// Calls `visit` with every statement of `script`.
template <typename Visit>
void eachStatement(const script::Script& script, Visit visit) {
  // Repeat bodies are blocks of their own, so walking the blocks reaches every statement without
  // recursion.
  for (const script::Block& block : script.blocks)
    for (const Statement& statement : block.statements) visit(statement);
}

// What a script needs of the session: its waveforms, with room for its
// markers, and loop counts within the model.
void checkReferences(const Session& session, const script::Script& script, const Param& param) {
  eachStatement(script, [&](const Statement& statement) {
    if (statement.op == Op::kRepeat && statement.repeat == script::RepeatKind::kCount &&
        statement.count > static_cast<uint32_t>(session.model().maxLoopCount)) {
      raise(TOVIK_ERROR_INVALID_SCRIPT, param,
            fault(script, statement.countAt, msg::scriptRepeatRange(statement.count, session.model().maxLoopCount)));
    }
    if (statement.op != Op::kGenerate) return;
    const Waveform* waveform = findNamedWaveform(session, statement.name);
    if (waveform == nullptr) {
      raise(TOVIK_ERROR_INVALID_SCRIPT, param,
            fault(script, statement.nameAt, msg::scriptNoWaveform(quote(statement.name))));
    }
    for (const script::Marker& marker : statement.markers) {
      for (size_t i = 0; i < marker.offsets.size(); ++i) {
        // An offset must lie inside the waveform. For example, with a size of 100, offsets 0 to 99
        // pass and 100 is refused.
        if (marker.offsets[i] < static_cast<uint32_t>(waveform->size)) continue;
        raise(TOVIK_ERROR_INVALID_SCRIPT, param,
              fault(script, marker.positions[i],
                    msg::scriptMarkerBeyond(marker.number, marker.offsets[i], quote(statement.name), waveform->size)));
      }
    }
  });
}

double sampleRate(const Session& session) { return session.real(IVIFGEN_ATTR_ARB_SAMPLE_RATE); }

// The rest of a channel's script is counted from now on.
void takeRest(const Session& session, ScriptChannel& channel) {
  // The rest is measured from where the player stands now, so later timing counts from this
  // moment.
  channel.rest = channel.player->rest(SessionEnvironment(session));
  channel.since = std::chrono::steady_clock::now();
}

}  // namespace

// Returns the first reason the channel's script cannot run, or an empty Text when there is none.
// The reason is one of: no script named, unknown script, a missing waveform, or a wait on a
// trigger whose type is kNone.
Text scriptProblem(const Session& session, size_t channel) {
  const std::string name = session.text(TOVIK_ATTR_SCRIPT_TO_GENERATE, channel);
  const std::string channelName = quote(session.channels[channel].name);
  if (name.empty()) return msg::scriptConflictUnnamed(channelName);
  auto found = session.waves.scripts.find(name);
  if (found == session.waves.scripts.end()) return msg::scriptConflictUnknown(channelName, quote(name));
  const script::Script& script = *found->second;
  Text problem;
  eachStatement(script, [&](const Statement& statement) {
    // After the first problem, the remaining statements are passed over.
    if (!problem.empty()) return;
    if (statement.op == Op::kGenerate && findNamedWaveform(session, statement.name) == nullptr) {
      problem = msg::scriptConflictWaveformGone(quote(name), quote(statement.name), statement.nameAt.line,
                                                statement.nameAt.column);
    }
    const bool waits = statement.op == Op::kWaitTrigger ||
                       (statement.op == Op::kRepeat && statement.repeat == script::RepeatKind::kUntil);
    if (waits && session.waves.scriptTriggers[static_cast<size_t>(statement.trigger)].type == ScriptTriggerType::kNone) {
      problem = msg::scriptConflictTriggerDisabled(quote(name), triggerName(statement.trigger), statement.at.line,
                                                   statement.at.column);
    }
  });
  return problem;
}

void startScripts(Session& session, size_t limit) {
  WaveState& waves = session.waves;
  // Every channel's player is dropped first, and the vector is resized to the channel count so
  // playing[i] always belongs to channel i; outside script mode all stay empty.
  waves.playing.clear();
  waves.playing.resize(session.channels.size());
  if (session.int32(IVIFGEN_ATTR_OUTPUT_MODE) != TOVIK_VAL_OUTPUT_SCRIPT) return;
  const SessionEnvironment environment(session);
  for (size_t channel : enabledChannels(session)) {
    ScriptChannel& playing = waves.playing[channel];
    // The attribute holds a binary16 value as a ViInt16.
    const float hold = fromBinary16(static_cast<ViInt16>(session.int32(TOVIK_ATTR_ANALOG_STATIC_VALUE, channel)));
    playing.player = std::make_unique<script::Player>(
        waves.scripts.at(session.text(TOVIK_ATTR_SCRIPT_TO_GENERATE, channel)), hold);
    // Plays up to `limit` samples into the channel's captured samples and markers.
    playing.player->play(environment, limit, playing.played, playing.markers);
    takeRest(session, playing);
  }
}

// Gives -1 if any playing channel's rest does not end. Otherwise it is the longest remaining time,
// counted from the later of the rest's stamp and the start. For example, 1000 samples at 1000 Hz
// with 0.25 s elapsed leaves 0.75 s.
double scriptSecondsUntilDone(const Session& session, std::chrono::steady_clock::time_point now) {
  double longest = 0.0;
  for (const ScriptChannel& channel : session.waves.playing) {
    if (!channel.player) continue;
    if (channel.rest.outlook != script::Outlook::kEnds) return -1.0;
    const auto since = std::max(channel.since, session.startedAt);
    const double elapsed = std::chrono::duration<double>(now - since).count();
    longest = std::max(longest, static_cast<double>(channel.rest.samples) / sampleRate(session) - elapsed);
  }
  // Clamped so a script that has already finished gives 0, never a negative time.
  return std::max(0.0, longest);
}

std::vector<std::pair<double, double>> scriptSamples(const Session& session, size_t channel, size_t count) {
  std::vector<std::pair<double, double>> points;
  if (channel >= session.waves.playing.size()) return points;
  const std::vector<float>& played = session.waves.playing[channel].played;
  const double gain = session.real(IVIFGEN_ATTR_ARB_GAIN, channel);
  const double offset = session.real(IVIFGEN_ATTR_ARB_OFFSET, channel);
  const double period = 1.0 / sampleRate(session);
  // Each point is (i / rate, offset + gain × sample). For example, gain 2, offset 0.5 and sample
  // 0.25 give 1.0.
  for (size_t i = 0; i < std::min(count, played.size()); ++i)
    points.emplace_back(period * static_cast<double>(i), offset + gain * played[i]);
  return points;
}

std::vector<std::pair<double, int>> scriptMarkers(const Session& session, size_t channel, size_t count) {
  std::vector<std::pair<double, int>> events;
  if (channel >= session.waves.playing.size()) return events;
  const double period = 1.0 / sampleRate(session);
  for (const script::MarkerEvent& event : session.waves.playing[channel].markers)
    if (event.sample < count) events.emplace_back(period * static_cast<double>(event.sample), event.marker);
  return events;
}

ViStatus sendScriptTrigger(Call& call, const Param& param, ViConstString triggerId) {
  Session& session = call.session();
  const int trigger = triggerIndex(param, triggerId);
  // Only a trigger configured as a software edge can be sent.
  if (session.waves.scriptTriggers[static_cast<size_t>(trigger)].type != ScriptTriggerType::kSoftwareEdge) {
    raise(IVIFGEN_ERROR_TRIGGER_NOT_SOFTWARE, param, msg::scriptTriggerNotSoftware(triggerName(trigger)));
  }
  // Edges that come while no script runs are ignored, as by the hardware.
  if (!scriptGeneration(session)) return VI_SUCCESS;
  const SessionEnvironment environment(session);
  bool resumed = false;
  for (ScriptChannel& channel : session.waves.playing) {
    if (!channel.player) continue;
    // Read before detect, which may change what the player waits for.
    const bool waited = channel.player->waitingFor(environment) == trigger;
    channel.player->detect(trigger);
    if (waited) {
      // A resumed player plays on up to the capture size into the same buffers.
      channel.player->play(environment, static_cast<size_t>(session.int32(TOVIK_ATTR_CAPTURE_SAMPLES)), channel.played,
                           channel.markers);
      resumed = true;
    }
    // A script that would end anyway ends as it would; one that waited or
    // repeated for ever takes the trigger from where it stands.
    if (waited || channel.rest.outlook != script::Outlook::kEnds) takeRest(session, channel);
  }
  // The capture is rewritten only when some channel actually moved on.
  return resumed ? writeCapture(call) : VI_SUCCESS;
}

Text scriptUseOf(const Session& session, const std::string& waveformName) {
  // Empty when nothing is generating or no name is given; otherwise it is the first playing script
  // that generates this waveform.
  if (waveformName.empty() || !scriptGeneration(session)) return Text();
  Text use;
  for (const ScriptChannel& channel : session.waves.playing) {
    if (!channel.player || !use.empty()) continue;
    eachStatement(channel.player->script(), [&](const Statement& statement) {
      if (use.empty() && statement.op == Op::kGenerate && statement.name == waveformName)
        use = msg::scriptGenerates(quote(channel.player->script().name));
    });
  }
  return use;
}

namespace entry {

ViStatus WriteScript(Call& call, ViConstString channelName, ViConstString script) {
  Session& session = call.session();
  // The channel name is checked, but scripts belong to the session, not to the channel.
  channelToRead(session, kChannelName, channelName);
  const Param scriptParam{"script", 3};
  // The text is required and bounded by kMaxScriptLength.
  const std::string text = requireText(scriptParam, script, kMaxScriptLength);
  std::vector<script::Script> parsed;
  script::ParseError error;
  if (!script::parse(text, parsed, error))
    raise(TOVIK_ERROR_INVALID_SCRIPT, scriptParam, describe(error));
  for (const script::Script& each : parsed) {
    checkReferences(session, each, scriptParam);
    // Redefining a script that is playing is refused, as deleting it would be.
    if (scriptPlaying(session, each.name)) {
      raise(TOVIK_ERROR_SCRIPT_IN_USE, scriptParam, msg::scriptInUse(quote(each.name)));
    }
  }
  // All or nothing: every script of the text was checked before any is kept.
  for (script::Script& each : parsed) {
    // The name is copied first, because the right side moves `each`, and with it its name, before
    // the map is indexed.
    const std::string name = each.name;
    // A script of the same name is replaced.
    session.waves.scripts[name] = std::make_shared<const script::Script>(std::move(each));
  }
  return VI_SUCCESS;
}

ViStatus DeleteScript(Call& call, ViConstString channelName, ViConstString scriptName) {
  Session& session = call.session();
  channelToRead(session, kChannelName, channelName);
  const Param nameParam{"scriptName", 3};
  const std::string name = requireText(nameParam, scriptName);
  auto found = session.waves.scripts.find(name);
  if (found == session.waves.scripts.end()) {
    // The refusal lists every known script name.
    const Text known =
        keyList(session.waves.scripts, [](const std::string& each) { return Text::literal(quote(each)); });
    raise(IVI_ERROR_INVALID_VALUE, nameParam, msg::scriptUnknown(nameParam.name, quote(name), known));
  }
  if (scriptPlaying(session, name))
    raise(TOVIK_ERROR_SCRIPT_IN_USE, nameParam, msg::scriptInUse(quote(name)));
  session.waves.scripts.erase(found);
  return VI_SUCCESS;
}

ViStatus ConfigureDigitalEdgeScriptTrigger(Call& call, ViConstString triggerId, ViConstString source, ViInt32 edge) {
  Session& session = call.session();
  const int trigger = triggerIndex(kTriggerId, triggerId);
  const Param sourceParam{"source", 3};
  const std::string terminal = terminalOf(sourceParam, source);
  checkEnum(Param{"edge", 4}, edge, "EDGE");
  // The arguments are validated before this check, so a bad argument is reported even during
  // generation.
  checkTriggerChangeable(session);
  // The whole trigger is replaced: type, terminal and edge.
  session.waves.scriptTriggers[static_cast<size_t>(trigger)] = {ScriptTriggerType::kDigitalEdge, terminal, edge};
  return VI_SUCCESS;
}

ViStatus ConfigureDigitalLevelScriptTrigger(Call& call, ViConstString triggerId, ViConstString source,
                                            ViInt32 triggerWhen) {
  Session& session = call.session();
  const int trigger = triggerIndex(kTriggerId, triggerId);
  const Param sourceParam{"source", 3};
  const std::string terminal = terminalOf(sourceParam, source);
  checkEnum(Param{"triggerWhen", 4}, triggerWhen, "LEVEL");
  checkTriggerChangeable(session);
  session.waves.scriptTriggers[static_cast<size_t>(trigger)] = {ScriptTriggerType::kDigitalLevel, terminal,
                                                                triggerWhen};
  return VI_SUCCESS;
}

ViStatus ConfigureSoftwareEdgeScriptTrigger(Call& call, ViConstString triggerId) {
  Session& session = call.session();
  const int trigger = triggerIndex(kTriggerId, triggerId);
  checkTriggerChangeable(session);
  // A software edge has no terminal and no edge value.
  session.waves.scriptTriggers[static_cast<size_t>(trigger)] = {ScriptTriggerType::kSoftwareEdge, "", 0};
  return VI_SUCCESS;
}

ViStatus DisableScriptTrigger(Call& call, ViConstString triggerId) {
  Session& session = call.session();
  const int trigger = triggerIndex(kTriggerId, triggerId);
  checkTriggerChangeable(session);
  // Resets the trigger to a default-constructed ScriptTrigger.
  session.waves.scriptTriggers[static_cast<size_t>(trigger)] = ScriptTrigger();
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
