// The handlers of tovik-server's service.
#include "Service.h"

#include <grpcpp/impl/codegen/proto_utils.h>

#include <mutex>
#include <new>

#include "Log.h"
#include "RemoteDispatch.h"

namespace tovik_server {

namespace {

using tovik::remote::CallPart;
using tovik::remote::CallReply;
using tovik::remote::CallRequest;
using tovik::remote::Event;
using tovik::remote::ReplyPart;

// All the arrays of streamed calls the server holds at once, and what one
// client may hold of it: a call's worth.
constexpr std::uint64_t kArraysHeldLimit = std::uint64_t{3} << 30;
constexpr std::uint64_t kArraysPerClient = tovik_remote::kMaxCallBytes;
// A streamed call whose client sends nothing for this long is cancelled.
constexpr double kSilentSeconds = 5;
// Buffers kept for streamed arrays: those of at least kSpareMinimum bytes,
// up to kSpareBytes together.
constexpr std::size_t kSpareMinimum = tovik_remote::kInlineBytes;
constexpr std::size_t kSpareBytes = std::size_t{512} << 20;

bool sameSecret(const std::string& a, grpc::string_ref b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b.data()[i]);
  return difference == 0;
}

const tovik_remote::FunctionInfo* functionOf(const CallRequest& request) {
  return tovik_remote::findFunction(static_cast<int>(request.args_case()));
}

// One call whose arrays come and go as chunks: its header is parsed as a
// message, the chunks' bytes are taken from gRPC's buffers into the arrays,
// and the reply's chunks are written from the arrays as they are.
class CallStreamReactor final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  CallStreamReactor(Service& service, grpc::CallbackServerContext* context)
      : service_(service), context_(context), peer_(context->peer()) {
    grpc::Status refused;
    if (!service_.authorize(context_, "CallStream", &refused)) {
      Finish(refused);
      return;
    }
    read();
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      return fail(context_->IsCancelled() ? grpc::StatusCode::CANCELLED : grpc::StatusCode::INVALID_ARGUMENT,
                  "the call ended before all its arrays arrived");
    }
    if (!function_) {
      CallPart part;
      if (!grpc::SerializationTraits<CallPart>::Deserialize(&in_, &part).ok() || !part.has_header())
        return fail(grpc::StatusCode::INVALID_ARGUMENT, "the first part is not a header");
      request_ = std::move(*part.mutable_header());
      function_ = functionOf(request_);
      if (function_ == nullptr)
        return fail(grpc::StatusCode::INVALID_ARGUMENT, "the request names no function this server serves");
      if (request_.bulk_size() != 0)
        return fail(grpc::StatusCode::INVALID_ARGUMENT, "a streamed call's header carries no arrays");
      // Nothing is made from the header's sizes before they are known to
      // be the function's and the attachment the server's.
      if (request_.bulk_sizes_size() != function_->arrays) {
        return fail(grpc::StatusCode::INVALID_ARGUMENT, "the header announces " +
                                                            std::to_string(request_.bulk_sizes_size()) +
                                                            " arrays where the function takes " +
                                                            std::to_string(function_->arrays));
      }
      std::uint64_t total = 0;
      for (const std::uint64_t size : request_.bulk_sizes()) {
        if (size > tovik_remote::kMaxCallBytes - total)
          return fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "the call's arrays exceed " + std::to_string(tovik_remote::kMaxCallBytes) + " bytes");
        total += size;
      }
      tovik::remote::Outcome refused;
      if (!service_.host().admits(request_.attachment(), refused)) {
        // Answered as a call with an unknown attachment is.
        service_.forget(context_);
        logRefusal(context_, function_->symbol, refused);
        *reply_.mutable_outcome() = std::move(refused);
        return sendReply();
      }
      if (!service_.reserveArrays(peer_, total)) {
        return fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
                    "the arrays of this client's calls in flight, or of all clients', are at the server's limit");
      }
      reserved_ = total;
      const std::vector<std::uint64_t> sizes(request_.bulk_sizes().begin(), request_.bulk_sizes().end());
      assembler_.expect(sizes, service_.takeBuffers(sizes));
    } else {
      std::vector<grpc::Slice> slices;
      std::vector<std::pair<const char*, std::size_t>> pieces;
      bool added = in_.Dump(&slices).ok() && tovik_remote::chunkPieces(slices, pieces) && !pieces.empty();
      for (const auto& piece : pieces) added = added && assembler_.add(piece.first, piece.second);
      if (!added) return fail(grpc::StatusCode::INVALID_ARGUMENT, "a chunk runs past the arrays the header announced");
    }
    in_.Clear();
    if (!assembler_.complete()) return read();
    service_.forget(context_);
    *arrays_ = assembler_.take();
    // Large arrays keep the device busy a while: the session's own thread.
    service_.host().run(
        request_.attachment(), *function_, false,
        [this](ViSession vi) {
          if (context_->IsCancelled()) return Finish(grpc::Status::CANCELLED);
          std::vector<std::string*> arrays;
          for (std::string& array : *arrays_) arrays.push_back(&array);
          const grpc::Status status = service_.execute(context_, vi, *function_, request_, arrays, reply_);
          if (!status.ok()) return Finish(status);
          sendReply();
        },
        [this](tovik::remote::Outcome outcome) {
          logRefusal(context_, function_->symbol, outcome);
          *reply_.mutable_outcome() = std::move(outcome);
          sendReply();
        });
  }

  void OnWriteDone(bool ok) override {
    if (!ok) return Finish(grpc::Status::CANCELLED);
    // The next chunk of the reply's arrays, straight from them.
    const tovik_remote::Bulk& arrays = *arrays_;
    while (array_ < arrays.size() && offset_ == arrays[array_].size()) ++array_, offset_ = 0;
    if (array_ == arrays.size()) return Finish(grpc::Status::OK);
    const std::string& array = arrays[array_];
    const std::size_t length = std::min(tovik_remote::kChunkBytes, array.size() - offset_);
    out_ = tovik_remote::chunkPart(array.data() + offset_, length, arrays_);
    offset_ += length;
    StartWrite(&out_);
  }

  void OnDone() override {
    service_.forget(context_);
    service_.releaseArrays(peer_, reserved_);
    Service& service = service_;
    // The reply's arrays come back to the service once gRPC lets go of
    // their chunks too.
    std::shared_ptr<tovik_remote::Bulk> arrays = std::move(arrays_);
    delete this;
    if (arrays.use_count() == 1) service.giveBuffers(*arrays);
  }

 private:
  void fail(grpc::StatusCode code, const std::string& why) {
    service_.forget(context_);
    Finish(refuse(context_, "CallStream", code, why));
  }

  void read() {
    service_.touch(context_);
    StartRead(&in_);
  }

  void sendReply() {
    // The request's arrays (what the call did not move into the reply) go
    // back to the service; the reply's must outlive this reactor as long as
    // gRPC holds their chunks.
    service_.giveBuffers(*arrays_);
    arrays_ = std::make_shared<tovik_remote::Bulk>();
    for (std::string& array : *reply_.mutable_bulk()) {
      reply_.add_bulk_sizes(array.size());
      arrays_->push_back(std::move(array));
    }
    reply_.clear_bulk();
    ReplyPart header;
    *header.mutable_header() = std::move(reply_);
    bool own = false;
    if (!grpc::SerializationTraits<ReplyPart>::Serialize(header, &out_, &own).ok())
      return Finish(grpc::Status(grpc::StatusCode::INTERNAL, "the reply could not be written"));
    StartWrite(&out_);
  }

  Service& service_;
  grpc::CallbackServerContext* context_;
  const std::string peer_;
  grpc::ByteBuffer in_;
  grpc::ByteBuffer out_;
  CallRequest request_;
  CallReply reply_;
  const tovik_remote::FunctionInfo* function_ = nullptr;
  tovik_remote::BulkAssembler assembler_;
  // Shared with the reply's chunks while gRPC holds them.
  std::shared_ptr<tovik_remote::Bulk> arrays_ = std::make_shared<tovik_remote::Bulk>();
  std::size_t array_ = 0;   // the reply's array being written
  std::size_t offset_ = 0;  // in it
  std::uint64_t reserved_ = 0;
};

