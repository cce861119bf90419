// Hosted sessions, their clients and their release.
#include "SessionHost.h"

#include <algorithm>
#include <random>

#include "Log.h"
#include "RemoteStatus.h"
#include "tovik/tovik_internal.h"
#include "tovik/tovik_status.h"

namespace tovik_server {

namespace {

using tovik::remote::AttachRequest;
using tovik::remote::CloseRequest;
using tovik::remote::ListReply;
using tovik::remote::ListRequest;
using tovik::remote::OpenReply;
using tovik::remote::OpenRequest;
using tovik::remote::RevokeRequest;

// Bound on the remembered reasons in endedWhy_ and endedOrder_: past 4096 the oldest is dropped,
// and a call with that secret then gets unknownClient's general text instead of its own reason.
constexpr std::size_t kRememberedEndings = 4096;
// At most two calls run at once on their caller's thread instead of their session's strand; run()
// counts them in runningHere_.
constexpr int kMaxRunningHere = 2;

// `size` random bytes.
std::string randomBytes(std::size_t size) {
  // One random_device serves every caller, and each draw holds this mutex while it uses it.
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  std::string bytes(size, '\0');
  // Fills the bytes one unsigned word at a time, lowest byte first; the last word is cut to what
  // is left. With a 4-byte unsigned and size 6, i=0 writes four bytes and i=4 writes two, dropping
  // the word's two high bytes.
  for (std::size_t i = 0; i < bytes.size(); i += sizeof(unsigned)) {
    const unsigned word = device();
    for (std::size_t j = 0; j < sizeof word && i + j < bytes.size(); ++j)
      bytes[i + j] = static_cast<char>(word >> (8 * j));
  }
  return bytes;
}

// addClient draws again while the secret matches a live client's, so each live attachment has its
// own.
std::string newSecret() { return randomBytes(tovik_remote::kAttachmentBytes); }

std::string client(std::uint32_t id) { return "client " + std::to_string(id); }

// Decimal and hex side by side: with a 32-bit unsigned, -1 gives "-1 (0xFFFFFFFF)".
std::string statusText(ViStatus status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::to_string(status) + " (" + hex + ")";
}

// A text of the request that reaches the library, checked as the call
// arguments are.
bool acceptableText(const std::string& text) {
  // The open passes these texts to the library as C strings, so an embedded NUL would cut them
  // short; empty text passes.
  return text.size() <= tovik_remote::kMaxTextBytes && text.find('\0') == std::string::npos;
}

}  // namespace

// Status 0 carries no error text. Otherwise tovik_GetError is first asked with a 4096-byte buffer.
// A positive return is taken as the size it needs, and it is asked again with exactly that size.
// The description and error code are kept only when the last call returns 0, cut at the first NUL;
// on any other return the outcome holds the status alone.
Outcome outcomeOf(ViSession vi, ViStatus status) {
  Outcome outcome;
  outcome.set_status(status);
  if (status == 0) return outcome;
  ViStatus code = 0;
  std::string description(4096, '\0');
  ViStatus filled = tovik_GetError(vi, &code, static_cast<ViInt32>(description.size()), &description[0]);
  if (filled > 0) {
    description.assign(static_cast<std::size_t>(filled), '\0');
    filled = tovik_GetError(vi, &code, filled, &description[0]);
  }
  if (filled == 0) {
    description.resize(description.find('\0') == std::string::npos ? description.size() : description.find('\0'));
    outcome.set_error_code(code);
    outcome.set_description(description);
  }
  return outcome;
}

// A refusal comes as its parts, never as a text of the server's: the client
// describes it in its own language, as its library describes a local error.
Outcome SessionHost::refusal(ViStatus code, const std::string& why) {
  Outcome outcome;
  outcome.set_status(code);
  outcome.set_error_code(code);
  outcome.set_elaboration(why);
  return outcome;
}

// The janitor thread starts here and runs until the destructor, beginShutdown or releaseAll sets
// stopJanitor_.
SessionHost::SessionHost(double idleSeconds) : idle_(idleSeconds), janitor_([this] { janitor(); }) {}

SessionHost::~SessionHost() {
  {
    // The flag is set under mutex_, which the janitor holds between its check and its wait, so the
    // wake cannot fall between the two and be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    stopJanitor_ = true;
    janitorWake_.notify_all();
  }
  // The janitor uses the members, so it is joined before they are destroyed.
  janitor_.join();
}

// Called with mutex_ held. The new attachment and its session both count as active from now, so
// the janitor's idle clock starts over for each.
std::shared_ptr<Attachment> SessionHost::addClient(const std::shared_ptr<HostedSession>& session,
                                                   const std::string& peer, bool readOnly) {
  auto attachment = std::make_shared<Attachment>();
  do attachment->secret = newSecret();
  while (clients_.count(attachment->secret) != 0);
  attachment->id = newClientIdLocked();
  attachment->peer = peer;
  attachment->readOnly = readOnly;
  attachment->session = session;
  attachment->lastActive = session->lastActive = Clock::now();
  clients_[attachment->secret] = attachment;
  session->clients.push_back(attachment);
  return attachment;
}

// A big-endian id from four random bytes. Zero is never handed out, and an id already held by a
// live client is drawn again; each draw scans all of clients_.
std::uint32_t SessionHost::newClientIdLocked() {
  for (;;) {
    const std::string bytes = randomBytes(sizeof(std::uint32_t));
    std::uint32_t id = 0;
    for (const char byte : bytes) id = id << 8 | static_cast<unsigned char>(byte);
    if (id == 0) continue;
    const bool taken = std::any_of(clients_.begin(), clients_.end(), [id](const auto& c) { return c.second->id == id; });
    if (!taken) return id;
  }
}

// Sessions still counted against the limits: an opening one (not yet open) counts, while an ended
// or orphaned one does not. A null peer counts the whole server's sessions; otherwise only those
// owned by that peer are counted.
std::size_t SessionHost::countedLocked(const std::string* peer) const {
  std::size_t count = 0;
  for (const auto& entry : sessions_) {
    const HostedSession& session = *entry.second;
    if (!session.ended && !session.orphaned && (peer == nullptr || session.owner == *peer)) ++count;
  }
  return count;
}

// The secret leaves the live clients at once. Its first reason is kept, because emplace never
// overwrites one, and reasons are evicted oldest first.
void SessionHost::forget(const std::string& secret, const std::string& why) {
  clients_.erase(secret);
  if (endedWhy_.emplace(secret, why).second) {
    endedOrder_.push_back(secret);
    if (endedOrder_.size() > kRememberedEndings) {
      endedWhy_.erase(endedOrder_.front());
      endedOrder_.pop_front();
    }
  }
}

// With mutex_ held, the sink only moves into notices_. Its end() is called later by tellWatches,
// outside the lock. A second call finds watch null and does nothing.
void SessionHost::endWatchLocked(Attachment& attachment, std::uint32_t kind, const std::string& why) {
  if (!attachment.watch) return;
  notices_.push_back(Notice{std::move(attachment.watch), kind, why});
  attachment.watch = nullptr;
}

// Takes the queued notices under the lock and calls each sink's end() after releasing it, so no
// end() runs with mutex_ held. Callers must not hold mutex_.
void SessionHost::tellWatches() {
  std::vector<Notice> notices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notices.swap(notices_);
  }
  for (const Notice& notice : notices) notice.sink->end(notice.kind, notice.text);
}

