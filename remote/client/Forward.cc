// One forwarded call: its arrays inline in one message up to kInlineBytes,
// streamed in chunks straight from the caller's memory above that.
#include <fcntl.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "RemoteStatus.h"
#include "Sessions.h"
#include "ivi_engine.h"

namespace tovik_remote {
namespace client {

namespace {

// What arrays add to a call's deadline: a second per 64 MiB.
constexpr double kBytesPerSecond = 64.0 * (1 << 20);
// The full method name the generic stub calls for the streamed form; it has to match the service
// and method the server registers, as no generated stub checks it.
constexpr const char* kCallStreamMethod = "/tovik.remote.Sessions/CallStream";

// Parameters count from zero here and from one in messages: param 0 reads as "argument 1".
std::string position(int param) { return "argument " + std::to_string(param + 1); }

// Sends every array inside the one request's bulk field, in parameter order, and makes one unary
// Call; the reply's bulk strings are moved into `arrays` in the same order and then cleared, so
// `reply` afterwards holds only the header fields that forward and Incoming read.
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
  // Each operation below starts with a null tag and is awaited at once through `done`, so the
  // queue holds at most one event and operations complete strictly in order.
  grpc::CompletionQueue queue;
  // True only when the queue produced an event and that operation succeeded; false also once the
  // queue is shut down.
  const auto done = [&queue] {
    void* tag = nullptr;
    bool ok = false;
    return queue.Next(&tag, &ok) && ok;
  };
  grpc::Status status;
  {
    // The inner block makes the call object end before the queue is shut down and drained below.
    const auto call = connection.generic().PrepareCall(&context, kCallStreamMethod, &queue);
    call->StartCall(nullptr);
    // If the start fails nothing is sent, but the read and Finish still run so that `status` gets
    // gRPC's reason.
    bool sending = done();
    if (sending) {
      tovik::remote::CallPart part;
      CallRequest& header = *part.mutable_header();
      // Swapping moves the request into the header without a copy and leaves out.request() empty;
      // the header also lists each array's byte count, so the server can split the chunks that
      // follow back into arrays.
      header.Swap(&out.request());
      for (const auto& array : out.arrays()) header.add_bulk_sizes(array.second);
      grpc::ByteBuffer buffer;
      bool own = false;
      sending = grpc::SerializationTraits<tovik::remote::CallPart>::Serialize(part, &buffer, &own).ok();
      if (sending) call->Write(buffer, nullptr);
      sending = sending && done();
    }
    for (const auto& array : out.arrays()) {
      // Each array goes out in pieces of at most kChunkBytes: one 2.5 chunks long is three writes,
      // the last half a chunk; an empty or null array writes nothing, and the first failed write
      // stops all further writes.
      for (std::size_t offset = 0; sending && offset < array.second; offset += kChunkBytes) {
        call->Write(chunkPart(array.first + offset, std::min(kChunkBytes, array.second - offset)), nullptr);
        sending = done();
      }
    }
    // Half-closing tells the server every chunk has come; after a failed write it is skipped and
    // the read below learns the outcome.
    if (sending) {
      call->WritesDone(nullptr);
      done();
    }
    grpc::ByteBuffer in;
    // The first message back must be a header carrying the outcome and the reply's array sizes; if
    // the read fails, the bytes don't parse or there is no header, no arrays are read and only
    // Finish runs.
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
        // Dump hands over gRPC's slices without copying; chunkPieces points into them and
        // assembler.add makes the one copy into the output arrays. A failed read, dump or decode,
        // or a piece the assembler refuses, ends the loop.
        receiving = done() && in.Dump(&slices).ok() && chunkPieces(slices, pieces);
        for (const auto& piece : pieces) receiving = receiving && assembler.add(piece.first, piece.second);
      }
      // The arrays are handed over only when whole; otherwise `arrays` stays empty, and if the
      // header promised any the count mismatch cancels the call so the server stops sending and
      // Finish returns: three promised, stream broken after one, gives 0 != 3 and a cancel.
      if (assembler.complete()) arrays = assembler.take();
      if (arrays.size() != sizes.size()) context.TryCancel();
    }
    call->Finish(&status, nullptr);
    done();
  }
  // A completion queue must be shut down and drained of every pending event before it is
  // destroyed; the loop ends once Next returns false.
  queue.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (queue.Next(&tag, &ok)) {
  }
  // Finish can report OK though no header with an outcome was read; turning that into UNKNOWN
  // keeps forward from returning an outcome the server never sent.
  if (status.ok() && !reply.has_outcome())
    status = grpc::Status(grpc::StatusCode::UNKNOWN, "the reply ended before its arrays were whole");
  return status;
}

}  // namespace

