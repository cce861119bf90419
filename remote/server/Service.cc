// The handlers of tovik-server's service.
#include "Service.h"

#include <grpcpp/impl/codegen/proto_utils.h>

#include <mutex>
#include <new>

#include "CallStreams.h"
#include "Log.h"
#include "RemoteDispatch.h"

namespace tovik_server {

namespace {

using tovik::remote::CallReply;
using tovik::remote::CallRequest;
using tovik::remote::Event;

// All the arrays of streamed calls the server holds at once, and what one
// client may hold of it: a call's worth.
constexpr std::uint64_t kArraysHeldLimit = std::uint64_t{3} << 30;
// A client's share is one call's maximum, and reserveArrays checks it together with the overall
// limit of 3 << 30 bytes (3 GiB).
constexpr std::uint64_t kArraysPerClient = tovik_remote::kMaxCallBytes;
// A streamed call whose client sends nothing for this long is cancelled.
constexpr double kSilentSeconds = 5;
// Buffers kept for streamed arrays: those of at least kSpareMinimum bytes,
// up to kSpareBytes together.
constexpr std::size_t kSpareMinimum = tovik_remote::kInlineBytes;
// 512 << 20 bytes is 512 MiB, the most that giveBuffers lets the spare buffers' capacities add up
// to.
constexpr std::size_t kSpareBytes = std::size_t{512} << 20;

// Compares the configured token with the one a call carries. Each byte pair's XOR is ORed into
// `difference` and the loop never stops early, so the running time depends on the length alone,
// not on where the first differing byte is. A length mismatch returns false at once. Example:
// "abc" against "abd" gives 'c' ^ 'd' = 0x07, so false.
bool sameSecret(const std::string& a, grpc::string_ref b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b.data()[i]);
  return difference == 0;
}

// The request's oneof case number selects the function; Call refuses the request when findFunction
// returns null for it.
const tovik_remote::FunctionInfo* functionOf(const CallRequest& request) {
  return tovik_remote::findFunction(static_cast<int>(request.args_case()));
}

// The end of a client's Watch stream that the host holds.
class WatchEnd final : public WatchSink {
 public:
  // The host holds this through a shared_ptr and may call end() from its own thread, so every
  // access to the reactor goes through mutex_.
  explicit WatchEnd(grpc::ServerWriteReactor<Event>* reactor) : reactor_(reactor) {}

  // Sends at most one event: ending_ is shared with cancel(), and whichever of the two sets it
  // first is the one that finishes the RPC. event_ is a member because gRPC reads the message
  // until OnWriteDone. StartWrite is called after the lock is released.
  void end(std::uint32_t kind, const std::string& text) override {
    grpc::ServerWriteReactor<Event>* reactor;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A null reactor_ means OnDone already ran and the reactor is deleted; a set ending_ means
      // the stream is already finishing.
      if (reactor_ == nullptr || ending_) return;
      ending_ = true;
      reactor = reactor_;
      event_.set_kind(kind);
      event_.set_text(text);
    }
    // Finishes in the reactor's OnWriteDone; nothing else finishes it now.
    reactor->StartWrite(&event_);
  }

  // The client went away: true when the caller is the one to finish.
  bool cancel() {
    // Returns false when end() has already started its write; that write's OnWriteDone then
    // finishes the stream instead.
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return false;
    ending_ = true;
    return true;
  }

  void done() {
    // After this, a late end() from the host returns without touching the deleted reactor.
    std::lock_guard<std::mutex> lock(mutex_);
    reactor_ = nullptr;
  }

 private:
  std::mutex mutex_;
  grpc::ServerWriteReactor<Event>* reactor_;
  bool ending_ = false;
  Event event_;
};

