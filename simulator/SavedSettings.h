// The text format of saved settings (ExportAttributeConfiguration...,
// ImportAttributeConfiguration...): writing a document and reading one
// back, with every fault located by line and column. simulator/README.md
// ("Saved settings") describes the format; this part knows nothing of
// sessions or models, so the fuzz target drives it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovik/tovik_vitypes.h"

namespace sim {
namespace settings {

// The version this driver writes and the only one it reads.
constexpr int kFormatVersion = 1;
// The largest document read: far above what the attribute table can fill.
constexpr size_t kMaxDocumentSize = 1 << 20;

using SettingValue = std::variant<ViInt32, ViReal64, ViBoolean, std::string>;

struct Setting {
  std::string attribute;  // the attribute's constant name
  bool perChannel = false;
  std::string channel;  // when perChannel
  SettingValue value;
  size_t line = 0;  // where a read setting stands, for descriptions
};

struct Document {
  std::string model;  // the model label, "GH"
  std::vector<Setting> settings;
};

// Why a text is not saved settings, and where.
struct ParseError {
  enum class Problem {
    kTooLarge,          // more than kMaxDocumentSize bytes (found: the size)
    kCutShort,          // no end line
    kNotText,           // a NUL or control byte
    kMalformed,         // `part` is not written as the format writes it
    kUnknownVersion,    // found: the version
    kCountMismatch,     // found: the end line's count, expected: the settings before it
    kChecksumMismatch,  // found: the end line's checksum, expected: that of the text before it
    kTrailingText,      // text after the end line
  };
  enum class Part { kHeader, kModel, kKeyword, kName, kType, kValue, kText, kEscape, kLineEnd, kCount };

  Problem problem = Problem::kMalformed;
  Part part = Part::kHeader;
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in bytes
  std::string found;
  std::string expected;
};

// The document as text, ending in its "end" line.
std::string write(const Document& document);

// Reads `text` (at most kMaxDocumentSize bytes, in time linear in its
// size) into `document`; false with `error` when it is not a whole
// document of this format.
bool parse(std::string_view text, Document& document, ParseError& error);

// CRC-32 (the polynomial of zlib, gzip and PNG) of `bytes`.
uint32_t crc32(std::string_view bytes);

// The type name a setting line gives for `value`: "ViInt32", "ViReal64",
// "ViBoolean" or "ViString".
const char* typeName(const SettingValue& value);

}  // namespace settings
}  // namespace sim
