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

#include "SnooprRecord.h"

namespace tracetool {

TraceFile::~TraceFile() {
  if (mapped_ != nullptr) munmap(const_cast<char*>(mapped_), mappedSize_);
}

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
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    error = name_ + ": " + std::strerror(EISDIR);
    return false;
  }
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

void TraceFile::index() {
  snoopr::RecordView header;
  size_t number = 0;
  for (size_t start = 0; start < contents_.size();) {
    const void* found = std::memchr(contents_.data() + start, '\n', contents_.size() - start);
    const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - contents_.data())
                             : contents_.size();
    const std::string_view text = contents_.substr(start, end - start);
    start = end + 1;
    ++number;
    if (text.empty()) continue;
    if (!snoopr::parseHeader(text, header)) {
      malformed_.push_back(number);
      continue;
    }
    TraceLine line;
    line.text = text;
    line.number = number;
    line.pid = header.pid;
    line.tid = header.tid;
    line.timed = header.startNs && header.durationNs;
    if (line.timed) {
      line.startNs = *header.startNs;
      // Both are below 2^63 - 10^9; their sum may not be.
      line.endNs = *header.durationNs > INT64_MAX - line.startNs ? INT64_MAX : line.startNs + *header.durationNs;
    }
    timed_ = timed_ && line.timed;
    lines_.push_back(line);
  }
}

}  // namespace tracetool