// The end of a client's Watch stream that the host holds.
class WatchEnd final : public WatchSink {
 public:
  explicit WatchEnd(grpc::ServerWriteReactor<Event>* reactor) : reactor_(reactor) {}

  void end(std::uint32_t kind, const std::string& text) override {
    grpc::ServerWriteReactor<Event>* reactor;
    {
      std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return false;
    ending_ = true;
    return true;
  }

  void done() {
    std::lock_guard<std::mutex> lock(mutex_);
    reactor_ = nullptr;
  }

 private:
  std::mutex mutex_;
  grpc::ServerWriteReactor<Event>* reactor_;
  bool ending_ = false;
  Event event_;
};

class WatchReactor final : public grpc::ServerWriteReactor<Event> {
 public:
  WatchReactor(Service& service, grpc::CallbackServerContext* context, const std::string& secret)
      : service_(service), end_(std::make_shared<WatchEnd>(this)) {
    grpc::Status refused;
    if (!service_.authorize(context, "Watch", &refused)) {
      end_->cancel();
      Finish(refused);
      return;
    }
    if (!service_.host().watch(secret, end_)) {
      end_->cancel();
      Finish(refuse(context, "Watch", grpc::StatusCode::NOT_FOUND, "the request names no attachment of this server"));
    }
  }

