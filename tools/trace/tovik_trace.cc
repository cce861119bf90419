// tovik-trace: works on the I/O trace the trace logger writes.
//
//   tovik-trace show [--session VI]... [--function NAME]... [--placeholders] [TRACE]
//   tovik-trace replay [OPTIONS] TRACE
//   tovik-trace diff [OPTIONS] A B
//
// `show` turns a raw trace (SNOOPR_FORMAT=raw, the logger's default) into
// readable lines, one per call, with the logger's own formatter: what a
// trace recorded with SNOOPR_FORMAT=readable would have shown, its times
// in the local time zone of the reader. A raw trace keeps every recorded
// byte, so it can be read afterwards as often as needed, filtered by
// session handle and by function. Exit status: 0 every line was a record,
// 1 the trace could not be read or some lines were not raw records (named
// on standard error, the others still shown), 2 a usage error.
//
// `replay` makes the calls of a raw trace again through the library (on
// the simulated generator unless told otherwise) and reports each call
// whose status or outputs differ from the recording; `diff` compares two
// raw traces of one program the same way. Their exit status, as diff(1)'s:
// 0 every call alike, 1 differences, 2 trouble (usage, an unreadable
// trace, a session the target cannot open).
#include <fnmatch.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "RawTrace.h"
#include "Replay.h"
#include "Report.h"
#include "TraceDiff.h"
#include "TraceFile.h"
#include "tovik/tovik_version.h"

namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kUsageError = 2 };
// replay and diff, as diff(1).
enum CompareStatus { kAlike = 0, kDiffer = 1, kTrouble = 2 };

// Lines of the trace that are not records are named up to this many times.
constexpr int kNamedMalformedLines = 10;

// Lines that are no records: the first few by number, then how many.
void sayMalformed(const std::string& name, size_t number, size_t nth) {
  if (nth <= kNamedMalformedLines)
    std::cerr << "tovik-trace: " << name << ":" << number << ": not a raw trace record\n";
}
void sayMalformedCount(const std::string& name, size_t count) {
  if (count > kNamedMalformedLines)
    std::cerr << "tovik-trace: " << name << ": " << count << " lines were not raw trace records\n";
}

const char kUsage[] =
    "usage: tovik-trace show [--session VI]... [--function NAME]... [--placeholders] [TRACE]\n"
    "       tovik-trace replay [--model MODEL] [--resource NAME] [--options TEXT] [COMPARISON]... TRACE\n"
    "       tovik-trace diff [COMPARISON]... A B\n"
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

const char kComparisonHelp[] =
    "      --status-only        compare statuses only, not what the calls returned\n"
    "      --tolerance REL      floating-point values are alike within REL of the\n"
    "                           larger (1e-9: nine digits)\n"
    "      --abs-tolerance ABS  ... or within ABS of each other\n"
    "      --ignore NAME        differences of function NAME (a name or a shell\n"
    "                           pattern; tovik_ may be left out) do not count\n"
    "                           (repeatable)\n"
    "      --stop-after N       stop after N calls differed (1: at the first)\n"
    "  -h, --help               show this help and exit\n";

const char kReplayHelp[] =
    "usage: tovik-trace replay [--model MODEL] [--resource NAME] [--options TEXT]\n"
    "                          [COMPARISON]... TRACE\n"
    "\n"
    "Makes every call of the raw trace TRACE again through the driver, each recorded\n"
    "thread's calls on a thread of their own in the order the recording ran them,\n"
    "the session, waveform, sequence and other handles it got in place of the\n"
    "recorded ones. Reports each call whose status or outputs differ, with the\n"
    "recorded and the replayed value, each call the trace does not hold enough of to\n"
    "make exactly, and a summary. Sessions open as recorded when the recording was\n"
    "simulated, else on the simulated generator of the model the trace read.\n"
    "\n"
    "      --model MODEL        open every session on a simulated MODEL (GH, GA (2CH)...)\n"
    "      --resource NAME      open every session on resource NAME\n"
    "      --options TEXT       open every session with option string TEXT\n";

const char kDiffHelp[] =
    "usage: tovik-trace diff [COMPARISON]... A B\n"
    "\n"
    "Compares two raw traces of one program call by call, handles and times aside:\n"
    "the calls of each thread lined up by function, then what each pair passed, its\n"
    "status and what it returned. Reports each call that differs, with both values,\n"
    "each call only one trace makes, and a summary.\n"
    "\n";

const char kCompareExit[] =
    "\nExit status: 0 every call alike, 1 calls differed (or could not be compared),\n"
    "2 trouble: a usage error, an unreadable trace. See tovik-trace(1).\n";

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

int usage(const std::string& problem) {
  std::cerr << "tovik-trace: " << problem << "\n" << kUsage;
  return kUsageError;
}

