// What both ends of a remote session agree on besides the messages of
// tovik_remote.proto: the limits, the metadata that carries the access
// token, and how a call's arrays are cut into chunks and put together again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>

#include "tovik_remote.pb.h"

// Arrays travel as the hosts' own bytes; both ends run on little-endian
// machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire form of arrays is little-endian");

namespace tovik_remote {

using tovik::remote::CallReply;
using tovik::remote::CallRequest;

// tovik-server's port when none is given, and the Remote family's default.
constexpr int kDefaultPort = 50551;
// The request metadata holding the access token.
constexpr const char* kTokenMetadata = "tovik-token";

// One text argument (channel names, file names, scripts, option strings).
constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;
// A server session's name.
constexpr std::size_t kMaxNameBytes = 255;
// The arrays of one call together: 128 Mi samples of ViReal64.
constexpr std::uint64_t kMaxCallBytes = std::uint64_t{1} << 30;
// Calls whose arrays hold more than this stream them in chunks of
// kChunkBytes; smaller ones travel in one message.
constexpr std::size_t kInlineBytes = std::size_t{1} << 20;
constexpr std::size_t kChunkBytes = std::size_t{512} << 10;
// Any one message: above the inline arrays with every text argument at its
// largest, below what would let a peer make the other side allocate much.
constexpr int kMaxMessageBytes = 8 << 20;
// IVI's message buffers that the API passes without a size: a client
// writes at most this much into one. kUnsized stands for the missing size
// argument in the generated code.
constexpr std::size_t kFixedTextBuffer = 256;
constexpr std::int64_t kUnsized = INT64_MIN;
// What the server lends a call for such a buffer, so that a plugin that
// writes more than IVI allows still writes into memory of the server's.
constexpr std::size_t kUnsizedTextBuffer = std::size_t{64} << 10;
// The largest text buffer the server lends to one call.
constexpr std::size_t kMaxTextBuffer = std::size_t{1} << 20;
// The secret that names a client's attachment to a session.
constexpr std::size_t kAttachmentBytes = 16;

// Kinds of Event on the Watch stream.
constexpr std::uint32_t kEventSessionEnded = 1;
constexpr std::uint32_t kEventRevoked = 2;
constexpr std::uint32_t kEventDetached = 3;

using Bulk = std::vector<std::string>;

// "ADDRESS:PORT" as gRPC takes it, an IPv6 address in brackets.
std::string endpoint(const std::string& address, int port);

// A session name a client may choose: 1 to kMaxNameBytes bytes of printable
// text (UTF-8 allowed), so that it shows as it is in logs and listings.
bool validName(const std::string& name);

// The total of `sizes`, or false when it exceeds kMaxCallBytes.
bool totalWithinLimit(const std::vector<std::uint64_t>& sizes, std::uint64_t& total);

// Fills arrays of announced sizes from chunks that arrive in order.
class BulkAssembler {
 public:
  // False when the sizes together exceed kMaxCallBytes. `buffers`, when
  // given, hold the arrays (their capacity reused).
  bool expect(const std::vector<std::uint64_t>& sizes, Bulk buffers = {});
  // Appends a chunk; false when it is empty or runs past what was announced.
  bool add(const std::string& chunk) { return add(chunk.data(), chunk.size()); }
  bool add(const char* data, std::size_t size);
  bool complete() const { return array_ == bulk_.size(); }
  Bulk take() { return std::move(bulk_); }

 private:
  void skipFilled();

  Bulk bulk_;
  std::vector<std::uint64_t> sizes_;
  std::size_t array_ = 0;
};

// The wire form of a chunk part (CallPart or ReplyPart holding only its
// `chunk`, field 2), read and written without a copy of the bytes: the
// streamed arrays go from gRPC's buffers straight into the arrays, and back.
// The bytes of a serialised part that holds a chunk, without its tag and
// length: the pieces of `message` they are in. False when `message` is
// anything else (a header, or no valid part).
bool chunkPieces(const std::vector<grpc::Slice>& message, std::vector<std::pair<const char*, std::size_t>>& pieces);
// A part holding the `size` bytes at `data` as its chunk, without a copy:
// `owner` is kept alive (and the bytes must stay put) for as long as gRPC
// holds the part, which may be past the call's end when it failed.
grpc::ByteBuffer chunkPart(const char* data, std::size_t size, std::shared_ptr<const void> owner);
// The same with a copy of the bytes, for memory that is only lent.
grpc::ByteBuffer chunkPart(const char* data, std::size_t size);

}  // namespace tovik_remote
