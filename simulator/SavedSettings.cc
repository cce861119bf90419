// Writing and reading the saved-settings text: one pass over the bytes,
// each line checked as it comes, the checksum taken on the way.
#include "SavedSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace sim {
namespace settings {

namespace {

constexpr std::string_view kMagic = "tovik-settings";
constexpr size_t kMaxNameLength = 255;

const std::array<uint32_t, 256>& crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      entries[i] = value;
    }
    return entries;
  }();
  return table;
}

std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// ----------------------------------------------------------------- writing

// Shortest text that reads back to exactly `value`, whatever the locale.
std::string realText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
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
  if (const ViInt32* number = std::get_if<ViInt32>(&value)) return std::to_string(*number);
  if (const ViReal64* real = std::get_if<ViReal64>(&value)) return realText(*real);
  if (const ViBoolean* flag = std::get_if<ViBoolean>(&value)) return *flag ? "true" : "false";
  return quoted(std::get<std::string>(value));
}

// ----------------------------------------------------------------- reading

class LineReader {
 public:
  LineReader(std::string_view line, size_t number) : line_(line), number_(number) {}

  size_t column() const { return position_ + 1; }
  bool atEnd() const { return position_ == line_.size(); }

  [[noreturn]] void fail(const std::string& problem) const {
    throw ParseError{ParseError::Kind::kDamaged, number_, column(), problem};
  }

  // One or more blanks between tokens.
  void blanks() {
    const size_t start = position_;
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t')) ++position_;
    if (position_ == start) fail(atEnd() ? "the line ends early" : "expected a blank");
  }

  void finish() {
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t')) ++position_;
    if (!atEnd()) fail("unexpected text at the end of the line");
  }

  std::string_view word() {
    const size_t start = position_;
    while (position_ < line_.size() && line_[position_] != ' ' && line_[position_] != '\t') ++position_;
    if (position_ == start) fail("expected a word");
    return line_.substr(start, position_ - start);
  }

  void keyword(std::string_view expected) {
    const size_t start = position_;
    if (word() != expected) {
      position_ = start;
      fail("expected \"" + std::string(expected) + "\"");
    }
  }

  std::string name() {
    const size_t start = position_;
    const std::string_view text = word();
    bool valid = text.size() <= kMaxNameLength && text[0] >= 'A' && text[0] <= 'Z';
    for (const char c : text) valid = valid && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!valid) {
      position_ = start;
      fail("expected an attribute name (capitals, digits and '_', at most 255)");
    }
    return std::string(text);
  }

  std::string quotedText() {
    if (atEnd() || line_[position_] != '"') fail("expected a quoted text");
    ++position_;
    std::string text;
    while (true) {
      if (atEnd()) fail("the quoted text is not closed");
      const char c = line_[position_];
      if (c == '"') break;
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) fail("a control character must be written as an escape");
      ++position_;
      if (c != '\\') {
        text += c;
      } else {
        text += escaped();
      }
      if (text.size() > kMaxNameLength) fail("the text is longer than 255 bytes");
    }
    ++position_;
    return text;
  }

  SettingValue value(std::string_view type) {
    if (type == "ViString") return quotedText();
    const size_t start = position_;
    const std::string_view text = word();
    if (type == "ViBoolean") {
      if (text == "true") return static_cast<ViBoolean>(VI_TRUE);
      if (text == "false") return static_cast<ViBoolean>(VI_FALSE);
      position_ = start;
      fail("expected true or false");
    }
    if (type == "ViInt32") {
      ViInt32 number = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
      if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        position_ = start;
        fail("expected a 32-bit integer");
      }
      return number;
    }
    double real = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
    // from_chars reads "inf" and "nan" too; no attribute holds them.
    const bool digits =
        (text[0] >= '0' && text[0] <= '9') || (text[0] == '-' && text.size() > 1 && text[1] >= '0' && text[1] <= '9');
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !digits) {
      position_ = start;
      fail("expected a finite number");
    }
    return real;
  }

 private:
  // The byte an escape stands for; `position_` is just past its backslash,
  // where a fault is reported.
  char escaped() {
    const size_t backslash = position_ - 1;
    auto refuse = [&](const std::string& problem) {
      position_ = backslash;
      fail(problem);
    };
    if (atEnd()) refuse("the escape is cut short");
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
        refuse("unknown escape \\" + std::string(1, c));
    }
    unsigned value = 0;
    for (int i = 0; i < 2; ++i) {
      const char digit = atEnd() ? ' ' : line_[position_++];
      const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                         : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                         : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                        : -1;
      if (nibble < 0) refuse("\\x takes two hexadecimal digits");
      value = value * 16 + static_cast<unsigned>(nibble);
    }
    if (value == 0) refuse("a text cannot hold the byte 0");
    return static_cast<char>(value);
  }

  std::string_view line_;
  size_t number_;
  size_t position_ = 0;
};

bool isType(std::string_view word) {
  return word == "ViInt32" || word == "ViReal64" || word == "ViBoolean" || word == "ViString";
}

Setting readSetting(LineReader& reader, std::string_view head, size_t number) {
  Setting setting;
  setting.line = number;
  setting.perChannel = head == "channel";
  reader.blanks();
  if (setting.perChannel) {
    setting.channel = reader.quotedText();
    reader.blanks();
  }
  setting.attribute = reader.name();
  reader.blanks();
  const size_t typeColumn = reader.column();
  const std::string_view type = reader.word();
  if (!isType(type)) {
    throw ParseError{ParseError::Kind::kDamaged, number, typeColumn,
                     "expected a type: ViInt32, ViReal64, ViBoolean or ViString"};
  }
  reader.blanks();
  setting.value = reader.value(type);
  reader.finish();
  return setting;
}

