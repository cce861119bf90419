// A raw trace in memory, its lines sorted out: which process and thread
// made each call, when it began and ended. The items of a line are read
// when a reader needs them (snoopr::parseView), so that a long trace costs
// its text and a few words per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tracetool {

struct TraceLine {
  std::string_view text;
  std::string_view function;  // as written between its quotes; empty when the record names none
  size_t number = 0;  // in the file, from 1
  long pid = 0;
  long tid = 0;
  bool timed = false;  // the logger wrote when it began and how long it took
  int64_t startNs = 0;
  int64_t endNs = 0;
};

class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  // Reads `path` ("-": standard input). False, with the reason, when it
  // cannot be read.
  bool load(const std::string& path, std::string& error);

  // The name to show: the path, or "standard input".
  const std::string& name() const { return name_; }
  // The record lines, in file order.
  const std::vector<TraceLine>& lines() const { return lines_; }
  // The numbers of the lines that are not records (empty lines aside).
  const std::vector<size_t>& malformed() const { return malformed_; }
  // Whether every record says when it began and ended.
  bool timed() const { return timed_; }

 private:
  void index();
  // The lines of `part` (which begins a line), numbered from 1; how many
  // lines it has.
  size_t indexPart(std::string_view part, std::vector<TraceLine>& lines, std::vector<size_t>& malformed) const;

  std::string name_;
  std::string text_;  // read from a pipe
  const char* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  std::string_view contents_;
  std::vector<TraceLine> lines_;
  std::vector<size_t> malformed_;
  bool timed_ = true;
};

// Each thread's calls (indices into lines()), the threads of every process
// in the order they first appear.
std::vector<std::vector<size_t>> threadsOf(const TraceFile& trace);

}  // namespace tracetool