// A null pointer is sent as null. strnlen stops after kMaxTextBytes + 1 bytes, so an unterminated
// or huge text is never scanned further: exactly kMaxTextBytes passes, one byte more throws the
// Refusal that forward records as the call's error.
void Outgoing::text(int param, ViConstString value, std::string* field) {
  if (value == nullptr) return null(param);
  const std::size_t length = strnlen(value, kMaxTextBytes + 1);
  if (length > kMaxTextBytes) {
    throw Refusal{kRemoteRefused, position(param) + " is a text longer than the " + std::to_string(kMaxTextBytes) +
                                      " bytes a remote session carries"};
  }
  field->assign(value, length);
}

// Keeps a pointer and byte count, not a copy, so the caller's memory is read during the call. A
// null array gets an empty entry so entry i keeps matching the i-th array parameter. A
// non-positive count is 0 bytes; 1000 elements of 8 bytes are 8000. The limit is tested as
// kMaxCallBytes minus what is already taken, which cannot underflow because arrayBytes_ stays at
// or below kMaxCallBytes.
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

// Reads an input file's whole content into a buffer this object keeps and sends it as an array. A
// failure is not thrown: its errno goes to file_errors under this parameter, the entry stays
// empty, and the call still goes to the server.
void Outgoing::fileIn(int param, ViConstString name, std::string* field) {
  text(param, name, field);
  std::string& bytes = files_.emplace_back();
  // An empty name is the library's to refuse, as locally.
  if (name != nullptr && *name != '\0') {
    // O_NONBLOCK keeps opening a FIFO from blocking; anything that is not a regular file is then
    // refused with EISDIR before any read, and one larger than the call's remaining budget with
    // EFBIG.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && fstat(fd, &info) != 0) error = errno;
    if (error == 0 && !S_ISREG(info.st_mode)) error = EISDIR;
    if (error == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxCallBytes - arrayBytes_) error = EFBIG;
    if (error == 0) {
      bytes.resize(static_cast<std::size_t>(info.st_size));
      std::size_t done = 0;
      // Reads up to the size fstat gave; an interrupted read retries, and end of file before that
      // size, as when the file shrank, is EIO.
      while (error == 0 && done < bytes.size()) {
        const ssize_t got = read(fd, &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) error = got < 0 ? errno : EIO;
        else done += static_cast<std::size_t>(got);
      }
    }
    if (fd >= 0) close(fd);
    if (error != 0) {
      bytes.clear();
      (*request_.mutable_file_errors())[static_cast<std::uint32_t>(param)] = error;
    }
  }
  arrays_.emplace_back(bytes.data(), bytes.size());
  arrayBytes_ += bytes.size();
}

// Sends the name and an empty array entry, and checks ahead only that the target's folder exists,
// is a folder, and is writable and searchable: "out.bin" checks ".", "/out.bin" checks "/",
// "a/b/c" checks "a/b". On failure the errno goes to file_errors and no path is kept, so
// Incoming::file writes nothing for it.
void Outgoing::fileOut(int param, ViConstString name, std::string* field) {
  text(param, name, field);
  arrays_.emplace_back(nullptr, 0);
  if (name == nullptr || *name == '\0') return;
  // The call writes the file only when its folder takes a new file.
  const std::string path = name;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  int error = stat(folder.c_str(), &info) != 0 ? errno : !S_ISDIR(info.st_mode) ? ENOTDIR : 0;
  if (error == 0 && access(folder.c_str(), W_OK | X_OK) != 0) error = errno;
  if (error != 0) {
    (*request_.mutable_file_errors())[static_cast<std::uint32_t>(param)] = error;
    return;
  }
  outputFiles_.emplace_back(param, path);
}

