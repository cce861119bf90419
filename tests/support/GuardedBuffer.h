// Caller memory that ends where an inaccessible page begins: a read of one
// byte past it faults at once, in any build, so a test shows that the code
// under test stays inside what the caller handed it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace testing_support {

class GuardedBuffer {
 public:
  // `size` bytes (at most a page), all `fill`, right before the guard page.
  explicit GuardedBuffer(size_t size, unsigned char fill = 0xAA)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), size_(size) {
    if (size > page_) throw std::bad_alloc();
    void* mapping = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    mapping_ = static_cast<unsigned char*>(mapping);
    // Without its guard the buffer would prove nothing.
    if (mprotect(mapping_ + page_, page_, PROT_NONE) != 0) {
      munmap(mapping_, 2 * page_);
      throw std::bad_alloc();
    }
    std::memset(data(), fill, size_);
  }
  ~GuardedBuffer() { munmap(mapping_, 2 * page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() { return reinterpret_cast<char*>(mapping_ + page_ - size_); }
  size_t size() const { return size_; }

 private:
  size_t page_;
  size_t size_;
  unsigned char* mapping_ = nullptr;
};

}  // namespace testing_support