// With mutex_ held: every client is marked ended, its watch is queued to be told, and its secret
// is forgotten with `why`. Afterwards the session has no clients.
void SessionHost::endClients(HostedSession& session, std::uint32_t kind, const std::string& why) {
  for (const auto& attachment : session.clients) {
    attachment->ended = true;
    endWatchLocked(*attachment, kind, why);
    forget(attachment->secret, why);
  }
  session.clients.clear();
}

// A secret forgotten recently gets the reason its attachment ended; any other secret gets the
// general text.
Outcome SessionHost::unknownClient(const std::string& secret) const {
  const auto ended = endedWhy_.find(secret);
  return refusal(TOVIK_ERROR_INVALID_SESSION_HANDLE,
                 ended != endedWhy_.end() ? ended->second
                                          : "the server holds no session for this client (it never opened or "
                                            "attached one here, or the server was restarted)");
}

// The request is checked without the lock. Under the lock the name is then reserved in sessions_,
// so a second open of the same name is refused while the first one is still initializing. The
// library open runs on the session's strand. `done` is called exactly once on every path.
void SessionHost::open(const OpenRequest& request, const std::string& peer, std::function<void(OpenReply)> done) {
  const std::string name = request.name();
  auto refuse = [&](ViStatus code, const std::string& why) {
    OpenReply reply;
    *reply.mutable_outcome() = refusal(code, why);
    logRefused(peer, "to open " + quoted(name), why);
    done(std::move(reply));
  };
  // Each refusal here happens before any session exists, so nothing needs to be undone.
  if (!tovik_remote::validName(name)) return refuse(tovik_remote::kRemoteRefused, "a session name is 1 to 255 bytes of printable text");
  if (!acceptableText(request.resource()) || !acceptableText(request.channels()) ||
      !acceptableText(request.options()))
    return refuse(tovik_remote::kRemoteRefused, "a text of the open holds a NUL byte or is too long");
  if (request.reset() > 0xFFFF) return refuse(tovik_remote::kRemoteRefused, "the reset flag does not fit a ViBoolean");
  std::shared_ptr<HostedSession> session;
  ViStatus refused = 0;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked in this order: shutdown, then a name clash, then the server-wide limit, then the
    // per-client limit; the first that applies gives the refusal.
    if (shuttingDown_) {
      refused = tovik_remote::kRemoteUnavailable;
      why = "the server is shutting down";
    } else if (sessions_.count(name) != 0) {
      refused = tovik_remote::kRemoteSessionExists;
      why = "the server already holds a session named " + quoted(name);
    } else if (countedLocked(nullptr) >= kMaxSessions) {
      refused = tovik_remote::kRemoteRefused;
      why = "the server holds its most sessions (" + std::to_string(kMaxSessions) + ")";
    } else if (countedLocked(&peer) >= kMaxSessionsPerClient) {
      refused = tovik_remote::kRemoteRefused;
      why = "this client holds its most sessions (" + std::to_string(kMaxSessionsPerClient) + " of the server's " +
            std::to_string(kMaxSessions) + ")";
    } else {
      session = std::make_shared<HostedSession>();
      session->name = name;
      session->resource = request.resource();
      session->owner = peer;
      // Orders sessions by when their open began; an attach by resource picks the lowest order.
      session->order = nextOrder_++;
      session->lastActive = Clock::now();
      sessions_[name] = session;
    }
  }
  if (refused != 0) return refuse(refused, why);
  // The request is captured by value, because the task outlives this call.
  session->strand.post([this, session, request, peer, done = std::move(done)] {
    ViSession vi = 0;
    // An absent resource or channels field is passed as null, while one that is present but empty
    // is passed as an empty string.
    const ViStatus status =
        InitializeSessionForServer(request.has_resource() ? request.resource().c_str() : nullptr, VI_FALSE,
                                   static_cast<ViBoolean>(request.reset()), request.options().c_str(),
                                   request.has_channels() ? request.channels().c_str() : nullptr, &vi);
    OpenReply reply;
    // Only a negative status fails. A positive one still opens the session, and its outcome
    // carries the warning's text through outcomeOf.
    if (status < 0) {
      *reply.mutable_outcome() = outcomeOf(0, status);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Retiring frees the name, so a later open of it is not refused.
        retireLocked(session);
      }
      session->strand.stop();
      logLine("could not open " + quoted(session->name) + " for " + peer + ": status " + statusText(status));
      done(std::move(reply));
      return;
    }
    *reply.mutable_outcome() = outcomeOf(vi, status);
    std::shared_ptr<Attachment> attachment;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, because releaseLocked's task reads `open` and `vi` to decide whether
      // to release. A shutdown that ended the session meanwhile gets no attachment, and its queued
      // release then finds the session open.
      session->vi = vi;
      session->open = true;
      if (!session->ended) attachment = addClient(session, peer, false);
    }
    if (!attachment) {  // released by a shutdown while it opened
      *reply.mutable_outcome() = refusal(tovik_remote::kRemoteUnavailable, "the server is shutting down");
      done(std::move(reply));
      return;
    }
    reply.set_attachment(attachment->secret);
    reply.set_name(session->name);
    reply.set_client(attachment->id);
    logLine("session " + quoted(session->name) + " opened (resource " + quoted(session->resource) + ") by " +
            client(attachment->id) + " at " + peer);
    done(std::move(reply));
  });
}

