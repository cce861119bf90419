// Writing and reading the saved-settings text: each line checked as it
// comes; at the end line, the checksum of the bytes before it.
#include "SavedSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace sim {
namespace settings {

namespace {

// This is the first word of the header line, and readHeader refuses any other word there.
constexpr std::string_view kMagic = "tovik-settings";
// This limit caps attribute names and also decoded quoted text such as model and channel names;
// both are checked as they are read.
constexpr size_t kMaxNameLength = 255;

const std::array<uint32_t, 256>& crcTable() {
  // The table is built on first use. A function-local static is initialized exactly once, even
  // when threads reach it at the same moment.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      // Each entry is the byte's remainder after eight single-bit steps taken lowest bit first.
      // This lets crc32 consume a whole byte per lookup.
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      entries[i] = value;
    }
    return entries;
  }();
  return table;
}

std::string hex32(uint32_t value) {
  char text[9];
  // The result is eight lowercase hex digits, zero-padded; the 9-byte buffer leaves room for the
  // NUL. For example, 31 becomes 0000001f.
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// ----------------------------------------------------------------- writing

// Shortest text that reads back to exactly `value`, whatever the locale.
std::string realText(double value) {
  char text[64];
  // With no precision given, to_chars writes the shortest text that reads back exactly, e.g. 0.1
  // stays 0.1. It never uses the locale's decimal separator.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Quote, backslash, newline and tab get short escapes, which LineReader::escaped reads back.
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
      case '\t':
        out += "\\t";
        break;
      default:
        // Other control bytes and DEL are written as \x and two lowercase hex digits, e.g. byte 1
        // as \x01. Bytes from 0x80 up pass through unchanged.
        if (byte < 0x20 || byte == 0x7F) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string valueText(const SettingValue& value) {
  // The alternatives are tested in this order. Any nonzero ViBoolean is written as true.
  if (const ViInt32* number = std::get_if<ViInt32>(&value)) return std::to_string(*number);
  if (const ViReal64* real = std::get_if<ViReal64>(&value)) return realText(*real);
  if (const ViBoolean* flag = std::get_if<ViBoolean>(&value)) return *flag ? "true" : "false";
  return quoted(std::get<std::string>(value));
}

// ----------------------------------------------------------------- reading

using Problem = ParseError::Problem;
using Part = ParseError::Part;

// Every reading fault leaves through this throw, with a 1-based line and column. parse catches it
// and copies it into the caller's error.
[[noreturn]] void failAt(size_t line, size_t column, Problem problem, Part part = Part::kHeader, std::string found = "",
                         std::string expected = "") {
  ParseError error;
  error.problem = problem;
  error.part = part;
  error.line = line;
  error.column = column;
  error.found = std::move(found);
  error.expected = std::move(expected);
  throw error;
}

// A cursor over one line. position_ is the next unread byte, counted from 0, while reports use
// 1-based columns and the line's 1-based number.
class LineReader {
 public:
  LineReader(std::string_view line, size_t number) : line_(line), number_(number) {}

  size_t column() const { return position_ + 1; }
  bool atEnd() const { return position_ == line_.size(); }

  // `part` is not written as it should be, at `from` (0-based) or here.
  [[noreturn]] void fail(Part part, size_t from) const { failAt(number_, from + 1, Problem::kMalformed, part); }
  [[noreturn]] void fail(Part part) const { fail(part, position_); }

  // One or more blanks before the next token, `next`.
  void blanks(Part next) {
    const size_t start = position_;
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t')) ++position_;
    // At least one blank is required. Without one, the fault is reported as the next part being
    // malformed at this column.
    if (position_ == start) fail(next);
  }

  void finish() {
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t')) ++position_;
    // Trailing blanks are allowed, but anything else after the last token is a kLineEnd fault.
    if (!atEnd()) fail(Part::kLineEnd);
  }

  // The next token, `part`, up to a blank or the end of the line.
  std::string_view word(Part part) {
    start_ = position_;
    while (position_ < line_.size() && line_[position_] != ' ' && line_[position_] != '\t') ++position_;
    // An empty token, at a blank or at the end of the line, is reported as the expected part being
    // malformed here.
    if (position_ == start_) fail(part);
    return line_.substr(start_, position_ - start_);
  }

  // The token just read is not written as `part` should be.
  [[noreturn]] void refuseWord(Part part) const { fail(part, start_); }

  std::string name() {
    const std::string_view text = word(Part::kName);
    // text[0] is safe because word never returns an empty token. A valid name is 1 to 255 bytes,
    // starts with A-Z, and holds only A-Z, 0-9 and underscore.
    bool valid = text.size() <= kMaxNameLength && text[0] >= 'A' && text[0] <= 'Z';
    for (const char c : text) valid = valid && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!valid) refuseWord(Part::kName);
    return std::string(text);
  }

  std::string quotedText() {
    // The opening quote must sit exactly at the cursor, right after the blanks.
    if (atEnd() || line_[position_] != '"') fail(Part::kText);
    ++position_;
    std::string text;
    while (true) {
      // A line that ends before the closing quote is a malformed text, reported at the line's end.
      if (atEnd()) fail(Part::kText);
      const char c = line_[position_];
      if (c == '"') break;
      const unsigned char byte = static_cast<unsigned char>(c);
      // A raw control byte inside quotes is reported as kNotText at its own column; it must be
      // written as an escape.
      if (byte < 0x20 || byte == 0x7F) failAt(number_, column(), Problem::kNotText);
      ++position_;
      text += c == '\\' ? escaped() : c;
      // The length limit applies to the decoded text, so \x41 counts as one byte.
      if (text.size() > kMaxNameLength) fail(Part::kText);
    }
    ++position_;
    return text;
  }

  SettingValue value(std::string_view type) {
    // Strings are read up to their closing quote, not as a word, so they may contain blanks.
    if (type == "ViString") return quotedText();
    const std::string_view text = word(Part::kValue);
    if (type == "ViBoolean") {
      if (text == "true") return static_cast<ViBoolean>(VI_TRUE);
      if (text == "false") return static_cast<ViBoolean>(VI_FALSE);
      // Only lowercase true and false are accepted. refuseWord does not return, so the lines below
      // are never reached for a boolean.
      refuseWord(Part::kValue);
    }
    if (type == "ViInt32") {
      ViInt32 number = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
      // from_chars must consume the whole word, so 12abc and a leading + are refused. A number
      // outside ViInt32's range fails with result_out_of_range.
      if (result.ec != std::errc() || result.ptr != text.data() + text.size()) refuseWord(Part::kValue);
      return number;
    }
    // Only ViReal64 gets here, because readSetting already checked the type word with isType.
    double real = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
    // from_chars reads "inf" and "nan" too; no attribute holds them.
    const bool digits =
        (text[0] >= '0' && text[0] <= '9') || (text[0] == '-' && text.size() > 1 && text[1] >= '0' && text[1] <= '9');
    // The digit test also refuses a value like .5, which from_chars alone would accept.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !digits) refuseWord(Part::kValue);
    return real;
  }

 private:
  // The byte an escape stands for; `position_` is just past its backslash,
  // where a fault is reported.
  char escaped() {
    // Every fault in an escape is reported at its backslash, not at the bad character.
    const size_t backslash = position_ - 1;
    if (atEnd()) fail(Part::kEscape, backslash);
    const char c = line_[position_++];
    switch (c) {
      case '"':
      case '\\':
        return c;
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case 'x':
        break;
      default:
        fail(Part::kEscape, backslash);
    }
    // \x takes exactly two hex digits in either case, though the writer emits only lowercase.
    unsigned value = 0;
    for (int i = 0; i < 2; ++i) {
      // At the end of the line a blank is tested instead, which matches no digit, so a cut-off
      // escape fails.
      const char digit = atEnd() ? ' ' : line_[position_++];
      const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                         : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                         : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                        : -1;
      if (nibble < 0) fail(Part::kEscape, backslash);
      value = value * 16 + static_cast<unsigned>(nibble);
    }
    // \x00 is refused, so decoded text never holds a NUL.
    if (value == 0) fail(Part::kEscape, backslash);
    return static_cast<char>(value);
  }

  std::string_view line_;
  size_t number_;
  size_t position_ = 0;
  size_t start_ = 0;  // of the last word
};

// These are the four type words a setting line may carry; they are the same names typeName
// returns.
bool isType(std::string_view word) {
  return word == "ViInt32" || word == "ViReal64" || word == "ViBoolean" || word == "ViString";
}

// A setting line reads [channel "name"] NAME TYPE VALUE, with one or more blanks between fields,
// e.g. session IVIFGEN_ATTR_OUTPUT_MODE ViInt32 1.
Setting readSetting(LineReader& reader, std::string_view head, size_t number) {
  Setting setting;
  setting.line = number;
  // parse calls this only for the heads session and channel, so any head other than channel means
  // a session-wide setting.
  setting.perChannel = head == "channel";
  if (setting.perChannel) {
    reader.blanks(Part::kText);
    setting.channel = reader.quotedText();
  }
  reader.blanks(Part::kName);
  setting.attribute = reader.name();
  reader.blanks(Part::kType);
  const std::string_view type = reader.word(Part::kType);
  if (!isType(type)) reader.refuseWord(Part::kType);
  reader.blanks(Part::kValue);
  // The type word decides how the value is read, so a ViInt32 line holding 1.5 is refused at the
  // value.
  setting.value = reader.value(type);
  reader.finish();
  return setting;
}

void readHeader(LineReader& reader, size_t number) {
  // The header is the magic word followed by an integer version. A version that is not an integer
  // is malformed; a different integer is an unknown version.
  if (reader.word(Part::kHeader) != kMagic) reader.refuseWord(Part::kHeader);
  reader.blanks(Part::kHeader);
  const std::string_view version = reader.word(Part::kHeader);
  int parsed = 0;
  const auto result = std::from_chars(version.data(), version.data() + version.size(), parsed);
  if (result.ec != std::errc() || result.ptr != version.data() + version.size()) reader.refuseWord(Part::kHeader);
  if (parsed != kFormatVersion)
    failAt(number, reader.column() - version.size(), Problem::kUnknownVersion, Part::kHeader, std::string(version));
  reader.finish();
}

// The end line: the setting count and the checksum of the bytes before it.
void readEnd(LineReader& reader, size_t number, size_t settings, uint32_t checksum) {
  reader.blanks(Part::kCount);
  const std::string_view count = reader.word(Part::kCount);
  size_t counted = 0;
  // Parsing into size_t refuses a minus sign, so a negative count is reported as malformed, not as
  // a mismatch.
  const auto result = std::from_chars(count.data(), count.data() + count.size(), counted);
  if (result.ec != std::errc() || result.ptr != count.data() + count.size()) reader.refuseWord(Part::kCount);
  // The count must equal the number of setting lines read. The error carries both the written
  // count and the counted one.
  if (counted != settings) {
    failAt(number, reader.column() - count.size(), Problem::kCountMismatch, Part::kCount, std::string(count),
           std::to_string(settings));
  }
  reader.blanks(Part::kLineEnd);
  const std::string_view written = reader.word(Part::kLineEnd);
  // The checksum is compared as text, so uppercase hex or missing zero padding fail even for the
  // right value. The error keeps at most 16 bytes of what was written.
  if (written != hex32(checksum)) {
    failAt(number, reader.column() - written.size(), Problem::kChecksumMismatch, Part::kLineEnd,
           std::string(written.substr(0, 16)), hex32(checksum));
  }
  reader.finish();
}

}  // namespace

