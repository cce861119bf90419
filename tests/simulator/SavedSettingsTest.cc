// The saved-settings text on its own: what is written reads back exactly,
// and a text that is not whole is refused with where and why.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../MebibyteTime.h"
#include "SavedSettings.h"

namespace {

using sim::settings::Document;
using sim::settings::ParseError;
using sim::settings::Setting;
using sim::settings::SettingValue;

// Builds one Setting; it counts as per-channel when `perChannel` is set or a channel is named, so
// an empty channel name with `perChannel` true stays a per-channel setting, which the round-trip
// test relies on.
Setting setting(const std::string& attribute, SettingValue value, const std::string& channel = "",
                bool perChannel = false) {
  Setting result;
  result.attribute = attribute;
  result.perChannel = perChannel || !channel.empty();
  result.channel = channel;
  result.value = std::move(value);
  return result;
}

Document sample() {
  Document document;
  document.model = "GA (2CH)";
  document.settings = {
      setting("IVIFGEN_ATTR_OUTPUT_MODE", ViInt32{0}),
      setting("IVIFGEN_ATTR_FUNC_FREQUENCY", ViReal64{1000.5}, "0"),
      setting("IVIFGEN_ATTR_FUNC_FREQUENCY", ViReal64{0.1}, "1"),
      setting("IVIFGEN_ATTR_OUTPUT_ENABLED", ViBoolean{VI_FALSE}, "1"),
      setting("TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE", std::string("PFI0")),
  };
  return document;
}

// Replaces only the first occurrence. A missing `from` records a failure and returns the text
// unchanged, so a mistyped case fails instead of quietly parsing the good text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SavedSettingsFormat, WhatIsWrittenReadsBackExactly) {
  Document document = sample();
  // Negative zero, the smallest subnormal, the largest double, the negative smallest normal and
  // 1/3 all need every digit written to read back bit for bit.
  const double extremes[] = {-0.0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308, 1.0 / 3.0};
  for (const double value : extremes) document.settings.push_back(setting("TOVIK_ATTR_REAL", value));
  for (const ViInt32 value : {std::numeric_limits<ViInt32>::min(), std::numeric_limits<ViInt32>::max()})
    document.settings.push_back(setting("TOVIK_ATTR_INT", value));
  // Texts with every byte a line or a quote could break on, and UTF-8.
  document.settings.push_back(setting("TOVIK_ATTR_TEXT", std::string("a \"b\" \\c\nd\te\x01\x7f \xC3\xA9")));
  document.settings.push_back(setting("TOVIK_ATTR_TEXT", std::string(), "channel \"x\"", true));
  document.settings.push_back(setting("TOVIK_ATTR_TEXT", std::string(), "", true));  // an empty channel name

  const std::string text = sim::settings::write(document);
  Document read;
  ParseError error;
  ASSERT_TRUE(sim::settings::parse(text, read, error)) << error.line << ":" << error.column << "\n" << text;
  EXPECT_EQ(read.model, document.model);
  ASSERT_EQ(read.settings.size(), document.settings.size());
  for (size_t i = 0; i < read.settings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.settings[i].attribute, document.settings[i].attribute);
    EXPECT_EQ(read.settings[i].perChannel, document.settings[i].perChannel);
    EXPECT_EQ(read.settings[i].channel, document.settings[i].channel);
    EXPECT_EQ(read.settings[i].value, document.settings[i].value);
    // Lines count from 1, so setting i sits on line i + 5.
    EXPECT_EQ(read.settings[i].line, i + 5);  // after the header, two comment lines and the model
  }
  // Index 5 is the first value pushed, -0.0. It compares equal to 0.0, so only the sign bit shows
  // whether the minus survived.
  EXPECT_TRUE(std::signbit(std::get<ViReal64>(read.settings[5].value)));
  // Writing what was read must reproduce the text byte for byte, not just an equal document.
  EXPECT_EQ(sim::settings::write(read), text);
  // Windows line ends are read alike, as long as the checksum covers them.
  std::string crlf;
  // Turns every line end before the end line into CR LF, then rebuilds the end line as "end
  // <count> <checksum>". The checksum is recomputed because it covers every byte before "end ",
  // the added CRs included.
  for (const char c : text.substr(0, text.rfind("end "))) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf += "end " + std::to_string(read.settings.size()) + " ";
  char checksum[9];
  // The checksum is written as eight lower-case hex digits; the ninth byte holds snprintf's
  // terminating NUL.
  std::snprintf(checksum, sizeof checksum, "%08x", sim::settings::crc32(crlf.substr(0, crlf.rfind("end "))));
  EXPECT_TRUE(sim::settings::parse(crlf + checksum + "\r\n", read, error)) << error.line << ":" << error.column;
}

