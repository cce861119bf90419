// The handles of two runs of one program, bound to each other.
#include "Handles.h"

#include <functional>

namespace tracetool {

// kNone, and any value not listed, reads as "value".
const char* handleKindText(HandleKind kind) {
  switch (kind) {
    case HandleKind::kSession:
      return "session handle";
    case HandleKind::kWaveform:
      return "waveform handle";
    case HandleKind::kSequence:
      return "sequence handle";
    case HandleKind::kFreqList:
      return "frequency list handle";
    case HandleKind::kEndpoint:
      return "stream endpoint handle";
    case HandleKind::kNone:
      break;
  }
  return "value";
}

// Folds all four fields that operator== compares, multiplying by 31 at each step, so equal keys
// always hash alike.
size_t HandleMap::KeyHash::operator()(const Key& key) const noexcept {
  size_t hash = std::hash<int64_t>()(key.value);
  hash = hash * 31 + std::hash<long>()(key.process);
  hash = hash * 31 + key.scope;
  return hash * 31 + static_cast<size_t>(key.kind);
}

// Session handles are keyed with scope 0, so a session is found whichever session the call belongs
// to. Other kinds are keyed under their session, so equal values in two sessions stay distinct.
HandleMap::Key HandleMap::key(const HandleScope& scope, HandleKind kind, int64_t value) {
  return Key{scope.process, kind == HandleKind::kSession ? 0u : scope.session, kind, value};
}

// A value of 0 answers kNone without taking the lock. A miss returns the default kUnknown and is
// not cached; only hits fill lastKey_ and last_, and bind() and lose() clear that cache.
HandleMap::Lookup HandleMap::find(const HandleScope& scope, HandleKind kind, int64_t value) const {
  Lookup lookup;
  if (value == 0) {
    lookup.found = Found::kNone;
    return lookup;
  }
  const Guard guard(*this);
  const Key wanted = key(scope, kind, value);
  if (wanted == lastKey_) return last_;
  const auto bound = first_.find(wanted);
  if (bound == first_.end()) return lookup;
  lookup.counterpart = bound->second.counterpart;
  lookup.line = bound->second.lostAt;
  // A nonzero lostAt marks the handle as lost, and its line is passed on in the lookup.
  lookup.found = bound->second.lostAt != 0 ? Found::kLost : Found::kBound;
  lastKey_ = wanted;
  last_ = lookup;
  return lookup;
}

// The key is built from the second side's own scope, because second_ is keyed that way in bind().
bool HandleMap::secondHas(const HandleScope& scope, HandleKind kind, int64_t value) const {
  const Guard guard(*this);
  return second_.count(key(scope, kind, value)) != 0;
}

// A value of 0 is never bound. A counterpart of 0 records the binding without a reverse entry.
void HandleMap::bind(const HandleScope& first, const HandleScope& second, HandleKind kind, int64_t value,
                     int64_t counterpart) {
  if (value == 0) return;
  const Guard guard(*this);
  lastKey_.kind = HandleKind::kNone;  // no handle is kNone: the last one found is forgotten
  const Key firstKey = key(first, kind, value);
  const Key secondKey = key(second, kind, counterpart);
  // Whatever either value stood for before is released.
  const auto old = second_.find(secondKey);
  if (old != second_.end()) {
    first_.erase(old->second);
    second_.erase(old);
  }
  const auto previous = first_.find(firstKey);
  if (previous != first_.end() && previous->second.lostAt == 0)
    second_.erase(key(second, kind, previous->second.counterpart));
  first_[firstKey] = Binding{counterpart, 0};
  if (counterpart != 0) second_.emplace(secondKey, firstKey);
  // Keyed by value alone, so a later bind of the same session value from another process
  // overwrites the process stored here.
  if (kind == HandleKind::kSession) sessionProcesses_[value] = first.process;
}

// Records the line with counterpart 0 and replaces any earlier binding of this key.
void HandleMap::lose(const HandleScope& first, HandleKind kind, int64_t value, size_t line) {
  if (value == 0) return;
  const Guard guard(*this);
  lastKey_.kind = HandleKind::kNone;
  first_[key(first, kind, value)] = Binding{0, line};
  if (kind == HandleKind::kSession) sessionProcesses_[value] = first.process;
}

// Answers -1 for a session value that was never bound or lost.
long HandleMap::sessionProcess(int64_t value) const {
  const Guard guard(*this);
  const auto found = sessionProcesses_.find(value);
  return found == sessionProcesses_.end() ? -1 : found->second;
}

}  // namespace tracetool