// The whole attach runs under mutex_. A name finds only an open, unended session. Without a name,
// a read-only attach by resource takes the oldest such session on that resource.
OpenReply SessionHost::attach(const AttachRequest& request, const std::string& peer) {
  OpenReply reply;
  std::lock_guard<std::mutex> lock(mutex_);
  auto refuse = [&](ViStatus code, const std::string& why) {
    *reply.mutable_outcome() = refusal(code, why);
    logRefused(peer, "to attach", why);
    return reply;
  };
  if (shuttingDown_) return refuse(tovik_remote::kRemoteUnavailable, "the server is shutting down");
  std::shared_ptr<HostedSession> session;
  std::string what;
  if (!request.name().empty()) {
    what = "named " + quoted(request.name());
    const auto found = sessions_.find(request.name());
    if (found != sessions_.end() && found->second->open && !found->second->ended) session = found->second;
  } else if (request.read_only() && !request.resource().empty()) {
    what = "for resource " + quoted(request.resource());
    for (const auto& entry : sessions_) {
      const auto& candidate = entry.second;
      if (candidate->open && !candidate->ended && candidate->resource == request.resource() &&
          (!session || candidate->order < session->order))
        session = candidate;
    }
  } else {
    return refuse(tovik_remote::kRemoteRefused, "an attach names a session, or (read-only) a resource");
  }
  if (!session) return refuse(tovik_remote::kRemoteNoSuchSession, "the server holds no session " + what);
  // The client limit is checked only here, when an attach adds a client; the open's own attachment
  // is added without it.
  if (session->clients.size() >= kMaxClientsPerSession)
    return refuse(tovik_remote::kRemoteRefused, "session " + quoted(session->name) + " has its most clients (" +
                                                    std::to_string(kMaxClientsPerSession) + ")");
  const std::shared_ptr<Attachment> attachment = addClient(session, peer, request.read_only());
  reply.mutable_outcome()->set_status(0);
  reply.set_attachment(attachment->secret);
  reply.set_name(session->name);
  reply.set_client(attachment->id);
  logLine(client(attachment->id) + " at " + peer + " attached to " + quoted(session->name) +
          (attachment->readOnly ? " (read-only)" : ""));
  return reply;
}

