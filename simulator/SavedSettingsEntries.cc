// Saved settings: every writable attribute of a session exported as text
// (SavedSettings.h), and such a text imported whole or not at all.
#include <cstring>
#include <string_view>

#include "Arguments.h"
#include "Attributes.h"
#include "Files.h"
#include "SavedSettings.h"
#include "SimulatorEntries.h"
#include "SystemsRules.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

// Attributes whose values are settings: writable, and naming no object of
// the session (waveforms, sequences, lists live in its memory, not here).
bool isSetting(const AttributeDefinition& definition) {
  // A setting must be writable, must not be checked as a handle, and must not have a computed
  // default; export and import both apply this one test, so a value written out is always one that
  // import will take.
  return !definition.readOnly && definition.check.kind != CheckKind::kHandle &&
         definition.initial.kind != DefaultKind::kComputed;
}

// Calls `visit(definition, channel)` for every value the session holds.
template <typename Visit>
void forEachValue(const Session& session, Visit&& visit) {
  // Visits attributes in table order, and each attribute's channels inside that. Session-scope
  // attributes are visited once, with channel 0. everyValue and the restore in import both depend
  // on this same order to pair each saved value with its slot.
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeDefinition& definition = kAttributes[i];
    // For example, with two channels a channel-scope attribute is visited for channels 0 and 1,
    // and a session-scope one only for channel 0.
    const size_t channels = definition.scope == Scope::kSession ? 1 : session.channels.size();
    for (size_t channel = 0; channel < channels; ++channel) visit(definition, channel);
  }
}

// Builds the document from the session's current values in forEachValue order, skipping anything
// that is not a setting; each setting's line stays 0 because it was never read from text.
settings::Document exported(const Session& session) {
  settings::Document document;
  document.model = session.model().label;
  forEachValue(session, [&](const AttributeDefinition& definition, size_t channel) {
    if (!isSetting(definition)) return;
    const bool perChannel = definition.scope == Scope::kChannel;
    // A channel name is given only for per-channel attributes; session-scope settings get an empty
    // channel.
    document.settings.push_back({definition.name, perChannel, perChannel ? session.channels[channel].name : "",
                                 session.value(definition, channel), 0});
  });
  return document;
}

// Gives the wording used to name the part of a line that parse rejected, in a kMalformed message.
Text partName(settings::ParseError::Part part) {
  using Part = settings::ParseError::Part;
  switch (part) {
    case Part::kHeader:
      return msg::settingsPartHeader();
    case Part::kModel:
      return msg::settingsPartModel();
    case Part::kKeyword:
      return msg::settingsPartKeyword();
    case Part::kName:
      return msg::settingsPartName();
    case Part::kType:
      return msg::settingsPartType();
    case Part::kValue:
      return msg::settingsPartValue();
    case Part::kText:
      return msg::settingsPartText();
    case Part::kEscape:
      return msg::settingsPartEscape();
    case Part::kLineEnd:
      return msg::settingsPartLineEnd();
    case Part::kCount:
      break;
  }
  // Reached for kCount, and for any value outside the enum, so the function always returns some
  // wording.
  return msg::settingsPartCount();
}

// Turns a parse failure into a raised error and never returns. Every Problem gets
// TOVIK_ERROR_SETTINGS_INVALID except kUnknownVersion, which gets its own status so a caller can
// tell a newer format from a broken one.
[[noreturn]] void refuseText(const settings::ParseError& error) {
  using Problem = settings::ParseError::Problem;
  switch (error.problem) {
    case Problem::kTooLarge:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsTooLarge(error.found, settings::kMaxDocumentSize));
    case Problem::kCutShort:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsCutShort(error.line));
    case Problem::kNotText:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsNotText(error.line, error.column));
    case Problem::kMalformed:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsMalformed(error.line, error.column, partName(error.part)));
    case Problem::kUnknownVersion:
      raise(TOVIK_ERROR_SETTINGS_VERSION, msg::settingsVersion(error.found, settings::kFormatVersion));
    case Problem::kCountMismatch:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsCount(error.line, error.found, error.expected));
    case Problem::kChecksumMismatch:
      raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsChecksum(error.line, error.found, error.expected));
    case Problem::kTrailingText:
      break;
  }
  // kTrailingText breaks out of the switch and lands here.
  raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsTrailing(error.line));
}

// Finds the attribute by exact, case-sensitive name with a linear search of the table; returns
// null when no attribute matches.
const AttributeDefinition* attributeNamed(const std::string& name) {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (name == kAttributes[i].name) return &kAttributes[i];
  return nullptr;
}

// One checked setting, ready to be kept. value points into the parsed document, so a Change is
// only usable while import's document is alive.
struct Change {
  const AttributeDefinition* definition;
  size_t channel;
  const Value* value;
};

