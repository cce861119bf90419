// The readable line of a record: the call as a C programmer reads it,
//   14:02:07.513220 tovik_ConfigureOutputMode(vi=2, outputMode=IVIFGEN_VAL_OUTPUT_SEQ /* 2 */) = 0 <0.000011>
// with what the call wrote through its pointers in place of the pointers,
// enumerated values by the names the headers give them, a failed call's
// status in hexadecimal with its description, and (as strace -tt -T shows
// system calls) its time of day before and its duration after.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "SnooprLine.h"
#include "TraceNames.h"

namespace snooprlog {

namespace {

constexpr size_t kShownElements = 8;
constexpr const char* kPlaceholderPrefix = "dummy";
constexpr const char* kDescriptionName = "dummyerror";
constexpr const char* kAttributeNameName = "dummyattr";
constexpr const char* kAttributeIdName = "attributeId";

bool isPlaceholder(const Item& item) {
  return item.hasName && item.name.compare(0, std::strlen(kPlaceholderPrefix), kPlaceholderPrefix) == 0;
}

// Whole numbers in full, others in the shortest text that reads back as
// the same number.
void appendReal(std::string& out, double value) {
  char text[40];
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    appendFormatted(out, "%.0f", value);
    return;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  out += text;
}

// A code with no decoding of its own is a pointer the call passed.
Kind readableKind(const Item& item) {
  const Kind kind = kindOf(item.type, item.elementSize);
  return kind == Kind::kNone ? Kind::kAddress : kind;
}

void appendElement(std::string& out, const Item& item, Kind kind, size_t offset) {
  const int32_t width = item.elementSize;
  switch (kind) {
    case Kind::kSigned:
      appendFormatted(out, "%" PRId64, static_cast<int64_t>(integerAt(item.bytes, offset, width, true)));
      break;
    case Kind::kUnsigned:
      appendFormatted(out, "%" PRIu64, integerAt(item.bytes, offset, width, false));
      break;
    case Kind::kBoolean: {
      const uint64_t value = integerAt(item.bytes, offset, width, false);
      if (value <= 1) {
        out += value ? "VI_TRUE" : "VI_FALSE";
      } else {
        appendFormatted(out, "%" PRIu64, value);
      }
      break;
    }
    case Kind::kReal:
      appendReal(out, realAt(item.bytes, offset, width));
      break;
    case Kind::kBytes:
      appendFormatted(out, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(item.bytes[offset])));
      break;
    case Kind::kNone:
    case Kind::kAddress:
    case Kind::kText: {
      const uint64_t address = integerAt(item.bytes, offset, width, false);
      if (address == 0) {
        out += "NULL";
      } else {
        appendFormatted(out, "0x%" PRIx64, address);
      }
    }
  }
}

bool isArrayCode(int32_t type) { return type == 4 || type == 8 || type == 12 || type == 20; }

// A value: a text, a number, an array in braces, or (`address`) the
// pointer an array parameter passed.
void appendValue(std::string& out, const Item& item, bool address) {
  if (item.dataNull) {
    out += "NULL";
    return;
  }
  const Kind kind = address ? Kind::kAddress : readableKind(item);
  if (kind == Kind::kText) {
    appendText(out, item.bytes);
    return;
  }
  const size_t width = static_cast<size_t>(item.elementSize);
  const size_t count = decodes(kind, item.elementSize) ? item.bytes.size() / width : 0;
  if (count == 0) {
    out += "?";
    return;
  }
  if (address || !isArrayCode(item.type)) {
    appendElement(out, item, kind, 0);
    return;
  }
  out += '{';
  for (size_t i = 0; i < count && i < kShownElements; ++i) {
    if (i > 0) out += ", ";
    appendElement(out, item, kind, i * width);
  }
  const int64_t total = item.totalSize / item.elementSize;
  if (total > static_cast<int64_t>(kShownElements)) appendFormatted(out, ", ... %" PRId64 " elements", total);
  out += '}';
}

// The return a parameter's pointer received: "*name" for a pointed-to
// value, "name" for a buffer or an array.
const Item* returnOf(const Record& record, const std::string& name) {
  for (const Item& item : record.items) {
    if (item.kind == 'R' && item.hasName && (item.name == name || item.name == "*" + name)) return &item;
  }
  return nullptr;
}

bool hasParameter(const Record& record, const std::string& name) {
  for (const Item& item : record.items) {
    if (item.kind == 'P' && item.hasName && item.name == name) return true;
  }
  return false;
}

// A name the record gives (function, parameter, attribute) as it is, but
// with control and non-ASCII bytes as \xNN: a readable line stays one line
// whatever a trace holds.
void appendName(std::string& out, const std::string& name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      appendFormatted(out, "\\x%02x", byte);
    } else {
      out += c;
    }
  }
}

// What the argument is of the call: its function, and the attribute id
// that names the set of an attribute function's value.
struct Call {
  const std::string& function;
  uint32_t attributeId = 0;
};