// tellWatches runs after the lock is released, because it takes mutex_ itself.
Outcome SessionHost::detach(const std::string& secret) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = detachLocked(secret);
  }
  tellWatches();
  return outcome;
}

// The session stays open with fewer clients. Its lastActive is refreshed, so the janitor gives it
// a full idle period before releasing it once no clients remain.
Outcome SessionHost::detachLocked(const std::string& secret) {
  const auto found = clients_.find(secret);
  if (found == clients_.end()) return unknownClient(secret);
  const std::shared_ptr<Attachment> attachment = found->second;
  HostedSession& session = *attachment->session;
  attachment->ended = true;
  endWatchLocked(*attachment, tovik_remote::kEventDetached, "detached");
  session.clients.erase(std::remove(session.clients.begin(), session.clients.end(), attachment),
                        session.clients.end());
  session.lastActive = Clock::now();
  forget(secret, "this client detached from session " + quoted(session.name));
  logLine(client(attachment->id) + " detached from " + quoted(session.name));
  return Outcome();
}

// Read-only attachments cannot close. Raising inFlight before posting keeps the janitor from
// releasing the session while the close waits on the strand, since the janitor only orphans a
// session with calls in flight.
void SessionHost::close(const CloseRequest& request, std::function<void(Outcome)> done) {
  std::shared_ptr<Attachment> attachment;
  Outcome refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = clients_.find(request.attachment());
    if (found == clients_.end()) {
      refused = unknownClient(request.attachment());
    } else if (found->second->readOnly) {
      refused = refusal(tovik_remote::kRemoteReadOnly, "a debug session detaches; only its owners close session " +
                                                           quoted(found->second->session->name));
    } else {
      attachment = found->second;
      ++attachment->session->inFlight;
    }
  }
  if (!attachment) return done(refused);
  const std::shared_ptr<HostedSession> session = attachment->session;
  session->strand.post([this, session, attachment, request, done = std::move(done)] {
    // session->calls is also held by calls that run on their caller's thread, so none of them is
    // inside the library while the session is released.
    std::unique_lock<std::mutex> calling(session->calls);
    Outcome unknown;
    bool gone = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --session->inFlight;
      // Checked again on the strand, because another close, a revoke, an idle release or a
      // shutdown may have ended the session since the post.
      if (session->ended || attachment->ended) {
        unknown = unknownClient(request.attachment());
        gone = true;
      } else {
        // The session is retired and its clients ended before the library release, so a call that
        // reaches the session later finds it ended and is refused.
        retireLocked(session);
        endClients(*session, tovik_remote::kEventSessionEnded,
                   "session " + quoted(session->name) + " was closed by " + client(attachment->id));
      }
    }
    tellWatches();
    if (gone) {
      calling.unlock();
      return done(unknown);
    }
    // An external-calibration close goes through tovik_CloseExtCal with the request's action;
    // every other close releases the session.
    const ViStatus status = request.ext_cal() ? tovik_CloseExtCal(session->vi, request.action())
                                              : ReleaseSessionForServer(session->vi);
    // vi 0 is passed, because the session behind vi has just been closed.
    const Outcome outcome = outcomeOf(0, status);
    calling.unlock();
    logLine("session " + quoted(session->name) + " released (closed by " + client(attachment->id) + ")" +
            (status == 0 ? "" : ", status " + statusText(status)));
    session->strand.stop();
    done(outcome);
  });
}

