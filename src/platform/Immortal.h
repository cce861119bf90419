// A process-wide object that is never destroyed.
//
// exit() runs the static destructors while other threads may still be
// inside exported calls, so whatever such a call can reach (the registry,
// the plugin cache and its plugins, the resolver, the toggles...) must
// outlive the exit handlers. An Immortal holds its object in static storage
// and has a trivial destructor: nothing is registered to run at exit, and
// the object's memory stays reachable from that storage, so leak checkers do
// not count it.
//
//   T& instance() { static voapal::Immortal<T> object(arguments...); return *object; }
#pragma once

#include <new>
#include <utility>

namespace voapal {

template <typename T>
class Immortal {
 public:
  template <typename... Args>
  explicit Immortal(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& operator*() noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace voapal