// The path fileOut kept for this parameter, or null when it kept none.
const std::string* Outgoing::outputFile(int param) const {
  for (const auto& file : outputFiles_)
    if (file.first == param) return &file.second;
  return nullptr;
}

// Writes an output file the reply brought, only when fileOut kept its path, the outcome is not a
// failure and the reply has that slot.
void Incoming::file(int slot, int param) {
  const std::string* name = out_.outputFile(param);
  if (name == nullptr || reply_.outcome().status() < 0 || static_cast<std::size_t>(slot) >= arrays_.size()) return;
  const std::string& bytes = arrays_[static_cast<std::size_t>(slot)];
  // Written beside the file and renamed over it: a reader never sees half.
  static std::atomic<unsigned> serial{0};
  // The process id plus a counter shared by all threads make the name unique per write, such as
  // data.bin.4242.0.tmp; O_EXCL and O_NOFOLLOW refuse an existing file or link at that name.
  const std::string temporary = *name + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) error = errno;
    else done += static_cast<std::size_t>(written);
  }
  // A failing close counts as a write failure, since delayed write errors can surface there.
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  // Renaming within the same folder replaces the target in one step.
  if (error == 0 && std::rename(temporary.c_str(), name->c_str()) != 0) error = errno;
  if (error != 0) {
    // The temporary is removed only when this call created it; the failure text becomes the call's
    // error in forward.
    if (fd >= 0) unlink(temporary.c_str());
    fileFailure_ = "cannot write " + *name + ": " + std::strerror(error);
  }
}

// Copies at most the room the caller gave: kUnsized means the fixed text buffer, any other
// negative size the whole text, and size 10 with a 25-byte text copies 10; a null buffer gets
// nothing.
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

// A null target or missing slot is skipped. The size must match exactly: 4 elements of 8 bytes
// expect 32; any other length sets malformed_ and copies nothing, which forward reports as a
// malformed reply.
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

// Packs the arguments, picks the inline or streamed form, unpacks the reply and keeps its pending
// error. Refusals while packing and transport failures are recorded on `vi` and returned in place
// of a server outcome; exceptions other than Refusal pass through.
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
  // The wait plus time for the arrays: 2000 ms with 128 MiB of arrays adds 2 + 2 = 4 seconds to
  // the settings' deadline; a negative wait removes the deadline.
  connection.prepare(context, waitMilliseconds < 0 ? -1.0
                                                    : static_cast<double>(waitMilliseconds) / 1000 +
                                                          static_cast<double>(out.arrayBytes()) / kBytesPerSecond);
  CallReply reply;
  Bulk arrays;
  // Inline up to kInlineBytes, counting input files' bytes too, as they are arrays like the rest.
  const grpc::Status status = out.arrayBytes() <= kInlineBytes ? callInline(connection, context, out, reply, arrays)
                                                               : callStreamed(connection, context, out, reply, arrays);
  if (!status.ok()) return recordError(vi, function.symbol, connection.failure(status, function.symbol));
  // A malformed reply is reported before a file failure, and either one returns before
  // keepOutcome, so the server's status is then not returned.
  if (unpack) {
    Incoming in(reply, arrays, out);
    unpack(in);
    if (in.malformed()) {
      return recordError(vi, function.symbol,
                         {kRemoteUnavailable, "the server at " + connection.endpoint() + " sent a malformed reply"});
    }
    if (!in.fileFailure().empty()) return recordError(vi, function.symbol, {IVI_ERROR_INVALID_VALUE, in.fileFailure()});
  }
  keepOutcome(*session, reply.outcome(), function.symbol);
  return reply.outcome().status();
}

}  // namespace client
}  // namespace tovik_remote