// The checks and bookkeeping happen under mutex_; `work` runs under session->calls. A threadBound
// function sets `pinned`, and nothing here clears it, so from then on every call of that session
// goes to its strand.
void SessionHost::run(const std::string& secret, const tovik_remote::FunctionInfo& function, bool here,
                      std::function<void(ViSession)> work, std::function<void(Outcome)> refused) {
  std::shared_ptr<Attachment> attachment;
  Outcome refusedWith;
  bool inHere = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = clients_.find(secret);
    if (found == clients_.end()) {
      refusedWith = unknownClient(secret);
    } else if (found->second->readOnly && !function.readOnly) {
      refusedWith = refusal(tovik_remote::kRemoteReadOnly,
                            std::string(function.symbol) + " changes the device; a debug session only reads");
    } else {
      attachment = found->second;
      HostedSession& session = *attachment->session;
      session.pinned = session.pinned || function.threadBound;
      // Inline only when no call of the session is queued or running, since inFlight counts both,
      // so it cannot overtake one. The function must also not wait on the device, and fewer than
      // kMaxRunningHere calls may be running inline.
      inHere = here && !function.waits && !session.pinned && session.inFlight == 0 && runningHere_ < kMaxRunningHere;
      if (inHere) ++runningHere_;
      ++session.inFlight;
      attachment->lastActive = Clock::now();
    }
  }
  if (!attachment) return refused(refusedWith);
  const std::shared_ptr<HostedSession> session = attachment->session;
  // Ended is checked under session->calls, so a close or release cannot free vi between the check
  // and `work`. `refused` is called after the lock is dropped.
  auto call = [this, session, attachment, secret, inHere, work = std::move(work), refused = std::move(refused)] {
    Outcome unknown;
    bool ended = false;
    {
      std::lock_guard<std::mutex> calling(session->calls);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = session->ended || attachment->ended;
        if (ended) unknown = unknownClient(secret);
      }
      if (!ended) work(session->vi);
    }
    if (ended) refused(unknown);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --session->inFlight;
      if (inHere) --runningHere_;
      // Both the attachment and the session count as active when the call returns, so a long call
      // does not use up the idle period.
      attachment->lastActive = session->lastActive = Clock::now();
      // The call its gone clients left running has returned.
      if (session->orphaned && session->inFlight == 0 && !session->ended)
        releaseLocked(session, "released after the call its gone clients left");
    }
    tellWatches();
  };
  // An inline call runs on the caller's thread before run() returns; any other call returns at
  // once and runs later on the strand.
  if (inHere)
    call();
  else
    session->strand.post(std::move(call));
}

