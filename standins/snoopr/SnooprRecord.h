// Reads SnooprLog lines (format in SnooprStandin.h) back into records, so tests
// can check what a program recorded byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace snoopr {

struct Item {
  char kind = 'P';  // 'P' parameter, 'R' return value, 'F' function return
  int32_t index = 0;
  std::optional<std::string> name;  // empty when the caller passed null
  int32_t type = 0;
  int32_t elementSize = 0;
  int64_t totalSize = 0;
  std::optional<int32_t> succeeded;  // function return only
  bool dataNull = false;
  std::vector<uint8_t> bytes;
  // Type 45: the text with escapes resolved; otherwise the numbers as
  // written ("1,2,3"). Absent when the logger wrote no value.
  std::optional<std::string> value;

  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

struct Record {
  long pid = 0;
  long tid = 0;
  // When the call began (nanoseconds since the epoch) and how long it took;
  // absent in a trace written without them.
  std::optional<int64_t> startNs;
  std::optional<int64_t> durationNs;
  std::optional<std::string> functionName;
  int32_t functionId = 0;
  int32_t apiType = 0;
  int32_t flags = 0;
  std::optional<int32_t> paramCount;   // empty when the parameters were not ended
  std::optional<int32_t> returnCount;  // empty when the returns were not ended
  std::vector<Item> params;            // kind 'P', in recording order
  std::vector<Item> returns;           // kinds 'R' and 'F', in recording order
};

// A record line read in place: every field a view into the line, nothing
// copied or decoded. Readers that go through many lines (tovik-trace's
// replay) take these and decode only what they use; parseRecord() below
// builds the owning Record from them. Both accept exactly the same lines.
struct ItemView {
  char kind = 'P';
  int32_t index = 0;
  bool hasName = false;
  std::string_view name;  // between its quotes, escapes unresolved
  int32_t type = 0;
  int32_t elementSize = 0;
  int64_t totalSize = 0;
  bool hasSucceeded = false;
  int32_t succeeded = 0;
  bool dataNull = false;
  std::string_view hex;  // the bytes= digits, two per byte, checked
  bool hasValue = false;
  std::string_view value;  // type 45: between its quotes, escapes unresolved; else the word
};

struct RecordView {
  long pid = 0;
  long tid = 0;
  std::optional<int64_t> startNs;
  std::optional<int64_t> durationNs;
  bool hasFunctionName = false;
  std::string_view functionName;  // escapes unresolved
  int32_t functionId = 0;
  int32_t apiType = 0;
  int32_t flags = 0;
  std::optional<int32_t> paramCount;
  std::optional<int32_t> returnCount;
  std::vector<ItemView> items;  // in the order written: parameters, then returns
};

namespace detail {

struct HexDigits {
  int8_t of[256];
  constexpr HexDigits() : of() {
    for (int c = 0; c < 256; ++c) {
      of[c] = static_cast<int8_t>(c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    }
  }
};
inline constexpr HexDigits kHexDigits{};

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  // Literals by their array type, so that each comparison has a fixed
  // length (a line has a hundred of them).
  template <size_t N>
  bool startsWith(const char (&literal)[N]) const {
    return text_.size() - pos_ >= N - 1 && std::memcmp(text_.data() + pos_, literal, N - 1) == 0;
  }
  template <size_t N>
  bool literal(const char (&literal)[N]) {
    if (!startsWith(literal)) {
      return false;
    }
    pos_ += N - 1;
    return true;
  }
  bool oneOf(std::string_view choices, char& chosen) {
    if (atEnd() || choices.find(text_[pos_]) == std::string_view::npos) {
      return false;
    }
    chosen = text_[pos_++];
    return true;
  }

  template <typename T>
  bool integer(T& out) {
    const bool negative = literal("-");
    const size_t start = pos_;
    uint64_t magnitude = 0;
    while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (magnitude > (UINT64_MAX - 9) / 10) {
        return false;
      }
      magnitude = magnitude * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
    }
    if (pos_ == start) {
      return false;
    }
    const auto limit = static_cast<uint64_t>(INT64_MAX);
    if (magnitude > limit + (negative ? 1 : 0)) {
      return false;
    }
    const int64_t value =
        negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      return false;
    }
    out = static_cast<T>(value);
    return true;
  }