// What a setting changes, once it is known to be a setting of this session
// that the session accepts.
Change resolve(const Session& session, const settings::Setting& setting, std::vector<size_t>& firstLines) {
  // The line is narrowed to ViInt32 only for the messages.
  const ViInt32 line = static_cast<ViInt32>(setting.line);
  const auto refuse = [](Text why) { raise(TOVIK_ERROR_SETTINGS_INVALID, std::move(why)); };
  const AttributeDefinition* definition = attributeNamed(setting.attribute);
  if (definition == nullptr) refuse(msg::settingsUnknownAttribute(line, setting.attribute));
  // The checks run in a fixed order: unknown name, not a setting, wrong type, wrong scope, unknown
  // channel, repeated setting, then the value itself. The first one that fails decides the
  // message.
  if (!isSetting(*definition)) refuse(msg::settingsNotSaved(line, setting.attribute));
  // Types are compared by the name the format uses. For example, a ViReal64 value for an attribute
  // whose default is a ViInt32 is refused here, before the value is looked at.
  const char* type = settings::typeName(session.defaultValue(*definition));
  if (std::strcmp(type, settings::typeName(setting.value)) != 0)
    refuse(msg::settingsType(line, setting.attribute, settings::typeName(setting.value), type));
  const bool perChannel = definition->scope == Scope::kChannel;
  if (setting.perChannel != perChannel) {
    refuse(perChannel ? msg::settingsChannelAttribute(line, setting.attribute)
                      : msg::settingsSessionAttribute(line, setting.attribute));
  }
  size_t channel = 0;
  if (perChannel) {
    while (channel < session.channels.size() && session.channels[channel].name != setting.channel) ++channel;
    if (channel == session.channels.size()) {
      refuse(msg::settingsUnknownChannel(line, quote(setting.channel), session.model().label, channelNames(session)));
    }
  }
  // One slot per attribute and channel, with a stride of channels + 1. For example, with 2
  // channels, attribute 4 on channel 1 uses slot 4 × 3 + 1 = 13. Session-scope settings use
  // channel 0.
  size_t& first = firstLines[attributeIndex(*definition) * (session.channels.size() + 1) + channel];
  // A slot holding 0 means nothing has been seen yet; otherwise it holds the line of the earlier
  // setting, which the message quotes.
  if (first != 0) refuse(msg::settingsRepeated(line, setting.attribute, first));
  first = setting.line;
  try {
    // Checks the value on its own. The failure text is raised again with the line in front, so the
    // caller sees where in the document the value stood.
    checkValue(session, *definition, setting.value, Param{"value", 0});
  } catch (const Failure& failure) {
    refuse(msg::settingsValue(line, failure.text));
  }
  return {definition, channel, &setting.value};
}

// Takes a snapshot of every value, setting or not, in forEachValue order, so import can put the
// session back exactly.
std::vector<Value> everyValue(const Session& session) {
  std::vector<Value> values;
  forEachValue(session, [&](const AttributeDefinition& definition, size_t channel) {
    values.push_back(session.value(definition, channel));
  });
  return values;
}

// The rules that tie the values of a channel together (its output range),
// on the values the import leaves it; a refusal names the attribute and
// its line.
void checkTies(const Session& session, const settings::Document& document, const std::vector<Change>& changes) {
  // Each label reads "NAME (line N)" and is kept for the whole loop, because the Params below hold
  // pointers to these strings.
  std::vector<std::string> names;
  names.reserve(changes.size());
  for (size_t i = 0; i < changes.size(); ++i)
    names.push_back(std::string(changes[i].definition->name) + " (line " + std::to_string(document.settings[i].line) +
                    ")");
  // For each channel, the check gets every session-scope change plus that channel's own changes,
  // so cross-attribute rules are tested on the values the import will leave.
  for (size_t channel = 0; channel < session.channels.size(); ++channel) {
    std::vector<Setting> tied;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].definition->scope == Scope::kChannel && changes[i].channel != channel) continue;
      tied.push_back({changes[i].definition->id, *changes[i].value, Param{names[i].c_str(), 0}});
    }
    try {
      checkWrite(session, {channel}, tied);
    } catch (const Failure& failure) {
      // The refusal's text already names the "NAME (line N)" label passed as the Param.
      raise(TOVIK_ERROR_SETTINGS_INVALID, failure.text);
    }
  }
}

