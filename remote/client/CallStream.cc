// One attachment's Calls stream: gRPC's generic stream on a completion queue
// of its own, polled by the threads that wait on it.
#include "CallStream.h"

#include <grpc/support/time.h>
#include <grpcpp/impl/codegen/proto_utils.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Sessions.h"

namespace tovik_remote {
namespace client {

namespace {

constexpr const char* kCallsMethod = "/tovik.remote.Sessions/Calls";
// The completion queue's tags: what completed.
char kStarted;
char kRead;
char kWritten;
char kFinished;

}  // namespace

gpr_timespec systemTime(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return gpr_inf_future(GPR_CLOCK_REALTIME);
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
  return gpr_time_add(gpr_now(GPR_CLOCK_REALTIME),
                      gpr_time_from_nanos(std::max<std::int64_t>(left.count(), 0), GPR_TIMESPAN));
}

// One request sent, waiting for its reply.
struct CallStream::Pending {
  std::uint64_t id = 0;
  bool done = false;  // its reply is here, arrays and all
  CallReply reply;
  Bulk arrays;
  int partsWritten = 0;      // parts of the request that went out
  bool writeFailed = false;  // one that could not
};

// A thread waiting for `ready()`.
struct CallStream::Waiter {
  std::condition_variable wake;
  Ref<bool()> ready = nullptr;
};

// One gRPC stream. A broken one stays until the calls that went out on it
// have taken their outcome; the next call opens another.
struct CallStream::Link {
  grpc::ClientContext context;
  grpc::CompletionQueue queue;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> stream;
  grpc::ByteBuffer in;   // the read under way
  grpc::ByteBuffer out;  // the write under way
  grpc::Status status;   // once finished
  grpc::Status malformed;  // why this end broke the stream, when it did
  int outstanding = 0;   // operations whose event the queue still holds
  // A read is outstanding only while replies are due: a read started on an
  // idle stream makes gRPC send its window update at once, a packet of its
  // own per call, where otherwise it goes with the next request.
  bool reading = false;
  int due = 0;  // requests sent whose reply has not begun to arrive
  bool started = false;
  bool writing = false;
  bool sending = false;  // a request's parts are going out
  Pending* writer = nullptr;  // whose part is being written
  bool broken = false;   // nothing more goes out
  bool finishing = false;
  bool finished = false;
  bool polling = false;
  std::map<std::uint64_t, Pending*> pending;
  // A reply whose arrays are arriving: for `receiver`, or for nobody when
  // its caller stopped waiting.
  bool receiving = false;
  Pending* receiver = nullptr;
  BulkAssembler assembler;
  std::vector<Waiter*> waiters;

  ~Link() {
    if (stream) {
      context.TryCancel();
      if (!finishing) {
        finishing = true;
        ++outstanding;
        stream->Finish(&status, &kFinished);
      }
      void* tag = nullptr;
      bool ok = false;
      while (outstanding > 0 && queue.Next(&tag, &ok)) --outstanding;
    }
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
  }
};

CallStream::CallStream(std::shared_ptr<Connection> connection, std::string attachment)
    : connection_(std::move(connection)), attachment_(std::move(attachment)) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_ = open();
}

CallStream::~CallStream() { close(); }

void CallStream::close() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    link = std::move(link_);
    if (link) link->context.TryCancel();
  }
  // Gone here unless a call still waits on it; that call lets go of it.
}

std::shared_ptr<CallStream::Link> CallStream::open() {
  auto link = std::make_shared<Link>();
  // No deadline: the stream lasts as long as the attachment.
  connection_->prepare(link->context, -1);
  link->stream = connection_->generic().PrepareCall(&link->context, kCallsMethod, &link->queue);
  if (!link->stream) {
    link->broken = link->finished = true;
    link->status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "no call stream could be set up");
    return link;
  }
  link->stream->StartCall(&kStarted);
  link->outstanding = 1;
  return link;
}

void CallStream::read(Link& link) {
  if (link.reading) return;
  link.reading = true;
  ++link.outstanding;
  link.stream->Read(&link.in, &kRead);
}