void readHeader(LineReader& reader, size_t number) {
  reader.keyword(kMagic);
  reader.blanks();
  const size_t column = reader.column();
  const std::string_view version = reader.word();
  int parsed = 0;
  const auto result = std::from_chars(version.data(), version.data() + version.size(), parsed);
  if (result.ec != std::errc() || result.ptr != version.data() + version.size()) {
    throw ParseError{ParseError::Kind::kDamaged, number, column, "expected the format version"};
  }
  if (parsed != kFormatVersion) {
    throw ParseError{ParseError::Kind::kUnknownVersion, number, column,
                     "format version " + std::string(version) + " is not one this driver reads (it reads " +
                         std::to_string(kFormatVersion) + ")"};
  }
  reader.finish();
}

// The end line: the setting count and the checksum of the bytes before it.
void readEnd(LineReader& reader, size_t number, size_t settings, uint32_t checksum) {
  reader.blanks();
  size_t column = reader.column();
  const std::string_view count = reader.word();
  size_t counted = 0;
  const auto result = std::from_chars(count.data(), count.data() + count.size(), counted);
  if (result.ec != std::errc() || result.ptr != count.data() + count.size())
    throw ParseError{ParseError::Kind::kDamaged, number, column, "expected the number of settings"};
  if (counted != settings) {
    throw ParseError{ParseError::Kind::kDamaged, number, column,
                     "the end line counts " + std::string(count) + " settings, but " + std::to_string(settings) +
                         " precede it: settings were lost or added"};
  }
  reader.blanks();
  column = reader.column();
  const std::string_view written = reader.word();
  if (written != hex32(checksum)) {
    throw ParseError{ParseError::Kind::kDamaged, number, column,
                     "the checksum of the lines before the end line is " + hex32(checksum) + ", not " +
                         std::string(written.substr(0, 8)) + ": the text was changed or damaged"};
  }
  reader.finish();
}

}  // namespace

std::string ParseError::describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + problem;
}

uint32_t crc32(std::string_view bytes) {
  const std::array<uint32_t, 256>& table = crcTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

const char* typeName(const SettingValue& value) {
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
  std::string text = std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\n";
  text +=
      "# Settings of a simulated tovik generator. The end line counts the settings and\n"
      "# gives the CRC-32 of every byte before it.\n";
  text += "model " + quoted(document.model) + "\n";
  for (const Setting& setting : document.settings) {
    text += setting.perChannel ? "channel " + quoted(setting.channel) + " " : std::string("session ");
    text += setting.attribute + " " + typeName(setting.value) + " " + valueText(setting.value) + "\n";
  }
  return text + "end " + std::to_string(document.settings.size()) + " " + hex32(crc32(text)) + "\n";
}

bool parse(std::string_view text, Document& document, ParseError& error) {
  document = Document();
  try {
    if (text.size() > kMaxDocumentSize) {
      throw ParseError{ParseError::Kind::kDamaged, 1, 1,
                       "the text has " + std::to_string(text.size()) + " bytes, more than the " +
                           std::to_string(kMaxDocumentSize) + " saved settings can take"};
    }
    enum class Expect { kHeader, kModel, kSettings } expect = Expect::kHeader;
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
      ++number;
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const size_t lineStart = start;
      start = end + 1;
      if (line.find('\0') != std::string_view::npos) {
        throw ParseError{ParseError::Kind::kDamaged, number, line.find('\0') + 1,
                         "a NUL byte: this is not a saved-settings text"};
      }
      if (line.empty() || line[0] == '#') continue;
      LineReader reader(line, number);
      if (expect == Expect::kHeader) {
        readHeader(reader, number);
        expect = Expect::kModel;
        continue;
      }
      const std::string_view head = reader.word();
      if (expect == Expect::kModel) {
        if (head != "model") throw ParseError{ParseError::Kind::kDamaged, number, 1, "expected the model line"};
        reader.blanks();
        document.model = reader.quotedText();
        reader.finish();
        expect = Expect::kSettings;
      } else if (head == "session" || head == "channel") {
        document.settings.push_back(readSetting(reader, head, number));
      } else if (head == "end") {
        readEnd(reader, number, document.settings.size(), crc32(text.substr(0, lineStart)));
        // Blank lines may follow, as editors leave them; nothing else.
        const size_t more = start < text.size() ? text.find_first_not_of(" \t\r\n", start) : std::string_view::npos;
        if (more != std::string_view::npos) {
          const size_t where =
              number + 1 + static_cast<size_t>(std::count(text.begin() + start, text.begin() + more, '\n'));
          throw ParseError{ParseError::Kind::kDamaged, where, 1, "text follows the end line: two texts were joined"};
        }
        return true;
      } else {
        throw ParseError{ParseError::Kind::kDamaged, number, 1,
                         "expected a setting (session or channel) or the end line"};
      }
    }
    throw ParseError{ParseError::Kind::kDamaged, number + 1, 1,
                     number == 0 ? "the text is empty" : "the text stops before its end line: it was cut short"};
  } catch (const ParseError& failure) {
    error = failure;
    document = Document();
    return false;
  }
}

}  // namespace settings
}  // namespace sim