  // A count, or "-" for one that was never given.
  bool count(std::optional<int32_t>& out) {
    if (startsWith("-") && (pos_ + 1 == text_.size() || text_[pos_ + 1] == ' ')) {
      ++pos_;
      out.reset();
      return true;
    }
    int32_t value = 0;
    if (!integer(value)) {
      return false;
    }
    out = value;
    return true;
  }

  // Seconds with exactly nine decimals ("12.000034500"), as nanoseconds.
  bool seconds(std::optional<int64_t>& out) {
    int64_t whole = 0;
    if (atEnd() || text_[pos_] < '0' || text_[pos_] > '9' || !integer(whole) ||
        whole > INT64_MAX / 1000000000 - 1 || !literal(".")) {
      return false;
    }
    int64_t fraction = 0;
    for (int digit = 0; digit < 9; ++digit) {
      if (atEnd() || text_[pos_] < '0' || text_[pos_] > '9') {
        return false;
      }
      fraction = fraction * 10 + (text_[pos_++] - '0');
    }
    out = whole * 1000000000 + fraction;
    return true;
  }

  // A quoted text, its escapes checked but left as written; "(null)" gives
  // present = false.
  bool text(bool& present, std::string_view& raw) {
    if (literal("(null)")) {
      present = false;
      raw = {};
      return true;
    }
    if (!literal("\"")) {
      return false;
    }
    const size_t start = pos_;
    while (!atEnd()) {
      // Plain characters in bulk, up to the next quote or escape.
      pos_ = plainEnd(pos_);
      if (atEnd()) {
        return false;
      }
      if (text_[pos_++] == '"') {
        present = true;
        raw = text_.substr(start, pos_ - 1 - start);
        return true;
      }
      if (atEnd()) {
        return false;
      }
      switch (text_[pos_++]) {
        case '\\':
        case '"':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'x':
          if (text_.size() - pos_ < 2 || hexDigit(text_[pos_]) < 0 || hexDigit(text_[pos_ + 1]) < 0) {
            return false;
          }
          pos_ += 2;
          break;
        default:
          return false;
      }
    }
    return false;
  }

  // Hex digits up to the next space: an even number, lower case.
  bool hexDigits(std::string_view& out) {
    out = word();
    int8_t all = static_cast<int8_t>(out.size() % 2 == 0 ? 0 : -1);
    for (const char c : out) {
      all |= hexDigit(c);  // any -1 sets the sign bit
    }
    return all >= 0;
  }

  std::string_view word() {
    const size_t start = pos_;
    pos_ = find(pos_, ' ');
    return text_.substr(start, pos_ - start);
  }

  // The value of a lower-case hex digit, -1 for any other byte.
  static int hexDigit(char c) { return kHexDigits.of[static_cast<unsigned char>(c)]; }

 private:
  // Most fields are short: a plain loop finds their end sooner than a call
  // of memchr; a long one (an array's values) goes to memchr after a while.
  static constexpr size_t kShortField = 32;

  // Where the next `c` is from `from`, or the end.
  size_t find(size_t from, char c) const {
    const size_t near = std::min(text_.size(), from + kShortField);
    for (; from < near; ++from) {
      if (text_[from] == c) {
        return from;
      }
    }
    const void* found = from < text_.size() ? std::memchr(text_.data() + from, c, text_.size() - from) : nullptr;
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
  }

  // Where the next quote or backslash is from `from`, or the end.
  size_t plainEnd(size_t from) const {
    const size_t near = std::min(text_.size(), from + kShortField);
    for (; from < near; ++from) {
      if (text_[from] == '"' || text_[from] == '\\') {
        return from;
      }
    }
    if (from == text_.size()) {
      return from;
    }
    const size_t quote = find(from, '"');
    const void* escape = std::memchr(text_.data() + from, '\\', quote - from);
    return escape ? static_cast<size_t>(static_cast<const char*>(escape) - text_.data()) : quote;
  }

