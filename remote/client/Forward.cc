// One forwarded call: its arrays inline in one message up to kInlineBytes,
// streamed in chunks straight from the caller's memory above that.
#include <grpcpp/impl/codegen/proto_utils.h>

#include <cstring>

#include "RemoteStatus.h"
#include "Sessions.h"
#include "ivi_engine.h"

namespace tovik_remote {
namespace client {

namespace {

// What arrays add to a call's deadline: a second per 64 MiB.
constexpr double kBytesPerSecond = 64.0 * (1 << 20);
constexpr const char* kCallStreamMethod = "/tovik.remote.Sessions/CallStream";

std::string position(int param) { return "argument " + std::to_string(param + 1); }

grpc::Status callInline(const Connection& connection, grpc::ClientContext& context, Outgoing& out,
                        CallReply& reply, Bulk& arrays) {
  for (const auto& array : out.arrays()) out.request().add_bulk(array.first, array.second);
  const grpc::Status status = connection.stub().Call(&context, out.request(), &reply);
  for (std::string& array : *reply.mutable_bulk()) arrays.push_back(std::move(array));
  reply.clear_bulk();
  return status;
}

// The streamed form, on gRPC's generic stub: each chunk is copied once from
// the caller's arrays into a buffer gRPC owns (gRPC may hold a part past a
// failed call, so the caller's memory is not lent to it), and the reply's
// chunks go from gRPC's buffers into the output arrays.
grpc::Status callStreamed(const Connection& connection, grpc::ClientContext& context, Outgoing& out,
                          CallReply& reply, Bulk& arrays) {
  grpc::CompletionQueue queue;
  const auto done = [&queue] {
    void* tag = nullptr;
    bool ok = false;
    return queue.Next(&tag, &ok) && ok;
  };
  grpc::Status status;
  {
    const auto call = connection.generic().PrepareCall(&context, kCallStreamMethod, &queue);
    call->StartCall(nullptr);
    bool sending = done();
    if (sending) {
      tovik::remote::CallPart part;
      CallRequest& header = *part.mutable_header();
      header.Swap(&out.request());
      for (const auto& array : out.arrays()) header.add_bulk_sizes(array.second);
      grpc::ByteBuffer buffer;
      bool own = false;
      sending = grpc::SerializationTraits<tovik::remote::CallPart>::Serialize(part, &buffer, &own).ok();
      if (sending) call->Write(buffer, nullptr);
      sending = sending && done();
    }
    for (const auto& array : out.arrays()) {
      for (std::size_t offset = 0; sending && offset < array.second; offset += kChunkBytes) {
        call->Write(chunkPart(array.first + offset, std::min(kChunkBytes, array.second - offset)), nullptr);
        sending = done();
      }
    }
    if (sending) {
      call->WritesDone(nullptr);
      done();
    }
    grpc::ByteBuffer in;
    call->Read(&in, nullptr);
    tovik::remote::ReplyPart part;
    if (done() && grpc::SerializationTraits<tovik::remote::ReplyPart>::Deserialize(&in, &part).ok() &&
        part.has_header()) {
      reply = std::move(*part.mutable_header());
      BulkAssembler assembler;
      const std::vector<std::uint64_t> sizes(reply.bulk_sizes().begin(), reply.bulk_sizes().end());
      bool receiving = assembler.expect(sizes);
      std::vector<grpc::Slice> slices;
      std::vector<std::pair<const char*, std::size_t>> pieces;
      while (receiving && !assembler.complete()) {
        call->Read(&in, nullptr);
        receiving = done() && in.Dump(&slices).ok() && chunkPieces(slices, pieces);
        for (const auto& piece : pieces) receiving = receiving && assembler.add(piece.first, piece.second);
      }
      if (assembler.complete()) arrays = assembler.take();
      if (arrays.size() != sizes.size()) context.TryCancel();
    }
    call->Finish(&status, nullptr);
    done();
  }
  queue.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (queue.Next(&tag, &ok)) {
  }
  if (status.ok() && !reply.has_outcome())
    status = grpc::Status(grpc::StatusCode::UNKNOWN, "the reply ended before its arrays were whole");
  return status;
}

}  // namespace

void Outgoing::text(int param, ViConstString value, std::string* field) {
  if (value == nullptr) return null(param);
  const std::size_t length = strnlen(value, kMaxTextBytes + 1);
  if (length > kMaxTextBytes) {
    throw Refusal{kRemoteRefused, position(param) + " is a text longer than the " + std::to_string(kMaxTextBytes) +
                                      " bytes a remote session carries"};
  }
  field->assign(value, length);
}

void Outgoing::array(int param, const void* data, std::int64_t count, std::size_t element) {
  if (data == nullptr) {
    null(param);
    arrays_.emplace_back(nullptr, 0);
    return;
  }
  const std::uint64_t bytes = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (bytes > kMaxCallBytes - arrayBytes_) {
    throw Refusal{kRemoteRefused, "the call's arrays hold more than the " + std::to_string(kMaxCallBytes) +
                                      " bytes a remote call carries"};
  }
  arrays_.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
  arrayBytes_ += bytes;
}

void Incoming::text(ViChar* buffer, std::int64_t size, const std::string& written) {
  if (buffer == nullptr) return;
  std::size_t length = written.size();
  if (size == kUnsized) {
    length = std::min(length, kFixedTextBuffer);
  } else if (size >= 0) {
    length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size));
  }
  std::memcpy(buffer, written.data(), length);
}

void Incoming::array(int slot, void* data, std::int64_t count, std::size_t element) {
  if (data == nullptr || static_cast<std::size_t>(slot) >= arrays_.size()) return;  // refused before the call
  const std::string& array = arrays_[static_cast<std::size_t>(slot)];
  const std::uint64_t expected = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (array.size() != expected) {
    malformed_ = true;
    return;
  }
  std::memcpy(data, array.data(), array.size());
}

ViStatus forward(ViSession vi, Function function, std::int64_t waitMilliseconds, Ref<void(Outgoing&)> pack,
                 Ref<void(Incoming&)> unpack) {
  const std::shared_ptr<ClientSession> session = findSession(vi);
  if (!session) return recordError(vi, function.symbol, notOurs(vi));
  Outgoing out;
  try {
    pack(out);
  } catch (const Refusal& refusal) {
    return recordError(vi, function.symbol, refusal);
  }
  out.request().set_attachment(session->attachment);
  const Connection& connection = *session->connection;
  grpc::ClientContext context;
  connection.prepare(context, waitMilliseconds < 0 ? -1.0
                                                    : static_cast<double>(waitMilliseconds) / 1000 +
                                                          static_cast<double>(out.arrayBytes()) / kBytesPerSecond);
  CallReply reply;
  Bulk arrays;
  const grpc::Status status = out.arrayBytes() <= kInlineBytes ? callInline(connection, context, out, reply, arrays)
                                                               : callStreamed(connection, context, out, reply, arrays);
  if (!status.ok()) return recordError(vi, function.symbol, connection.failure(status, function.symbol));
  if (unpack) {
    Incoming in(reply, arrays);
    unpack(in);
    if (in.malformed()) {
      return recordError(vi, function.symbol,
                         {kRemoteUnavailable, "the server at " + connection.endpoint() + " sent a malformed reply"});
    }
  }
  keepOutcome(*session, reply.outcome(), function.symbol);
  return reply.outcome().status();
}

}  // namespace client
}  // namespace tovik_remote
