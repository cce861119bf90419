// Keeps a session's Watch stream open while the session lives: the server
// releases a session none of whose clients holds one, once it has been idle
// long enough. A stream the connection took down is opened again (after a
// pause that grows while it keeps failing), so that a session in use
// outlives a broken connection; one the server ended (the session ended,
// this client was revoked, a restarted server does not know the
// attachment) is not.
//
// The streams of a plugin library share one completion queue and one thread
// that tends them. That thread waits in gRPC only while a stream is being
// opened or ended; otherwise it looks at the queue now and then without
// waiting in it. A thread waiting in gRPC takes the connection's events
// for every call of the process and must hand each on to the thread that
// waits for it: the calls' own threads take their replies themselves only
// while no other thread waits in gRPC.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tovik_remote {
namespace client {

class Connection;

class Watch {
 public:
  Watch(std::shared_ptr<Connection> connection, std::string attachment);
  // Ends the stream and returns once gRPC is done with it.
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  friend class WatchKeeper;
  using Clock = std::chrono::steady_clock;
  struct Stream;

  // Opens the stream (the keeper's lock held).
  void open();

  const std::shared_ptr<Connection> connection_;
  const std::string attachment_;
  // The rest is the keeper's, under its lock.
  std::unique_ptr<Stream> stream_;
  bool stopping_ = false;
  Clock::time_point openedAt_;
  Clock::time_point reopenAt_ = Clock::time_point::max();  // max: not again
  std::chrono::milliseconds pause_;
};

}  // namespace client
}  // namespace tovik_remote
