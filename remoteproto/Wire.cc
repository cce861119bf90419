// Names and chunks of the remote sessions' wire.
#include "Wire.h"

#include <algorithm>

namespace tovik_remote {

// Rejects an empty name, one longer than kMaxNameBytes, and any name with a control byte below
// 0x20 or DEL; bytes of 0x80 and above pass, so UTF-8 names are accepted.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool totalWithinLimit(const std::vector<std::uint64_t>& sizes, std::uint64_t& total) {
  total = 0;
  for (const std::uint64_t size : sizes) {
    // Compares against the room left rather than adding first, so a huge size cannot wrap the
    // 64-bit total past the check. Example: with a limit of 100 and a total of 60, a size of 50
    // exceeds the 40 left and is refused.
    if (size > kMaxCallBytes - total) return false;
    total += size;
  }
  return true;
}

bool ChunkReader::next(std::string& chunk) {
  // Steps past arrays already read and empty ones, so a chunk never spans two arrays and an empty
  // array yields none.
  while (array_ < bulk_.size() && offset_ == bulk_[array_].size()) {
    ++array_;
    offset_ = 0;
  }
  if (array_ == bulk_.size()) return false;
  const std::string& array = bulk_[array_];
  const std::size_t length = std::min(kChunkBytes, array.size() - offset_);
  chunk.assign(array, offset_, length);
  offset_ += length;
  return true;
}

bool BulkAssembler::expect(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t total = 0;
  if (!totalWithinLimit(sizes, total)) return false;
  sizes_ = sizes;
  bulk_.assign(sizes.size(), std::string());
  // Safe to reserve here because the total was checked against kMaxCallBytes just above.
  for (std::size_t i = 0; i < sizes.size(); ++i) bulk_[i].reserve(static_cast<std::size_t>(sizes[i]));
  array_ = 0;
  // Moves past zero-length arrays at once, so the first chunk fills the first non-empty one.
  skipFilled();
  return true;
}

void BulkAssembler::skipFilled() {
  while (array_ < bulk_.size() && bulk_[array_].size() == sizes_[array_]) ++array_;
}

bool BulkAssembler::add(const std::string& chunk) {
  std::size_t used = 0;
  if (chunk.empty()) return false;
  while (used < chunk.size()) {
    if (array_ == bulk_.size()) return false;
    std::string& array = bulk_[array_];
    // A chunk may fill several arrays in turn. Example: with sizes {3, 5}, a 6-byte chunk puts 3
    // bytes in the first and 3 in the second; bytes beyond the last array are refused.
    const std::size_t length =
        std::min(chunk.size() - used, static_cast<std::size_t>(sizes_[array_] - array.size()));
    array.append(chunk, used, length);
    used += length;
    skipFilled();
  }
  return true;
}

}  // namespace tovik_remote