uint32_t crc32(std::string_view bytes) {
  const std::array<uint32_t, 256>& table = crcTable();
  // Starting from all ones and inverting at the end gives 0 for empty input.
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

const char* typeName(const SettingValue& value) {
  // The variant's index is mapped directly, so this holds only while SettingValue lists ViInt32,
  // ViReal64, ViBoolean and then the string, in that order.
  switch (value.index()) {
    case 0:
      return "ViInt32";
    case 1:
      return "ViReal64";
    case 2:
      return "ViBoolean";
    default:
      return "ViString";
  }
}

std::string write(const Document& document) {
  // The writer always emits kFormatVersion, which readHeader requires exactly.
  std::string text = std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\n";
  text +=
      "# Settings of a simulated tovik generator. The end line counts the settings and\n"
      "# gives the CRC-32 of every byte before it.\n";
  text += "model " + quoted(document.model) + "\n";
  for (const Setting& setting : document.settings) {
    text += setting.perChannel ? "channel " + quoted(setting.channel) + " " : std::string("session ");
    text += setting.attribute + " " + typeName(setting.value) + " " + valueText(setting.value) + "\n";
  }
  // The checksum is taken over the text built so far, comment lines included, which matches the
  // bytes parse hashes before the end line.
  return text + "end " + std::to_string(document.settings.size()) + " " + hex32(crc32(text)) + "\n";
}

bool parse(std::string_view text, Document& document, ParseError& error) {
  document = Document();
  try {
    if (text.size() > kMaxDocumentSize) failAt(1, 1, Problem::kTooLarge, Part::kHeader, std::to_string(text.size()));
    enum class Expect { kHeader, kModel, kSettings } expect = Expect::kHeader;
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
      ++number;
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      // A single trailing carriage return is dropped so that CRLF files read the same, while the
      // checksum still covers the raw bytes.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const size_t lineStart = start;
      // start may pass the text's size when the last line has no newline, and that ends the loop.
      start = end + 1;
      const size_t nul = line.find('\0');
      // The NUL check comes before comment skipping, so a NUL is refused even inside a comment.
      if (nul != std::string_view::npos) failAt(number, nul + 1, Problem::kNotText);
      // Only empty lines and lines starting with # are skipped. A line of blanks or an indented #
      // fails as a malformed header or keyword.
      if (line.empty() || line[0] == '#') continue;
      LineReader reader(line, number);
      if (expect == Expect::kHeader) {
        readHeader(reader, number);
        expect = Expect::kModel;
        continue;
      }
      const std::string_view head = reader.word(Part::kKeyword);
      if (expect == Expect::kModel) {
        if (head != "model") reader.refuseWord(Part::kModel);
        reader.blanks(Part::kText);
        document.model = reader.quotedText();
        reader.finish();
        expect = Expect::kSettings;
      } else if (head == "session" || head == "channel") {
        document.settings.push_back(readSetting(reader, head, number));
      } else if (head == "end") {
        // The hash covers every byte before the end line exactly as written, comments and carriage
        // returns included, so editing any of them breaks the match.
        readEnd(reader, number, document.settings.size(), crc32(text.substr(0, lineStart)));
        // Blank lines may follow, as editors leave them; nothing else.
        const size_t more = start < text.size() ? text.find_first_not_of(" \t\r\n", start) : std::string_view::npos;
        if (more != std::string_view::npos) {
          // The reported line counts the newlines between the end line and the first stray
          // character.
          failAt(number + 1 + static_cast<size_t>(std::count(text.begin() + start, text.begin() + more, '\n')), 1,
                 Problem::kTrailingText);
        }
        return true;
      } else {
        reader.refuseWord(Part::kKeyword);
      }
    }
    failAt(number + 1, 1, Problem::kCutShort);
  } catch (const ParseError& failure) {
    error = failure;
    // The document is cleared again so a failed parse never leaves part of one behind.
    document = Document();
    return false;
  }
}

}  // namespace settings
}  // namespace sim
