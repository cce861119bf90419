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

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
// The longest a call waits on the device at once: how soon the server
// sees that a waiting client went away.
constexpr ViInt32 kWaitSliceMs = 100;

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
//
// A file argument names a file on the client's machine: the server never
// opens that name. The library gets a file of the server's own instead, in
// a folder only the server uses (setFileFolder), mode 0600 and removed once
// the request is done: holding the bytes the client read for a file the
// call reads, taking the bytes a call writes back to the client. When the
// client could not read its file, or cannot write into its folder, the
// library gets a name it fails on the same way (a missing file or folder,
// or a folder where a file should be), so that the call answers as it does
// locally; its description then names the client's file (clientNames).
class Arguments {
 public:
  using Clock = std::chrono::steady_clock;

  // `arrays`: the request's arrays in order, which output arrays are
  // written into and then returned.
  Arguments(const CallRequest& request, std::vector<std::string*> arrays);
  ~Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // The server's folder for the files of calls; created by the caller,
  // mode 0700.
  static void setFileFolder(const std::string& folder);
  // When the client stops waiting for the reply.
  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }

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

  // A file the call reads: the server's copy of the client's bytes.
  ViConstString fileIn(int param, int slot, const std::string& clientName);
  // A file the call writes: a name in the server's folder.
  ViConstString fileOut(int param, int slot, const std::string& clientName);
  // What the call wrote into the file of `slot` (nothing when it wrote
  // none), as the reply's next array.
  void returnFile(int slot, CallReply& reply);
  // In a description: the client's file names in place of the server's.
  void clientNames(std::string& text) const;

  // Between two slices of a wait: whether the wait is to end (its client
  // is gone or no longer waits).
  void setStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  // A call that waits up to `milliseconds` on the device (-1: without end),
  // bounded by the client's deadline less the time the reply takes.
  // `call` makes the call waiting the milliseconds it is given: in slices
  // of kWaitSliceMs at most until the device is done or the time is up, so
  // that a wait whose client went away ends within a slice, and nothing
  // a slice left pending stays. A wait of one slice or less, and a negative
  // time the device refuses, is one call.
  ViStatus waitInSlices(ViSession vi, ViInt32 milliseconds, const std::function<ViStatus(ViInt32)>& call);
  enum class WaitEnd {
    kDevice,   // the device's own answer
    kTimeUp,   // the time ran out over several slices (the last one's elaboration names its own time)
    kStopped,  // setStop's test ended it
  };
  WaitEnd waitEnd() const { return waitEnd_; }
  // The milliseconds the wait was given in all.
  ViInt32 waited() const { return waited_; }

 private:
  // `milliseconds` (-1: without end) bounded by the client's deadline.
  ViInt32 bounded(ViInt32 milliseconds) const;
  bool isNull(int param) const { return param < 64 && (request_.nulls() >> param & 1u) != 0; }
  void* arrayBytes(int param, int slot, std::int64_t count, std::size_t element, std::size_t alignment);

  // A file of the server's for one file argument.
  struct File {
    int slot;
    std::string path;
    std::string clientName;
  };
  std::string fileName(int param, int slot, const std::string& clientName, bool output);

  const CallRequest& request_;
  std::vector<std::string*> arrays_;
  std::deque<File> files_;  // their paths stay put while the call runs
  Clock::time_point deadline_ = Clock::time_point::max();
  std::function<bool()> stop_;
  WaitEnd waitEnd_ = WaitEnd::kDevice;
  ViInt32 waited_ = 0;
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