  void OnWriteDone(bool) override { Finish(grpc::Status::OK); }
  void OnCancel() override {
    if (end_->cancel()) Finish(grpc::Status::CANCELLED);
  }
  void OnDone() override {
    service_.host().unwatch(end_.get());
    end_->done();
    delete this;
  }

 private:
  Service& service_;
  std::shared_ptr<WatchEnd> end_;
};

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
    methods->Proceed();
  }

 private:
  grpc::experimental::ServerRpcInfo* info_;
};

}  // namespace

grpc::experimental::Interceptor* MalformedRequests::CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) {
  // The service's own methods only: an unknown method stays UNIMPLEMENTED.
  static const char* const kMethods[] = {"Open", "Attach", "Detach", "Close", "Call",
                                         "CallStream", "Watch", "List", "Revoke"};
  const std::string prefix = "/tovik.remote.Sessions/";
  const std::string method = info->method() != nullptr ? info->method() : "";
  if (method.compare(0, prefix.size(), prefix) != 0) return nullptr;
  for (const char* known : kMethods)
    if (method.compare(prefix.size(), std::string::npos, known) == 0) return new MalformedRequest(info);
  return nullptr;
}

void logRefusal(grpc::CallbackServerContext* context, const char* method, const tovik::remote::Outcome& outcome) {
  logRefused(context->peer(), method,
             outcome.elaboration().empty() ? "status " + std::to_string(outcome.status()) : outcome.elaboration());
}

grpc::Status refuse(grpc::CallbackServerContext* context, const char* method, grpc::StatusCode code,
                    const std::string& why) {
  logRefused(context->peer(), method, why);
  return grpc::Status(code, why);
}

Service::Service(SessionHost& host, Access access)
    : host_(host), access_(std::move(access)), streamWatcher_([this] { watchStreams(); }) {}

Service::~Service() {
  {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    stopping_ = true;
    streamsWake_.notify_all();
  }
  streamWatcher_.join();
}

void Service::touch(grpc::CallbackServerContext* context) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  waiting_[context] = std::chrono::steady_clock::now();
}

