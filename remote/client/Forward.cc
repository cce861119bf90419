// One forwarded call: packed, sent on the session's call stream, unpacked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "CallStream.h"
#include "RemoteStatus.h"
#include "Sessions.h"
#include "ivi_engine.h"

namespace tovik_remote {
namespace client {

namespace {

// What arrays add to a call's deadline: a second per 64 MiB.
constexpr double kBytesPerSecond = 64.0 * (1 << 20);

std::string position(int param) { return "argument " + std::to_string(param + 1); }

}  // namespace

void Outgoing::text(int param, ViConstString value, std::string* field) {
  if (value == nullptr) return null(param);
  const std::size_t length = strnlen(value, kMaxTextBytes + 1);
  if (length > kMaxTextBytes) {
    throw Refusal{kRemoteRefused, position(param) + " is a text longer than the " + std::to_string(kMaxTextBytes) +
                                      " bytes a remote session carries"};
  }
  field->assign(value, length);
}

void Outgoing::array(int param, const void* data, std::int64_t count, std::size_t element) {
  if (data == nullptr) {
    null(param);
    arrays_.emplace_back(nullptr, 0);
    return;
  }
  const std::uint64_t bytes = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (bytes > kMaxCallBytes - arrayBytes_) {
    throw Refusal{kRemoteRefused, "the call's arrays hold more than the " + std::to_string(kMaxCallBytes) +
                                      " bytes a remote call carries"};
  }
  arrays_.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
  arrayBytes_ += bytes;
}

void Outgoing::fileIn(int param, ViConstString name, std::string* field) {
  text(param, name, field);
  std::string& bytes = files_.emplace_back();
  // An empty name is the library's to refuse, as locally.
  if (name != nullptr && *name != '\0') {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && fstat(fd, &info) != 0) error = errno;
    if (error == 0 && !S_ISREG(info.st_mode)) error = EISDIR;
    if (error == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxCallBytes - arrayBytes_) error = EFBIG;
    if (error == 0) {
      bytes.resize(static_cast<std::size_t>(info.st_size));
      std::size_t done = 0;
      while (error == 0 && done < bytes.size()) {
        const ssize_t got = read(fd, &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) error = got < 0 ? errno : EIO;
        else done += static_cast<std::size_t>(got);
      }
    }
    if (fd >= 0) close(fd);
    if (error != 0) {
      bytes.clear();
      (*request_.mutable_file_errors())[static_cast<std::uint32_t>(param)] = error;
    }
  }
  arrays_.emplace_back(bytes.data(), bytes.size());
  arrayBytes_ += bytes.size();
}

void Outgoing::fileOut(int param, ViConstString name, std::string* field) {
  text(param, name, field);
  arrays_.emplace_back(nullptr, 0);
  if (name == nullptr || *name == '\0') return;
  // The call writes the file only when its folder takes a new file.
  const std::string path = name;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  int error = stat(folder.c_str(), &info) != 0 ? errno : !S_ISDIR(info.st_mode) ? ENOTDIR : 0;
  if (error == 0 && access(folder.c_str(), W_OK | X_OK) != 0) error = errno;
  if (error != 0) {
    (*request_.mutable_file_errors())[static_cast<std::uint32_t>(param)] = error;
    return;
  }
  outputFiles_.emplace_back(param, path);
}

const std::string* Outgoing::outputFile(int param) const {
  for (const auto& file : outputFiles_)
    if (file.first == param) return &file.second;
  return nullptr;
}

void Incoming::file(int slot, int param) {
  const std::string* name = out_.outputFile(param);
  if (name == nullptr || reply_.outcome().status() < 0 || static_cast<std::size_t>(slot) >= arrays_.size()) return;
  const std::string& bytes = arrays_[static_cast<std::size_t>(slot)];
  // Written beside the file and renamed over it: a reader never sees half.
  static std::atomic<unsigned> serial{0};
  const std::string temporary = *name + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) error = errno;
    else done += static_cast<std::size_t>(written);
  }
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), name->c_str()) != 0) error = errno;
  if (error != 0) {
    if (fd >= 0) unlink(temporary.c_str());
    fileFailure_ = "cannot write " + *name + ": " + std::strerror(error);
  }
}

void Incoming::text(ViChar* buffer, std::int64_t size, const std::string& written) {
  if (buffer == nullptr) return;
  std::size_t length = written.size();
  if (size == kUnsized) {
    length = std::min(length, kFixedTextBuffer);
  } else if (size >= 0) {
    length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size));
  }
  std::memcpy(buffer, written.data(), length);
}

void Incoming::array(int slot, void* data, std::int64_t count, std::size_t element) {
  if (data == nullptr || static_cast<std::size_t>(slot) >= arrays_.size()) return;  // refused before the call
  const std::string& array = arrays_[static_cast<std::size_t>(slot)];
  const std::uint64_t expected = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (array.size() != expected) {
    malformed_ = true;
    return;
  }
  std::memcpy(data, array.data(), array.size());
}

ViStatus forward(ViSession vi, Function function, std::int64_t waitMilliseconds, Ref<void(Outgoing&)> pack,
                 Ref<void(Incoming&)> unpack) {
  const std::shared_ptr<ClientSession> session = findSession(vi);
  if (!session) return recordError(vi, function.symbol, notOurs(vi));
  Outgoing out;
  try {
    pack(out);
  } catch (const Refusal& refusal) {
    return recordError(vi, function.symbol, refusal);
  }
  const Connection& connection = *session->connection;
  const auto deadline = connection.deadline(waitMilliseconds < 0
                                                ? -1.0
                                                : static_cast<double>(waitMilliseconds) / 1000 +
                                                      static_cast<double>(out.arrayBytes()) / kBytesPerSecond);
  CallReply reply;
  Bulk arrays;
  const grpc::Status status = session->calls->call(out, deadline, reply, arrays);
  if (!status.ok()) return recordError(vi, function.symbol, connection.failure(status, function.symbol));
  if (unpack) {
    Incoming in(reply, arrays, out);
    unpack(in);
    if (in.malformed()) {
      return recordError(vi, function.symbol,
                         {kRemoteUnavailable, "the server at " + connection.endpoint() + " sent a malformed reply"});
    }
    if (!in.fileFailure().empty()) return recordError(vi, function.symbol, {IVI_ERROR_INVALID_VALUE, in.fileFailure()});
  }
  keepOutcome(*session, reply.outcome(), function.symbol);
  return reply.outcome().status();
}

}  // namespace client
}  // namespace tovik_remote
