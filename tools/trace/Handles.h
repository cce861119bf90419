// Handles of one run against those of another: the session, waveform,
// sequence... handles a recorded program got, and the ones a replay (or a
// second recording) got in their place.
//
// A handle is known by its side's process, its scope (0 for a session; the
// session it belongs to for the others), its kind and its value. A call that
// returns a new handle binds the two values; a later call that passes the
// recorded one passes its counterpart. 0 is no handle on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tracetool {

enum class HandleKind : uint8_t { kNone, kSession, kWaveform, kSequence, kFreqList, kEndpoint };

// In a sentence: "session handle", "waveform handle"...
const char* handleKindText(HandleKind kind);

// Where a handle lives on one side.
struct HandleScope {
  long process = 0;
  uint32_t session = 0;  // the call's session handle; ignored for sessions
};

class HandleMap {
 public:
  // Whether threads other than the one that made it use the map (a replay
  // of several threads): only then is it locked.
  void shared(bool shared) { shared_ = shared; }

  enum class Found { kNone, kBound, kLost, kUnknown };
  struct Lookup {
    Found found = Found::kUnknown;
    int64_t counterpart = 0;
    size_t line = 0;  // kLost: the line of the call whose handle the other side never got
  };

  // What the first side's `value` stands for on the second side.
  Lookup find(const HandleScope& scope, HandleKind kind, int64_t value) const;
  // Whether the second side holds `value` as the counterpart of a handle.
  bool secondHas(const HandleScope& scope, HandleKind kind, int64_t value) const;
  // Binds a first-side handle to the second side's, replacing what either
  // stood for before: a handle value may be handed out again after its
  // handle was released.
  void bind(const HandleScope& first, const HandleScope& second, HandleKind kind, int64_t value,
            int64_t counterpart);
  // The first side got a handle from the call at `line`; the second did not.
  void lose(const HandleScope& first, HandleKind kind, int64_t value, size_t line);
  // The process of the first side that bound session handle `value`, or -1.
  long sessionProcess(int64_t value) const;

 private:
  struct Key {
    long process;
    uint32_t scope;
    HandleKind kind;
    int64_t value;
    bool operator==(const Key& other) const {
      return process == other.process && scope == other.scope && kind == other.kind && value == other.value;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept;
  };
  struct Binding {
    int64_t counterpart = 0;
    size_t lostAt = 0;  // not 0: lost at that line
  };
  static Key key(const HandleScope& scope, HandleKind kind, int64_t value);

  // Threads of a replay bind and look up at once.
  class Guard {
   public:
    explicit Guard(const HandleMap& map) : mutex_(map.shared_ ? &map.mutex_ : nullptr) {
      if (mutex_ != nullptr) mutex_->lock();
    }
    ~Guard() {
      if (mutex_ != nullptr) mutex_->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::mutex* mutex_;
  };
  bool shared_ = true;
  mutable std::mutex mutex_;
  // The last handle found: most calls pass the session the call before
  // passed.
  mutable Key lastKey_{0, 0, HandleKind::kNone, 0};
  mutable Lookup last_;
  std::unordered_map<Key, Binding, KeyHash> first_;
  std::unordered_map<Key, Key, KeyHash> second_;  // to the first side's key
  std::unordered_map<int64_t, long> sessionProcesses_;
};

}  // namespace tracetool