 public:

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

inline bool parseItem(Cursor& in, ItemView& item) {
  if (!in.oneOf("PRF", item.kind) || !in.integer(item.index) || !in.literal(" name=") ||
      !in.text(item.hasName, item.name) || !in.literal(" type=") || !in.integer(item.type) ||
      !in.literal(" esize=") || !in.integer(item.elementSize) || !in.literal(" size=") ||
      !in.integer(item.totalSize)) {
    return false;
  }
  item.hasSucceeded = item.kind == 'F';
  if (item.hasSucceeded && (!in.literal(" ok=") || !in.integer(item.succeeded))) {
    return false;
  }
  if (!in.literal(" bytes=")) {
    return false;
  }
  item.dataNull = in.literal("null");
  if (!item.dataNull && !in.hexDigits(item.hex)) {
    return false;
  }
  item.hasValue = in.literal(" value=");
  if (item.hasValue) {
    if (item.type == 45) {
      bool present = false;
      if (!in.text(present, item.value) || !present) {
        return false;
      }
    } else {
      item.value = in.word();
    }
  }
  return true;
}

}  // namespace detail

namespace detail {

// The fields before the items; false when the line does not begin a record.
inline bool parseHeader(Cursor& in, RecordView& record) {
  record.startNs.reset();
  record.durationNs.reset();
  record.items.clear();
  if (!in.literal("SNOOPR pid=") || !in.integer(record.pid) || !in.literal(" tid=") ||
      !in.integer(record.tid) || (in.literal(" time=") && !in.seconds(record.startNs)) ||
      (in.literal(" duration=") && !in.seconds(record.durationNs)) || !in.literal(" fn=") ||
      !in.text(record.hasFunctionName, record.functionName) || !in.literal(" id=") ||
      !in.integer(record.functionId) || !in.literal(" api=") || !in.integer(record.apiType) ||
      !in.literal(" flags=") || !in.integer(record.flags) || !in.literal(" params=") ||
      !in.count(record.paramCount) || !in.literal(" returns=") || !in.count(record.returnCount)) {
    return false;
  }
  return true;
}

inline std::string_view withoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace detail

// The fields of a line before its items (pid, tid, times, function, counts),
// for a reader that first only sorts lines out; the items stay unread and
// `record.items` empty. False when the line does not begin like a record.
inline bool parseHeader(std::string_view line, RecordView& record) {
  detail::Cursor in(detail::withoutLineFeed(line));
  return detail::parseHeader(in, record);
}

// One line, with or without its '\n', read in place into `record` (whose
// item storage is reused); false when it is not a record line.
inline bool parseView(std::string_view line, RecordView& record) {
  detail::Cursor in(detail::withoutLineFeed(line));
  if (!detail::parseHeader(in, record)) {
    return false;
  }
  while (in.literal(" ")) {
    record.items.emplace_back();
    if (!detail::parseItem(in, record.items.back())) {
      return false;
    }
  }
  return in.atEnd();
}

// A text as written in a line (between its quotes) as the bytes it stands
// for; the escapes were checked when the line was read.
inline std::string unescape(std::string_view written) {
  std::string value;
  value.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\\') {
      value += written[i];
      continue;
    }
    switch (written[++i]) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case 'x':
        value += static_cast<char>(detail::Cursor::hexDigit(written[i + 1]) * 16 +
                                   detail::Cursor::hexDigit(written[i + 2]));
        i += 2;
        break;
      default:  // '\\' and '"'
        value += written[i];
    }
  }
  return value;
}

// The bytes of checked hex digits, into `out` (hex.size() / 2 bytes).
inline void decodeHex(std::string_view hex, uint8_t* out) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    *out++ = static_cast<uint8_t>(detail::Cursor::hexDigit(hex[i]) * 16 +
                                  detail::Cursor::hexDigit(hex[i + 1]));
  }
}

