// Rendering the simulator's localized texts.
#include "Text.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SimulatorMessages.h"
#include "platform/Utf8Cut.h"

namespace sim {

// The index in kNames becomes the Language, so this order must follow the enumeration's order.
Language languageNamed(const std::string& name) {
  static const char* const kNames[kLanguageCount] = {"en", "fr", "de", "jp", "ko", "ch"};
  for (size_t i = 0; i < kLanguageCount; ++i)
    if (strcasecmp(name.c_str(), kNames[i]) == 0) return static_cast<Language>(i);
  return Language::kEnglish;
}

// Tries precisions 10 through 17 and keeps the first %g text that reads back as the same double;
// 17 significant digits always do, so the result is exact. For example, 0.1 already round-trips at
// precision 10 as "0.1", and 1e-6 prints as "1e-06".
std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  char text[64];
  for (int precision = 10; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

Text Text::literal(std::string text) {
  Text made;
  made.literal_ = std::move(text);
  return made;
}

Text::Text(MessageId message, std::vector<Text> arguments)
    : kind_(Kind::kMessage), id_(static_cast<uint16_t>(message)), parts_(std::move(arguments)) {}

Text::Text(Unit unit) : kind_(Kind::kUnit), id_(static_cast<uint16_t>(unit)) {}

Text Text::list(std::vector<Text> items, const char* separator) {
  Text made;
  made.kind_ = Kind::kList;
  made.literal_ = separator;
  made.parts_ = std::move(items);
  return made;
}

std::string Text::render(Language language) const {
  std::string out;
  renderInto(language, out);
  return out;
}

// Appends into one buffer, so nested lists and message arguments render without building
// intermediate strings.
void Text::renderInto(Language language, std::string& out) const {
  const size_t column = static_cast<size_t>(language) < kLanguageCount ? static_cast<size_t>(language) : 0;
  switch (kind_) {
    case Kind::kLiteral:
      out += literal_;
      return;
    case Kind::kUnit:
      out += kUnitTexts[id_][column];
      return;
    case Kind::kList:
      for (size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0) out += literal_;
        parts_[i].renderInto(language, out);
      }
      return;
    case Kind::kMessage:
      break;
  }
  // The generator checked the templates: "{n}" with n below the argument
  // count is the only use of braces.
  const char* text = id_ < kMessageTemplateCount ? kMessageTemplates[id_][column] : "";
  // Copies the template byte by byte. Only "{d}" with a single digit is replaced, by argument d
  // rendered in the same language, so a message takes at most ten arguments; a missing argument
  // renders as nothing, and an unknown message id gives an empty template.
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '{' && c[1] >= '0' && c[1] <= '9' && c[2] == '}') {
      const size_t index = static_cast<size_t>(c[1] - '0');
      if (index < parts_.size()) parts_[index].renderInto(language, out);
      // Together with the loop's ++c, this steps past all three characters of "{d}".
      c += 2;
      continue;
    }
    out += *c;
  }
}

// Returns a byte count, not characters; the caller cuts the string with it.
size_t utf8Prefix(const std::string& text, size_t maxBytes) {
  return voapal::utf8CutLength(text.data(), text.size(), maxBytes);
}

}  // namespace sim
