// The sessions tovik-server hosts for its clients.
//
// A client opens a session under a name of its choice (the library's
// InitializeSessionForServer) or attaches to one by name; either gives it an
// attachment, a random secret that every later request names, so a client
// reaches only the sessions it opened or attached to. Each attachment also
// has a random client id, which the listing shows only to the session's own
// clients; any client attached to a session (read-only ones excepted) may
// revoke another of its clients by id. Detaching drops the
// attachment and leaves the session open; closing ends the session for every
// client (ReleaseSessionForServer, or tovik_CloseExtCal), and the others'
// calls then get the invalid-session status. A session none of whose
// clients keeps a Watch stream open, with no call in flight, is released
// once it has been idle for the idle timeout; and a client that keeps no
// Watch stream and makes no call for that long is gone. A session whose
// clients are all gone while its call still runs in the library no longer
// counts against the limits, and is released as soon as the call returns.
//
// A client, for the limits, is one connection (its peer as gRPC names it):
// it opens at most kMaxSessionsPerClient sessions.
//
// A call runs on the thread that received it when its session has no other
// call in flight (no hand-over, so a call costs what a bare gRPC call does);
// calls that may wait on the device, and every call of a session once it
// saw one that leaves the IVI engine's session lock with its thread
// (tovik_LockSession), run on the session's own thread (Strand), as do
// opening and closing. A session's calls never overlap either way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "RemoteFunctions.h"
#include "Strand.h"
#include "Wire.h"
#include "tovik/tovik_vitypes.h"

namespace tovik_server {

using Clock = std::chrono::steady_clock;
using tovik::remote::Outcome;

constexpr std::size_t kMaxSessions = 256;
constexpr std::size_t kMaxSessionsPerClient = kMaxSessions / 4;
constexpr std::size_t kMaxClientsPerSession = 64;

// The open end of a client's Watch stream.
class WatchSink {
 public:
  virtual ~WatchSink() = default;
  // Tells the client that its attachment ended and closes the stream; does
  // nothing once the stream is over.
  virtual void end(std::uint32_t kind, const std::string& text) = 0;
};

struct HostedSession;

struct Attachment {
  std::string secret;
  std::uint32_t id = 0;
  std::string peer;
  bool readOnly = false;
  bool ended = false;
  std::shared_ptr<HostedSession> session;
  Clock::time_point lastActive;
  std::shared_ptr<WatchSink> watch;
};

struct HostedSession {
  std::string name;
  std::string resource;
  std::string owner;  // the peer that opened it
  std::uint64_t order = 0;  // opening order, for the oldest session of a resource
  ViSession vi = 0;
  bool open = false;   // the library opened it
  bool ended = false;  // closed or released: no more calls
  int inFlight = 0;
  bool pinned = false;  // every call on the strand (a client locked the session)
  bool orphaned = false;  // its clients are gone, its call still runs
  Clock::time_point lastActive;
  std::vector<std::shared_ptr<Attachment>> clients;
  // Held by whoever calls the library on the session.
  std::mutex calls;
  Strand strand;
};

class SessionHost {
 public:
  explicit SessionHost(double idleSeconds);
  ~SessionHost();
  SessionHost(const SessionHost&) = delete;
  SessionHost& operator=(const SessionHost&) = delete;

  // Opens a session on its own thread; `done` runs there with the reply.
  void open(const tovik::remote::OpenRequest& request, const std::string& peer,
            std::function<void(tovik::remote::OpenReply)> done);
  tovik::remote::OpenReply attach(const tovik::remote::AttachRequest& request, const std::string& peer);
  Outcome detach(const std::string& secret);
  // Ends the session for every client, on its thread; `done` runs there.
  void close(const tovik::remote::CloseRequest& request, std::function<void(Outcome)> done);
  // Runs `work` with the session handle, on this thread when `here` allows
  // it and the session is idle, else on the session's thread; or `refused`
  // when the attachment may not make the call.
  void run(const std::string& secret, const tovik_remote::FunctionInfo& function, bool here,
           std::function<void(ViSession)> work, std::function<void(Outcome)> refused);
  tovik::remote::ListReply list(const tovik::remote::ListRequest& request);
  // Whether `secret` names a live attachment; else false with the outcome
  // of a call that names it.
  bool admits(const std::string& secret, Outcome& refused);
  Outcome revoke(const tovik::remote::RevokeRequest& request);
  // Keeps `sink` as the attachment's Watch stream; false when the
  // attachment is unknown (the sink is not kept then).
  bool watch(const std::string& secret, const std::shared_ptr<WatchSink>& sink);
  void unwatch(const WatchSink* sink);

  // Shutdown: refuses new sessions and ends every Watch stream.
  void beginShutdown();
  // Releases every session, waiting up to `seconds` for the ones busy in a
  // call; the names of those still busy then (left unreleased).
  std::vector<std::string> releaseAll(double seconds);

  // The outcome of a refusal: `code` and `why` as its elaboration, with no
  // description (the client describes the code in its own language).
  static Outcome refusal(ViStatus code, const std::string& why);

 private:
  std::shared_ptr<Attachment> addClient(const std::shared_ptr<HostedSession>& session, const std::string& peer,
                                        bool readOnly);
  // Ends a session's clients, with `why` for their later requests.
  void endClients(HostedSession& session, std::uint32_t kind, const std::string& why);
  // Queues the end of a client's Watch stream (the lock held); the public
  // operations tell the streams once they have let go of the lock, since a
  // stream's end may call back into the host.
  void endWatchLocked(Attachment& attachment, std::uint32_t kind, const std::string& why);
  void tellWatches();
  // Ends the session for new calls and takes it out, its thread to be
  // joined later (the lock held).
  void retireLocked(const std::shared_ptr<HostedSession>& session);
  // Retires the session, ends its clients and releases it on its thread.
  void releaseLocked(const std::shared_ptr<HostedSession>& session, const std::string& event);
  Outcome unknownClient(const std::string& secret) const;
  // detach and revoke with the lock held; they tell the Watch streams after.
  Outcome detachLocked(const std::string& secret);
  Outcome revokeLocked(const tovik::remote::RevokeRequest& request);
  void forget(const std::string& secret, const std::string& why);
  void janitor();
  void reapLocked();
  // Sessions that count against the limits: open ones whose clients are
  // not all gone; of them, the ones `peer` opened.
  std::size_t countedLocked(const std::string* peer) const;
  std::uint32_t newClientIdLocked();

  const std::chrono::duration<double> idle_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<HostedSession>> sessions_;
  std::unordered_map<std::string, std::shared_ptr<Attachment>> clients_;
  // Why recent attachments ended, for the description of a later request.
  std::unordered_map<std::string, std::string> endedWhy_;
  std::deque<std::string> endedOrder_;
  std::vector<std::shared_ptr<HostedSession>> retired_;  // strands to join
  struct Notice {
    std::shared_ptr<WatchSink> sink;
    std::uint32_t kind;
    std::string text;
  };
  std::vector<Notice> notices_;
  std::uint64_t nextOrder_ = 1;
  // Calls running on gRPC's threads now: a few at most, so that gRPC always
  // has threads of its own left.
  int runningHere_ = 0;
  bool shuttingDown_ = false;
  bool stopJanitor_ = false;
  std::condition_variable janitorWake_;
  std::thread janitor_;
};

// The session's pending error after a call that returned `status`.
Outcome outcomeOf(ViSession vi, ViStatus status);

}  // namespace tovik_server