// One line, with or without its '\n'; empty when it is not a record line.
inline std::optional<Record> parseRecord(std::string_view line) {
  RecordView view;
  if (!parseView(line, view)) {
    return std::nullopt;
  }
  Record record;
  record.pid = view.pid;
  record.tid = view.tid;
  record.startNs = view.startNs;
  record.durationNs = view.durationNs;
  if (view.hasFunctionName) {
    record.functionName = unescape(view.functionName);
  }
  record.functionId = view.functionId;
  record.apiType = view.apiType;
  record.flags = view.flags;
  record.paramCount = view.paramCount;
  record.returnCount = view.returnCount;
  for (const ItemView& from : view.items) {
    Item item;
    item.kind = from.kind;
    item.index = from.index;
    if (from.hasName) {
      item.name = unescape(from.name);
    }
    item.type = from.type;
    item.elementSize = from.elementSize;
    item.totalSize = from.totalSize;
    if (from.hasSucceeded) {
      item.succeeded = from.succeeded;
    }
    item.dataNull = from.dataNull;
    item.bytes.resize(from.hex.size() / 2);
    decodeHex(from.hex, item.bytes.data());
    if (from.hasValue) {
      item.value = from.type == 45 ? unescape(from.value) : std::string(from.value);
    }
    (item.kind == 'P' ? record.params : record.returns).push_back(std::move(item));
  }
  return record;
}

struct RecordFile {
  std::vector<Record> records;
  std::vector<std::string> malformedLines;
};

// The lines of a log file as written, without their line feeds; a missing
// file reads as empty.
inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// Every line of a log file, parsed.
inline RecordFile readRecordFile(const std::string& path) {
  RecordFile file;
  for (const std::string& line : readLines(path)) {
    if (auto record = parseRecord(line)) {
      file.records.push_back(std::move(*record));
    } else {
      file.malformedLines.push_back(line);
    }
  }
  return file;
}

// A readable line without the time of day before the call and the duration
// after it ("14:02:07.513220 f(x=1) = 0 <0.000011>" gives "f(x=1) = 0");
// absent when either is missing or not in that form.
inline std::optional<std::string> callOf(std::string_view line) {
  constexpr std::string_view kTime = "00:00:00.000000 ";
  constexpr std::string_view kDigits = "0123456789";
  if (line.size() < kTime.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < kTime.size(); ++i) {
    const bool digit = kDigits.find(line[i]) != std::string_view::npos;
    if (kTime[i] == '0' ? !digit : line[i] != kTime[i]) {
      return std::nullopt;
    }
  }
  line.remove_prefix(kTime.size());
  const size_t open = line.rfind(" <");
  if (open == std::string_view::npos || line.size() < open + 11 || line.back() != '>') {
    return std::nullopt;
  }
  const std::string_view duration = line.substr(open + 2, line.size() - open - 3);
  const size_t point = duration.find('.');
  if (point == 0 || point == std::string_view::npos || duration.size() - point != 7 ||
      duration.find_first_not_of(kDigits) != point ||
      duration.find_first_not_of(kDigits, point + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(line.substr(0, open));
}

// Points SNOOPR_LOG_FILE at a fresh file for the scope, then puts the old
// value back. Use it while no other thread is recording.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(std::string path) : path_(std::move(path)) {
    if (const char* old = std::getenv("SNOOPR_LOG_FILE")) {
      old_ = old;
    }
    std::remove(path_.c_str());
    setenv("SNOOPR_LOG_FILE", path_.c_str(), 1);
  }
  ~ScopedLogFile() {
    if (old_) {
      setenv("SNOOPR_LOG_FILE", old_->c_str(), 1);
    } else {
      unsetenv("SNOOPR_LOG_FILE");
    }
    std::remove(path_.c_str());
  }
  ScopedLogFile(const ScopedLogFile&) = delete;
  ScopedLogFile& operator=(const ScopedLogFile&) = delete;

  const std::string& path() const { return path_; }
  RecordFile read() const { return readRecordFile(path_); }
  // The lines as written (readable lines, SNOOPR_FORMAT=readable).
  std::vector<std::string> lines() const { return readLines(path_); }
  // The calls of readable lines, without their time and duration; a line
  // without both stays whole, marked, so that it compares unequal.
  std::vector<std::string> calls() const {
    std::vector<std::string> calls;
    for (const std::string& line : lines()) {
      calls.push_back(callOf(line).value_or("(no time or duration) " + line));
    }
    return calls;
  }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

}  // namespace snoopr
