// Reading a raw trace: the file mapped (or a pipe read) and cut into lines.
#include "TraceFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

#include "SnooprRecord.h"

namespace tracetool {

// Only a mapped file is unmapped; text read from a pipe or file lives in text_.
TraceFile::~TraceFile() {
  if (mapped_ != nullptr) munmap(const_cast<char*>(mapped_), mappedSize_);
}

// The data ends up in one of two places: text_ (standard input, or any file read in chunks) or a
// read-only mapping (a nonempty regular file). contents_ views whichever holds it. Every
// TraceLine's text and function point into that data, so the lines are valid only while this
// TraceFile lives.
bool TraceFile::load(const std::string& path, std::string& error) {
  const bool standardInput = path == "-";
  name_ = standardInput ? "standard input" : path;
  if (standardInput) {
    text_.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = name_ + ": read error";
      return false;
    }
    contents_ = text_;
    index();
    return true;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = name_ + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // Opening a directory read-only can succeed, so a directory is refused here with EISDIR's
  // message.
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    error = name_ + ": " + std::strerror(EISDIR);
    return false;
  }
  // An empty file is not mapped, since mmap rejects length 0. It goes to the read loop instead,
  // which ends at once.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    void* map = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map != MAP_FAILED) {
      mapped_ = static_cast<const char*>(map);
      mappedSize_ = static_cast<size_t>(status.st_size);
      contents_ = std::string_view(mapped_, mappedSize_);
    }
  }
  if (mapped_ == nullptr) {
    // A pipe, a device, or a file that cannot be mapped: read it.
    char buffer[65536];
    ssize_t got = 0;
    // A read interrupted by a signal is retried.
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = name_ + ": " + std::strerror(errno);
        close(fd);
        return false;
      }
      text_.append(buffer, static_cast<size_t>(got));
    }
    contents_ = text_;
  }
  close(fd);
  index();
  return true;
}

// Lines are numbered across the whole file even when it is split: the second half's numbers are
// shifted by how many lines the first half counted.
void TraceFile::index() {
  // A long trace is cut in two at a line's end, and the halves are read at
  // once.
  constexpr size_t kLongTrace = size_t{16} << 20;
  size_t middle = contents_.size();
  if (contents_.size() >= kLongTrace && std::thread::hardware_concurrency() > 1) {
    const size_t end = contents_.find('\n', contents_.size() / 2);
    // Without a newline past the middle, middle stays at the end, and no second thread is started.
    if (end != std::string_view::npos) middle = end + 1;
  }
  std::vector<TraceLine> second;
  std::vector<size_t> secondMalformed;
  std::thread other;
  if (middle < contents_.size()) {
    other = std::thread([&] { indexPart(contents_.substr(middle), second, secondMalformed); });
  }
  // The second thread writes into `second` and `secondMalformed` by reference; they are used only
  // after the join.
  const size_t numbered = indexPart(contents_.substr(0, middle), lines_, malformed_);
  if (other.joinable()) other.join();
  for (TraceLine& line : second) line.number += numbered;
  for (size_t& number : secondMalformed) number += numbered;
  lines_.insert(lines_.end(), second.begin(), second.end());
  malformed_.insert(malformed_.end(), secondMalformed.begin(), secondMalformed.end());
  // timed_ starts true and stays true only if every record is timed. A trace with no records
  // counts as timed.
  for (const TraceLine& line : lines_) timed_ = timed_ && line.timed;
}

// A final line without a newline still counts. A trailing newline adds no extra line, because the
// loop stops when start reaches the end.
size_t TraceFile::indexPart(std::string_view part, std::vector<TraceLine>& lines,
                            std::vector<size_t>& malformed) const {
  snoopr::RecordView header;
  size_t number = 0;
  // Reserves room on a guess of one record per 512 bytes.
  lines.reserve(part.size() / 512);
  for (size_t start = 0; start < part.size();) {
    const void* found = std::memchr(part.data() + start, '\n', part.size() - start);
    const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - part.data()) : part.size();
    const std::string_view text = part.substr(start, end - start);
    start = end + 1;
    ++number;
    // An empty line takes a number but is neither a record nor malformed.
    if (text.empty()) continue;
    if (!snoopr::parseHeader(text, header)) {
      malformed.push_back(number);
      continue;
    }
    TraceLine line;
    line.text = text;
    line.number = number;
    line.pid = header.pid;
    line.tid = header.tid;
    if (header.hasFunctionName) line.function = header.functionName;
    line.timed = header.startNs && header.durationNs;
    if (line.timed) {
      line.startNs = *header.startNs;
      // Both are below 2^63 - 10^9; their sum may not be.
      line.endNs = *header.durationNs > INT64_MAX - line.startNs ? INT64_MAX : line.startNs + *header.durationNs;
    }
    lines.push_back(line);
  }
  return number;
}

// Threads are keyed by (pid, tid), so equal thread ids in different processes are separate
// threads. The map gives each key its index in first-appearance order.
std::vector<std::vector<size_t>> threadsOf(const TraceFile& trace) {
  std::map<std::pair<long, long>, size_t> known;
  std::vector<std::vector<size_t>> threads;
  for (size_t i = 0; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    const auto found = known.emplace(std::make_pair(line.pid, line.tid), threads.size());
    if (found.second) threads.emplace_back();
    threads[found.first->second].push_back(i);
  }
  return threads;
}

}  // namespace tracetool
