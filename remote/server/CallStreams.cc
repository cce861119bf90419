// The call streams' reactor.
#include "CallStreams.h"

#include <grpcpp/impl/codegen/proto_utils.h>

#include <algorithm>

#include "Log.h"
#include "Service.h"

namespace tovik_server {

namespace {

using tovik::remote::CallPart;
using tovik::remote::CallReply;
using tovik::remote::CallRequest;
using tovik::remote::ReplyPart;

// The longest wait a request may announce (a year): what the clock takes.
constexpr std::uint64_t kLongestWaitMs = std::uint64_t{365} * 24 * 3600 * 1000;

}  // namespace

struct CallsReactor::Call {
  CallRequest request;
  const tovik_remote::FunctionInfo* function = nullptr;
  // The arrays of a streamed request, as they arrived.
  bool streamed = false;
  tovik_remote::Bulk arrays;
  std::uint64_t reserved = 0;  // of the client's share, until the reply
  std::size_t bytes = 0;  // the request's message
  Clock::time_point deadline = Clock::time_point::max();
};

// A reply on its way out: its header, then its arrays' chunks when they
// stream (shared with gRPC, which may hold a chunk past the stream's end).
struct CallsReactor::Reply {
  std::shared_ptr<Call> call;
  grpc::ByteBuffer header;
  std::shared_ptr<tovik_remote::Bulk> arrays;
  bool headerSent = false;
  std::size_t array = 0;
  std::size_t offset = 0;
};

CallsReactor::CallsReactor(Service& service, grpc::CallbackServerContext* context, bool single)
    : service_(service), context_(context), peer_(context->peer()), single_(single) {
  grpc::Status refused;
  if (!service_.authorize(context_, method(), &refused) || !(registered_ = service_.addStream(this, peer_, single_, refused))) {
    finished_ = true;
    Finish(refused);
    return;
  }
  readNext();
}

void CallsReactor::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closing_ = true;
  pump(lock);
}

void CallsReactor::OnReadDone(bool ok) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    // Until readNext(), the stream does not end: this thread still uses it.
    handling_ = true;
    if (!ok) readEnded_ = true;
    failed = failed_;
  }
  if (!ok) {
    if (receiving_ || skipping_ > 0 || (single_ && !sawRequest_)) {
      // A stream cancelled for its silence was logged as it was cancelled.
      fail(context_->IsCancelled() ? grpc::StatusCode::CANCELLED : grpc::StatusCode::INVALID_ARGUMENT,
           "the call ended before all its arrays arrived", !service_.silenced(context_));
    }
  } else if (failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropReceivingLocked();
  } else if (receiving_ || skipping_ > 0) {
    readChunk();
  } else {
    readHeader();
  }
  readNext();
}

