// Checks of a request's arguments, and the buffers lent to one call.
#include <cstring>
#include <limits>

#include "RemoteDispatch.h"

namespace tovik_remote {
namespace server {

namespace {

constexpr char kUnwritten = static_cast<char>(0xFF);

std::string position(int param) { return "argument " + std::to_string(param + 1); }

}  // namespace

TextBuffer::TextBuffer(std::size_t capacity) : bytes_(capacity == 0 ? 1 : capacity, kUnwritten) {}

ViInt32 TextBuffer::sizeArgument(ViInt32 requested) const {
  const auto capacity = static_cast<ViInt32>(bytes_.size());
  if (bytes_.empty()) return requested;
  return requested < 0 || requested > capacity ? capacity : requested;
}

bool TextBuffer::emit(std::string* out) const {
  if (bytes_.empty()) return false;
  const void* nul = std::memchr(bytes_.data(), '\0', bytes_.size());
  std::size_t length = 0;
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const ViChar*>(nul) - bytes_.data()) + 1;
  } else {
    for (std::size_t i = bytes_.size(); i > 0; --i) {
      if (bytes_[i - 1] != kUnwritten) {
        length = i;
        break;
      }
    }
    if (length == 0) return false;
  }
  out->assign(bytes_.data(), length);
  return true;
}

Arguments::Arguments(const CallRequest& request, std::vector<std::string*> arrays)
    : request_(request), arrays_(std::move(arrays)) {}

void Arguments::expectArrays(std::size_t count) const {
  if (arrays_.size() != count) {
    throw BadRequest("the request carries " + std::to_string(arrays_.size()) + " arrays where the function takes " +
                     std::to_string(count));
  }
}

ViConstString Arguments::text(int param, const std::string& value) const {
  if (isNull(param)) {
    if (!value.empty()) throw BadRequest(position(param) + " is both null and a text");
    return nullptr;
  }
  if (value.size() > kMaxTextBytes) {
    throw BadRequest(position(param) + " is a text of " + std::to_string(value.size()) + " bytes, more than " +
                     std::to_string(kMaxTextBytes));
  }
  if (value.find('\0') != std::string::npos) throw BadRequest(position(param) + " is a text holding a NUL byte");
  return value.c_str();
}

ViInt16 Arguments::int16(int param, std::int32_t value) const {
  if (value < std::numeric_limits<ViInt16>::min() || value > std::numeric_limits<ViInt16>::max())
    throw BadRequest(position(param) + " = " + std::to_string(value) + " does not fit a 16-bit integer");
  return static_cast<ViInt16>(value);
}

ViBoolean Arguments::boolean(int param, std::uint32_t value) const {
  if (value > std::numeric_limits<ViBoolean>::max())
    throw BadRequest(position(param) + " = " + std::to_string(value) + " does not fit a ViBoolean");
  return static_cast<ViBoolean>(value);
}

TextBuffer Arguments::textBuffer(int param, std::int64_t size) const {
  if (isNull(param)) return TextBuffer();
  if (size == kUnsized) return TextBuffer(kUnsizedTextBuffer);
  if (size < 0) return TextBuffer(kMaxTextBuffer);
  return TextBuffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kMaxTextBuffer)));
}

void* Arguments::arrayBytes(int param, int slot, std::int64_t count, std::size_t element, std::size_t alignment) {
  std::string& bytes = *arrays_.at(static_cast<std::size_t>(slot));
  if (isNull(param)) {
    if (!bytes.empty()) throw BadRequest(position(param) + " is both a null pointer and an array");
    return nullptr;
  }
  // count is a 32-bit argument or a constant and element at most 16 bytes:
  // the product fits.
  const std::uint64_t expected = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (bytes.size() != expected) {
    throw BadRequest(position(param) + " holds " + std::to_string(bytes.size()) + " bytes where its count announces " +
                     std::to_string(expected));
  }
  if (expected == 0) return empty_;
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignment == 0) return &bytes[0];
  const std::size_t blocks = (bytes.size() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  aligned_.emplace_back(new std::max_align_t[blocks]);
  std::memcpy(aligned_.back().get(), bytes.data(), bytes.size());
  copiedBack_.emplace_back(slot, aligned_.back().get());
  return aligned_.back().get();
}

void Arguments::returnArray(int slot, CallReply& reply) {
  std::string& bytes = *arrays_.at(static_cast<std::size_t>(slot));
  for (const auto& copy : copiedBack_)
    if (copy.first == slot) std::memcpy(&bytes[0], copy.second, bytes.size());
  reply.add_bulk()->swap(bytes);
}

}  // namespace server
}  // namespace tovik_remote