// Any caller sees every open session and each client's read-only and watching flags. Client ids
// and peers are filled in only for sessions where one of the request's attachments is live.
ListReply SessionHost::list(const ListRequest& request) {
  ListReply reply;
  std::lock_guard<std::mutex> lock(mutex_);
  // The sessions the requester is attached to: only their clients are named.
  std::vector<const HostedSession*> own;
  for (const std::string& secret : request.attachments()) {
    const auto found = clients_.find(secret);
    if (found != clients_.end() && !found->second->ended) own.push_back(found->second->session.get());
  }
  for (const auto& entry : sessions_) {
    const HostedSession& session = *entry.second;
    if (!session.open || session.ended) continue;
    if (request.has_resource() && request.resource() != session.resource) continue;
    const bool named = std::find(own.begin(), own.end(), &session) != own.end();
    tovik::remote::SessionInfo& info = *reply.add_sessions();
    info.set_name(session.name);
    info.set_resource(session.resource);
    for (const auto& attachment : session.clients) {
      tovik::remote::ClientInfo& client = *info.add_clients();
      if (named) {
        client.set_id(attachment->id);
        client.set_peer(attachment->peer);
      }
      client.set_read_only(attachment->readOnly);
      client.set_watching(attachment->watch != nullptr);
    }
  }
  return reply;
}

// True only for a live attachment whose session has not ended; otherwise `refused` gets the
// reason.
bool SessionHost::admits(const std::string& secret, Outcome& refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = clients_.find(secret);
  if (found != clients_.end() && !found->second->ended && !found->second->session->ended) return true;
  refused = unknownClient(secret);
  return false;
}

Outcome SessionHost::revoke(const RevokeRequest& request) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = revokeLocked(request);
  }
  tellWatches();
  return outcome;
}