void CallsReactor::readHeader() {
  const std::size_t bytes = in_.Length();
  CallPart part;
  if (!grpc::SerializationTraits<CallPart>::Deserialize(&in_, &part).ok() || !part.has_header())
    return fail(grpc::StatusCode::INVALID_ARGUMENT, "a part that is no request came where a request was due");
  sawRequest_ = true;
  auto call = std::make_shared<Call>();
  call->bytes = bytes;
  call->request = std::move(*part.mutable_header());
  const CallRequest& request = call->request;
  call->function = tovik_remote::findFunction(static_cast<int>(request.args_case()));
  call->streamed = single_ || request.bulk_sizes_size() != 0;
  if (single_) {
    call->deadline = deadlineOf(context_);
  } else if (request.deadline_ms() != 0) {
    call->deadline = Clock::now() + std::chrono::milliseconds(std::min(request.deadline_ms(), kLongestWaitMs));
  }
  if (call->streamed && request.bulk_size() != 0)
    return fail(grpc::StatusCode::INVALID_ARGUMENT, "a streamed call's header carries no arrays");
  // Nothing is made from the header's sizes before they are known to be
  // the function's and the attachment the server's.
  std::uint64_t total = 0;
  if (!tovik_remote::totalWithinLimit(request.bulk_sizes(), total)) {
    return fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
                "the call's arrays exceed " + std::to_string(tovik_remote::kMaxCallBytes) + " bytes");
  }
  if (call->function != nullptr && call->streamed && request.bulk_sizes_size() != call->function->arrays) {
    return fail(grpc::StatusCode::INVALID_ARGUMENT, "the header announces " + std::to_string(request.bulk_sizes_size()) +
                                                        " arrays where the function takes " +
                                                        std::to_string(call->function->arrays));
  }
  beginCall(*call);
  if (call->function == nullptr) {
    // A request that cannot run; its arrays, if any, are let go by.
    skipping_ = single_ ? 0 : total;
    refuseCall(call, refuse(context_, method(), grpc::StatusCode::INVALID_ARGUMENT,
                            "the request names no function this server serves"));
  } else if (call->streamed) {
    call->reserved = total;
    startStreamed(std::move(call));
  } else if (!service_.reserveArrays(peer_, bytes)) {
    // An inline request waiting its turn holds its bytes as a streamed
    // one holds its arrays: from the client's share, so many streams of
    // large requests behind a busy session take no more than that share.
    refuseCall(call, refuse(context_, method(), grpc::StatusCode::RESOURCE_EXHAUSTED,
                            "the requests of this client's calls in flight, or of all clients', are at the "
                            "server's limit"));
  } else {
    call->reserved = bytes;
    dispatch(std::move(call));
  }
}

void CallsReactor::startStreamed(std::shared_ptr<Call> call) {
  const std::uint64_t total = call->reserved;
  call->reserved = 0;
  // A refused request's arrays are let go by on Calls; CallStream ends.
  const std::uint64_t skipped = single_ ? 0 : total;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) {
      skipping_ = skipped;
      return refuseCall(call, grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down"));
    }
  }
  tovik::remote::Outcome refused;
  if (!service_.host().admits(call->request.attachment(), refused)) {
    // Answered as a call with an unknown attachment is.
    skipping_ = skipped;
    logRefusal(context_, call->function->symbol, refused);
    CallReply reply;
    *reply.mutable_outcome() = std::move(refused);
    return answer(call, std::move(reply));
  }
  if (!service_.reserveArrays(peer_, total)) {
    skipping_ = skipped;
    return refuseCall(call, refuse(context_, method(), grpc::StatusCode::RESOURCE_EXHAUSTED,
                                   "the arrays of this client's calls in flight, or of all clients', are at the "
                                   "server's limit"));
  }
  call->reserved = total;
  const std::vector<std::uint64_t> sizes(call->request.bulk_sizes().begin(), call->request.bulk_sizes().end());
  assembler_.expect(sizes, service_.takeBuffers(sizes));
  if (!assembler_.complete()) {
    receiving_ = std::move(call);
    return;
  }
  call->arrays = assembler_.take();
  dispatch(std::move(call));
}

void CallsReactor::readChunk() {
  std::vector<grpc::Slice> slices;
  std::vector<std::pair<const char*, std::size_t>> pieces;
  bool added = in_.Dump(&slices).ok() && tovik_remote::chunkPieces(slices, pieces) && !pieces.empty();
  for (const auto& piece : pieces) {
    if (!added) break;
    if (receiving_) {
      added = assembler_.add(piece.first, piece.second);
    } else {
      added = piece.second <= skipping_;
      if (added) skipping_ -= piece.second;
    }
  }
  in_.Clear();
  if (!added) return fail(grpc::StatusCode::INVALID_ARGUMENT, "a chunk runs past the arrays the header announced");
  if (receiving_ && assembler_.complete()) {
    std::shared_ptr<Call> call = std::move(receiving_);
    call->arrays = assembler_.take();
    dispatch(std::move(call));
  }
}