template <typename Ready>
bool CallStream::await(std::unique_lock<std::mutex>& lock, Link& link, Clock::time_point deadline, Ready ready) {
  if (ready()) return true;
  Waiter me;
  me.ready = ready;
  link.waiters.push_back(&me);
  bool met = false;
  for (;;) {
    if (ready()) {
      met = true;
      break;
    }
    if (!link.polling) {
      link.polling = true;
      lock.unlock();
      void* tag = nullptr;
      bool ok = false;
      const auto next = link.queue.AsyncNext(&tag, &ok, systemTime(deadline));
      lock.lock();
      link.polling = false;
      if (next == grpc::CompletionQueue::GOT_EVENT) {
        handle(link, tag, ok);
        // Whoever this event lets go on.
        for (Waiter* waiter : link.waiters)
          if (waiter != &me && waiter->ready()) waiter->wake.notify_one();
      } else if (Clock::now() >= deadline || next == grpc::CompletionQueue::SHUTDOWN) {
        met = ready();
        break;
      }
      continue;
    }
    if (deadline == Clock::time_point::max()) {
      me.wake.wait(lock);
    } else if (me.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      met = ready();
      break;
    }
  }
  link.waiters.erase(std::find(link.waiters.begin(), link.waiters.end(), &me));
  // Another waiter polls from now on.
  if (!link.polling && !link.waiters.empty()) link.waiters.front()->wake.notify_one();
  return met;
}

void CallStream::handle(Link& link, void* tag, bool ok) {
  --link.outstanding;
  if (tag == &kStarted) {
    link.started = true;
    link.broken = link.broken || !ok;
  } else if (tag == &kWritten) {
    link.writing = false;
    if (link.writer != nullptr) {
      if (ok)
        ++link.writer->partsWritten;
      else
        link.writer->writeFailed = true;
    }
    // A failed write means a dead stream: its read fails too.
    link.broken = link.broken || !ok;
  } else if (tag == &kRead) {
    link.reading = false;
    if (ok) return handleRead(link);
    link.broken = true;
  } else if (tag == &kFinished) {
    link.finished = true;
    if (!link.malformed.ok()) link.status = link.malformed;
  }
  // A broken stream's end is asked for at once: with no read outstanding,
  // nothing else would learn it.
  if (link.broken && !link.reading) finish(link);
}

void CallStream::finish(Link& link) {
  if (link.finishing) return;
  link.finishing = true;
  ++link.outstanding;
  link.stream->Finish(&link.status, &kFinished);
}

void CallStream::handleRead(Link& link) {
  bool wellFormed = true;
  auto arrived = [&link] {
    if (link.receiver != nullptr) {
      link.receiver->arrays = link.assembler.take();
      link.receiver->done = true;
    } else {
      link.assembler.take();
    }
    link.receiving = false;
    link.receiver = nullptr;
  };
  if (link.receiving) {
    // The next chunk of a reply's arrays.
    std::vector<grpc::Slice> slices;
    std::vector<std::pair<const char*, std::size_t>> pieces;
    wellFormed = link.in.Dump(&slices).ok() && chunkPieces(slices, pieces);
    for (const auto& piece : pieces) wellFormed = wellFormed && link.assembler.add(piece.first, piece.second);
    if (wellFormed && link.assembler.complete()) arrived();
  } else {
    tovik::remote::ReplyPart part;
    wellFormed = grpc::SerializationTraits<tovik::remote::ReplyPart>::Deserialize(&link.in, &part).ok() &&
                 part.has_header();
    CallReply& reply = *part.mutable_header();
    if (wellFormed && link.due > 0) --link.due;
    const auto found = link.pending.find(reply.id());
    Pending* const pending = found == link.pending.end() ? nullptr : found->second;
    if (!wellFormed) {
    } else if (reply.bulk_sizes_size() == 0) {
      if (pending != nullptr) {
        for (std::string& array : *reply.mutable_bulk()) pending->arrays.push_back(std::move(array));
        reply.clear_bulk();
        pending->reply = std::move(reply);
        pending->done = true;
      }
    } else {
      wellFormed = link.assembler.expect({reply.bulk_sizes().begin(), reply.bulk_sizes().end()});
      if (pending != nullptr) pending->reply = std::move(reply);
      link.receiving = wellFormed;
      link.receiver = pending;
      if (wellFormed && link.assembler.complete()) arrived();
    }
  }
  link.in.Clear();
  if (!wellFormed) {
    // The read that follows fails: the stream ends with this reason.
    link.malformed = grpc::Status(grpc::StatusCode::INTERNAL, "the server sent a malformed reply");
    link.broken = true;
    link.context.TryCancel();
  }
  if (!wellFormed || link.receiving || link.due > 0) read(link);
}