// A signed integer of a set of named values, as the headers spell it:
// "IVIFGEN_VAL_OUTPUT_SEQ /* 2 */".
bool appendNamedValue(std::string& out, const Call& call, const Item& item, const std::string& name) {
  if (item.dataNull || readableKind(item) != Kind::kSigned || isArrayCode(item.type) ||
      !decodes(Kind::kSigned, item.elementSize) || item.bytes.size() < static_cast<size_t>(item.elementSize))
    return false;
  const auto value = static_cast<int64_t>(integerAt(item.bytes, 0, item.elementSize, true));
  const char* constant = valueName(call.function, name, value, call.attributeId);
  if (constant == nullptr) return false;
  appendFormatted(out, "%s /* %" PRId64 " */", constant, value);
  return true;
}

void appendArgument(std::string& out, bool& first, const Call& call, const Item& item, const std::string& name,
                    bool address) {
  out += first ? "" : ", ";
  first = false;
  appendName(out, name);
  out += '=';
  if (!address && appendNamedValue(out, call, item, name)) return;
  appendValue(out, item, address);
}

// "14:02:07.513220 ", local time of day to the microsecond.
void appendTimeOfDay(std::string& out, int64_t nanoseconds) {
  const time_t seconds = static_cast<time_t>(nanoseconds / 1000000000);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return;
  appendFormatted(out, "%02d:%02d:%02d.%06" PRId64 " ", local.tm_hour, local.tm_min, local.tm_sec,
                  nanoseconds % 1000000000 / 1000);
}

bool sameName(const Item& one, const Item& other) {
  return one.kind == other.kind && one.hasName == other.hasName && one.name == other.name;
}

// " <0.000011>": the duration in seconds, to the microsecond.
void appendDuration(std::string& out, int64_t nanoseconds) {
  if (nanoseconds < 0) return;
  const int64_t microseconds = (nanoseconds + 500) / 1000;
  appendFormatted(out, " <%" PRId64 ".%06" PRId64 ">", microseconds / 1000000, microseconds % 1000000);
}

}  // namespace

std::string readableElement(const Item& item, size_t index, const std::string& function, const std::string& name,
                            uint32_t attributeId) {
  std::string out;
  const Kind kind = readableKind(item);
  if (kind == Kind::kText && !item.dataNull) {
    appendText(out, item.bytes);
    return out;
  }
  const auto width = static_cast<size_t>(item.elementSize);
  if (item.dataNull || !decodes(kind, item.elementSize) || (index + 1) * width > item.bytes.size()) return "?";
  const Call call{function, attributeId};
  if (index == 0 && appendNamedValue(out, call, item, name)) return out;
  appendElement(out, item, kind, index * width);
  return out;
}

std::string readableLine(const Record& record, bool placeholders) {
  std::string line;
  if (record.startNs >= 0) appendTimeOfDay(line, record.startNs);
  const std::string function = record.hasFunctionName ? record.functionName : "(unknown)";
  appendName(line, function);
  line += '(';
  Call call{function};
  bool first = true;
  std::string attributeName;
  const std::vector<Item>& items = record.items;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.kind != 'P') continue;
    if (item.hasName && item.name == kAttributeNameName && !item.bytes.empty()) attributeName = item.bytes;
    if (item.hasName && item.name == kAttributeIdName && item.bytes.size() == 4)
      call.attributeId = static_cast<uint32_t>(integerAt(item.bytes, 0, 4, false));
    if (isPlaceholder(item) && !placeholders) continue;
    // An array comes as its address and then, under the same name, its
    // elements: the elements stand for it.
    if (i + 1 < items.size() && sameName(item, items[i + 1])) continue;
    const bool elements = i > 0 && sameName(items[i - 1], item);
    const std::string name = item.hasName ? item.name : "?";
    const Item* written = item.hasName ? returnOf(record, item.name) : nullptr;
    if (written != nullptr) {
      appendArgument(line, first, call, *written, written->name, false);
    } else {
      appendArgument(line, first, call, item, name, isArrayCode(item.type) && !elements);
    }
    if (name == kAttributeIdName && !attributeName.empty()) {
      line += " /* ";
      appendName(line, attributeName);
      line += " */";
      attributeName.clear();
    }
  }
  // Outputs recorded only on return, with no parameter before them.
  const Item* status = nullptr;
  const Item* description = nullptr;
  for (const Item& item : items) {
    if (item.kind == 'F') status = &item;
    if (item.kind != 'R' || !item.hasName) continue;
    if (item.name == kDescriptionName) description = &item;
    if (isPlaceholder(item) && !placeholders) continue;
    const std::string plain = item.name[0] == '*' ? item.name.substr(1) : item.name;
    if (!hasParameter(record, plain)) appendArgument(line, first, call, item, item.name, false);
  }
  line += ") = ";
  if (status == nullptr || status->bytes.size() < 4) {
    line += "(no status recorded)";
    appendDuration(line, record.durationNs);
    line += '\n';
    return line;
  }
  const int64_t code = static_cast<int64_t>(integerAt(status->bytes, 0, 4, true));
  appendFormatted(line, "%" PRId64, code);
  if (code != 0) appendFormatted(line, " (0x%08" PRIX32 ")", static_cast<uint32_t>(code));
  if (description != nullptr && !description->bytes.empty()) {
    line += ' ';
    appendText(line, description->bytes);
  }
  appendDuration(line, record.durationNs);
  line += '\n';
  return line;
}

}  // namespace snooprlog