// 0xCBF43926 is the published CRC-32 check value for "123456789", the same one zlib's crc32 gives.
TEST(SavedSettingsFormat, TheChecksumIsZlibsCrc32) {
  EXPECT_EQ(sim::settings::crc32(""), 0u);
  EXPECT_EQ(sim::settings::crc32("123456789"), 0xCBF43926u);
}

TEST(SavedSettingsFormat, DamagedTextsAreRefusedWithTheirPlace) {
  using Problem = ParseError::Problem;
  using Part = ParseError::Part;
  const std::string good = sim::settings::write(sample());
  // good: line 1 header, 2-3 comments, 4 model, 5-9 settings, 10 end.
  const size_t endAt = good.rfind("end ");
  const struct {
    const char* name;
    std::string text;
    Problem problem;
    // Compared only when `problem` is kMalformed, so other cases leave it at kHeader.
    Part part;  // of kMalformed
    size_t line;
    size_t column;
    // The offending text as the parser saw it: the stored checksum digits (six of them when the
    // end line is cut by three bytes), the count "5", the version "2", or nothing.
    std::string found;
  } cases[] = {
      {"empty", "", Problem::kCutShort, Part::kHeader, 1, 1, ""},
      {"cut before the end line", good.substr(0, endAt), Problem::kCutShort, Part::kHeader, 10, 1, ""},
      // What is left of the cut line is still a setting: the end is missing.
      {"cut inside a line", good.substr(0, good.find("1000.5") + 3), Problem::kCutShort, Part::kHeader, 7, 1, ""},
      {"cut inside the end line", good.substr(0, good.size() - 3), Problem::kChecksumMismatch, Part::kHeader, 10, 7,
       good.substr(endAt + 6, 6)},
      {"a value changed", replaced(good, "1000.5", "1000.6"), Problem::kChecksumMismatch, Part::kHeader, 10, 7,
       good.substr(endAt + 6, 8)},
      {"a setting lost", replaced(good, "channel \"1\" IVIFGEN_ATTR_OUTPUT_ENABLED ViBoolean false\n", ""),
       Problem::kCountMismatch, Part::kHeader, 9, 5, "5"},
      {"another version", replaced(good, "tovik-settings 1", "tovik-settings 2"), Problem::kUnknownVersion,
       Part::kHeader, 1, 16, "2"},
      {"no header", good.substr(good.find("model")), Problem::kMalformed, Part::kHeader, 1, 1, ""},
      {"no model line", replaced(good, "model \"GA (2CH)\"\n", ""), Problem::kMalformed, Part::kModel, 4, 1, ""},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       Problem::kNotText, Part::kHeader, 1, 8, ""},
      {"control byte in a text", replaced(good, "\"PFI0\"", "\"PF\x01\""), Problem::kNotText, Part::kHeader, 9, 66, ""},
      {"two texts joined", good + "\n" + good, Problem::kTrailingText, Part::kHeader, 12, 1, ""},
      {"unknown type", replaced(good, "ViReal64 1000.5", "ViFloat 1000.5"), Problem::kMalformed, Part::kType, 6, 41,
       ""},
      {"not a number", replaced(good, "1000.5", "nan"), Problem::kMalformed, Part::kValue, 6, 50, ""},
      {"infinity", replaced(good, "1000.5", "-inf"), Problem::kMalformed, Part::kValue, 6, 50, ""},
      {"beyond 32 bits", replaced(good, "OUTPUT_MODE ViInt32 0", "OUTPUT_MODE ViInt32 2147483648"), Problem::kMalformed,
       Part::kValue, 5, 42, ""},
      {"unclosed quote", replaced(good, "\"PFI0\"", "\"PFI0"), Problem::kMalformed, Part::kText, 9, 68, ""},
      {"unknown escape", replaced(good, "\"PFI0\"", "\"PF\\q\""), Problem::kMalformed, Part::kEscape, 9, 66, ""},
      {"NUL escape", replaced(good, "\"PFI0\"", "\"\\x00\""), Problem::kMalformed, Part::kEscape, 9, 64, ""},
      {"lower-case name", replaced(good, "session IVIFGEN_ATTR_OUTPUT_MODE", "session ivifgen_attr_output_mode"),
       Problem::kMalformed, Part::kName, 5, 9, ""},
      {"unknown line", replaced(good, "session IVIFGEN", "sesion IVIFGEN"), Problem::kMalformed, Part::kKeyword, 5, 1,
       ""},
      {"text after a value", replaced(good, "ViInt32 0\n", "ViInt32 0 1\n"), Problem::kMalformed, Part::kLineEnd, 5, 44,
       ""},
      {"no value", replaced(good, "ViInt32 0\n", "ViInt32\n"), Problem::kMalformed, Part::kValue, 5, 41, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a filled document, so that an empty `settings` afterwards shows that parse
    // cleared it on refusal.
    Document document = sample();
    ParseError error;
    EXPECT_FALSE(sim::settings::parse(c.text, document, error));
    EXPECT_EQ(error.problem, c.problem);
    // A part names which element of a malformed line failed, so it is checked only for kMalformed.
    if (c.problem == Problem::kMalformed) {
      EXPECT_EQ(error.part, c.part);
    }
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.found, c.found);
    EXPECT_TRUE(document.settings.empty()) << "a refused text leaves nothing behind";
  }
}

