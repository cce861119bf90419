// A strict reading of a report: enough to know that the scripts' decoders and
// encoders take it, and whether the json1 rendering of the translator
// module shows nothing.
#include "luatranslator/ItemlessReports.h"

#include <cstring>
#include <string_view>

namespace voxlatorlua {
namespace {

// The development environments mxlator.Ades knows: codes 0 to 3.
constexpr uint32_t kLastEnvironment = 3;
// Deeper reports are left to the scripts (their decoder stops at 1000).
constexpr int kDeepest = 64;
// Integers of up to 20 digits stay far from the encoder's refusal of
// infinities; longer numbers and exponents are left to the scripts.
constexpr size_t kLongestInteger = 20;

// Where a value sits, as far as the rendering cares.
enum class Place { kReport, kTranslatorInfo, kOrderedData, kItem, kElsewhere };

class Reader {
 public:
  explicit Reader(const char* text) : p_(text) {}

  // The whole text: one object, white space around it.
  bool report() {
    skipSpace();
    if (*p_ != '{' || !value(Place::kReport, 0)) return false;
    skipSpace();
    return *p_ == '\0';
  }
  bool rendersItems() const { return rendersItems_; }

 private:
  void skipSpace() {
    while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
  }

  bool literal(const char* word) {
    const size_t length = std::strlen(word);
    if (std::strncmp(p_, word, length) != 0) return false;
    p_ += length;
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A string; `content` gets its raw text. Controls, a zero character and
  // UTF-16 surrogates are left to the scripts.
  bool string(std::string_view& content, bool& escaped) {
    const char* start = ++p_;
    escaped = false;
    for (;; ++p_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;  // includes the end of the text
      if (c != '\\') continue;
      escaped = true;
      const char next = *++p_;
      if (next == 'u') {
        int code = 0;
        for (int i = 1; i <= 4; ++i) {
          const int digit = hexDigit(p_[i]);
          if (digit < 0) return false;
          code = code * 16 + digit;
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p_ += 4;
      } else if (!std::strchr("\"\\/bfnrt", next) || next == '\0') {
        return false;
      }
    }
    content = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool number() {
    if (*p_ == '-') ++p_;
    const char* digits = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (isDigit(*p_)) ++p_;
    }
    if (p_ == digits || static_cast<size_t>(p_ - digits) > kLongestInteger) return false;
    if (*p_ == '.') {
      ++p_;
      if (!isDigit(*p_)) return false;
      while (isDigit(*p_)) ++p_;
    }
    return *p_ != 'e' && *p_ != 'E';
  }

  bool value(Place place, int depth) {
    std::string_view text;
    bool escaped = false;
    switch (*p_) {
      case '{':
        return object(place, depth + 1);
      case '[':
        return array(place, depth + 1);
      case '"':
        return string(text, escaped);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  static Place memberPlace(Place object, std::string_view name) {
    if (object == Place::kReport && name == "translator_info") return Place::kTranslatorInfo;
    if (object == Place::kTranslatorInfo && name == "ordered_data") return Place::kOrderedData;
    return Place::kElsewhere;
  }

  // A rendered kind, as the module compares an item's type.
  static bool isRenderedKind(std::string_view type) {
    return type == "usage" || type == "elaboration" || type == "header" || type == "empty";
  }

  // Steps over an opening bracket and the white space after it; true when
  // the container closes at once (and steps over that too).
  bool enterEmpty(char close) {
    ++p_;
    skipSpace();
    if (*p_ != close) return false;
    ++p_;
    return true;
  }

  enum class Next { kElement, kClosed, kBad };
  // After an element: a comma and the next element, or the closing bracket.
  Next next(char close) {
    skipSpace();
    if (*p_ == close) {
      ++p_;
      return Next::kClosed;
    }
    if (*p_ != ',') return Next::kBad;
    ++p_;
    skipSpace();
    return Next::kElement;
  }

  bool object(Place place, int depth) {
    if (depth > kDeepest) return false;
    if (enterEmpty('}')) return true;
    for (;;) {
      std::string_view name;
      bool escaped = false;
      // A name with escapes might read as one the rendering looks for.
      if (*p_ != '"' || !string(name, escaped) || escaped) return false;
      skipSpace();
      if (*p_ != ':') return false;
      ++p_;
      skipSpace();
      if (place == Place::kItem && name == "type" && *p_ == '"') {
        std::string_view type;
        if (!string(type, escaped)) return false;
        // Any duplicate "type" is looked at too: the decoder keeps the last.
        if (escaped || isRenderedKind(type)) rendersItems_ = true;
      } else if (!value(memberPlace(place, name), depth)) {
        return false;
      }
      const Next after = next('}');
      if (after != Next::kElement) return after == Next::kClosed;
    }
  }

  bool array(Place place, int depth) {
    if (depth > kDeepest) return false;
    const Place element = place == Place::kOrderedData ? Place::kItem : Place::kElsewhere;
    if (enterEmpty(']')) return true;
    for (;;) {
      if (!value(element, depth)) return false;
      const Next after = next(']');
      if (after != Next::kElement) return after == Next::kClosed;
    }
  }

  const char* p_;
  bool rendersItems_ = false;
};

}  // namespace

bool rendersNoItems(const char* reportJson, uint32_t language) {
  if (!reportJson || ((language >> 8) & 0xF) > kLastEnvironment) return false;
  Reader reader(reportJson);
  return reader.report() && !reader.rendersItems();
}

bool readsPlain(const char* reportJson) { return reportJson && Reader(reportJson).report(); }

}  // namespace voxlatorlua
