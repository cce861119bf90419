// Texts a user reads in the session's language: the elaborations of the
// errors and warnings the simulator records, built from the templates of
// tables/simulator_messages.table (sim::msg::..., SimulatorMessages.h) and
// rendered only when recorded. Also the UTF-8 cut every text output uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

// The languages of the DriverSetup `Language` tag, in its order.
enum class Language : uint8_t { kEnglish, kFrench, kGerman, kJapanese, kKorean, kChinese };
constexpr size_t kLanguageCount = 6;

// The language a DriverSetup `Language` value names (en fr de jp ko ch,
// without regard to case); English for any other value.
Language languageNamed(const std::string& name);

enum class MessageId : uint16_t;  // SimulatorMessages.h
enum class Unit : uint8_t;        // SimulatorMessages.h

// A number as an elaboration shows it: "1000", "1e-06", "0.25".
std::string formatNumber(double value);

// A text in every language: a literal (numbers, C names, quoted texts), a
// message of the table with its arguments, a unit, or a list of texts.
class Text {
 public:
  Text() = default;
  // The same in every language.
  static Text literal(std::string text);
  Text(MessageId message, std::vector<Text> arguments);
  explicit Text(Unit unit);
  // `items` one after another with `separator` between them.
  static Text list(std::vector<Text> items, const char* separator = ", ");

  std::string render(Language language) const;
  bool empty() const { return kind_ == Kind::kLiteral && literal_.empty(); }

 private:
  enum class Kind : uint8_t { kLiteral, kMessage, kUnit, kList };
  void renderInto(Language language, std::string& out) const;

  Kind kind_ = Kind::kLiteral;
  uint16_t id_ = 0;  // the message or unit
  std::string literal_;  // kLiteral; the separator of kList
  std::vector<Text> parts_;
};

// An argument of a message (sim::msg::...): a text of the table, or a
// literal made from a string or a number.
struct Arg {
  Arg(Text localized) : text(std::move(localized)) {}
  Arg(Unit unit) : text(unit) {}
  Arg(std::string literal) : text(Text::literal(std::move(literal))) {}
  Arg(const char* literal) : text(Text::literal(literal ? literal : "")) {}
  Arg(double number) : text(Text::literal(formatNumber(number))) {}
  template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
  Arg(Integer number) : text(Text::literal(std::to_string(number))) {}

  Text text;
};

// The longest prefix of `text` of at most `maxBytes` bytes that does not
// end inside a UTF-8 sequence (the library's cut, voapal::utf8CutLength).
size_t utf8Prefix(const std::string& text, size_t maxBytes);

}  // namespace sim
