// The server's end of a call: what the generated dispatch
// (RemoteServerDispatch.cc) needs to check a request's arguments before they
// reach the library, and to pack what the call wrote.
//
// Nothing from the network is trusted: texts must fit kMaxTextBytes and
// hold no NUL, 16-bit values and truth values must fit their types, and
// every array must hold exactly the bytes its count or size argument
// announces. A request that breaks a rule throws BadRequest; the library is
// not called then.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Wire.h"
#include "tovik/tovik_vitypes.h"

namespace tovik_remote {
namespace server {

// The values the server lends a plugin for an array the API passes without
// a count.
constexpr std::size_t kUnsizedArrayElements = 4096;

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text buffer lent to one call. It starts filled with 0xFF, a byte no
// UTF-8 text holds, so that afterwards the bytes the call wrote can be told
// from the ones it left alone.
class TextBuffer {
 public:
  TextBuffer() = default;  // the caller passed a null buffer
  explicit TextBuffer(std::size_t capacity);

  ViChar* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  // The size argument the library receives: the client's, unless it is
  // negative (IVI: copy the whole text) or larger than the buffer.
  ViInt32 sizeArgument(ViInt32 requested) const;
  // The bytes the call wrote: up to and with the first NUL, or up to the
  // last byte it changed. False when it wrote none.
  bool emit(std::string* out) const;

 private:
  std::vector<ViChar> bytes_;
};

// One request's arguments, checked as they are read.
class Arguments {
 public:
  // `arrays`: the request's arrays in order, which output arrays are
  // written into and then returned.
  Arguments(const CallRequest& request, std::vector<std::string*> arrays);

  const CallRequest& request() const { return request_; }

  // The request carries exactly `count` arrays.
  void expectArrays(std::size_t count) const;
  ViConstString text(int param, const std::string& value) const;
  ViInt16 int16(int param, std::int32_t value) const;
  ViBoolean boolean(int param, std::uint32_t value) const;
  template <typename T>
  T* pointer(int param, T* storage) const {
    return isNull(param) ? nullptr : storage;
  }
  // `size`: the buffer's size argument, or kUnsized.
  TextBuffer textBuffer(int param, std::int64_t size) const;
  template <typename T>
  const T* array(int param, int slot, std::int64_t count) {
    return static_cast<const T*>(arrayBytes(param, slot, count, sizeof(T), alignof(T)));
  }
  // An array the API passes without a count: `count` values arrived (as
  // many as the client sends), in a copy padded with zeros to
  // kUnsizedArrayElements, so that a plugin reading more reads memory of
  // the server's.
  template <typename T>
  const T* unsizedArray(int param, int slot, std::int64_t count) {
    const T* values = array<T>(param, slot, count);
    if (values == nullptr) return nullptr;
    auto padded = std::make_unique<std::max_align_t[]>((kUnsizedArrayElements * sizeof(T) + sizeof(std::max_align_t) - 1) /
                                                       sizeof(std::max_align_t));
    T* elements = reinterpret_cast<T*>(padded.get());
    for (std::size_t i = 0; i < kUnsizedArrayElements; ++i)
      elements[i] = i < static_cast<std::size_t>(count) ? values[i] : T();
    aligned_.push_back(std::move(padded));
    return elements;
  }
  // An output array arrives with the caller's contents, so that what the
  // call leaves alone comes back unchanged.
  template <typename T>
  T* outputArray(int param, int slot, std::int64_t count) {
    return static_cast<T*>(arrayBytes(param, slot, count, sizeof(T), alignof(T)));
  }
  // Moves the array of `slot`, as the call left it, into the reply.
  void returnArray(int slot, CallReply& reply);

 private:
  bool isNull(int param) const { return param < 64 && (request_.nulls() >> param & 1u) != 0; }
  void* arrayBytes(int param, int slot, std::int64_t count, std::size_t element, std::size_t alignment);

  const CallRequest& request_;
  std::vector<std::string*> arrays_;
  // Arrays whose bytes sat at an address their type may not use, copied.
  std::vector<std::unique_ptr<std::max_align_t[]>> aligned_;
  std::vector<std::pair<int, void*>> copiedBack_;
  // What a non-null pointer to an empty array points at.
  alignas(std::max_align_t) unsigned char empty_[64] = {};
};

// Calls the export of the function at `field` on session `vi`.
ViStatus dispatch(int field, ViSession vi, Arguments& args, CallReply& reply);

}  // namespace server
}  // namespace tovik_remote
