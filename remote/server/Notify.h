// Tells the service manager (systemd, Type=notify) how the server is doing,
// through the datagram socket $NOTIFY_SOCKET names; nothing without one.
#pragma once

#include <string>

namespace tovik_server {

// `state`: newline-separated assignments such as "READY=1\nSTATUS=...".
void notifyServiceManager(const std::string& state);

}  // namespace tovik_server
