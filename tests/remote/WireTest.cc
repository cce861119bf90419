// The wire helpers both ends share: the hand-read form of a chunk part,
// whatever slices gRPC cut it into, and arrays put together from chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Wire.h"

namespace {

using tovik_remote::BulkAssembler;

// `bytes` cut at `cuts` into slices, as gRPC may hand them over.
std::vector<grpc::Slice> sliced(const std::string& bytes, const std::vector<size_t>& cuts) {
  std::vector<grpc::Slice> slices;
  size_t start = 0;
  for (size_t cut : cuts) {
    slices.emplace_back(bytes.data() + start, cut - start);
    start = cut;
  }
  slices.emplace_back(bytes.data() + start, bytes.size() - start);
  return slices;
}

std::string joined(const std::vector<std::pair<const char*, size_t>>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text.append(piece.first, piece.second);
  return text;
}

std::string serialised(const tovik::remote::CallPart& part) {
  std::string bytes;
  part.SerializeToString(&bytes);
  return bytes;
}

TEST(Wire, AChunkPartIsReadAsProtobufWroteItWhateverTheSlices) {
  const std::string payload(300, 'p');  // a two-byte length
  tovik::remote::CallPart part;
  part.set_chunk(payload);
  const std::string bytes = serialised(part);
  for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{}, {1}, {2}, {3}, {1, 2, 3, 100}}) {
    const std::vector<grpc::Slice> slices = sliced(bytes, cuts);  // the pieces point into them
    std::vector<std::pair<const char*, size_t>> pieces;
    ASSERT_TRUE(tovik_remote::chunkPieces(slices, pieces));
    EXPECT_EQ(joined(pieces), payload);
  }
  // And what chunkPart writes, protobuf reads.
  const grpc::ByteBuffer written = tovik_remote::chunkPart(payload.data(), payload.size());
  std::vector<grpc::Slice> slices;
  ASSERT_TRUE(written.Dump(&slices).ok());
  std::string wire;
  for (const grpc::Slice& slice : slices) wire.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  tovik::remote::CallPart read;
  ASSERT_TRUE(read.ParseFromString(wire));
  EXPECT_EQ(read.chunk(), payload);
}

TEST(Wire, AnythingButAPlainChunkPartIsNotTakenForOne) {
  tovik::remote::CallPart header;
  header.mutable_header()->set_attachment("x");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a header part", serialised(header)},
      {"the tag alone", std::string("\x12", 1)},
      {"a length past the bytes", std::string("\x12\x05" "abc", 5)},
      {"bytes past the length", std::string("\x12\x02" "abc", 5)},
      {"a varint that never ends", std::string("\x12\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12)},
      {"another field", std::string("\x1a\x01" "a", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<const char*, size_t>> pieces;
    EXPECT_FALSE(tovik_remote::chunkPieces(sliced(c.bytes, {}), pieces));
  }
}

TEST(Wire, ArraysArePutTogetherFromChunksThatCrossThem) {
  BulkAssembler assembler;
  ASSERT_TRUE(assembler.expect({3, 0, 4}));
  EXPECT_FALSE(assembler.complete());
  EXPECT_TRUE(assembler.add("ab"));
  EXPECT_TRUE(assembler.add("cde"));  // ends the first, skips the empty one
  EXPECT_FALSE(assembler.add(""));
  EXPECT_TRUE(assembler.add("fg"));
  EXPECT_TRUE(assembler.complete());
  EXPECT_FALSE(assembler.add("h"));  // past what was announced
  EXPECT_EQ(assembler.take(), (tovik_remote::Bulk{"abc", "", "defg"}));

  BulkAssembler tooMuch;
  EXPECT_FALSE(tooMuch.expect({tovik_remote::kMaxCallBytes, 1}));
  BulkAssembler overflowing;
  EXPECT_FALSE(overflowing.expect({~std::uint64_t{0}, 2}));
}

// Both ends name a server the same way; gRPC reads an IPv6 address only
// in brackets.
TEST(Wire, AnEndpointPutsAnIpv6AddressInBracketsOnce) {
  const struct {
    const char* address;
    int port;
    const char* endpoint;
  } cases[] = {
      {"127.0.0.1", 50551, "127.0.0.1:50551"},
      {"localhost", 1, "localhost:1"},
      {"::1", 65535, "[::1]:65535"},
      {"[::1]", 0, "[::1]:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tovik_remote::endpoint(c.address, c.port), c.endpoint) << c.address;
}

}  // namespace