// The revoker must be live, attached to the named session and not read-only. The client to revoke
// is found by id among that session's clients, and nothing here excludes the revoker's own id.
Outcome SessionHost::revokeLocked(const RevokeRequest& request) {
  // Only a client attached to the session, and allowed to change it, takes
  // it away from another.
  const auto revoker = clients_.find(request.attachment());
  if (revoker == clients_.end() || revoker->second->ended) return unknownClient(request.attachment());
  HostedSession& session = *revoker->second->session;
  if (session.name != request.name() || session.ended)
    return refusal(tovik_remote::kRemoteRefused,
                   "this client is not attached to session " + quoted(request.name()) + ", so it revokes no client of it");
  if (revoker->second->readOnly)
    return refusal(tovik_remote::kRemoteReadOnly, "a debug session revokes no client of session " + quoted(session.name));
  const std::uint32_t by = revoker->second->id;
  const auto attachment = std::find_if(session.clients.begin(), session.clients.end(),
                                       [&](const auto& a) { return a->id == request.client(); });
  if (attachment == session.clients.end()) {
    return refusal(TOVIK_ERROR_INVALID_SESSION_HANDLE,
                   "session " + quoted(session.name) + " has no " + client(request.client()));
  }
  // Held in a local, because erasing it from the vector could otherwise drop its last owner before
  // the watch is ended.
  const std::shared_ptr<Attachment> revoked = *attachment;
  session.clients.erase(attachment);
  revoked->ended = true;
  const std::string why = "control of session " + quoted(session.name) + " was revoked from this client";
  endWatchLocked(*revoked, tovik_remote::kEventRevoked, why);
  forget(revoked->secret, why);
  logLine(client(revoked->id) + " revoked from " + quoted(session.name) + " by " + client(by));
  return Outcome();
}

// False for an unknown secret or during shutdown. A watch already held is ended with "replaced"
// before the new sink takes its place.
bool SessionHost::watch(const std::string& secret, const std::shared_ptr<WatchSink>& sink) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = clients_.find(secret);
    if (found == clients_.end() || shuttingDown_) return false;
    Attachment& attachment = *found->second;
    endWatchLocked(attachment, tovik_remote::kEventDetached, "replaced by a newer watch");
    attachment.watch = sink;
    attachment.lastActive = Clock::now();
  }
  tellWatches();
  return true;
}

// Every attachment whose watch is this sink loses it. The attachment and its session then count as
// active now, so the idle time runs from the stream's end, since the janitor skips watched
// attachments.
void SessionHost::unwatch(const WatchSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  for (const auto& entry : clients_) {
    Attachment& attachment = *entry.second;
    if (attachment.watch.get() == sink) {
      attachment.watch = nullptr;
      attachment.lastActive = attachment.session->lastActive = now;
    }
  }
}

// The name is erased only while it still maps to this session, so a newer session that reused it
// stays. The session is kept in retired_ until its strand is joined.
void SessionHost::retireLocked(const std::shared_ptr<HostedSession>& session) {
  session->ended = true;
  const auto found = sessions_.find(session->name);
  if (found != sessions_.end() && found->second == session) sessions_.erase(found);
  retired_.push_back(session);
}

// Needs mutex_ held. The session is retired and its clients ended at once; the library release is
// posted to the strand before the strand is stopped.
void SessionHost::releaseLocked(const std::shared_ptr<HostedSession>& session, const std::string& event) {
  retireLocked(session);
  endClients(*session, tovik_remote::kEventSessionEnded, "session " + quoted(session->name) + " was " + event);
  session->strand.post([session, event] {
    // The opening ran before on this thread: `open` and `vi` are settled.
    if (!session->open) return;
    std::lock_guard<std::mutex> calling(session->calls);
    const ViStatus status = ReleaseSessionForServer(session->vi);
    logLine("session " + quoted(session->name) + " " + event +
            (status == 0 ? std::string() : ", status " + statusText(status)));
  });
  session->strand.stop();
}

// From now on, opens, attaches and watches are refused and the janitor stops, so no session is
// idle-released during shutdown. Every watch is told, but the sessions stay open until releaseAll.
void SessionHost::beginShutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shuttingDown_ = true;
    // The sessions are released at shutdown, not as their streams end now.
    stopJanitor_ = true;
    janitorWake_.notify_all();
    for (const auto& entry : clients_)
      endWatchLocked(*entry.second, tovik_remote::kEventSessionEnded, "the server is shutting down");
  }
  tellWatches();
}

