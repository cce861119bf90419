// The raw line of a record, and what both line forms share: the decoding
// of type codes and the text helpers.
#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "SnooprLine.h"

namespace snooprlog {

// Maps a type code to how its bytes decode; codes 4, 8 and 12 depend on element size, so an 8-byte
// element of any of them is shown as an address. Any code not listed gives kNone, and callers then
// show no value.
Kind kindOf(int32_t type, int32_t elementSize) {
  switch (type) {
    case 45:
      return Kind::kText;
    case 3:
    case 7:
    case 23:
    case 97:
      return Kind::kSigned;
    case 4:
    case 8:
      return elementSize == 8 ? Kind::kAddress : Kind::kSigned;
    case 12:
      return elementSize == 8 ? Kind::kAddress : Kind::kBytes;
    case 1:
    case 29:
    case 35:
      return Kind::kUnsigned;
    case 21:
      return Kind::kBoolean;
    case 19:
    case 20:
      return Kind::kReal;
    case 2:
    case 14:
    case 22:
    case 24:
    case 36:
    case 98:
      return Kind::kAddress;
    default:
      return Kind::kNone;
  }
}

// Only these widths can be read by integerAt and realAt below, so appendValue checks this before
// it reads any element. For example, kReal with width 2 gives false and no value is written.
bool decodes(Kind kind, int32_t width) {
  switch (kind) {
    case Kind::kSigned:
    case Kind::kUnsigned:
    case Kind::kBoolean:
      return width == 1 || width == 2 || width == 4 || width == 8;
    case Kind::kReal:
      return width == 4 || width == 8;
    case Kind::kAddress:
      return width == 8;
    case Kind::kBytes:
      return width == 1;
    default:
      return false;
  }
}

// Formats into a 128-byte stack buffer, so output longer than 127 characters keeps only its first
// 127. An encoding error (negative length) or empty output appends nothing.
void appendFormatted(std::string& out, const char* format, ...) {
  char buffer[128];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length > 0) {
    out.append(buffer, static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length)
                                                                   : sizeof buffer - 1);
  }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// The hex escapes use lower-case digits, which are the only ones the reader accepts. Bytes are
// checked as unsigned, so a byte such as 0xe9 becomes \xe9 and is not copied as is.
void appendText(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

void appendOptionalText(std::string& out, bool present, const std::string& text) {
  if (present) {
    appendText(out, text);
  } else {
    out += "(null)";
  }
}

void appendHex(std::string& out, const std::string& bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
}

}  // namespace