TEST(SavedSettingsFormat, AMebibyteIsReadInLinearTime) {
  Document document;
  document.model = "GE";
  const Setting line = setting("IVIFGEN_ATTR_FUNC_FREQUENCY", 1234.5678, "0");
  // Two documents that differ by one setting line: the end line keeps the same width ("end 0" and
  // "end 1", eight hex digits each), so the difference in size is exactly that one line.
  const size_t lineSize = sim::settings::write(Document{"GE", {line}}).size() - sim::settings::write(document).size();
  // Fills all but about 300 bytes with copies of the line, leaving room for the header, comments,
  // model and end line; the two assertions below confirm the result lands within 400 bytes under
  // the limit.
  document.settings.assign((sim::settings::kMaxDocumentSize - 300) / lineSize, line);
  const std::string text = sim::settings::write(document);
  ASSERT_GT(text.size(), sim::settings::kMaxDocumentSize - 400);
  ASSERT_LE(text.size(), sim::settings::kMaxDocumentSize);
  Document read;
  ParseError error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim::settings::parse(text, read, error)) << error.line << ":" << error.column;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The time limit comes from MebibyteTime.h and is shared with other tests.
  EXPECT_LT(took.count(), test_limits::kMebibyteSeconds);
  EXPECT_EQ(read.settings.size(), document.settings.size());

  // One byte more than the limit is refused before anything is read.
  EXPECT_FALSE(sim::settings::parse(std::string(sim::settings::kMaxDocumentSize + 1, '#'), read, error));
  // `found` reports the refused size in bytes, here the limit plus one.
  EXPECT_EQ(error.problem, ParseError::Problem::kTooLarge);
  EXPECT_EQ(error.found, "1048577");
  // Blank lines after the end line are allowed, up to the limit.
  EXPECT_TRUE(
      sim::settings::parse(text + std::string(sim::settings::kMaxDocumentSize - text.size(), '\n'), read, error)) << error.line << ":" << error.column;
}

}  // namespace