// A command's arguments, one at a time: options with their values (as
// "--name VALUE" or "--name=VALUE") and the operands between them.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool next() { return ++i_ < argc_; }
  const std::string& current() {
    arg_ = argv_[i_];
    return arg_;
  }
  bool is(const char* shortName, const char* longName) const {
    return (shortName != nullptr && arg_ == shortName) || arg_ == longName;
  }
  // An option with a value: false when `arg` is not it; `out` null when
  // its value is missing.
  bool value(const char* shortName, const char* longName, const char*& out) {
    const std::string prefix = std::string(longName) + "=";
    if (arg_.compare(0, prefix.size(), prefix) == 0) {
      out = argv_[i_] + prefix.size();
      return true;
    }
    if (!is(shortName, longName)) return false;
    out = ++i_ < argc_ ? argv_[i_] : nullptr;
    return true;
  }
  bool isOption() const { return arg_.size() > 1 && arg_[0] == '-'; }

 private:
  int argc_;
  char** argv_;
  int i_ = -1;
  std::string arg_;
};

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
  Arguments args(argc, argv);
  while (args.next()) {
    const std::string& arg = args.current();
    const char* text = nullptr;
    if (args.is("-h", "--help")) {
      std::cout << kShowHelp;
      return kSuccess;
    } else if (args.is("-p", "--placeholders")) {
      options.placeholders = true;
    } else if (args.value("-s", "--session", text)) {
      uint32_t handle = 0;
      if (text == nullptr || !parseHandle(text, handle)) return usage("--session takes a session handle (vi=...)");
      options.sessions.push_back(handle);
    } else if (args.value("-f", "--function", text)) {
      if (text == nullptr || *text == '\0') return usage("--function takes a function name");
      options.functions.push_back(text);
    } else if (args.isOption()) {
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
  size_t number = 0, malformed = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    const std::optional<snoopr::Record> record = snoopr::parseRecord(line);
    if (!record) {
      sayMalformed(shownPath, number, ++malformed);
      continue;
    }
    if (wanted(*record, options)) std::cout << snooprlog::readableLine(snooprlog::recordOf(*record), options.placeholders);
  }
  if (in.bad()) {
    std::cerr << "tovik-trace: " << shownPath << ": read error\n";
    return kFailed;
  }
  sayMalformedCount(shownPath, malformed);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tovik-trace: standard output: write error\n";
    return kFailed;
  }
  return malformed > 0 ? kFailed : kSuccess;
}

// The options replay and diff share: what counts as alike. True when the
// current argument was one of them; `problem` set when it was wrong.
bool comparisonOption(Arguments& args, tracetool::Comparison& comparison, std::string& problem) {
  const char* text = nullptr;
  const auto number = [&](const char* option, double& out) {
    char* end = nullptr;
    out = text ? std::strtod(text, &end) : -1;
    if (text == nullptr || *text == '\0' || *end != '\0' || !std::isfinite(out) || out < 0)
      problem = std::string(option) + " takes a number, 0 or more";
    return true;
  };
  if (args.is(nullptr, "--status-only")) {
    comparison.statusOnly = true;
    return true;
  }
  if (args.value(nullptr, "--tolerance", text)) return number("--tolerance", comparison.relative);
  if (args.value(nullptr, "--abs-tolerance", text)) return number("--abs-tolerance", comparison.absolute);
  if (args.value(nullptr, "--ignore", text)) {
    if (text == nullptr || *text == '\0') problem = "--ignore takes a function name";
    else comparison.ignored.push_back(text);
    return true;
  }
  if (args.value(nullptr, "--stop-after", text)) {
    char* end = nullptr;
    errno = 0;
    const long count = text ? std::strtol(text, &end, 10) : 0;
    if (text == nullptr || *text == '\0' || *end != '\0' || errno == ERANGE || count < 1)
      problem = "--stop-after takes a number of calls, 1 or more";
    comparison.stopAfter = count;
    return true;
  }
  return false;
}

// Reads a trace for replay or diff; false (the reason said) when it cannot.
bool load(const std::string& path, tracetool::TraceFile& trace) {
  std::string error;
  if (!trace.load(path, error)) {
    std::cerr << "tovik-trace: " << error << "\n";
    return false;
  }
  const std::vector<size_t>& malformed = trace.malformed();
  for (size_t i = 0; i < malformed.size() && i < kNamedMalformedLines; ++i)
    sayMalformed(trace.name(), malformed[i], i + 1);
  sayMalformedCount(trace.name(), malformed.size());
  return true;
}

// Where a call of a trace is: its line, and its process and thread when
// the trace holds several threads.
std::string where(const tracetool::TraceLine& line, bool threaded) {
  std::string text = "line " + std::to_string(line.number);
  if (threaded) text += " (pid " + std::to_string(line.pid) + ", tid " + std::to_string(line.tid) + ")";
  return text;
}

// The exit status once the report is written.
int finish(const tracetool::Tally& tally, const std::vector<const tracetool::TraceFile*>& traces) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tovik-trace: standard output: write error\n";
    return kTrouble;
  }
  for (const tracetool::TraceFile* trace : traces) {
    if (!trace->malformed().empty()) return kTrouble;
  }
  return tally.clean() ? kAlike : kDiffer;
}

