// Reading and writing files without blocking, leaking or leaving halves.
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Arguments.h"

namespace sim {

namespace {

// Closes a file descriptor on every way out, a cancelled thread's
// unwinding included.
class Descriptor {
 public:
  // Takes ownership of `fd`; a negative value means there is nothing to close, which is why the
  // destructor tests `fd_ >= 0`.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, returning close's result.
  int close() {
    const int result = ::close(fd_);
    // Marks the descriptor closed so the destructor does not close the same number again, which by
    // then may belong to another file opened elsewhere.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes a file not yet complete on every way out.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() {
    // An empty path means keep() was called and nothing is removed.
    if (!path_.empty()) std::remove(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

std::vector<unsigned char> readRegularFile(const Param& param, const std::string& path, ViStatus code,
                                           const std::function<void(int64_t)>& admit) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer, O_NOCTTY keeps a terminal from
  // becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of any program
  // started by exec.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) raise(code, param, msg::fileUnreadable(param.name, quote(path), std::strerror(errno)));
  // Built only after the open succeeded, so every raise from here on closes the descriptor.
  const Descriptor file(fd);
  struct stat info {};
  // fstat works on the open descriptor rather than the path, so the type and size checked belong
  // to the very file that is read.
  if (fstat(fd, &info) != 0) raise(code, param, msg::fileUnreadable(param.name, quote(path), std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) raise(code, param, msg::fileNotRegular(param.name, quote(path)));
  // The size reaches `admit` before the vector is allocated, so a refused size never takes the
  // memory.
  admit(info.st_size);
  std::vector<unsigned char> data(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) raise(code, param, msg::fileUnreadable(param.name, quote(path), std::strerror(errno)));
    // A zero read before `size` bytes arrive means the file shrank after fstat; it is reported as
    // changed rather than returned with a zero-filled tail.
    if (got == 0) raise(code, param, msg::fileChanged(param.name, quote(path)));
    done += static_cast<size_t>(got);
  }
  return data;
}

void replaceFile(const Param& param, const std::string& path, const std::string& bytes, ViStatus code) {
  // Takes the error as an argument so the errno of the failing call is captured before anything
  // else can change it.
  const auto refuse = [&](int error) {
    raise(code, param, msg::settingsNotWritten(param.name, quote(path), std::strerror(error)));
  };
  // A name of its own beside the file, created with the mode any new file
  // of the caller gets (0666 less the umask).
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  // Up to 100 names are tried: an existing name (EEXIST) moves on to the next counter value, while
  // any other error stops at once and its errno is reported. A name looks like `path` +
  // ".4321.7.tmp".
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    // O_CREAT with O_EXCL fails rather than reuse an existing file, and O_NOFOLLOW refuses a
    // symbolic link at that name.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) refuse(errno);
  Descriptor file(fd);
  // From here any raise removes the temporary file as well as closing it.
  PendingFile pending(temporary);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) refuse(errno);
    done += static_cast<size_t>(written);
  }
  // fsync puts the bytes on disk before the rename makes them visible under `path`; close is
  // checked too, since a write error can first show there. When fsync fails, close is left to the
  // destructor.
  if (fsync(file.get()) != 0 || file.close() != 0) refuse(errno);
  // The temporary file sits in the same directory as `path`, so rename replaces the old file in
  // one step and readers see either the old or the new contents.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) refuse(errno);
  // Only after the rename succeeds is removal cancelled.
  pending.keep();
}

}  // namespace sim