void CallsReactor::readNext() {
  const bool midRequest = receiving_ || skipping_ > 0;
  // A stream that stops in the middle of a request is cancelled after a
  // while, as is CallStream before its request; between requests (Calls)
  // a stream may stay silent.
  if (midRequest || (single_ && !sawRequest_))
    service_.touch(context_);
  else
    service_.forget(context_);
  std::unique_lock<std::mutex> lock(mutex_);
  handling_ = false;
  // CallStream reads one request.
  if (finished_ || failed_ || readEnded_ || (closing_ && !midRequest) || (single_ && sawRequest_ && !midRequest))
    return pump(lock);
  if (!midRequest && fullLocked()) {
    paused_ = true;
    return pump(lock);
  }
  // A read started while a reply is being written makes gRPC hand the
  // transport's work to a thread of its executor, a hop per call: the read
  // starts once the replies are out.
  if (writing_ || !replies_.empty()) {
    readAfterWrite_ = true;
    return pump(lock);
  }
  // Started under the lock: the stream cannot end before the read is on.
  StartRead(&in_);
}

void CallsReactor::dropReceivingLocked() {
  if (receiving_) {
    tovik_remote::Bulk partial = assembler_.take();
    service_.giveBuffers(partial);
    endCallLocked(*receiving_);
    receiving_.reset();
  }
  skipping_ = 0;
}

void CallsReactor::dispatch(std::shared_ptr<Call> call) {
  const tovik_remote::FunctionInfo& function = *call->function;
  const std::string attachment = call->request.attachment();
  // Large arrays keep the device busy a while: the session's own thread.
  service_.host().run(
      attachment, function, !call->streamed, [this, call](ViSession vi) { run(call, vi); },
      [this, call](tovik::remote::Outcome outcome) {
        logRefusal(context_, call->function->symbol, outcome);
        CallReply reply;
        *reply.mutable_outcome() = std::move(outcome);
        answer(call, std::move(reply));
      });
}

void CallsReactor::run(const std::shared_ptr<Call>& call, ViSession vi) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_ || context_->IsCancelled()) {
      // The client is gone: the call is not made.
      endCallLocked(*call);
      return pump(lock);
    }
  }
  // Nor is a call whose client no longer waits for it.
  if (Clock::now() >= call->deadline)
    return refuseCall(call, grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "the client stopped waiting"));
  std::vector<std::string*> arrays;
  if (call->streamed) {
    for (std::string& array : call->arrays) arrays.push_back(&array);
  } else {
    for (std::string& array : *call->request.mutable_bulk()) arrays.push_back(&array);
  }
  CallReply reply;
  const grpc::Status status =
      service_.execute(context_, vi, *call->function, call->request, std::move(arrays), reply, call->deadline);
  if (!status.ok()) return refuseCall(call, status);
  answer(call, std::move(reply));
}

void CallsReactor::answer(const std::shared_ptr<Call>& call, CallReply reply) {
  Reply out;
  out.call = call;
  reply.set_id(call->request.id());
  // The reply's arrays stream when the request's did, or when they are
  // more than a message takes inline.
  std::uint64_t bytes = 0;
  for (const std::string& array : reply.bulk()) bytes += array.size();
  if (call->streamed || bytes > tovik_remote::kInlineBytes) {
    out.arrays = std::make_shared<tovik_remote::Bulk>();
    for (std::string& array : *reply.mutable_bulk()) {
      reply.add_bulk_sizes(array.size());
      out.arrays->push_back(std::move(array));
    }
    reply.clear_bulk();
  }
  // The request's arrays (what the call did not move into the reply) are
  // kept for the next streamed calls.
  service_.giveBuffers(call->arrays);
  ReplyPart header;
  *header.mutable_header() = std::move(reply);
  bool own = false;
  const bool serialized = grpc::SerializationTraits<ReplyPart>::Serialize(header, &out.header, &own).ok();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!serialized) failLocked(grpc::Status(grpc::StatusCode::INTERNAL, "the reply could not be written"));
  if (!serialized || broken_ || finished_)
    endCallLocked(*call);
  else
    replies_.push_back(std::move(out));
  pump(lock);
}