// Streams exactly one event to a client, or none if the call is refused or cancelled; the shared
// WatchEnd decides which path finishes it.
class WatchReactor final : public grpc::ServerWriteReactor<Event> {
 public:
  WatchReactor(Service& service, grpc::CallbackServerContext* context, const std::string& secret)
      : service_(service), end_(std::make_shared<WatchEnd>(this)) {
    grpc::Status refused;
    // On refusal, end_->cancel() sets ending_ first, so a later OnCancel cannot call Finish a
    // second time.
    if (!service_.authorize(context, "Watch", &refused)) {
      end_->cancel();
      Finish(refused);
      return;
    }
    // False when the secret names no attachment of this server; end_ is then not held by the host.
    if (!service_.host().watch(secret, end_)) {
      end_->cancel();
      Finish(refuse(context, "Watch", grpc::StatusCode::NOT_FOUND, "the request names no attachment of this server"));
    }
  }

  // The only write is end()'s event, so the stream finishes OK after it whether or not the write
  // succeeded.
  void OnWriteDone(bool) override { Finish(grpc::Status::OK); }
  void OnCancel() override {
    // Finishes only when end() has not started a write; otherwise OnWriteDone does.
    if (end_->cancel()) Finish(grpc::Status::CANCELLED);
  }
  // unwatch runs first so the host drops this end, then done() nulls the pointer for any copy the
  // host still holds, and only then is the reactor deleted.
  void OnDone() override {
    service_.host().unwatch(end_.get());
    end_->done();
    delete this;
  }

 private:
  Service& service_;
  std::shared_ptr<WatchEnd> end_;
};

// On the service's own methods, a status of UNIMPLEMENTED about to be sent is rewritten to
// INVALID_ARGUMENT and logged with the peer and method.
class MalformedRequest final : public grpc::experimental::Interceptor {
 public:
  explicit MalformedRequest(grpc::experimental::ServerRpcInfo* info) : info_(info) {}

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    using grpc::experimental::InterceptionHookPoints;
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::PRE_SEND_STATUS) &&
        methods->GetSendStatus().error_code() == grpc::StatusCode::UNIMPLEMENTED) {
      const std::string why = "the request is no well-formed message of its method";
      logRefused(info_->server_context()->peer(), info_->method(), why);
      methods->ModifySendStatus(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, why));
    }
    // Called at every hook point; the batch does not continue without it.
    methods->Proceed();
  }

 private:
  grpc::experimental::ServerRpcInfo* info_;
};

}  // namespace

// A null return means no interceptor for that RPC, and a missing method name becomes "" and
// matches nothing. The rest of the name must equal a known method whole: for
// "/tovik.remote.Sessions/Calls", comparing "Calls" with "Call" is nonzero, so the stream gets
// none.
grpc::experimental::Interceptor* MalformedRequests::CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) {
  // The service's own methods only: an unknown method stays UNIMPLEMENTED.
  // Not the call streams: they take raw bytes, which gRPC never fails to
  // parse (their reactor answers a malformed part itself), and on them an
  // interceptor would cost every part a second pass through gRPC's
  // completion queue.
  static const char* const kMethods[] = {"Open", "Attach", "Detach", "Close", "Call", "Watch", "List", "Revoke"};
  const std::string prefix = "/tovik.remote.Sessions/";
  const std::string method = info->method() != nullptr ? info->method() : "";
  if (method.compare(0, prefix.size(), prefix) != 0) return nullptr;
  for (const char* known : kMethods)
    if (method.compare(prefix.size(), std::string::npos, known) == 0) return new MalformedRequest(info);
  return nullptr;
}

// Falls back to the status number when there is no elaboration, e.g. status -5 logs "status -5".
void logRefusal(grpc::CallbackServerContext* context, const char* method, const tovik::remote::Outcome& outcome) {
  logRefused(context->peer(), method,
             outcome.elaboration().empty() ? "status " + std::to_string(outcome.status()) : outcome.elaboration());
}

// Logs and builds the status in one step, so each refusal made through it is logged once, where it
// is made.
grpc::Status refuse(grpc::CallbackServerContext* context, const char* method, grpc::StatusCode code,
                    const std::string& why) {
  logRefused(context->peer(), method, why);
  return grpc::Status(code, why);
}

