// Replaces the global allocation functions of a test program (include it in
// exactly one of its source files) to make memory faults visible in any
// build:
// - counts the calling thread's operator new calls;
// - makes the larger ones fail on request;
// - overwrites memory as operator delete frees it, so a read of freed
//   memory (a view left pointing into a moved container, say) sees garbage
//   instead of the old bytes.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace testing_support {
inline thread_local long allocations = 0;
// While below SIZE_MAX, every operator new of more bytes fails (throws, or
// returns null for the nothrow forms).
inline std::atomic<size_t> failAbove{SIZE_MAX};
inline constexpr unsigned char kFreedByte = 0xDD;
}  // namespace testing_support

void* operator new(std::size_t size) {
  ++testing_support::allocations;
  if (size > testing_support::failAbove.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// Replaced too: a sanitizer's own would not pair with the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
// The replaced operator new allocates with malloc, so free is the match;
// GCC cannot tell once it has inlined both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
  if (memory) std::memset(memory, testing_support::kFreedByte, malloc_usable_size(memory));
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
#pragma GCC diagnostic pop