void CallsReactor::refuseCall(const std::shared_ptr<Call>& call, const grpc::Status& status) {
  if (single_) {
    std::unique_lock<std::mutex> lock(mutex_);
    failLocked(status);
    endCallLocked(*call);
    return pump(lock);
  }
  CallReply reply;
  reply.set_refused(static_cast<std::uint32_t>(status.error_code()));
  reply.set_refused_why(status.error_message());
  answer(call, std::move(reply));
}

void CallsReactor::fail(grpc::StatusCode code, const std::string& why, bool logged) {
  // The peer as the stream began: a cancelled context names none.
  if (logged) logRefused(peer_, method(), why);
  const grpc::Status status(code, why);
  std::lock_guard<std::mutex> lock(mutex_);
  failLocked(status);
  dropReceivingLocked();
}

void CallsReactor::failLocked(const grpc::Status& status) {
  if (failed_) return;
  failed_ = true;
  failure_ = status;
}

void CallsReactor::beginCall(Call& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++inFlight_;
  bytesInFlight_ += call.bytes;
}

void CallsReactor::endCallLocked(Call& call) {
  service_.releaseArrays(peer_, call.reserved);
  call.reserved = 0;
  --inFlight_;
  bytesInFlight_ -= call.bytes;
  if (single_) answered_ = true;
}

bool CallsReactor::nextPartLocked() {
  while (!replies_.empty()) {
    Reply& reply = replies_.front();
    if (!reply.headerSent) {
      out_ = std::move(reply.header);
      reply.headerSent = true;
      return true;
    }
    if (reply.arrays) {
      // The next chunk of the reply's arrays, straight from them.
      const tovik_remote::Bulk& arrays = *reply.arrays;
      while (reply.array < arrays.size() && reply.offset == arrays[reply.array].size()) ++reply.array, reply.offset = 0;
      if (reply.array < arrays.size()) {
        const std::string& array = arrays[reply.array];
        const std::size_t length = std::min(tovik_remote::kChunkBytes, array.size() - reply.offset);
        out_ = tovik_remote::chunkPart(array.data() + reply.offset, length, reply.arrays);
        reply.offset += length;
        return true;
      }
    }
    endCallLocked(*reply.call);
    replies_.pop_front();
  }
  return false;
}

bool CallsReactor::finishingLocked(grpc::Status& status) {
  if (finished_ || writing_ || inFlight_ > 0 || handling_) return false;
  if (failed_) {
    status = failure_;
  } else if (broken_ || context_->IsCancelled()) {
    status = grpc::Status::CANCELLED;
  } else if (single_ ? answered_ : readEnded_) {
    status = grpc::Status::OK;
  } else if (closing_) {
    status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down");
  } else {
    return false;
  }
  finished_ = true;
  return true;
}

void CallsReactor::pump(std::unique_lock<std::mutex>& lock) {
  // While the reading side is at work the write waits for the end of its
  // turn (readNext()): a reaction that goes on after starting a write makes
  // gRPC hand the write to a thread of its executor.
  if (!writing_ && !handling_ && !broken_ && !finished_ && nextPartLocked()) {
    writing_ = true;
    lock.unlock();
    return StartWrite(&out_);
  }
  if (readAfterWrite_ && !writing_ && !finished_) {
    readAfterWrite_ = false;
    StartRead(&in_);
  }
  if (paused_ && !fullLocked() && !finished_) {
    // The reading side goes on, on this thread.
    paused_ = false;
    handling_ = true;
    lock.unlock();
    return readNext();
  }
  grpc::Status status;
  const bool finish = finishingLocked(status);
  lock.unlock();
  // The last thing done with this reactor: OnDone may follow at once on
  // another thread.
  if (finish) Finish(status);
}

void CallsReactor::OnWriteDone(bool ok) {
  std::unique_lock<std::mutex> lock(mutex_);
  writing_ = false;
  if (!ok) {
    // The client is gone: what it was to be sent no longer matters.
    broken_ = true;
    for (Reply& reply : replies_) endCallLocked(*reply.call);
    replies_.clear();
  }
  pump(lock);
}

void CallsReactor::OnDone() {
  service_.forget(context_);
  if (registered_) service_.removeStream(this, peer_, single_);
  delete this;
}

}  // namespace tovik_server
