// tovik-trace: works on the I/O trace the trace logger writes.
//
//   tovik-trace show [--session VI]... [--function NAME]... [--placeholders] [TRACE]
//
// `show` turns a raw trace (SNOOPR_FORMAT=raw, the logger's default) into
// readable lines, one per call, with the logger's own formatter: what a
// trace recorded with SNOOPR_FORMAT=readable would have shown, its times
// in the local time zone of the reader. A raw trace keeps every recorded
// byte, so it can be read afterwards as often as needed, filtered by
// session handle and by function. Exit status: 0 every line was a record,
// 1 the trace could not be read or some lines were not raw records (named
// on standard error, the others still shown), 2 a usage error.
#include <fnmatch.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "RawTrace.h"
#include "tovik/tovik_version.h"

namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kUsageError = 2 };

// Lines of the trace that are not records are named up to this many times.
constexpr int kNamedMalformedLines = 10;

const char kUsage[] =
    "usage: tovik-trace show [--session VI]... [--function NAME]... [--placeholders] [TRACE]\n"
    "       tovik-trace --help | --version\n"
    "       tovik-trace COMMAND --help\n";

const char kShowHelp[] =
    "usage: tovik-trace show [--session VI]... [--function NAME]... [--placeholders] [TRACE]\n"
    "\n"
    "Shows a raw I/O trace (SNOOPR_FORMAT=raw, the default) as readable lines, one\n"
    "per call: its time of day, the call as C reads it with enumerated values named\n"
    "as the headers name them, its status and description, and its duration.\n"
    "TRACE is a file, or standard input when it is - or absent.\n"
    "\n"
    "  -s, --session VI     only calls on session handle VI, and the call that\n"
    "                       opened it (repeatable: any of them)\n"
    "  -f, --function NAME  only calls of function NAME, a name or a shell pattern;\n"
    "                       tovik_ may be left out (repeatable: any of them)\n"
    "  -p, --placeholders   also show the driver's dummy... pseudo-parameters\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 every line was a record, 1 the trace could not be read or some\n"
    "lines were not raw records, 2 a usage error. See tovik-trace(1).\n";

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

int usage(const std::string& problem) {
  std::cerr << "tovik-trace: " << problem << "\n" << kUsage;
  return kUsageError;
}

struct ShowOptions {
  std::vector<uint32_t> sessions;
  std::vector<std::string> functions;
  bool placeholders = false;
  std::string path = "-";
};

uint32_t handleOf(const snoopr::Item& item) {
  uint32_t handle = 0;
  std::memcpy(&handle, item.bytes.data(), sizeof handle);
  return handle;
}

// The session handles a record is about: its "vi" parameter, or the handle
// an opening call returned.
bool onSession(const snoopr::Record& record, uint32_t session) {
  for (const snoopr::Item& item : record.params) {
    if (item.name == "vi" && item.type == 35 && item.bytes.size() == 4 && handleOf(item) == session) return true;
  }
  for (const snoopr::Item& item : record.returns) {
    if ((item.name == "*vi" || item.name == "*newVi") && item.bytes.size() == 4 && handleOf(item) == session)
      return true;
  }
  return false;
}

bool ofFunction(const snoopr::Record& record, const std::string& pattern) {
  const std::string name = record.functionName.value_or("");
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
         fnmatch(("tovik_" + pattern).c_str(), name.c_str(), 0) == 0;
}

bool wanted(const snoopr::Record& record, const ShowOptions& options) {
  bool session = options.sessions.empty(), function = options.functions.empty();
  for (uint32_t handle : options.sessions) session = session || onSession(record, handle);
  for (const std::string& pattern : options.functions) function = function || ofFunction(record, pattern);
  return session && function;
}

bool parseHandle(const char* text, uint32_t& handle) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno == ERANGE || value > UINT32_MAX) return false;
  handle = static_cast<uint32_t>(value);
  return true;
}

int show(int argc, char** argv) {
  ShowOptions options;
  bool paths = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* shortName, const char* longName, const char*& out) {
      const std::string prefix = std::string(longName) + "=";
      if (arg.compare(0, prefix.size(), prefix) == 0) {
        out = argv[i] + prefix.size();
        return true;
      }
      if (arg != shortName && arg != longName) return false;
      out = ++i < argc ? argv[i] : nullptr;
      return true;
    };
    const char* text = nullptr;
    if (arg == "-h" || arg == "--help") {
      std::cout << kShowHelp;
      return kSuccess;
    } else if (arg == "-p" || arg == "--placeholders") {
      options.placeholders = true;
    } else if (value("-s", "--session", text)) {
      uint32_t handle = 0;
      if (text == nullptr || !parseHandle(text, handle)) return usage("--session takes a session handle (vi=...)");
      options.sessions.push_back(handle);
    } else if (value("-f", "--function", text)) {
      if (text == nullptr || *text == '\0') return usage("--function takes a function name");
      options.functions.push_back(text);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("show: unknown option " + arg);
    } else if (paths) {
      return usage("show: one TRACE only");
    } else {
      options.path = arg;
      paths = true;
    }
  }

  std::ifstream file;
  const bool standardInput = options.path == "-";
  if (!standardInput) {
    file.open(options.path, std::ios::binary);
    if (!file) {
      std::cerr << "tovik-trace: " << options.path << ": " << std::strerror(errno) << "\n";
      return kFailed;
    }
  }
  std::istream& in = standardInput ? std::cin : file;
  const std::string shownPath = standardInput ? "standard input" : options.path;
  std::string line;
  long number = 0, malformed = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    const std::optional<snoopr::Record> record = snoopr::parseRecord(line);
    if (!record) {
      if (++malformed <= kNamedMalformedLines)
        std::cerr << "tovik-trace: " << shownPath << ":" << number << ": not a raw trace record\n";
      continue;
    }
    if (wanted(*record, options)) std::cout << snooprlog::readableLine(snooprlog::recordOf(*record), options.placeholders);
  }
  if (in.bad()) {
    std::cerr << "tovik-trace: " << shownPath << ": read error\n";
    return kFailed;
  }
  if (malformed > kNamedMalformedLines)
    std::cerr << "tovik-trace: " << shownPath << ": " << malformed << " lines were not raw trace records\n";
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tovik-trace: standard output: write error\n";
    return kFailed;
  }
  return malformed > 0 ? kFailed : kSuccess;
}

// Each subcommand, with the line --help shows for it.
const Command kCommands[] = {
    {"show", "show a raw trace as readable lines, filtered by session and function", show},
};

int help() {
  std::cout << kUsage
            << "\nWorks on the I/O trace that the trace logger libSnooprLog.so writes (SNOOPR_ENABLE=1).\n\n"
               "Commands:\n";
  for (const Command& command : kCommands) {
    const std::string name = command.name;
    std::cout << "  " << name << std::string(name.size() < 7 ? 7 - name.size() : 1, ' ') << command.summary << "\n";
  }
  std::cout << "\n  -h, --help     show this help and exit\n"
               "      --version  show the version and exit\n"
               "\nExit status: 0 success, 1 the trace could not be read or held lines that are\n"
               "not records, 2 a usage error. See tovik-trace(1).\n";
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage("no command given");
  const std::string first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") return help();
  if (first == "--version") {
    std::cout << "tovik-trace " << TOVIK_VERSION_STRING << "\n";
    return kSuccess;
  }
  for (const Command& command : kCommands) {
    if (first == command.name) return command.run(argc - 2, argv + 2);
  }
  return usage("unknown command " + first);
}
