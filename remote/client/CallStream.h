// The calls of one attachment, on one long-lived Calls stream to the server.
//
// Requests go out in the order the calling threads reach the stream, each
// whole (a request's chunks are never mixed with another's); the server runs
// a session's calls in the order they come, and each reply names its
// request, so every thread takes its own reply. Threads need not wait for
// each other's replies to send. Whichever waiting thread is free polls the
// stream's completion queue and hands the others what arrives: a single
// thread sends and receives by itself, with no thread of the stream's own.
//
// A stream found broken before a request left on it (say, the connection
// dropped while it was idle) is replaced by a new one, transparently. A
// request that left on a stream that then broke fails: it may have run.
// Each request carries how long its caller waits, so the server neither
// starts a call its caller gave up on nor lets it wait on the device longer.
#pragma once

#include <grpc/support/time.h>
#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Client.h"

namespace tovik_remote {
namespace client {

class Connection;

// A steady-clock deadline as gRPC's completion queues take it (max: never).
gpr_timespec systemTime(std::chrono::steady_clock::time_point deadline);

class CallStream {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the stream at once, so that the first call finds it ready.
  CallStream(std::shared_ptr<Connection> connection, std::string attachment);
  ~CallStream();
  CallStream(const CallStream&) = delete;
  CallStream& operator=(const CallStream&) = delete;

  // Sends the request `out` holds and waits for its reply until `deadline`
  // (max: as long as it takes). The status is gRPC's for the call: what
  // the stream ended with, DEADLINE_EXCEEDED, or the server's refusal of
  // this request as a whole.
  grpc::Status call(Outgoing& out, Clock::time_point deadline, CallReply& reply, Bulk& arrays);
  // Ends the stream; calls in flight fail, later ones are refused.
  void close();

 private:
  struct Link;
  struct Pending;
  struct Waiter;
  enum class Sent { kWhole, kNotSent, kUnwritable, kTimedOut, kBroken };

  std::shared_ptr<Link> open();
  Sent send(std::unique_lock<std::mutex>& lock, Link& link, Outgoing& out, Pending& pending, Clock::time_point deadline);
  // Waits until `ready()` holds, polling the link's queue when no other
  // thread does; false when `deadline` passed first. The lock is held on
  // entry and on return.
  template <typename Ready>
  bool await(std::unique_lock<std::mutex>& lock, Link& link, Clock::time_point deadline, Ready ready);
  // Takes one event of the link's queue (the lock held).
  void handle(Link& link, void* tag, bool ok);
  void handleRead(Link& link);
  void read(Link& link);
  void finish(Link& link);

  const std::shared_ptr<Connection> connection_;
  const std::string attachment_;
  std::mutex mutex_;
  std::shared_ptr<Link> link_;
  std::uint64_t nextId_ = 0;
  bool closed_ = false;
};

}  // namespace client
}  // namespace tovik_remote
