// tovik_AllocateServer and tovik_FreeServer: a tovik-server of this process,
// started on a loopback port and stopped again. The server is found through
// TOVIK_SERVER_PROGRAM, else beside this library (../bin in a build tree,
// ../../../bin in an install), else on PATH. It stops with the process that
// started it if that process ends first.
#pragma once

#include "tovik/tovik_vitypes.h"

namespace tovik_remote {
namespace client {

// Starts a server on 127.0.0.1:`requestedPort` (0: a free port) and writes
// the port it listens on through `port`.
ViStatus startServer(const char* function, ViInt32* port, ViInt32 requestedPort);
// Stops the server this process started on `port` (SIGTERM: it releases
// its sessions) and waits for it.
ViStatus stopServer(const char* function, ViInt32 port);

}  // namespace client
}  // namespace tovik_remote
