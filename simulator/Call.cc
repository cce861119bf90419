// Failures of entries, recorded with the IVI engine.
#include "Call.h"

#include <new>

#include "Session.h"

namespace sim {

void raise(ViStatus code, Text text) { throw Failure{code, 0, std::move(text)}; }

void raise(ViStatus code, const Param& param, Text text) { throw Failure{code, param.position, std::move(text)}; }

ViStatus checkEngine(ViStatus status) {
  if (status < 0) raise(status, msg::engineFailed(status));
  return status;
}

namespace {

thread_local Language tEntryLanguage = Language::kEnglish;

}  // namespace

void EntryLanguage::set(Language language) noexcept { tEntryLanguage = language; }
Language EntryLanguage::current() noexcept { return tEntryLanguage; }

Language sessionLanguage(const Session& session) noexcept { return session.language(); }

ViStatus record(ViSession vi, const char* function, ViStatus code, ViInt32 position, const Text& text,
                Language language) noexcept {
  try {
    const ViStatus secondary = position > 0 ? Ivi_ParamPositionError(position) : 0;
    std::string elaboration = std::string(function) + ": " + text.render(language);
    // The engine keeps 1023 bytes: cut here, on a whole character.
    elaboration.resize(utf8Prefix(elaboration, IVI_MAX_ERROR_ELABORATION_SIZE - 1));
    Ivi_SetErrorInfo(vi, VI_FALSE, code, secondary, elaboration.c_str());
  } catch (...) {
    // Without memory for the text the code still goes back.
  }
  return code;
}

void Call::releaseSession() {
  if (lock_) lock_->release();
}

bool Call::retakeSession() { return lock_ != nullptr && lock_->acquire() && !session_->closed; }

ViStatus Call::warn(ViStatus code, const Text& text) const {
  return record(vi_, function_, code, 0, text, session_->language());
}

// Taken by reference, not rethrown: a refusal unwinds once.
ViStatus failedWith(ViSession vi, const char* function, Language language, const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error))
    return record(vi, function, failure->code, failure->position, failure->text, language);
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    return record(vi, function, IVI_ERROR_OUT_OF_MEMORY, 0, msg::outOfMemory(), language);
  return record(vi, function, IVI_ERROR_CANNOT_RECOVER, 0, msg::unexpectedFailure(), language);
}

namespace {

void recordInvalidSession(ViSession vi, const char* function, bool closed, Language language) noexcept {
  try {
    record(vi, function, IVI_ERROR_INVALID_SESSION_HANDLE, 1,
           closed ? msg::closedSession("vi", vi) : msg::unknownSession("vi", vi), language);
  } catch (...) {
    record(vi, function, IVI_ERROR_INVALID_SESSION_HANDLE, 1, Text(), language);
  }
}

}  // namespace

std::shared_ptr<Session> findSession(ViSession vi, const char* function) noexcept {
  try {
    if (std::shared_ptr<Session> session = SessionTable::instance().find(vi)) return session;
  } catch (...) {
  }
  // No session, no language of its own: the thread's last opening call's
  // language is the library's business, so English.
  recordInvalidSession(vi, function, false, Language::kEnglish);
  return nullptr;
}

bool stillOpen(const Call& call) noexcept {
  if (!call.session().closed) return true;
  recordInvalidSession(call.vi(), call.function(), true, call.session().language());
  return false;
}

}  // namespace sim
