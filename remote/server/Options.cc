// Reading tovik-server's command line.
#include "Options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovik_server {

const char* const kUsage =
    "usage: tovik-server [--address ADDR] [--port PORT]\n"
    "                    [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]\n"
    "                    [--token-file FILE] [--idle-timeout SECONDS] [--keepalive SECONDS]\n"
    "                    [--credentials DIR]\n"
    "       tovik-server --help | --version\n"
    "Hosts driver sessions for remote clients. Listens on 127.0.0.1:50551 unless\n"
    "told otherwise (--port 0 picks a free port); prints \"listening on ADDR:PORT\"\n"
    "once it accepts calls. The token file must be readable by its owner alone.\n"
    "--credentials DIR: the token and TLS files named token, tls-cert, tls-key and\n"
    "tls-client-ca in DIR (systemd's credentials), where present and not empty.\n"
    "SIGTERM or SIGINT: finishes the calls in flight (10 s at most), releases\n"
    "every session and exits 0; 1 when a session was left busy in a call.\n"
    "See tovik-server(1).\n";

namespace {

// Reads the whole file as raw bytes. On failure it sets `error` and leaves `text` untouched.
bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

// errno is cleared because strtod sets it only on range errors. The value is accepted only when
// the whole text was consumed and it is finite, so "12x", "", "inf" and "nan" are refused.
bool readNumber(const char* text, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  std::string tokenFile;
  std::string credentials;
  // Every option takes exactly one value, so arguments go in pairs; anything not starting with
  // "--" is refused.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--", 0) != 0) {
      error = "unexpected argument " + option;
      return false;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + option;
      return false;
    }
    const char* value = argv[++i];
    double number = 0;
    if (option == "--address") {
      options.address = value;
      if (options.address.empty()) {
        error = "--address needs an address";
        return false;
      }
    } else if (option == "--port") {
      // Takes the value as a double, then requires it to be whole and in range: "80.5" and "70000"
      // are refused, "0" is accepted.
      if (!readNumber(value, number) || number < 0 || number > 65535 || number != std::floor(number)) {
        error = std::string("--port takes 0 to 65535, not ") + value;
        return false;
      }
      options.port = static_cast<int>(number);
    } else if (option == "--tls-cert") {
      options.tlsCert = value;
    } else if (option == "--tls-key") {
      options.tlsKey = value;
    } else if (option == "--tls-client-ca") {
      options.tlsClientCa = value;
    } else if (option == "--token-file") {
      tokenFile = value;
    } else if (option == "--idle-timeout") {
      if (!readNumber(value, number) || number <= 0 || number > 1e9) {
        error = std::string("--idle-timeout takes a number of seconds above 0, not ") + value;
        return false;
      }
      options.idleSeconds = number;
    } else if (option == "--keepalive") {
      // At least a second: gRPC counts its pings in milliseconds, and
      // pinging faster only adds traffic.
      if (!readNumber(value, number) || number < 1 || number > 86400) {
        error = std::string("--keepalive takes 1 to 86400 seconds, not ") + value;
        return false;
      }
      options.keepaliveSeconds = number;
    } else if (option == "--credentials") {
      credentials = value;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  // The files of the secrets: named by an option, or a credential of the
  // service manager's standing for that option. A credential that is not
  // there, or empty, is not given.
  struct Secret {
    const char* credential;
    const char* option;
    std::string* file;  // the file's name, then its content in `text`
    std::string* text;
    bool fromCredentials;
  };
  // For the TLS entries `file` and `text` are the same string, so reading replaces the path with
  // the file's content; the token's path stays in tokenFile.
  Secret secrets[] = {{"token", "--token-file", &tokenFile, &options.token, false},
                      {"tls-cert", "--tls-cert", &options.tlsCert, &options.tlsCert, false},
                      {"tls-key", "--tls-key", &options.tlsKey, &options.tlsKey, false},
                      {"tls-client-ca", "--tls-client-ca", &options.tlsClientCa, &options.tlsClientCa, false}};
  if (!credentials.empty()) {
    for (Secret& secret : secrets) {
      const std::string path = credentials + "/" + secret.credential;
      struct stat info {};
      // A credential that cannot be stat'ed, or that has size zero, counts as not given.
      if (stat(path.c_str(), &info) != 0 || info.st_size == 0) continue;
      // The same secret may come from an option or a credential, not both.
      if (!secret.file->empty()) {
        error = std::string("both ") + secret.option + " and the credential " + path + " are given";
        return false;
      }
      *secret.file = path;
      secret.fromCredentials = true;
    }
  }
  // Checked after the credentials are merged, so a credential counts the same as its option.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  if (!options.tlsClientCa.empty() && options.tlsCert.empty()) {
    error = "--tls-client-ca needs --tls-cert and --tls-key";
    return false;
  }
  // As SSH refuses a private key others may read: the token is a secret. A
  // credential's folder is the service manager's, readable by this
  // service's user alone, whatever the mode bits of its files show.
  if (!tokenFile.empty() && !secrets[0].fromCredentials) {
    struct stat info {};
    // With mode 0644 the group and others bits are set and the file is refused; with 0600 it
    // passes.
    if (stat(tokenFile.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
      error = "the token file " + tokenFile + " has mode " + mode +
              ": group or others may read it; make it the owner's alone (chmod 600 " + tokenFile + ")";
      return false;
    }
  }
  // Files are read in table order, and the first one that fails stops parsing with its error.
  for (const Secret& secret : secrets) {
    if (!secret.file->empty() && !readFile(*secret.file, *secret.text, error)) return false;
  }
  if (!tokenFile.empty()) {
    // The token is the file's first line.
    options.token = options.token.substr(0, options.token.find_first_of("\r\n"));
    if (options.token.empty()) {
      error = "the token file " + tokenFile + " holds no token on its first line";
      return false;
    }
  }
  return true;
}

// A purely textual test: any "127." prefix counts, and "localhost" is the only name recognised.
bool isLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0;
}

}  // namespace tovik_server