template <typename T>
T elementAt(const std::string& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The bytes are copied into the start of `bits`. For a signed value, the shift left and the
// arithmetic shift right extend the top bit of the element. For example, width 2 holding ff ff
// gives unused = 48, 0xffff000000000000, then all ones, which is -1. Width 8 leaves unused at 0
// and skips the extension.
uint64_t integerAt(const std::string& bytes, size_t offset, int32_t width, bool isSigned) {
  uint64_t bits = 0;
  std::memcpy(&bits, bytes.data() + offset, static_cast<size_t>(width));
  const int unused = 64 - 8 * width;
  if (isSigned && unused > 0) {
    bits = static_cast<uint64_t>(static_cast<int64_t>(bits << unused) >> unused);
  }
  return bits;
}

double realAt(const std::string& bytes, size_t offset, int32_t width) {
  return width == 4 ? double{elementAt<float>(bytes, offset)} : elementAt<double>(bytes, offset);
}

namespace {

// The raw line shows booleans as plain numbers and leaves single bytes as
// the hex bytes show them.
Kind rawKind(int32_t type, int32_t elementSize) {
  const Kind kind = kindOf(type, elementSize);
  if (kind == Kind::kBoolean) return Kind::kUnsigned;
  return kind == Kind::kBytes ? Kind::kNone : kind;
}

// The default case covers kReal. NaN and infinity are spelled out so the output has one form
// whatever %g would print for them. %.17g prints enough significant digits that a double reads
// back to the same value.
void appendNumber(std::string& out, Kind kind, const std::string& bytes, size_t offset, int32_t width) {
  switch (kind) {
    case Kind::kSigned:
      appendFormatted(out, "%" PRId64, static_cast<int64_t>(integerAt(bytes, offset, width, true)));
      break;
    case Kind::kUnsigned:
      appendFormatted(out, "%" PRIu64, integerAt(bytes, offset, width, false));
      break;
    case Kind::kAddress:
      appendFormatted(out, "0x%" PRIx64, integerAt(bytes, offset, width, false));
      break;
    default: {
      const double value = realAt(bytes, offset, width);
      if (std::isnan(value)) {
        out += "nan";
      } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
      } else {
        appendFormatted(out, "%.17g", value);
      }
    }
  }
}

// Writes nothing for null data or for kinds that do not decode. count drops a trailing partial
// element: 10 bytes with width 4 show 2 values. The bytes may be shorter than totalSize because
// addItem caps them.
void appendValue(std::string& out, const Item& item) {
  if (item.dataNull) {
    return;
  }
  const Kind kind = rawKind(item.type, item.elementSize);
  if (kind == Kind::kText) {
    out += " value=";
    appendText(out, item.bytes);
    return;
  }
  if (!decodes(kind, item.elementSize)) {
    return;
  }
  const auto width = static_cast<size_t>(item.elementSize);
  const size_t count = item.bytes.size() / width;
  for (size_t i = 0; i < count; ++i) {
    out += i == 0 ? " value=" : ",";
    appendNumber(out, kind, item.bytes, i * width, item.elementSize);
  }
}

// "-" marks a count never ended, which the reader's count() reads back as empty.
void appendCount(std::string& out, bool present, int32_t count) {
  if (present) {
    appendFormatted(out, "%" PRId32, count);
  } else {
    out += '-';
  }
}

}  // namespace

// Splits the total into whole seconds and a nine-digit remainder. For example, 12000034500 gives
// "12.000034500". rawLine only passes values of zero or more.
void appendSeconds(std::string& out, int64_t nanoseconds) {
  appendFormatted(out, "%" PRId64 ".%09" PRId64, nanoseconds / 1000000000, nanoseconds % 1000000000);
}

// The field order and spellings must match what SnooprRecord.h parses: time and duration appear
// only when known, and ok= appears exactly for 'F' items. The pid and tid are those of the thread
// formatting the line, which is the one calling finish, not necessarily the one that began the
// record.
std::string rawLine(const Record& record) {
  std::string line = "SNOOPR";
  appendFormatted(line, " pid=%ld tid=%ld", static_cast<long>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
  if (record.startNs >= 0) {
    line += " time=";
    appendSeconds(line, record.startNs);
  }
  if (record.durationNs >= 0) {
    line += " duration=";
    appendSeconds(line, record.durationNs);
  }
  line += " fn=";
  appendOptionalText(line, record.hasFunctionName, record.functionName);
  appendFormatted(line,
                  " id=%" PRId32 " api=%" PRId32 " flags=%" PRId32 " params=", record.functionId,
                  record.apiType, record.flags);
  appendCount(line, record.paramsEnded, record.paramCount);
  line += " returns=";
  appendCount(line, record.returnsEnded, record.returnCount);
  for (const Item& item : record.items) {
    appendFormatted(line, " %c%" PRId32 " name=", item.kind, item.index);
    appendOptionalText(line, item.hasName, item.name);
    appendFormatted(line, " type=%" PRId32 " esize=%" PRId32 " size=%" PRId64, item.type,
                    item.elementSize, item.totalSize);
    if (item.kind == 'F') {
      appendFormatted(line, " ok=%" PRId32, item.succeeded);
    }
    line += " bytes=";
    if (item.dataNull) {
      line += "null";
    } else {
      appendHex(line, item.bytes);
    }
    appendValue(line, item);
  }
  line += '\n';
  return line;
}

}  // namespace snooprlog