// Releases every hosted session, then waits for each strand, all sharing one deadline. With 5
// seconds, if the first join takes 3, the next join gets 2 and a later one gets 0, that is, only a
// check.
std::vector<std::string> SessionHost::releaseAll(double seconds) {
  std::vector<std::shared_ptr<HostedSession>> retired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shuttingDown_ = true;
    stopJanitor_ = true;
    janitorWake_.notify_all();
    // Copied, because releaseLocked erases entries from sessions_.
    const auto sessions = sessions_;
    for (const auto& entry : sessions) releaseLocked(entry.second, "released at shutdown");
    retired.swap(retired_);
  }
  tellWatches();
  // Every session whose thread is free is released at once; a busy one
  // gets until the deadline.
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> busy;
  for (const auto& session : retired) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (!session->strand.join(std::max(left, 0.0))) {
      logLine("session " + quoted(session->name) + " is still busy in a call; exiting without its release");
      busy.push_back(session->name);
    }
  }
  // When any session is busy, an extra shared_ptr to every retired session is leaked, so none of
  // them is destroyed at exit.
  if (!busy.empty()) {
    // Their threads are still inside the library: keep them out of reach of
    // the destructors that run at exit.
    for (const auto& session : retired) new std::shared_ptr<HostedSession>(session);
  }
  return busy;
}

// join(0) only checks; a strand that has finished is dropped from retired_, and a busy one stays
// for a later pass.
void SessionHost::reapLocked() {
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const std::shared_ptr<HostedSession>& s) { return s->strand.join(0); }),
                 retired_.end());
}

void SessionHost::janitor() {
  // A quarter of the idle time, clamped between 0.05 and 1 second: idle 2 s checks every 0.5 s,
  // idle 60 s every 1 s, and idle 0.1 s every 0.05 s.
  const auto period = std::chrono::duration<double>(std::clamp(idle_.count() / 4, 0.05, 1.0));
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopJanitor_) {
    janitorWake_.wait_for(lock, period);
    if (stopJanitor_) break;
    const Clock::time_point now = Clock::now();
    // Copied, because releaseLocked erases entries from sessions_ during the loop.
    const auto sessions = sessions_;
    for (const auto& entry : sessions) {
      const std::shared_ptr<HostedSession>& session = entry.second;
      if (!session->open || session->ended) continue;
      // A client that keeps no stream and makes no call is gone, even while
      // a call of the session runs.
      for (const auto& attachment : std::vector<std::shared_ptr<Attachment>>(session->clients)) {
        // A watched attachment never idles out; any other one goes after idle_ without a call, an
        // attach or a watch ending.
        if (attachment->watch != nullptr || now - attachment->lastActive < idle_) continue;
        attachment->ended = true;
        session->clients.erase(std::remove(session->clients.begin(), session->clients.end(), attachment),
                               session->clients.end());
        forget(attachment->secret, "this client of session " + quoted(session->name) + " was idle too long");
        logLine(client(attachment->id) + " of " + quoted(session->name) + " gone (idle)");
      }
      // A session without clients is released only once idle_ has passed since its own last
      // activity.
      if (!session->clients.empty() || now - session->lastActive < idle_) continue;
      if (session->inFlight == 0) {
        releaseLocked(session, "idle-released");
      } else if (!session->orphaned) {
        // Released when the call returns; no longer counted meanwhile.
        session->orphaned = true;
        logLine("session " + quoted(session->name) + " has no clients left; released once its call returns");
      }
    }
    // Strands that have finished since the last pass are joined and dropped here.
    reapLocked();
    // tellWatches takes mutex_ itself, so the lock is dropped around it and taken again before
    // stopJanitor_ is checked.
    if (!notices_.empty()) {
      lock.unlock();
      tellWatches();
      lock.lock();
    }
  }
}

}  // namespace tovik_server
