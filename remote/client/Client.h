// The client side of a remote session, shared by the GRPC and Remote plugin
// families: how a forwarding entry (generated, RemoteClientEntries.inc)
// packs its arguments, has the call made on the server, and unpacks what
// the call wrote, under the same IVI buffer rules as a local call.
//
// A failed call's reply carries the session's pending error with its full
// description, which the session keeps for tovik_GetError; a call that
// cannot reach the server fails with one of the remote families' codes
// (RemoteStatus.h) and a description naming the server's address. Every
// call has a deadline (TOVIK_GRPC_DEADLINE seconds, default 5, plus the
// time a waiting function was given and the time its arrays take).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Wire.h"
#include "tovik/tovik_vitypes.h"

namespace tovik_remote {
namespace client {

// A served function: its field in the call envelope and its export's name.
struct Function {
  int field;
  const char* symbol;
};

// A call that does not go out: its status and what it says.
struct Refusal {
  ViStatus code;
  std::string detail;
};

// A callable borrowed for the duration of one call.
template <typename Signature>
class Ref;
template <typename R, typename... A>
class Ref<R(A...)> {
 public:
  Ref(std::nullptr_t) {}  // NOLINT: no callable
  // The callable (a lambda of the entry) lives until the call returns.
  template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, Ref>::value>>
  Ref(F&& f)  // NOLINT: borrows any callable
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  explicit operator bool() const { return call_ != nullptr; }
  R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

// The request of one call as the entry fills it.
class Outgoing {
 public:
  CallRequest& request() { return request_; }

  // A text argument, or null. Refuses texts longer than a remote session
  // carries (kMaxTextBytes).
  void text(int param, ViConstString value, std::string* field);
  // The value a pointer argument points at (sent along: a plugin may read
  // it, as LockSession does), or a null mark.
  template <typename T>
  T pointer(int param, const T* value) {
    if (value == nullptr) {
      null(param);
      return T();
    }
    return *value;
  }
  // An output text buffer: only whether it is null.
  void buffer(int param, const void* data) {
    if (data == nullptr) null(param);
  }
  // An array of `count` elements (none when count <= 0): the input arrays,
  // and the output arrays with their present contents.
  void array(int param, const void* data, std::int64_t count, std::size_t element);
  // A file argument names a file on this machine, never the server's: a
  // file the call reads is read here and its bytes sent; a file it writes
  // is written here from the bytes the reply brings. A file that cannot be
  // read, or a folder that cannot be written into, goes as its errno, for
  // the server to make the call fail the same way. The name itself goes
  // along only for the descriptions.
  void fileIn(int param, ViConstString name, std::string* field);
  void fileOut(int param, ViConstString name, std::string* field);
  // The name of the file the argument at `param` writes, or null.
  const std::string* outputFile(int param) const;

  const std::vector<std::pair<const char*, std::size_t>>& arrays() const { return arrays_; }
  std::uint64_t arrayBytes() const { return arrayBytes_; }

 private:
  void null(int param) { request_.set_nulls(request_.nulls() | std::uint64_t{1} << param); }

  CallRequest request_;
  std::vector<std::pair<const char*, std::size_t>> arrays_;
  std::uint64_t arrayBytes_ = 0;
  std::deque<std::string> files_;  // the bytes of files read, where arrays_ points
  std::vector<std::pair<int, std::string>> outputFiles_;
};

// The reply of one call as the entry unpacks it.
class Incoming {
 public:
  Incoming(const CallReply& reply, const Bulk& arrays, const Outgoing& out)
      : reply_(reply), arrays_(arrays), out_(out) {}
  const CallReply& reply() const { return reply_; }

  template <typename T, typename Wire>
  T value(Wire wire) const {
    return static_cast<T>(wire);
  }
  // The bytes the call wrote into a text buffer of `size` bytes (kUnsized:
  // an IVI message buffer of kFixedTextBuffer bytes; negative: the caller
  // promised room for the whole text).
  void text(ViChar* buffer, std::int64_t size, const std::string& written);
  // An output array, as the call left it on the server.
  void array(int slot, void* data, std::int64_t count, std::size_t element);
  // The file the argument at `param` names, written with the reply's array
  // at `slot` when the call succeeded.
  void file(int slot, int param);

  bool malformed() const { return malformed_; }
  // Why a file the call wrote could not be written here, or empty.
  const std::string& fileFailure() const { return fileFailure_; }

 private:
  const CallReply& reply_;
  const Bulk& arrays_;
  const Outgoing& out_;
  bool malformed_ = false;
  std::string fileFailure_;
};

// Makes the call of `function` on remote session `vi`: packs, sends,
// unpacks, keeps the pending error. `waitMilliseconds`: how long the
// function itself may wait on the device (negative: without end).
ViStatus forward(ViSession vi, Function function, std::int64_t waitMilliseconds, Ref<void(Outgoing&)> pack,
                 Ref<void(Incoming&)> unpack);

}  // namespace client
}  // namespace tovik_remote
