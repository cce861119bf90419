// tovik-server's log: one line per session event and per refused call, on
// standard error, whole lines even when threads write at once.
#pragma once

#include <string>

namespace tovik_server {

void logLine(const std::string& line);

// A text as it appears in a log line: quoted, with control bytes escaped.
std::string quoted(const std::string& text);

}  // namespace tovik_server