void Service::forget(grpc::CallbackServerContext* context) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  waiting_.erase(context);
}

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
      logRefused(waiting->first->peer(), "CallStream",
                 "no part for " + std::to_string(static_cast<int>(kSilentSeconds)) + " s; cancelled, its arrays let go");
      waiting->first->TryCancel();
      waiting = waiting_.erase(waiting);
    }
  }
}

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

void Service::releaseArrays(const std::string& peer, std::uint64_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> lock(arraysMutex_);
  arraysHeld_ -= bytes;
  const auto own = arraysByPeer_.find(peer);
  if (own != arraysByPeer_.end() && (own->second -= bytes) == 0) arraysByPeer_.erase(own);
}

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

grpc::Status Service::execute(grpc::CallbackServerContext* context, ViSession vi,
                              const tovik_remote::FunctionInfo& function, const CallRequest& request,
                              std::vector<std::string*> arrays, CallReply& reply) const {
  try {
    tovik_remote::server::Arguments args(request, std::move(arrays));
    // The client stops waiting at its deadline: so does a wait on the device.
    const auto deadline = context->deadline();
    const auto now = std::chrono::system_clock::now();
    if (deadline < now + std::chrono::hours(24 * 365))
      args.setDeadline(std::chrono::steady_clock::now() + (deadline - now));
    const ViStatus status = tovik_remote::server::dispatch(function.field, vi, args, reply);
    *reply.mutable_outcome() = outcomeOf(vi, status);
    args.clientNames(*reply.mutable_outcome()->mutable_description());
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
  if (authorize(context, "Attach", &status)) *reply = host_.attach(*request, context->peer());
  reactor->Finish(status);
  return reactor;
}

grpc::ServerUnaryReactor* Service::Detach(grpc::CallbackServerContext* context,
                                          const tovik::remote::SessionRef* request, tovik::remote::Outcome* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  if (authorize(context, "Detach", &status)) *reply = host_.detach(request->attachment());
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
  host_.close(*request, [reactor, reply](tovik::remote::Outcome outcome) {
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
  host_.run(
      request->attachment(), *function, true,
      [this, context, request, reply, reactor, function](ViSession vi) {
        if (context->IsCancelled()) return reactor->Finish(grpc::Status::CANCELLED);
        // gRPC lends the request until the call finishes: output arrays are
        // written in place and moved into the reply.
        auto& lent = const_cast<CallRequest&>(*request);
        std::vector<std::string*> arrays;
        for (std::string& array : *lent.mutable_bulk()) arrays.push_back(&array);
        reactor->Finish(execute(context, vi, *function, *request, std::move(arrays), *reply));
      },
      [context, reply, reactor, function](tovik::remote::Outcome outcome) {
        logRefusal(context, function->symbol, outcome);
        *reply->mutable_outcome() = std::move(outcome);
        reactor->Finish(grpc::Status::OK);
      });
  return reactor;
}

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Service::CallStream(grpc::CallbackServerContext* context) {
  return new CallStreamReactor(*this, context);
}

grpc::ServerWriteReactor<Event>* Service::Watch(grpc::CallbackServerContext* context,
                                                const tovik::remote::SessionRef* request) {
  return new WatchReactor(*this, context, request->attachment());
}

grpc::ServerUnaryReactor* Service::List(grpc::CallbackServerContext* context,
                                        const tovik::remote::ListRequest* request, tovik::remote::ListReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  if (authorize(context, "List", &status)) *reply = host_.list(*request);
  reactor->Finish(status);
  return reactor;
}

grpc::ServerUnaryReactor* Service::Revoke(grpc::CallbackServerContext* context,
                                          const tovik::remote::RevokeRequest* request, tovik::remote::Outcome* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  grpc::Status status;
  if (authorize(context, "Revoke", &status)) *reply = host_.revoke(*request);
  reactor->Finish(status);
  return reactor;
}

}  // namespace tovik_server