CallStream::Sent CallStream::send(std::unique_lock<std::mutex>& lock, Link& link, Outgoing& out, Pending& pending,
                                  Clock::time_point deadline) {
  // A request goes out whole, after the one before it.
  if (!await(lock, link, deadline, [&link] { return !link.sending || link.broken; })) return Sent::kTimedOut;
  if (link.broken) return Sent::kNotSent;
  CallRequest& request = out.request();
  request.set_attachment(attachment_);
  request.set_id(pending.id);
  if (deadline != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    request.set_deadline_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(left, 1)));
  }
  // Arrays up to kInlineBytes go in the request, larger ones as chunks
  // after it.
  const bool streamed = out.arrayBytes() > kInlineBytes;
  request.clear_bulk();
  request.clear_bulk_sizes();
  for (const auto& array : out.arrays()) {
    if (streamed)
      request.add_bulk_sizes(array.second);
    else
      request.add_bulk(array.first, array.second);
  }
  grpc::ByteBuffer header;
  {
    tovik::remote::CallPart part;
    part.set_allocated_header(&request);
    bool own = false;
    const bool serialized = grpc::SerializationTraits<tovik::remote::CallPart>::Serialize(part, &header, &own).ok();
    static_cast<void>(part.release_header());  // the request stays the caller's
    if (!serialized) return Sent::kUnwritable;
  }
  link.sending = true;
  Sent sent = Sent::kWhole;
  std::size_t array = 0;
  std::size_t offset = 0;
  for (bool first = true;; first = false) {
    grpc::ByteBuffer part;
    if (first) {
      part = std::move(header);
    } else {
      const auto& arrays = out.arrays();
      while (streamed && array < arrays.size() && offset == arrays[array].second) ++array, offset = 0;
      if (!streamed || array == arrays.size()) break;
      // Copied into a buffer of gRPC's: gRPC may hold a part past a failed
      // call, so the caller's memory is not lent to it.
      const std::size_t length = std::min(kChunkBytes, arrays[array].second - offset);
      part = chunkPart(arrays[array].first + offset, length);
      offset += length;
    }
    if (!await(lock, link, deadline, [&link] { return (link.started && !link.writing) || link.broken; })) {
      // Half a request cannot be taken back: the stream goes with it.
      if (!first) link.context.TryCancel();
      sent = Sent::kTimedOut;
      break;
    }
    if (link.broken) {
      sent = first ? Sent::kNotSent : Sent::kBroken;
      break;
    }
    link.out = std::move(part);
    link.writing = true;
    link.writer = &pending;
    ++link.outstanding;
    link.stream->Write(link.out, &kWritten);
    // Its reply is due: read once the request is on its way.
    if (first) {
      ++link.due;
      read(link);
    }
  }
  link.sending = false;
  // The next request's turn.
  for (Waiter* waiter : link.waiters)
    if (waiter->ready()) waiter->wake.notify_one();
  return sent;
}

grpc::Status CallStream::call(Outgoing& out, Clock::time_point deadline, CallReply& reply, Bulk& arrays) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (bool retried = false;; retried = true) {
    if (closed_) return grpc::Status(grpc::StatusCode::CANCELLED, "the session was closed meanwhile");
    // A stream that broke (while idle, or under another call) is replaced.
    const bool opened = !link_ || link_->broken;
    if (opened) link_ = open();
    const std::shared_ptr<Link> link = link_;
    Pending pending;
    pending.id = ++nextId_;
    link->pending[pending.id] = &pending;
    const Sent sent = send(lock, *link, out, pending, deadline);
    if (sent == Sent::kUnwritable) {
      link->pending.erase(pending.id);
      return grpc::Status(grpc::StatusCode::INTERNAL, "the request could not be written");
    }
    if (sent == Sent::kWhole) await(lock, *link, deadline, [&] { return pending.done || link->finished; });
    link->pending.erase(pending.id);
    if (link->writer == &pending) link->writer = nullptr;
    if (link->receiver == &pending) link->receiver = nullptr;
    if (pending.done) {
      const std::uint32_t refused = pending.reply.refused();
      if (refused != 0) {
        const auto code = refused <= grpc::StatusCode::UNAUTHENTICATED ? static_cast<grpc::StatusCode>(refused)
                                                                         : grpc::StatusCode::UNKNOWN;
        return grpc::Status(code, pending.reply.refused_why());
      }
      reply = std::move(pending.reply);
      arrays = std::move(pending.arrays);
      return grpc::Status::OK;
    }
    if (sent == Sent::kTimedOut || !(link->finished || link->broken))
      return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded");
    // Nothing of the request reached the server: it goes again, once, on a
    // new stream (the old one broke before this call, or under it).
    const bool nothingLeft = pending.partsWritten == 0 && (sent == Sent::kNotSent || pending.writeFailed);
    if (nothingLeft && !opened && !retried) continue;
    // The stream's own end, once it is known.
    await(lock, *link, deadline, [&] { return link->finished; });
    if (!link->finished) return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded");
    return link->status.ok() ? grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server ended the call stream")
                             : link->status;
  }
}

}  // namespace client
}  // namespace tovik_remote