// The watcher thread starts during construction and runs watchStreams until the destructor stops
// it.
Service::Service(SessionHost& host, Access access)
    : host_(host), access_(std::move(access)), streamWatcher_([this] { watchStreams(); }) {}

Service::~Service() {
  {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    // Set under the lock and followed by a notify, so the watcher wakes at once instead of after
    // its 250 ms wait, sees stopping_, and join returns.
    stopping_ = true;
    streamsWake_.notify_all();
  }
  streamWatcher_.join();
}

void Service::touch(grpc::CallbackServerContext* context) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  // Records when this stream last received a part; watchStreams cancels it after kSilentSeconds
  // without one.
  waiting_[context] = std::chrono::steady_clock::now();
}

void Service::forget(grpc::CallbackServerContext* context) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  // Removes the context from both sets, so neither keeps the pointer after the stream is gone.
  waiting_.erase(context);
  silenced_.erase(context);
}

bool Service::silenced(grpc::CallbackServerContext* context) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  return silenced_.count(context) != 0;
}

// Checks every 250 ms or on a notify. A stream touched at t = 0 is found silent at the first check
// at or after 5 s, so it is cancelled between 5 and 5.25 s.
void Service::watchStreams() {
  std::unique_lock<std::mutex> lock(streamsMutex_);
  while (!stopping_) {
    streamsWake_.wait_for(lock, std::chrono::milliseconds(250));
    const auto now = std::chrono::steady_clock::now();
    for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
      if (now - waiting->second < std::chrono::duration<double>(kSilentSeconds)) {
        ++waiting;
        continue;
      }
      // The context lives until its reactor forgets it, under this lock.
      logRefused(waiting->first->peer(), "a call stream",
                 "no part for " + std::to_string(static_cast<int>(kSilentSeconds)) + " s; cancelled, its arrays let go");
      waiting->first->TryCancel();
      // Erased from waiting_ so it is logged and cancelled once; silenced_ lets its reactor tell
      // this cancellation from others.
      silenced_.insert(waiting->first);
      waiting = waiting_.erase(waiting);
    }
  }
}

// Each check applies only when configured: a trusted client certificate, then the token. On
// failure, `refusal` holds the logged UNAUTHENTICATED status.
bool Service::authorize(grpc::CallbackServerContext* context, const char* method, grpc::Status* refusal) const {
  if (access_.requireClientCertificate) {
    const auto auth = context->auth_context();
    if (!auth || !auth->IsPeerAuthenticated()) {
      *refusal = refuse(context, method, grpc::StatusCode::UNAUTHENTICATED,
                        "the server requires a client certificate, and the client presented none it trusts");
      return false;
    }
  }
  if (!access_.token.empty()) {
    const auto& metadata = context->client_metadata();
    // The first metadata value under the token key is the one compared.
    const auto found = metadata.find(tovik_remote::kTokenMetadata);
    if (found == metadata.end() || !sameSecret(access_.token, found->second)) {
      *refusal = refuse(context, method, grpc::StatusCode::UNAUTHENTICATED,
                        found == metadata.end() ? "the call carries no access token"
                                                : "the call's access token is wrong");
      return false;
    }
  }
  return true;
}

// The checks subtract rather than add, so a huge `bytes` cannot wrap the sum. Example: with
// arraysHeld_ at (3 << 30) - 100, a request for 200 bytes fails since 200 > 100. A refused peer
// holding nothing is erased again, since operator[] created its entry.
bool Service::reserveArrays(const std::string& peer, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(arraysMutex_);
  std::uint64_t& own = arraysByPeer_[peer];
  if (bytes > kArraysHeldLimit - arraysHeld_ || bytes > kArraysPerClient - own) {
    if (own == 0) arraysByPeer_.erase(peer);
    return false;
  }
  arraysHeld_ += bytes;
  own += bytes;
  return true;
}

