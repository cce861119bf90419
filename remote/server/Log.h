// tovik-server's log: one line per session event and per refused call (a
// few a second per address at most), on standard error, whole lines even
// when threads write at once.
#pragma once

#include <string>

namespace tovik_server {

void logLine(const std::string& line);

// A refused request from `peer` ("refused WHAT from PEER: WHY"): at most a few
// lines a second for each address (the port aside, so that new connections
// change nothing), then one line with how many were left out.
void logRefused(const std::string& peer, const std::string& what, const std::string& why);

// A text as it appears in a log line: quoted, with control bytes escaped.
std::string quoted(const std::string& text);

}  // namespace tovik_server
