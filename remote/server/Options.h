// tovik-server's command line.
#pragma once

#include <string>

#include "Wire.h"

namespace tovik_server {

struct Options {
  std::string address = "127.0.0.1";
  int port = tovik_remote::kDefaultPort;
  std::string tlsCert;      // PEM files: the server's certificate chain and key
  std::string tlsKey;
  std::string tlsClientCa;  // clients must present a certificate this CA signed
  std::string token;        // from --token-file: every call must carry it
  double idleSeconds = 600;
  // An idle connection is pinged this often, so that NATs and firewalls on
  // the way keep it (see Conventions.h).
  double keepaliveSeconds = 60;
};

// Fills `options` from the arguments; false with `error` set when they are
// wrong (a usage error) or a named file cannot be read.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

// Whether `address` only reaches this machine.
bool isLoopback(const std::string& address);

}  // namespace tovik_server
