// Opening and closing sessions, resets, identification, errors and the
// session lock.
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>

#include "Arguments.h"
#include "Attributes.h"
#include "Capture.h"
#include "ExternalCalibration.h"
#include "Generation.h"
#include "SystemsRules.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"
#include "SimulatorEntries.h"

#ifndef SIM_FAMILY
#error SIM_FAMILY (the plugin family this library serves) must be defined
#endif

namespace sim {

namespace {

// This is the prefix under which the engine session is created.
constexpr const char* kDriverPrefix = "tovik";

// SetCloseFunctionPointer stores this pointer. The index below stays at -1 until SetYMRTTLSIndex
// stores one.
std::atomic<void*> gCloseFunction{nullptr};
std::atomic<ViInt32> gThreadStorageIndex{-1};

// ------------------------------------------------------------ DriverSetup

bool sameTag(const std::string& tag, const char* name) {
  // The comparison is case-insensitive and needs the same length: "model" matches "Model", but
  // "Models" does not.
  if (tag.size() != std::strlen(name)) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tag[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// An empty model or bus means the DriverSetup did not give that tag.
struct DriverSetup {
  std::string model;
  std::string bus;
  Language language = Language::kEnglish;
};

// The Model, BoardType and Language tags of a DriverSetup value: groups
// separated by '&', entries by ';', tag and value by ':'. Other tags are
// the library's.
DriverSetup parseDriverSetup(const std::string& text) {
  DriverSetup setup;
  size_t start = 0;
  // The `<=` lets an empty text, or a text ending in a separator, yield one last empty entry,
  // which has no colon and is skipped. For "Model: X ; BoardType:PXI&Other:1", the trimmed entries
  // give model "X" and bus "PXI". A tag that repeats keeps its last value.
  while (start <= text.size()) {
    const size_t end = text.find_first_of(";&", start);
    const std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = entry.find(':');
    if (colon != std::string::npos) {
      const std::string tag = trimmed(entry.substr(0, colon));
      const std::string value = trimmed(entry.substr(colon + 1));
      if (sameTag(tag, "Model")) setup.model = value;
      if (sameTag(tag, "BoardType")) setup.bus = value;
      if (sameTag(tag, "Language")) setup.language = languageNamed(value);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return setup;
}

// Commas are added around both strings so that only whole entries match. "PXI" is found in
// ",PXI,PXIe," as ",PXI,", but not as a prefix of "PXIe".
bool onBus(const Model& model, const std::string& bus) {
  const std::string buses = std::string(",") + model.buses + ",";
  return buses.find("," + bus + ",") != std::string::npos;
}

std::string firstBus(const Model& model) {
  const std::string buses = model.buses;
  // With no comma, find gives npos and the whole list is the first bus.
  return buses.substr(0, buses.find(','));
}

bool ofThisFamily(const Model& model) { return std::strcmp(model.family, SIM_FAMILY) == 0; }

// The family's labels are joined as a quoted, comma-separated list for the error messages below.
std::string familyModels() {
  std::string text;
  for (size_t i = 0; i < kModelCount; ++i)
    if (ofThisFamily(kModels[i])) text += (text.empty() ? "" : ", ") + quote(kModels[i].label);
  return text;
}

// The model a DriverSetup names (or the family's default) and its bus.
const Model& chooseModel(const DriverSetup& setup, const Param& options, std::string& bus) {
  // A given model must equal a label exactly, with case counting. Otherwise a given bus takes the
  // first family model offered on it. With neither, the model marked as default is chosen.
  const Model* chosen = nullptr;
  for (size_t i = 0; i < kModelCount && !chosen; ++i) {
    const Model& model = kModels[i];
    if (!ofThisFamily(model)) continue;
    if (!setup.model.empty() ? setup.model == model.label
                             : (setup.bus.empty() ? model.isDefault : onBus(model, setup.bus)))
      chosen = &model;
  }
  // With nothing specified and no model marked as default, the first model of the family is used.
  if (!chosen && setup.model.empty() && setup.bus.empty()) {
    for (size_t i = 0; i < kModelCount && !chosen; ++i)
      if (ofThisFamily(kModels[i])) chosen = &kModels[i];
  }
  if (!chosen) {
    // With no model named, the failure can only have come from the bus, so that message is chosen.
    raise(IVI_ERROR_BAD_OPTION_VALUE, options,
          setup.model.empty() ? msg::unknownBus(quote(setup.bus), SIM_FAMILY, familyModels())
                              : msg::unknownModel(quote(setup.model), SIM_FAMILY, familyModels()));
  }
  // An absent bus means the model's first listed bus. A bus the chosen model does not offer is
  // refused, even when the model was named explicitly.
  if (setup.bus.empty()) {
    bus = firstBus(*chosen);
  } else if (onBus(*chosen, setup.bus)) {
    bus = setup.bus;
  } else {
    raise(IVI_ERROR_BAD_OPTION_VALUE, options, msg::busNotOffered(quote(setup.bus), chosen->label, chosen->buses));
  }
  return *chosen;
}

// ---------------------------------------------------------------- opening

// Disposes the engine session of an opening that failed.
class PendingEngineSession {
 public:
  explicit PendingEngineSession(ViSession vi) : vi_(vi) {}
  // A zero handle means that keep() has passed ownership on, so nothing is disposed.
  ~PendingEngineSession() {
    if (vi_ != 0) Ivi_Dispose(vi_);
  }
  // Copying is deleted so the handle can be disposed at most once.
  PendingEngineSession(const PendingEngineSession&) = delete;
  PendingEngineSession& operator=(const PendingEngineSession&) = delete;
  // The handle is returned and the guard is zeroed, so a successful opening keeps the engine
  // session.
  ViSession keep() { return std::exchange(vi_, 0); }

 private:
  ViSession vi_;
};

// Gives the engine the simulator's attribute names, so that tools asking
// the engine for a name (the I/O trace) find them. The values live here.
void registerAttributeNames(ViSession vi) {
  // These are registered only as names. The defaults given here are placeholders, and the flags
  // hide the attributes and make them neither readable nor writable through the engine.
  constexpr IviAttrFlags kFlags = IVI_VAL_HIDDEN | IVI_VAL_NOT_WRITABLE | IVI_VAL_NOT_READABLE;
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeDefinition& definition = kAttributes[i];
    ViStatus status = VI_SUCCESS;
    switch (definition.type) {
      case Type::kInt32:
        status = Ivi_AddAttributeViInt32(vi, definition.id, definition.name, 0, kFlags, nullptr, nullptr, nullptr);
        break;
      case Type::kReal64:
        status =
            Ivi_AddAttributeViReal64(vi, definition.id, definition.name, 0.0, kFlags, nullptr, nullptr, nullptr, 0);
        break;
      case Type::kBoolean:
        status = Ivi_AddAttributeViBoolean(vi, definition.id, definition.name, VI_FALSE, kFlags, nullptr, nullptr);
        break;
      case Type::kString:
        status = Ivi_AddAttributeViString(vi, definition.id, definition.name, "", kFlags, nullptr, nullptr);
        break;
    }
    checkEngine(status);
  }
}

// `admit`, when given, may refuse the new session or prepare it before it
// is registered.
ViStatus open(ViConstString resourceName, ViConstString channelName, const Param& channelParam, ViBoolean resetDevice,
              ViConstString optionString, const Param& optionParam, ViSession* newVi, const Param& viParam,
              const std::function<void(Session&)>& admit = nullptr) {
  // The output is zeroed first, so a caller sees 0 whenever the opening fails after this point.
  require(viParam, newVi);
  *newVi = 0;
  std::string resource = optionalText(Param{"resourceName", 1}, resourceName, kMaxNameLength);
  std::string options = optionalText(optionParam, optionString, kMaxOptionStringLength);
  // A logical name stands for the resource and options the IVI
  // configuration gives it, unless the caller gave options of its own.
  ViChar physical[IVI_MAX_MESSAGE_BUF_SIZE] = "";
  ViChar configured[IVI_MAX_MESSAGE_BUF_SIZE] = "";
  ViBoolean logical = VI_FALSE;
  checkEngine(Ivi_GetInfoFromResourceName(resource.c_str(), "", physical, configured, &logical));
  if (logical) {
    resource = physical;
    if (options.empty()) options = configured;
  }

  ViSession vi = 0;
  // Before this point there is nothing to dispose. From here on, any failure that leaves the
  // function disposes the engine session through `pending`.
  const ViStatus created = Ivi_SpecificDriverNew(kDriverPrefix, options.c_str(), &vi);
  if (created < 0) return created;  // the engine recorded why
  PendingEngineSession pending(vi);

  // The DriverSetup is read back from the engine, which took it from the option string.
  ViChar driverSetup[IVI_MAX_DRIVER_SETUP_LENGTH + 1] = "";
  checkEngine(Ivi_GetAttributeViString(vi, "", IVI_ATTR_DRIVER_SETUP, 0, sizeof driverSetup, driverSetup));
  const DriverSetup setup = parseDriverSetup(driverSetup);
  // The language is set before the model is chosen, so a refused model or bus is described in the
  // requested language.
  EntryLanguage::set(setup.language);  // the opening's failures from here on
  std::string bus;
  const Model& model = chooseModel(setup, optionParam, bus);

  // The constructor already applies the defaults. resetDevice only repeats the reset after the
  // channel list and the engine registrations.
  auto session = std::make_shared<Session>(vi, model, bus, setup.language);
  channelList(*session, channelParam, channelName);  // the channels it will use, a list or all
  registerAttributeNames(vi);
  registerCoercions(vi);
  checkEngine(Ivi_SetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, 0, model.channels));
  checkEngine(Ivi_SetAttributeViString(vi, "", IVI_ATTR_IO_RESOURCE_DESCRIPTOR, 0, resource.c_str()));
  if (resetDevice) session->resetToDefaults();
  session->systems.resource = resource;
  // `admit` runs last before registration. If it refuses, the table is left untouched and
  // `pending` disposes the engine session.
  if (admit) admit(*session);

  SessionTable::instance().add(std::move(session));
  *newVi = pending.keep();
  return VI_SUCCESS;
}

// ----------------------------------------------------------------- errors

// The static description of a status in `language`, the text the
// library's error files give for it.
std::string messageOf(ViStatus code, Language language) {
  // The order is success text, then the language's description, then a "not found" text, so some
  // text is always returned.
  if (code == VI_SUCCESS) return msg::success().render(language);
  if (const char* description = statusMessage(code, language)) return description;
  return msg::descriptionNotFound().render(language);
}

bool parameterPositionCode(ViStatus code) {
  // Only positions 1 to 9 count as parameter-position codes.
  for (ViInt32 position = 1; position <= 9; ++position)
    if (Ivi_ParamPositionError(position) == code) return true;
  return false;
}

// A pending error described as the library describes one: the static
// description, a secondary code's unless it only names a parameter
// position, then the elaboration, separated by blank lines.
std::string describeError(ViStatus primary, ViStatus secondary, const std::string& elaboration, Language language) {
  // For example, primary P, a secondary that only names parameter 2, and the elaboration "E" give
  // the description of P, a blank line, then "E". Empty parts add no separator.
  std::string description;
  const auto add = [&description](const std::string& part) {
    if (part.empty()) return;
    if (!description.empty()) description += "\n\n";
    description += part;
  };
  if (primary != 0) add(messageOf(primary, language));
  if (secondary != 0 && !parameterPositionCode(secondary)) add(messageOf(secondary, language));
  add(elaboration);
  return description;
}

ViStatus resetSession(Call& call) {
  // Generation is aborted before the values are reset, so nothing runs on settings that are being
  // replaced.
  abortGeneration(call.session());
  call.session().resetToDefaults();
  return VI_SUCCESS;
}

}  // namespace

namespace entry {

// A Param position of 0 marks an argument this entry does not take. The other positions are those
// of the entry's own arguments, so vi is the 4th argument here.
ViStatus init(ViConstString resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi) {
  return open(resourceName, nullptr, Param{"channelName", 0}, resetDevice, nullptr, Param{"optionString", 0}, vi,
              Param{"vi", 4});
}

ViStatus InitWithOptions(ViConstString resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                         ViConstString optionString, ViSession* vi) {
  return open(resourceName, nullptr, Param{"channelName", 0}, resetDevice, optionString, Param{"optionString", 4},
              vi, Param{"vi", 5});
}

ViStatus InitializeWithChannels(ViConstString resourceName, ViConstString channelName, ViBoolean resetDevice,
                                ViConstString optionString, ViSession* vi) {
  return open(resourceName, channelName, Param{"channelName", 2}, resetDevice, optionString,
              Param{"optionString", 4}, vi, Param{"vi", 5});
}

// A session that adjusts the device's calibration, opened with its
// password, one at a time per device (ExternalCalibration.h).
ViStatus InitExtCal(ViConstString resourceName, ViConstString password, ViSession* vi) {
  // The password is required before anything is opened. `given` is captured by reference, which is
  // sound because `admit` runs inside open, before this function returns.
  const Param passwordParam{"password", 2};
  const std::string given = requireText(passwordParam, password);
  return open(resourceName, nullptr, Param{"channelName", 0}, VI_FALSE, nullptr, Param{"optionString", 0}, vi,
              Param{"vi", 3}, [&](Session& session) { beginExternalCalibration(session, given, passwordParam); });
}

// An external calibration session closed so discards its new constants.
ViStatus close(Call& call) {
  // The order is: external calibration is ended with its constants discarded, generation is
  // stopped, the session is marked closed and removed from the table, and the engine session is
  // disposed once the call returns.
  Session& session = call.session();
  noteNeverInitiated(call);
  endExternalCalibration(session, false);
  abortGeneration(session);
  session.closed = true;
  SessionTable::instance().remove(call.vi());
  call.disposeAfterwards();
  return VI_SUCCESS;
}

ViStatus CloseExtCal(Call& call, ViInt32 action) {
  // The calibration outcome is returned. close always returns VI_SUCCESS.
  const ViStatus outcome = finishExternalCalibration(call, action);
  close(call);
  return outcome;
}

// All three resets abort generation and restore every default in the same way.
ViStatus reset(Call& call) { return resetSession(call); }
ViStatus ResetWithDefaults(Call& call) { return resetSession(call); }
ViStatus ResetDevice(Call& call) { return resetSession(call); }
ViStatus InvalidateAllAttributes(Call& call) { return VI_SUCCESS; }  // nothing is cached

ViStatus Disable(Call& call) {
  Session& session = call.session();
  abortGeneration(session);
  // Generation is stopped first, then the output is disabled on every channel, not only on those
  // in the opening's channel list.
  store(session, IVIFGEN_ATTR_OUTPUT_ENABLED, allChannels(session), static_cast<ViBoolean>(VI_FALSE));
  return VI_SUCCESS;
}

ViStatus Commit(Call& call) {
  checkSettings(call.session());
  return VI_SUCCESS;
}

// The test always reports 0, with the passed message naming the product.
ViStatus self_test(Call& call, ViInt16* selfTestResult, ViChar* selfTestMessage) {
  require(Param{"selfTestResult", 2}, selfTestResult);
  require(Param{"selfTestMessage", 3}, selfTestMessage);
  *selfTestResult = 0;
  fillMessage(msg::selfTestPassed(call.session().productName()).render(call.session().language()), selfTestMessage);
  return VI_SUCCESS;
}

ViStatus revision_query(Call& call, ViChar* instrumentDriverRevision, ViChar* firmwareRevision) {
  require(Param{"instrumentDriverRevision", 2}, instrumentDriverRevision);
  require(Param{"firmwareRevision", 3}, firmwareRevision);
  const Session& session = call.session();
  // Both revisions come from attribute values, so they follow any setValue on those attributes.
  fillMessage(session.text(IVI_ATTR_SPECIFIC_DRIVER_REVISION), instrumentDriverRevision);
  fillMessage(session.text(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION), firmwareRevision);
  return VI_SUCCESS;
}

ViStatus error_query(Call& call, ViInt32* errorCode, ViChar* errorMessage) {
  require(Param{"errorCode", 2}, errorCode);
  require(Param{"errorMessage", 3}, errorMessage);
  std::deque<DeviceQueueEntry>& queue = call.session().deviceQueue;
  // An empty queue reports the no-error code and its message without changing anything. Otherwise
  // the oldest entry is returned and removed, in first-in, first-out order.
  if (queue.empty()) {
    *errorCode = TOVIK_DEVICE_NO_ERROR;
    const char* text = deviceErrorMessage(TOVIK_DEVICE_NO_ERROR);
    fillMessage(text ? text : "", errorMessage);
    return VI_SUCCESS;
  }
  *errorCode = queue.front().code;
  fillMessage(queue.front().message, errorMessage);
  queue.pop_front();
  return VI_SUCCESS;
}

ViStatus error_message(Call& call, ViStatus errorCode, ViChar* errorMessage) {
  require(Param{"errorMessage", 3}, errorMessage);
  // Any code, including 0, gets some text from messageOf.
  fillMessage(messageOf(errorCode, call.session().language()), errorMessage);
  return VI_SUCCESS;
}

ViStatus ErrorHandler(Call& call, ViStatus errorCode, ViChar* errorMessage) {
  return error_message(call, errorCode, errorMessage);
}

// The pending error of the session, described; it is cleared once the
// caller has received the whole description.
ViStatus GetError(Call& call, ViStatus* errorCode, ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  require(Param{"errorCode", 2}, errorCode);
  checkBuffer(errorDescriptionBufferSize, Param{"errorDescription", 4}, errorDescription);
  ViInt32 primary = 0, secondary = 0;
  ViChar elaboration[IVI_MAX_ERROR_ELABORATION_SIZE] = "";
  checkEngine(Ivi_GetAttributeViInt32(call.vi(), nullptr, IVI_ATTR_PRIMARY_ERROR, 0, &primary));
  checkEngine(Ivi_GetAttributeViInt32(call.vi(), nullptr, IVI_ATTR_SECONDARY_ERROR, 0, &secondary));
  checkEngine(
      Ivi_GetAttributeViString(call.vi(), nullptr, IVI_ATTR_ERROR_ELABORATION, 0, sizeof elaboration, elaboration));
  // The terminator is forced in case the engine filled the whole buffer.
  elaboration[sizeof elaboration - 1] = '\0';
  const std::string description = describeError(primary, secondary, elaboration, call.session().language());
  *errorCode = primary;
  // As the library's own: nothing pending needs no room.
  if (description.empty() && errorDescriptionBufferSize == 0) return VI_SUCCESS;
  const ViStatus filled = fillBuffer(description, errorDescriptionBufferSize, errorDescription);
  // The error is cleared only when fillBuffer reports VI_SUCCESS. Otherwise it stays pending, so a
  // retry with a larger buffer gets the same description.
  if (filled == VI_SUCCESS) Ivi_ClearErrorInfo(call.vi());
  return filled;
}

ViStatus ClearError(Call& call) { return Ivi_ClearErrorInfo(call.vi()); }

// The engine's record, its elaboration cut to the IVI message buffer on a
// whole character.
ViStatus GetErrorInfo(Call& call, ViStatus* primaryError, ViStatus* secondaryError, ViChar* errorElaboration) {
  ViChar elaboration[IVI_MAX_ERROR_ELABORATION_SIZE] = "";
  checkEngine(
      Ivi_GetAttributeViString(call.vi(), nullptr, IVI_ATTR_ERROR_ELABORATION, 0, sizeof elaboration, elaboration));
  elaboration[sizeof elaboration - 1] = '\0';
  // The elaboration is passed back only when the engine call succeeds and the caller gave a
  // buffer. The code pointers go straight to the engine.
  const ViStatus status = Ivi_GetErrorInfo(call.vi(), primaryError, secondaryError, nullptr);
  if (status >= 0 && errorElaboration != nullptr) fillMessage(elaboration, errorElaboration);
  return status;
}

ViStatus ClearErrorInfo(Call& call) { return Ivi_ClearErrorInfo(call.vi()); }

// The entry itself runs under one level of the engine's session lock; the
// levels the caller asked for are counted so that unlocking one it does not
// hold fails.
ViStatus LockSession(Call& call, ViBoolean* callerHasLock) {
  // `held` is read before the call because the engine may set *callerHasLock. The depth grows only
  // when the caller did not already hold the lock: a call with *callerHasLock already true leaves
  // it as it was.
  const bool held = callerHasLock != nullptr && *callerHasLock;
  const ViStatus status = Ivi_LockSession(call.vi(), callerHasLock);
  if (status >= 0 && !held) ++call.session().userLockDepth;
  return status;
}

ViStatus UnlockSession(Call& call, ViBoolean* callerHasLock) {
  // A caller that reports not holding the lock gets success, and neither the engine nor the depth
  // is touched.
  if (callerHasLock != nullptr && !*callerHasLock) return VI_SUCCESS;
  Session& session = call.session();
  // A depth of 0 means the caller holds no level of its own, only the level under which this entry
  // runs.
  if (session.userLockDepth == 0)
    raise(IVI_ERROR_SESSION_NOT_LOCKED, msg::sessionNotLocked());
  const ViStatus status = Ivi_UnlockSession(call.vi(), callerHasLock);
  if (status >= 0) --session.userLockDepth;
  return status;
}

ViStatus GetChannelName(Call& call, ViInt32 index, ViInt32 bufferSize, ViChar* channelString) {
  const Session& session = call.session();
  // Indexes start at 1, so index 1 gives channels[0], whose name is "0".
  checkCount(Param{"index", 2}, index, 1, static_cast<ViInt32>(session.channels.size()));
  checkBuffer(bufferSize, Param{"channelString", 4}, channelString);
  return fillBuffer(session.channels[static_cast<size_t>(index - 1)].name, bufferSize, channelString);
}

ViStatus SetCloseFunctionPointer(ViAddr closeFunction) {
  gCloseFunction.store(require(Param{"closeFunction", 1}, closeFunction));
  return VI_SUCCESS;
}

ViStatus SetYMRTTLSIndex(ViInt32 index) {
  // Any index is stored as given.
  gThreadStorageIndex.store(index);
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
