// Coercions: drivers' coerce callbacks, the values they change recorded
// while RecordCoercions is on, and the interchange-check reset.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "Engine.h"

using namespace ivistandin;

namespace {

// A number as it reads back exactly: "1000", "3333333.3333333335".
std::string exactText(double value) {
  // Tries precisions 10 through 17 and stops at the first text that parses back to the same
  // double. When none up to 16 matches, the 17-digit text is left, and for a finite double that
  // reads back exactly.
  char text[64];
  for (int precision = 10; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Maps ViInt32 and ViReal64 to their callback pointer type, the IVI type tag checked against the
// attribute, and their callback map in CoercionState. Any other T has no definition and fails to
// compile.
template <typename T>
struct Coercible;
template <>
struct Coercible<ViInt32> {
  using Callback = CoerceAttrViInt32_CallbackPtr;
  static constexpr ViInt32 type = IVI_VAL_INT32;
  static std::map<ViAttr, Callback>& callbacks(CoercionState& state) { return state.int32Callbacks; }
};
template <>
struct Coercible<ViReal64> {
  using Callback = CoerceAttrViReal64_CallbackPtr;
  static constexpr ViInt32 type = IVI_VAL_REAL64;
  static std::map<ViAttr, Callback>& callbacks(CoercionState& state) { return state.real64Callbacks; }
};

// The attribute `id` of type T on `session`, or why not; needs the mutex.
template <typename T>
const Attribute* coercibleAttribute(Session& session, ViAttr id, ViStatus& status, std::string& problem) {
  // On failure it sets status and the problem text and returns null. On success status is left
  // untouched, so the caller's VI_SUCCESS stands.
  auto found = session.attributes.find(id);
  if (found == session.attributes.end()) {
    status = IVI_ERROR_INVALID_ATTRIBUTE;
    problem = "attribute " + std::to_string(id) + " is not known";
    return nullptr;
  }
  if (found->second.type != Coercible<T>::type) {
    status = IVI_ERROR_TYPES_DO_NOT_MATCH;
    problem = "attribute " + std::to_string(id) + " (" + found->second.name + ") is of another type";
    return nullptr;
  }
  return &found->second;
}

// Runs `body` on the coerce callbacks of type T of session `vi` under the
// engine mutex, once attribute `id` is known to be of type T; the failure
// otherwise, recorded once the lock is released (recording takes it).
template <typename T, typename Body>
ViStatus withCallbacks(ViSession vi, ViAttr id, const char* function, Body&& body) {
  // `known` separates an unknown session from an attribute failure. The body runs only when both
  // the session and the attribute type check out.
  ViStatus status = VI_SUCCESS;
  std::string problem;
  bool known = false;
  {
    Engine& engine = Engine::instance();
    std::lock_guard<std::mutex> guard(engine.mutex);
    if (Session* session = engine.findLocked(vi)) {
      known = true;
      if (coercibleAttribute<T>(*session, id, status, problem)) body(Coercible<T>::callbacks(session->coercions));
    }
  }
  if (!known) return failSession(vi, function);
  // For example, an unknown attribute 5 gives IVI_ERROR_INVALID_ATTRIBUTE with the elaboration
  // "<function>: attribute 5 is not known".
  return status < 0 ? fail(vi, status, 0, std::string(function) + ": " + problem) : VI_SUCCESS;
}

template <typename T>
ViStatus setCoerceCallback(ViSession vi, ViAttr id, typename Coercible<T>::Callback callback, const char* function) {
  // A null callback erases the entry, so coercedValue then hands the value back unchanged.
  return withCallbacks<T>(vi, id, function, [&](auto& callbacks) {
    if (callback != nullptr)
      callbacks[id] = callback;
    else
      callbacks.erase(id);
  });
}

// Records only while the RECORD_COERCIONS attribute exists and is true. The text uses the
// attribute's name, or its number when it has none, for example: NAME on channel "CH1": 1000
// coerced to 999.5. At kMaxRecords the oldest record is dropped before the new one is appended.
void record(Session& session, ViAttr id, const std::string& channel, double desired, double coerced) {
  auto recording = session.attributes.find(IVI_ATTR_RECORD_COERCIONS);
  if (recording == session.attributes.end() || std::get<ViBoolean>(recording->second.value) == VI_FALSE) return;
  auto named = session.attributes.find(id);
  std::string text = named == session.attributes.end() ? std::to_string(id) : named->second.name;
  if (!channel.empty()) text += " on channel \"" + channel + "\"";
  text += ": " + exactText(desired) + " coerced to " + exactText(coerced);
  std::deque<CoercionRecord>& records = session.coercions.records;
  if (records.size() == CoercionState::kMaxRecords) records.pop_front();
  records.push_back({id, channel, desired, coerced, std::move(text)});
}

// Runs the attribute's coerce callback outside the engine lock (it may call
// the engine itself) and records a changed value.
template <typename T>
ViStatus coercedValue(ViSession vi, ViConstString channelName, ViAttr id, T value, T* coerced, const char* function) {
  // The callback pointer is copied out under the lock, so the call below runs with the lock
  // released.
  typename Coercible<T>::Callback callback = nullptr;
  ViStatus status = withCallbacks<T>(vi, id, function, [&](auto& callbacks) {
    auto found = callbacks.find(id);
    if (found != callbacks.end()) callback = found->second;
  });
  if (status < 0) return status;
  T result = value;
  if (callback != nullptr) {
    status = callback(vi, channelName, id, value, &result);
    if (status < 0) return status;  // the callback recorded why
  }
  *coerced = result;
  // NaN never equals itself, so for doubles a NaN coerced to NaN is not counted as a change;
  // integers compare directly.
  bool changed = result != value;
  if constexpr (std::is_same_v<T, ViReal64>) changed = changed && !(std::isnan(result) && std::isnan(value));
  if (changed) {
    Engine& engine = Engine::instance();
    std::lock_guard<std::mutex> guard(engine.mutex);
    // The session may have been closed while the callback ran; then nothing is recorded, but the
    // coerced value is still returned.
    if (Session* session = engine.findLocked(vi))
      record(*session, id, channelName ? channelName : "", static_cast<double>(value), static_cast<double>(result));
  }
  return status;
}

// Runs `body` on the records of session `vi` under the engine mutex; false
// when `vi` is not a session.
template <typename Body>
bool withRecords(ViSession vi, Body&& body) {
  Engine& engine = Engine::instance();
  std::lock_guard<std::mutex> guard(engine.mutex);
  Session* session = engine.findLocked(vi);
  if (session == nullptr) return false;
  body(session->coercions.records);
  return true;
}

}  // namespace

extern "C" {

ViStatus Ivi_SetAttrCoerceCallbackViInt32(ViSession vi, ViAttr attributeId,
                                          CoerceAttrViInt32_CallbackPtr coerceCallback) {
  IVISTANDIN_ENTRY(vi);
  return guarded(vi, [&] { return setCoerceCallback<ViInt32>(vi, attributeId, coerceCallback, function); });
}

ViStatus Ivi_SetAttrCoerceCallbackViReal64(ViSession vi, ViAttr attributeId,
                                           CoerceAttrViReal64_CallbackPtr coerceCallback) {
  IVISTANDIN_ENTRY(vi);
  return guarded(vi, [&] { return setCoerceCallback<ViReal64>(vi, attributeId, coerceCallback, function); });
}

ViStatus Ivi_GetCoercedValViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 value,
                                  ViInt32* coercedValue) {
  IVISTANDIN_ENTRY(vi);
  // A null output pointer is rejected as parameter 5 before any session lookup.
  if (coercedValue == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 5, function, "(coercedValue) is NULL");
  return guarded(vi, [&] { return ::coercedValue(vi, channelName, attributeId, value, coercedValue, function); });
}

ViStatus Ivi_GetCoercedValViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId, ViReal64 value,
                                   ViReal64* coercedValue) {
  IVISTANDIN_ENTRY(vi);
  if (coercedValue == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 5, function, "(coercedValue) is NULL");
  return guarded(vi, [&] { return ::coercedValue(vi, channelName, attributeId, value, coercedValue, function); });
}

// A record leaves the queue only when it was fetched whole.
ViStatus Ivi_GetNextCoercionString(ViSession vi, ViInt32 bufferSize, ViChar coercionString[]) {
  IVISTANDIN_ENTRY(vi);
  // A bufferSize of 0 with a null buffer is allowed: fillBuffer writes nothing and returns the
  // size needed, and the record stays queued. Likewise a 20-character text with bufferSize 10
  // copies 9 characters, returns 21 and keeps the record.
  if (bufferSize < 0) return failParameter(vi, IVI_ERROR_INVALID_VALUE, 2, function, "(bufferSize) is negative");
  if (bufferSize > 0 && coercionString == nullptr)
    return failParameter(vi, IVI_ERROR_NULL_POINTER, 3, function, "(coercionString) is NULL");
  return guarded(vi, [&] {
    ViStatus result = VI_SUCCESS;
    const bool known = withRecords(vi, [&](std::deque<CoercionRecord>& records) {
      // An empty queue gives an empty string, so any buffer of size 1 or more gets "" and success.
      result = fillBuffer(records.empty() ? std::string() : records.front().text, bufferSize, coercionString);
      if (result == VI_SUCCESS && !records.empty()) records.pop_front();
    });
    return known ? result : failSession(vi, function);
  });
}

// The oldest record as data; an empty queue gives attribute 0.
ViStatus Ivi_GetNextCoercionInfo(ViSession vi, ViAttr* attributeId, ViChar channelName[], ViReal64* desiredValue,
                                 ViReal64* coercedValue) {
  IVISTANDIN_ENTRY(vi);
  if (attributeId == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 2, function, "(attributeId) is NULL");
  if (channelName == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 3, function, "(channelName) is NULL");
  if (desiredValue == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 4, function, "(desiredValue) is NULL");
  if (coercedValue == nullptr) return failParameter(vi, IVI_ERROR_NULL_POINTER, 5, function, "(coercedValue) is NULL");
  return guarded(vi, [&] {
    // With the queue empty this default is what the caller receives: attribute 0, an empty channel
    // and both values 0.
    CoercionRecord next{0, "", 0.0, 0.0, ""};
    const bool known = withRecords(vi, [&](std::deque<CoercionRecord>& records) {
      if (records.empty()) return;
      next = std::move(records.front());
      records.pop_front();
    });
    if (!known) return failSession(vi, function);
    *attributeId = next.attribute;
    // The channel buffer is taken to hold IVI_MAX_MESSAGE_BUF_SIZE characters; a longer name is
    // cut to fit with its terminator.
    copyTruncated(next.channel, IVI_MAX_MESSAGE_BUF_SIZE, channelName);
    *desiredValue = next.desired;
    *coercedValue = next.coerced;
    return VI_SUCCESS;
  });
}

// The stand-in keeps no interchange state besides the warnings, which stay.
ViStatus Ivi_ResetInterchangeCheck(ViSession vi) {
  IVISTANDIN_ENTRY(vi);
  return guarded(vi, [&] { return Engine::instance().find(vi) ? VI_SUCCESS : failSession(vi, function); });
}

}  // extern "C"
