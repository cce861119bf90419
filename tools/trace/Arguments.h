// The arguments of one call the replay makes: the export catalogue's
// invokers (ExportInvokers.inc) take each argument from here by its index.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

class ArgumentSource {
 public:
  // More than any export takes.
  static constexpr int kMostParams = 16;

  template <typename T>
  T value(int index) const {
    if constexpr (std::is_pointer_v<T>) {
      return static_cast<T>(pointers_[index]);
    } else {
      static_assert(sizeof(T) <= sizeof(uint64_t), "a scalar argument");
      T value;
      std::memcpy(&value, &values_[index], sizeof value);
      return value;
    }
  }
  template <typename T>
  T* pointer(int index) const {
    return static_cast<T*>(pointers_[index]);
  }

  // A scalar from its bytes (host order); the rest of the slot is zero.
  void setValue(int index, const void* bytes, size_t size) {
    values_[index] = 0;
    std::memcpy(&values_[index], bytes, size < sizeof values_[index] ? size : sizeof values_[index]);
  }
  void setPointer(int index, void* pointer) { pointers_[index] = pointer; }

 private:
  uint64_t values_[kMostParams] = {};
  void* pointers_[kMostParams] = {};
};