// Must be given the same peer and byte count as the reserveArrays it undoes; a peer's entry goes
// once it reaches zero.
void Service::releaseArrays(const std::string& peer, std::uint64_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> lock(arraysMutex_);
  arraysHeld_ -= bytes;
  const auto own = arraysByPeer_.find(peer);
  if (own != arraysByPeer_.end() && (own->second -= bytes) == 0) arraysByPeer_.erase(own);
}

// Best fit by capacity: with spares of 1 MiB and 4 MiB and an array of 2 MiB, the 4 MiB one is
// taken. Sizes no spare can hold get an empty string in their slot.
tovik_remote::Bulk Service::takeBuffers(const std::vector<std::uint64_t>& sizes) {
  tovik_remote::Bulk buffers(sizes.size());
  std::lock_guard<std::mutex> lock(spareMutex_);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The smallest spare buffer that holds the array.
    auto best = spare_.end();
    for (auto spare = spare_.begin(); spare != spare_.end(); ++spare) {
      if (spare->capacity() >= sizes[i] && (best == spare_.end() || spare->capacity() < best->capacity())) best = spare;
    }
    if (best == spare_.end()) continue;
    buffers[i] = std::move(*best);
    spare_.erase(best);
  }
  return buffers;
}

// A buffer is kept when its capacity is at least kSpareMinimum and the total stays within
// kSpareBytes; the rest are freed as `buffers` is cleared.
void Service::giveBuffers(tovik_remote::Bulk& buffers) {
  std::lock_guard<std::mutex> lock(spareMutex_);
  std::size_t kept = 0;
  for (const std::string& spare : spare_) kept += spare.capacity();
  for (std::string& buffer : buffers) {
    if (buffer.capacity() < kSpareMinimum || kept + buffer.capacity() > kSpareBytes) continue;
    kept += buffer.capacity();
    spare_.push_back(std::move(buffer));
  }
  buffers.clear();
}

// gRPC gives a system_clock deadline; only its distance from now moves onto the steady clock (2 s
// away becomes steady now + 2 s). Anything over a year away, including no deadline, counts as
// none.
std::chrono::steady_clock::time_point deadlineOf(const grpc::CallbackServerContext* context) {
  const auto deadline = context->deadline();
  const auto now = std::chrono::system_clock::now();
  if (deadline >= now + std::chrono::hours(24 * 365)) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + (deadline - now);
}

// Shares a lock with beginShutdown, so a stream added after the shutdown loop is refused rather
// than left unclosed.
bool Service::addStream(CallsReactor* stream, const std::string& peer, bool single, grpc::Status& refusal) {
  std::lock_guard<std::mutex> lock(callStreamsMutex_);
  if (shuttingDown_) {
    refusal = grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down");
    return false;
  }
  // CallStream ends with its one call; a Calls stream lasts as long as its
  // client holds its attachment, so a client has a bounded number of them.
  if (!single) {
    std::size_t& own = callStreamsByPeer_[peer];
    if (own == kCallStreamsPerClient) {
      logRefused(peer, "Calls", "this client has " + std::to_string(own) + " call streams open already");
      refusal = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                             "a client keeps at most " + std::to_string(kCallStreamsPerClient) + " call streams open");
      return false;
    }
    ++own;
  }
  callStreams_.insert(stream);
  return true;
}

// `single` must match what addStream was given, or the per-client count goes wrong.
void Service::removeStream(CallsReactor* stream, const std::string& peer, bool single) {
  std::lock_guard<std::mutex> lock(callStreamsMutex_);
  callStreams_.erase(stream);
  const auto own = callStreamsByPeer_.find(peer);
  if (!single && own != callStreamsByPeer_.end() && --own->second == 0) callStreamsByPeer_.erase(own);
}

void Service::beginShutdown() {
  {
    // A stream's OnDone waits for this lock: the streams stay while they
    // are told.
    std::lock_guard<std::mutex> lock(callStreamsMutex_);
    shuttingDown_ = true;
    // Under the lock, so no stream can leave callStreams_ while it is being closed.
    for (CallsReactor* stream : callStreams_) stream->close();
  }
  host_.beginShutdown();
}

