// Whole log lines on standard error.
#include "Log.h"

#include <cstdio>
#include <mutex>

namespace tovik_server {

void logLine(const std::string& line) {
  static std::mutex mutex;
  const std::string text = "tovik-server: " + line + "\n";
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace tovik_server
