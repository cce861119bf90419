// Reads arbitrary bytes as saved settings: a refusal says where, within
// the text; what is read is written back to the same document.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SavedSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::settings::Document document;
  sim::settings::ParseError error;
  if (!sim::settings::parse(text, document, error)) {
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error.line < 1 || error.line > lines + 1 || error.column < 1) std::abort();
    if (!document.settings.empty() || !document.model.empty()) std::abort();
    return 0;
  }
  const std::string written = sim::settings::write(document);
  sim::settings::Document again;
  if (!sim::settings::parse(written, again, error)) std::abort();
  if (again.model != document.model || again.settings.size() != document.settings.size()) std::abort();
  for (size_t i = 0; i < again.settings.size(); ++i) {
    const sim::settings::Setting& a = document.settings[i];
    const sim::settings::Setting& b = again.settings[i];
    if (a.attribute != b.attribute || a.perChannel != b.perChannel || a.channel != b.channel) std::abort();
    // -0.0 == 0.0 and both keep their sign through the text; NaN never parses.
    if (a.value != b.value) std::abort();
  }
  if (sim::settings::write(again) != written) std::abort();
  return 0;
}