// Any exception from checking arguments or from dispatch clears the reply, so no partial output is
// sent, and becomes a logged gRPC error.
grpc::Status Service::execute(grpc::CallbackServerContext* context, ViSession vi,
                              const tovik_remote::FunctionInfo& function, const CallRequest& request,
                              std::vector<std::string*> arrays, CallReply& reply,
                              std::chrono::steady_clock::time_point deadline) const {
  using WaitEnd = tovik_remote::server::Arguments::WaitEnd;
  try {
    tovik_remote::server::Arguments args(request, std::move(arrays));
    // The client stops waiting at its deadline: so does a wait on the device.
    args.setDeadline(deadline);
    // A wait ends early when its client went away (its stream cancelled, by
    // the client or by the server's shutdown) or lost the session.
    bool cancelled = false;
    tovik::remote::Outcome lost;
    // Runs between wait slices. `cancelled` tells the kStopped case below whether the client left
    // or lost the session; admits fills `lost` in the second case.
    args.setStop([&] {
      cancelled = context->IsCancelled();
      return cancelled || !host_.admits(request.attachment(), lost);
    });
    const ViStatus status = tovik_remote::server::dispatch(function.field, vi, args, reply);
    switch (args.waitEnd()) {
      case WaitEnd::kDevice:
        *reply.mutable_outcome() = outcomeOf(vi, status);
        args.clientNames(*reply.mutable_outcome()->mutable_description());
        break;
      case WaitEnd::kTimeUp:
        // The time-out of the whole wait, in place of its last slice's: the
        // client describes the code as it describes a refusal's.
        *reply.mutable_outcome() =
            SessionHost::refusal(status, "the device was not done within " + std::to_string(args.waited()) + " ms");
        break;
      case WaitEnd::kStopped:
        reply.Clear();
        // A gone client gets no outcome; a lost session gets the host's refusal as the outcome,
        // with gRPC status OK.
        if (cancelled) return grpc::Status(grpc::StatusCode::CANCELLED, "the client went away");
        logRefusal(context, function.symbol, lost);
        *reply.mutable_outcome() = std::move(lost);
        break;
    }
    return grpc::Status::OK;
  } catch (const tovik_remote::server::BadRequest& bad) {
    reply.Clear();
    return refuse(context, function.symbol, grpc::StatusCode::INVALID_ARGUMENT, bad.what());
  } catch (const std::bad_alloc&) {
    reply.Clear();
    return refuse(context, function.symbol, grpc::StatusCode::RESOURCE_EXHAUSTED, "out of memory");
  } catch (const std::exception& failure) {
    reply.Clear();
    return refuse(context, function.symbol, grpc::StatusCode::INTERNAL, failure.what());
  }
}

grpc::ServerUnaryReactor* Service::Open(grpc::CallbackServerContext* context,
                                        const tovik::remote::OpenRequest* request, tovik::remote::OpenReply* reply) {
  // The host answers Open asynchronously; reply stays valid until the reactor finishes.
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status refused;
  if (!authorize(context, "Open", &refused)) {
    reactor->Finish(refused);
    return reactor;
  }
  host_.open(*request, context->peer(), [reactor, reply](tovik::remote::OpenReply opened) {
    *reply = std::move(opened);
    reactor->Finish(grpc::Status::OK);
  });
  return reactor;
}

grpc::ServerUnaryReactor* Service::Attach(grpc::CallbackServerContext* context,
                                          const tovik::remote::AttachRequest* request,
                                          tovik::remote::OpenReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  // On success, status stays OK and the host's reply carries any failure.
  if (authorize(context, "Attach", &status)) *reply = host_.attach(*request, context->peer());
  reactor->Finish(status);
  return reactor;
}

grpc::ServerUnaryReactor* Service::Detach(grpc::CallbackServerContext* context,
                                          const tovik::remote::SessionRef* request, tovik::remote::Outcome* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  if (authorize(context, "Detach", &status)) {
    *reply = host_.detach(request->attachment());
    // A negative status is logged, but the gRPC status stays OK: the outcome travels in the reply.
    if (reply->status() < 0) logRefusal(context, "Detach", *reply);
  }
  reactor->Finish(status);
  return reactor;
}

