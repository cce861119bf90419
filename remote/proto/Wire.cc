// Names and chunks of the remote sessions' wire.
#include "Wire.h"

#include <algorithm>

namespace tovik_remote {

std::string endpoint(const std::string& address, int port) {
  const bool ipv6 = address.find(':') != std::string::npos && address.front() != '[';
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Only control bytes below 0x20 and DEL are refused. Bytes from 0x80 up pass, so multi-byte UTF-8
// is accepted unchecked.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Each size is compared with the room left, kMaxCallBytes - total, so the sum never overflows even
// for sizes near 2^64. On failure `total` holds the partial sum. No sizes gives true with 0.
bool totalWithinLimit(const std::vector<std::uint64_t>& sizes, std::uint64_t& total) {
  total = 0;
  for (const std::uint64_t size : sizes) {
    if (size > kMaxCallBytes - total) return false;
    total += size;
  }
  return true;
}

// The limit is checked before any state changes, so a refused announcement leaves the assembler as
// it was. The given buffers are resized to the array count and cleared, but keep their capacity.
// Each is then reserved to its announced size, so appends do not reallocate.
bool BulkAssembler::expect(const std::vector<std::uint64_t>& sizes, Bulk buffers) {
  std::uint64_t total = 0;
  if (!totalWithinLimit(sizes, total)) return false;
  sizes_ = sizes;
  bulk_ = std::move(buffers);
  bulk_.resize(sizes.size());
  for (std::string& array : bulk_) array.clear();
  for (std::size_t i = 0; i < sizes.size(); ++i) bulk_[i].reserve(static_cast<std::size_t>(sizes[i]));
  array_ = 0;
  // Zero-size arrays count as filled at once. For example, sizes {0, 0} make complete() true
  // before any chunk.
  skipFilled();
  return true;
}

void BulkAssembler::skipFilled() {
  while (array_ < bulk_.size() && bulk_[array_].size() == sizes_[array_]) ++array_;
}

// One chunk may span several arrays. With sizes {3, 5}, a 6-byte chunk puts 3 bytes into array 0
// and 3 into array 1. Bytes left once the last array is full give false, though what came before
// them stays appended.
bool BulkAssembler::add(const char* data, std::size_t size) {
  std::size_t used = 0;
  if (size == 0) return false;
  while (used < size) {
    if (array_ == bulk_.size()) return false;
    std::string& array = bulk_[array_];
    const std::size_t length = std::min(size - used, static_cast<std::size_t>(sizes_[array_] - array.size()));
    array.append(data + used, length);
    used += length;
    skipFilled();
  }
  return true;
}

namespace {

// Tag of field 2 with wire type 2 (length-delimited).
constexpr unsigned char kChunkTag = 0x12;

}  // namespace

// The returned pieces point into `message`'s slices and stay valid only while those slices live.
bool chunkPieces(const std::vector<grpc::Slice>& message, std::vector<std::pair<const char*, std::size_t>>& pieces) {
  pieces.clear();
  // The tag and the length's varint, which may span slices.
  std::size_t slice = 0;
  std::size_t offset = 0;
  auto next = [&](unsigned char& byte) {
    while (slice < message.size() && offset == message[slice].size()) ++slice, offset = 0;
    if (slice == message.size()) return false;
    byte = message[slice].begin()[offset++];
    return true;
  };
  unsigned char byte = 0;
  // A header part starts with another tag, so it fails here.
  if (!next(byte) || byte != kChunkTag) return false;
  std::uint64_t length = 0;
  // A varint has at most 10 bytes (shifts 0 to 63). For example, 0x80 0x04 decodes to 512.
  for (int shift = 0;; shift += 7) {
    if (shift > 63 || !next(byte)) return false;
    length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  std::uint64_t left = length;
  for (; slice < message.size(); ++slice, offset = 0) {
    const std::size_t size = message[slice].size() - offset;
    if (size == 0) continue;
    if (size > left) return false;  // more after the chunk: not a plain chunk part
    pieces.emplace_back(reinterpret_cast<const char*>(message[slice].begin()) + offset, size);
    left -= size;
  }
  // False when the message ends before `length` bytes arrived.
  return left == 0;
}

namespace {

// The head is the tag plus up to 10 varint bytes. For kChunkBytes (2^19) the varint is 0x80 0x80
// 0x20, so `used` is 4; a size of 0 gives the single byte 0x00.
grpc::ByteBuffer withHead(std::size_t size, grpc::Slice bytes) {
  unsigned char head[11] = {kChunkTag};
  std::size_t used = 1;
  for (std::uint64_t length = size; used < sizeof head; length >>= 7) {
    head[used++] = static_cast<unsigned char>((length & 0x7F) | (length > 0x7F ? 0x80 : 0));
    if (length <= 0x7F) break;
  }
  // Head and payload stay separate slices of one buffer, so the payload is never concatenated.
  const grpc::Slice slices[] = {grpc::Slice(head, used), std::move(bytes)};
  return grpc::ByteBuffer(slices, 2);
}

}  // namespace

grpc::ByteBuffer chunkPart(const char* data, std::size_t size, std::shared_ptr<const void> owner) {
  // A heap copy of `owner` rides as the slice's user data. The destroy callback deletes it when
  // gRPC drops the slice, which releases the reference.
  auto* kept = new std::shared_ptr<const void>(std::move(owner));
  return withHead(size, grpc::Slice(const_cast<char*>(data), size,
                                    [](void* k) { delete static_cast<std::shared_ptr<const void>*>(k); }, kept));
}

// This grpc::Slice constructor copies the bytes, so `data` may be freed after the call.
grpc::ByteBuffer chunkPart(const char* data, std::size_t size) { return withHead(size, grpc::Slice(data, size)); }

}  // namespace tovik_remote
