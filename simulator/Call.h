// How an entry runs: the session lookup and lock around it, and failures
// turned into a status recorded with the IVI engine.
//
// An entry body reports a failure by throwing sim::Failure (raise()); the
// dispatch records it as the engine's error information of the session (or
// of the calling thread when there is none), its elaboration rendered in
// the session's language, and returns its code. Every exception the
// simulator raises derives from std::exception and none leaves an entry;
// the unwinding of a cancelled thread is not caught at all, so it passes
// through with the session lock released.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "SimulatorMessages.h"
#include "ivi_engine.h"

namespace sim {

class Session;
class EntryLock;

// A parameter of the running entry, by name and position (vi is 1).
struct Param {
  const char* name;
  ViInt32 position;
};

struct Failure : std::exception {
  Failure(ViStatus failureCode, ViInt32 failurePosition, Text failureText)
      : code(failureCode), position(failurePosition), text(std::move(failureText)) {}
  const char* what() const noexcept override { return "simulator failure"; }

  ViStatus code;
  ViInt32 position;  // of the offending parameter, 0 for none
  Text text;         // the elaboration, without the entry's name
};

// Fails the running entry with `code` and a text of the message table
// (sim::msg::...), naming the offending parameter when there is one.
[[noreturn]] void raise(ViStatus code, Text text);
[[noreturn]] void raise(ViStatus code, const Param& param, Text text);

// The status of a call of the IVI engine, which fails the running entry
// with that status when it is an error.
ViStatus checkEngine(ViStatus status);

// The context of a session entry.
class Call {
 public:
  Call(const char* function, ViSession vi, std::shared_ptr<Session> session)
      : function_(function), vi_(vi), session_(std::move(session)) {}

  const char* function() const { return function_; }
  ViSession vi() const { return vi_; }
  Session& session() const { return *session_; }

  // Records a warning the entry returns.
  ViStatus warn(ViStatus code, const Text& text) const;

  // Ends the engine session once the entry has released its lock (close).
  void disposeAfterwards() { dispose_ = true; }
  bool disposes() const { return dispose_; }

  // For a long wait: lets other calls on the session through until
  // retakeSession(), which takes the session lock again and says whether
  // the session is still open. Between the two the entry touches no state
  // of the session.
  void releaseSession();
  bool retakeSession();
  void holdsLock(EntryLock* lock) { lock_ = lock; }

 private:
  const char* function_;
  ViSession vi_;
  std::shared_ptr<Session> session_;
  bool dispose_ = false;
  EntryLock* lock_ = nullptr;
};

// Records `code` with the engine as "<function>: <text>" in `language` on
// `vi` (or the thread) without overwriting an earlier error; returns `code`.
ViStatus record(ViSession vi, const char* function, ViStatus code, ViInt32 position, const Text& text,
                Language language) noexcept;

// Turns an exception an entry raised into a recorded status.
ViStatus failedWith(ViSession vi, const char* function, Language language, const std::exception& error);

// The language of the failures of an entry without a session: English
// unless the entry names one (an opening call, once it has read the
// DriverSetup `Language` tag). One per entry and thread.
class EntryLanguage {
 public:
  EntryLanguage() { set(Language::kEnglish); }
  ~EntryLanguage() { set(Language::kEnglish); }
  EntryLanguage(const EntryLanguage&) = delete;
  EntryLanguage& operator=(const EntryLanguage&) = delete;

  static void set(Language language) noexcept;
  static Language current() noexcept;
};

// The session `vi` of this library, or null after recording an invalid
// session handle.
std::shared_ptr<Session> findSession(ViSession vi, const char* function) noexcept;

// Holds the engine's session lock for one entry.
class EntryLock {
 public:
  explicit EntryLock(ViSession vi) : vi_(vi), status_(Ivi_LockSession(vi, &held_)) {}
  ~EntryLock() { release(); }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

  ViStatus status() const { return status_; }
  void release() {
    if (held_) Ivi_UnlockSession(vi_, &held_);
  }
  bool acquire() {
    if (!held_) status_ = Ivi_LockSession(vi_, &held_);
    return held_ != VI_FALSE;
  }

 private:
  ViSession vi_;
  ViBoolean held_ = VI_FALSE;
  ViStatus status_;
};

// Whether the session is still open; records an invalid handle when not.
bool stillOpen(const Call& call) noexcept;

Language sessionLanguage(const Session& session) noexcept;

template <typename Body>
ViStatus onSession(const char* function, ViSession vi, Body&& body) {
  Language language = Language::kEnglish;
  try {
    std::shared_ptr<Session> session = findSession(vi, function);
    if (!session) return IVI_ERROR_INVALID_SESSION_HANDLE;
    language = sessionLanguage(*session);
    Call call(function, vi, std::move(session));
    EntryLock lock(vi);
    if (lock.status() < 0) return lock.status();
    call.holdsLock(&lock);
    if (!stillOpen(call)) return IVI_ERROR_INVALID_SESSION_HANDLE;
    const ViStatus status = body(call);
    lock.release();
    if (call.disposes()) Ivi_Dispose(vi);
    return status;
  } catch (const std::exception& error) {
    // Only exceptions of the simulator: the unwinding of a cancelled
    // thread passes through, releasing the lock on its way.
    return failedWith(vi, function, language, error);
  }
}

template <typename Body>
ViStatus withoutSession(const char* function, Body&& body) {
  const EntryLanguage language;
  try {
    return body();
  } catch (const std::exception& error) {
    return failedWith(0, function, EntryLanguage::current(), error);
  }
}

}  // namespace sim