grpc::ServerUnaryReactor* Service::Close(grpc::CallbackServerContext* context,
                                         const tovik::remote::CloseRequest* request, tovik::remote::Outcome* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status refused;
  if (!authorize(context, "Close", &refused)) {
    reactor->Finish(refused);
    return reactor;
  }
  // Also asynchronous, like Open; context is used inside the callback, before Finish.
  host_.close(*request, [context, reactor, reply](tovik::remote::Outcome outcome) {
    if (outcome.status() < 0) logRefusal(context, "Close", outcome);
    *reply = std::move(outcome);
    reactor->Finish(grpc::Status::OK);
  });
  return reactor;
}

grpc::ServerUnaryReactor* Service::Call(grpc::CallbackServerContext* context, const CallRequest* request,
                                        CallReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status refused;
  if (!authorize(context, "Call", &refused)) {
    reactor->Finish(refused);
    return reactor;
  }
  const tovik_remote::FunctionInfo* function = functionOf(*request);
  if (function == nullptr) {
    reactor->Finish(refuse(context, "Call", grpc::StatusCode::INVALID_ARGUMENT,
                           "the request names no function this server serves"));
    return reactor;
  }
  // The first callback runs with the session; the second gets the host's refusal as the outcome.
  host_.run(
      request->attachment(), *function, true,
      [this, context, request, reply, reactor, function](ViSession vi) {
        // A call whose client left while it waited for the session does not reach the library.
        if (context->IsCancelled()) return reactor->Finish(grpc::Status::CANCELLED);
        // gRPC lends the request until the call finishes: output arrays are
        // written in place and moved into the reply.
        auto& lent = const_cast<CallRequest&>(*request);
        std::vector<std::string*> arrays;
        for (std::string& array : *lent.mutable_bulk()) arrays.push_back(&array);
        // The deadline is taken when the call starts running, not when it arrived.
        reactor->Finish(execute(context, vi, *function, *request, std::move(arrays), *reply, deadlineOf(context)));
      },
      [context, reply, reactor, function](tovik::remote::Outcome outcome) {
        logRefusal(context, function->symbol, outcome);
        *reply->mutable_outcome() = std::move(outcome);
        reactor->Finish(grpc::Status::OK);
      });
  return reactor;
}

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Service::Calls(grpc::CallbackServerContext* context) {
  // Both kinds share CallsReactor; `true` marks the one-call CallStream, which is not counted
  // against kCallStreamsPerClient.
  return new CallsReactor(*this, context, false);
}

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Service::CallStream(grpc::CallbackServerContext* context) {
  return new CallsReactor(*this, context, true);
}

grpc::ServerWriteReactor<Event>* Service::Watch(grpc::CallbackServerContext* context,
                                                const tovik::remote::SessionRef* request) {
  // The reactor deletes itself in OnDone.
  return new WatchReactor(*this, context, request->attachment());
}

grpc::ServerUnaryReactor* Service::List(grpc::CallbackServerContext* context,
                                        const tovik::remote::ListRequest* request, tovik::remote::ListReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  // As with Attach, an authorized List finishes OK and carries its result in the reply.
  if (authorize(context, "List", &status)) *reply = host_.list(*request);
  reactor->Finish(status);
  return reactor;
}

grpc::ServerUnaryReactor* Service::Revoke(grpc::CallbackServerContext* context,
                                          const tovik::remote::RevokeRequest* request, tovik::remote::Outcome* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  if (authorize(context, "Revoke", &status)) {
    *reply = host_.revoke(*request);
    // Logged like Detach's outcome; the gRPC status stays OK.
    if (reply->status() < 0) logRefusal(context, "Revoke", *reply);
  }
  reactor->Finish(status);
  return reactor;
}

}  // namespace tovik_server