// Checks every setting against the session, then keeps them all; should
// keeping one fail, the values before are put back.
void import(Session& session, std::string_view text) {
  settings::Document document;
  settings::ParseError error;
  // Everything that can refuse the document runs here: parse, model, each setting, then the ties.
  // Up to this point nothing in the session has been changed.
  if (!settings::parse(text, document, error)) refuseText(error);
  if (document.model != session.model().label) {
    raise(TOVIK_ERROR_SETTINGS_OTHER_MODEL, msg::settingsOtherModel(quote(document.model), session.model().label));
  }
  // Every slot starts at 0, sized for every attribute times (channels + 1), matching the index in
  // resolve.
  std::vector<size_t> firstLines(kAttributeCount * (session.channels.size() + 1), 0);
  std::vector<Change> changes;
  changes.reserve(document.settings.size());
  // resolve raises on the first bad setting, so changes holds only settings that passed every
  // check.
  for (const settings::Setting& setting : document.settings) changes.push_back(resolve(session, setting, firstLines));
  checkTies(session, document, changes);

  // All kept, or none: a failure half way puts every value back, those a
  // kept value moved (a freed terminal, a coerced rate) included.
  const std::vector<Value> before = everyValue(session);
  // The systems state is saved too, because keeping a value can move it.
  const SystemsState marks = session.systems;
  try {
    // Values are kept in document order, and a later keep can move an earlier one.
    for (const Change& change : changes) keepValue(session, *change.definition, change.channel, *change.value);
  } catch (...) {
    // Writes back every value in the snapshot's order, then the systems state, and rethrows the
    // original failure unchanged.
    size_t next = 0;
    forEachValue(session, [&](const AttributeDefinition& definition, size_t channel) {
      session.setValue(definition, channel, before[next++]);
    });
    session.systems = marks;
    throw;
  }
}

// Views the raw bytes as text without copying them.
std::string_view bytesOf(const void* data, size_t size) { return {static_cast<const char*>(data), size}; }

}  // namespace

namespace entry {

ViStatus ExportAttributeConfigurationFile(Call& call, ViConstString filePath) {
  const Param pathParam{"filePath", 2};
  // The path is required and bounded by kMaxPathLength.
  const std::string path = requireText(pathParam, filePath, kMaxPathLength);
  // Failures writing the file are reported as TOVIK_ERROR_SETTINGS_FILE.
  replaceFile(pathParam, path, settings::write(exported(call.session())), TOVIK_ERROR_SETTINGS_FILE);
  return VI_SUCCESS;
}

// Size 0 asks for the size the settings take; a smaller buffer is refused
// and left alone, since part of the settings is no use.
ViStatus ExportAttributeConfigurationBuffer(Call& call, ViInt32 sizeInBytes, ViInt8* configuration) {
  const Param sizeParam{"sizeInBytes", 2};
  // Sizes run from 0 to 0x7FFFFFFF bytes.
  checkCount(sizeParam, sizeInBytes, 0, 0x7FFFFFFF, Unit::kBytes);
  const std::string text = settings::write(exported(call.session()));
  const ViInt32 needed = static_cast<ViInt32>(text.size());
  // The needed size comes back as a positive status rather than VI_SUCCESS.
  if (sizeInBytes == 0) return needed;
  // A null buffer is refused only when a size was given.
  require(Param{"configuration", 3}, configuration);
  if (sizeInBytes < needed)
    raise(IVI_ERROR_INVALID_VALUE, sizeParam, msg::settingsBufferSmall(sizeParam.name, sizeInBytes, needed));
  // Copies exactly the text's bytes; no terminating NUL is added.
  std::memcpy(configuration, text.data(), text.size());
  return VI_SUCCESS;
}

ViStatus ImportAttributeConfigurationFile(Call& call, ViConstString filePath) {
  const Param pathParam{"filePath", 2};
  const std::string path = requireText(pathParam, filePath, kMaxPathLength);
  const std::vector<unsigned char> bytes =
      readRegularFile(pathParam, path, TOVIK_ERROR_SETTINGS_FILE, [](int64_t size) {
        // The size check uses the same message that parse would give for kTooLarge.
        if (size > static_cast<int64_t>(settings::kMaxDocumentSize))
          raise(TOVIK_ERROR_SETTINGS_INVALID, msg::settingsTooLarge(size, settings::kMaxDocumentSize));
      });
  import(call.session(), bytesOf(bytes.data(), bytes.size()));
  return VI_SUCCESS;
}

ViStatus ImportAttributeConfigurationBuffer(Call& call, ViInt32 sizeInBytes, const ViInt8* configuration) {
  const Param sizeParam{"sizeInBytes", 2};
  checkCount(sizeParam, sizeInBytes, 0, 0x7FFFFFFF, Unit::kBytes);
  // Size 0 allows a null buffer; the empty text then goes to parse, which decides whether it is a
  // document.
  if (sizeInBytes > 0) require(Param{"configuration", 3}, configuration);
  import(call.session(), bytesOf(configuration, static_cast<size_t>(sizeInBytes)));
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