// Reads the arguments of replay or diff: the comparison options, the
// command's own (`own` says whether it took the current one, and what was
// wrong with it) and the operands. -1 to go on, else the exit status.
int readArguments(int argc, char** argv, const char* command, const std::string& help,
                  const std::function<bool(Arguments&, std::string&)>& own, tracetool::Comparison& comparison,
                  std::vector<std::string>& paths) {
  Arguments args(argc, argv);
  while (args.next()) {
    const std::string& arg = args.current();
    std::string problem;
    if (args.is("-h", "--help")) {
      std::cout << help << kComparisonHelp << kCompareExit;
      return kAlike;
    } else if (own(args, problem) || comparisonOption(args, comparison, problem)) {
      if (!problem.empty()) return usage(problem);
    } else if (args.isOption()) {
      return usage(std::string(command) + ": unknown option " + arg);
    } else {
      paths.push_back(arg);
    }
  }
  return -1;
}

int replay(int argc, char** argv) {
  tracetool::Target target;
  tracetool::Comparison comparison;
  std::vector<std::string> paths;
  const auto own = [&](Arguments& args, std::string& problem) {
    const char* text = nullptr;
    if (args.value(nullptr, "--model", text)) {
      if (text == nullptr || *text == '\0') problem = "--model takes a model (GH, GA (2CH)...)";
      else target.model = text;
    } else if (args.value(nullptr, "--resource", text)) {
      if (text == nullptr) problem = "--resource takes a resource name";
      else target.resource = text;
    } else if (args.value(nullptr, "--options", text)) {
      if (text == nullptr) problem = "--options takes an option string";
      else target.options = text;
    } else {
      return false;
    }
    return true;
  };
  const int status = readArguments(argc, argv, "replay", kReplayHelp, own, comparison, paths);
  if (status >= 0) return status;
  if (paths.size() != 1) return usage("replay takes one TRACE");
  if (target.model && target.options) return usage("--model and --options both say how to open the sessions: give one");
  tracetool::TraceFile trace;
  if (!load(paths[0], trace)) return kTrouble;
  tracetool::Replay replaying(trace, target, comparison);
  std::string problem;
  if (!replaying.plan(problem)) {
    std::cerr << "tovik-trace: " << problem << "\n";
    return kTrouble;
  }
  replaying.run();
  tracetool::Report report(std::cout, {"recorded", "replayed"});
  tracetool::Tally tally;
  const std::vector<tracetool::Outcome>& outcomes = replaying.outcomes();
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const tracetool::TraceLine& line = trace.lines()[i];
    tally.count(outcomes[i]);
    report.call(where(line, replaying.threads() > 1), [&] { return tracetool::callText(line); }, outcomes[i]);
  }
  const std::string calls =
      replaying.threads() > 1 ? "calls on " + std::to_string(replaying.threads()) + " threads" : "calls";
  report.summary(tally, calls.c_str());
  return finish(tally, {&trace});
}

int diff(int argc, char** argv) {
  tracetool::Comparison comparison;
  std::vector<std::string> paths;
  const int status = readArguments(argc, argv, "diff", kDiffHelp, [](Arguments&, std::string&) { return false; },
                                   comparison, paths);
  if (status >= 0) return status;
  if (paths.size() != 2) return usage("diff takes two traces, A and B");
  if (paths[0] == "-" && paths[1] == "-") return usage("diff: only one trace can be standard input");
  tracetool::TraceFile first, second;
  if (!load(paths[0], first) || !load(paths[1], second)) return kTrouble;
  std::cout << "A: " << first.name() << "\nB: " << second.name() << "\n";
  tracetool::Report report(std::cout, {"A", "B"});
  tracetool::Tally tally;
  for (const tracetool::DiffEntry& entry : tracetool::diffTraces(first, second, comparison)) {
    tally.count(entry.outcome);
    std::string place;
    const tracetool::TraceLine* shown = nullptr;
    if (entry.first >= 0) {
      shown = &first.lines()[static_cast<size_t>(entry.first)];
      place = "A line " + std::to_string(shown->number);
    }
    if (entry.second >= 0) {
      const tracetool::TraceLine& other = second.lines()[static_cast<size_t>(entry.second)];
      place += (place.empty() ? "" : ", ") + std::string("B line ") + std::to_string(other.number);
      if (shown == nullptr) shown = &other;
    }
    report.call(place, [&] { return tracetool::callText(*shown); }, entry.outcome);
  }
  report.summary(tally, "calls");
  return finish(tally, {&first, &second});
}

// Each subcommand, with the line --help shows for it.
const Command kCommands[] = {
    {"show", "show a raw trace as readable lines, filtered by session and function", show},
    {"replay", "make a raw trace's calls again and report what differs", replay},
    {"diff", "compare two raw traces of one program call by call", diff},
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
               "\nExit status of show: 0 success, 1 the trace could not be read or held lines that\n"
               "are not records, 2 a usage error; of replay and diff: 0 every call alike, 1\n"
               "calls differed, 2 trouble. See tovik-trace(1).\n";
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
