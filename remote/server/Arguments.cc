// Checks of a request's arguments, and the buffers and files lent to one call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "RemoteDispatch.h"
#include "tovik/tovik.h"
#include "tovik/tovik_status.h"

namespace tovik_remote {
namespace server {

namespace {

// Lent text buffers are filled with this byte, so emit() can tell where a plugin stopped writing
// when it wrote no NUL.
constexpr char kUnwritten = static_cast<char>(0xFF);
// What a bounded wait leaves for the reply to reach the client in time.
constexpr auto kReplyMargin = std::chrono::milliseconds(250);
// The IVI value of a wait without end.
constexpr ViInt32 kWaitForever = -1;
// What a wait returns when its time ran out.
constexpr ViStatus kSliceTimedOut = TOVIK_ERROR_MAX_TIME_EXCEEDED;

// Empty until setFileFolder() is called; until then fileName() throws.
std::string& fileFolder() {
  static std::string folder;
  return folder;
}

// Parameters are counted from 0 internally and from 1 in messages: param 0 is "argument 1".
std::string position(int param) { return "argument " + std::to_string(param + 1); }

}  // namespace

// A zero capacity still gets one byte, so only a buffer made without a capacity, as for a null
// parameter, is empty.
TextBuffer::TextBuffer(std::size_t capacity) : bytes_(capacity == 0 ? 1 : capacity, kUnwritten) {}

// Requests of 300 with a capacity of 256, or of -1, both give 256. An empty buffer passes the
// request unchanged.
ViInt32 TextBuffer::sizeArgument(ViInt32 requested) const {
  const auto capacity = static_cast<ViInt32>(bytes_.size());
  if (bytes_.empty()) return requested;
  return requested < 0 || requested > capacity ? capacity : requested;
}

// A NUL is kept in the text: "ab\0..." gives 3 bytes. Without a NUL, the text runs to the last
// byte that is not kUnwritten. A buffer left untouched gives false, so no text is sent.
bool TextBuffer::emit(std::string* out) const {
  if (bytes_.empty()) return false;
  const void* nul = std::memchr(bytes_.data(), '\0', bytes_.size());
  std::size_t length = 0;
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const ViChar*>(nul) - bytes_.data()) + 1;
  } else {
    for (std::size_t i = bytes_.size(); i > 0; --i) {
      if (bytes_[i - 1] != kUnwritten) {
        length = i;
        break;
      }
    }
    if (length == 0) return false;
  }
  out->assign(bytes_.data(), length);
  return true;
}

Arguments::Arguments(const CallRequest& request, std::vector<std::string*> arrays)
    : request_(request), arrays_(std::move(arrays)) {}

// Every file made or named for the call is removed once the call is over.
Arguments::~Arguments() {
  for (const File& file : files_) unlink(file.path.c_str());
}

void Arguments::setFileFolder(const std::string& folder) { fileFolder() = folder; }

// The shared serial gives each call's file a distinct name in the folder across threads. It
// advances on every path, the error paths included.
std::string Arguments::fileName(int param, int slot, const std::string& clientName, bool output) {
  static std::atomic<unsigned long> serial{0};
  if (fileFolder().empty()) throw std::runtime_error("the server has no folder for the files of calls");
  std::string& bytes = *arrays_.at(static_cast<std::size_t>(slot));
  const auto error = request_.file_errors().find(static_cast<std::uint32_t>(param));
  const std::string own = fileFolder() + "/" + std::to_string(serial++);
  // The client reported that it failed to open its own file, with errno as the map's value. The
  // server must not be handed bytes for that file as well.
  if (error != request_.file_errors().end()) {
    if (!bytes.empty()) throw BadRequest(position(param) + " is a file both sent and missing");
    // A name the library fails on as the client's own failed: one as long
    // (past the longest name a file may have), a missing file or folder,
    // else a folder where a file should be.
    if (error->second == ENAMETOOLONG && clientName.size() > own.size() + 1)
      return own + "/" + std::string(clientName.size() - own.size() - 1, 'x');
    // `own` is never created on this path. So an output name under it has a missing folder, and an
    // input name is itself a missing file.
    if (output || error->second == ENOENT || error->second == ENOTDIR) return output ? own + "/absent" : own;
    // Any other errno gets the folder, a directory where a file is expected.
    return fileFolder();
  }
  if (output) {
    if (!bytes.empty()) throw BadRequest(position(param) + " is a file to write, sent with bytes");
    return own;
  }
  // O_EXCL and O_NOFOLLOW make sure the file is new and is not a link.
  const int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make a file for the call: " + std::string(std::strerror(errno)));
  // The file is recorded before the write, so the destructor removes it even when writing fails.
  files_.push_back(File{slot, own, clientName});
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int failure = errno;
      close(fd);
      throw std::runtime_error("cannot write a file for the call: " + std::string(std::strerror(failure)));
    }
    done += static_cast<std::size_t>(written);
  }
  close(fd);
  // Swapping with an empty string frees the bytes' memory, which clear() would keep.
  std::string().swap(bytes);
  return own;
}

ViConstString Arguments::fileIn(int param, int slot, const std::string& clientName) {
  // No name: the library's to refuse, as locally.
  if (text(param, clientName) == nullptr || clientName.empty()) return text(param, clientName);
  std::string path = fileName(param, slot, clientName, false);
  // An input file already recorded by fileName() is not added twice. Names returned on the error
  // paths are recorded here, so clientNames() can map them back.
  if (files_.empty() || files_.back().path != path) files_.push_back(File{slot, std::move(path), clientName});
  return files_.back().path.c_str();
}

ViConstString Arguments::fileOut(int param, int slot, const std::string& clientName) {
  if (text(param, clientName) == nullptr || clientName.empty()) return text(param, clientName);
  files_.push_back(File{slot, fileName(param, slot, clientName, true), clientName});
  return files_.back().path.c_str();
}

// Exactly one bulk entry is added per call, even when nothing is read. That entry stays empty if
// the slot has no file, the file cannot be opened, is not a regular file, or exceeds
// kMaxCallBytes. A read that stops early keeps what it got.
void Arguments::returnFile(int slot, CallReply& reply) {
  std::string* bytes = reply.add_bulk();
  for (const File& file : files_) {
    if (file.slot != slot) continue;
    const int fd = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) return;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= kMaxCallBytes) {
      bytes->resize(static_cast<std::size_t>(info.st_size));
      std::size_t done = 0;
      while (done < bytes->size()) {
        const ssize_t got = read(fd, &(*bytes)[done], bytes->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      bytes->resize(done);
    }
    close(fd);
    return;
  }
}

void Arguments::clientNames(std::string& text) const {
  // The longest first: one server name may begin another.
  std::vector<const File*> files;
  for (const File& file : files_) files.push_back(&file);
  std::sort(files.begin(), files.end(), [](const File* a, const File* b) { return a->path.size() > b->path.size(); });
  for (const File* file : files) {
    if (file->path.empty()) continue;
    // The search resumes after the inserted client name, so a client name containing the path is
    // not replaced again.
    for (std::size_t at = text.find(file->path); at != std::string::npos;
         at = text.find(file->path, at + file->clientName.size()))
      text.replace(at, file->path.size(), file->clientName);
  }
}

// Negative waits other than kWaitForever pass as given, as does any wait when there is no
// deadline. Otherwise the bound is the time left minus kReplyMargin, never below 0. With 10 s
// left, kWaitForever becomes 9750 ms, and 2000 stays 2000.
ViInt32 Arguments::bounded(ViInt32 milliseconds) const {
  if ((milliseconds < 0 && milliseconds != kWaitForever) || deadline_ == Clock::time_point::max()) return milliseconds;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now() - kReplyMargin).count();
  const ViInt32 bound = static_cast<ViInt32>(std::clamp<long long>(left, 0, std::numeric_limits<ViInt32>::max()));
  return milliseconds == kWaitForever || milliseconds > bound ? bound : milliseconds;
}

// A long wait is cut into slices so that stop_ is polled between them. For example, a wait of two
// and a half slices makes two full calls and then one of the remaining half. waitEnd_ records
// whether the device, the time or a stop ended it, and the final time-out status is still
// returned.
ViStatus Arguments::waitInSlices(ViSession vi, ViInt32 milliseconds, const std::function<ViStatus(ViInt32)>& call) {
  waitEnd_ = WaitEnd::kDevice;
  waited_ = bounded(milliseconds);
  const bool forever = waited_ == kWaitForever;
  if (!forever && waited_ <= kWaitSliceMs) return call(waited_);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forever ? 0 : waited_);
  for (;;) {
    ViInt32 slice = kWaitSliceMs;
    if (!forever) {
      // Rounding up keeps a sub-millisecond remainder from turning into a zero-length slice.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      slice = static_cast<ViInt32>(std::clamp<long long>(left, 0, kWaitSliceMs));
    }
    const ViStatus status = call(slice);
    if (status != kSliceTimedOut) return status;
    // The slice's time-out is no failure of the call's.
    tovik_ClearError(vi);
    if (!forever && Clock::now() >= end) {
      waitEnd_ = WaitEnd::kTimeUp;
      return status;
    }
    if (stop_ && stop_()) {
      waitEnd_ = WaitEnd::kStopped;
      return status;
    }
  }
}

void Arguments::expectArrays(std::size_t count) const {
  if (arrays_.size() != count) {
    throw BadRequest("the request carries " + std::to_string(arrays_.size()) + " arrays where the function takes " +
                     std::to_string(count));
  }
}

// A null parameter must come with an empty value. A text over 1 MiB is refused, and so is one with
// a NUL, which would cut the C string short. The returned pointer lives as long as `value`.
ViConstString Arguments::text(int param, const std::string& value) const {
  if (isNull(param)) {
    if (!value.empty()) throw BadRequest(position(param) + " is both null and a text");
    return nullptr;
  }
  if (value.size() > kMaxTextBytes) {
    throw BadRequest(position(param) + " is a text of " + std::to_string(value.size()) + " bytes, more than " +
                     std::to_string(kMaxTextBytes));
  }
  if (value.find('\0') != std::string::npos) throw BadRequest(position(param) + " is a text holding a NUL byte");
  return value.c_str();
}

// Sent as 32 bits; only -32768 to 32767 fit.
ViInt16 Arguments::int16(int param, std::int32_t value) const {
  if (value < std::numeric_limits<ViInt16>::min() || value > std::numeric_limits<ViInt16>::max())
    throw BadRequest(position(param) + " = " + std::to_string(value) + " does not fit a 16-bit integer");
  return static_cast<ViInt16>(value);
}

ViBoolean Arguments::boolean(int param, std::uint32_t value) const {
  if (value > std::numeric_limits<ViBoolean>::max())
    throw BadRequest(position(param) + " = " + std::to_string(value) + " does not fit a ViBoolean");
  return static_cast<ViBoolean>(value);
}

// A null parameter gets an empty buffer and kUnsized gets 64 KiB. Any other negative size gets
// kMaxTextBuffer, and other sizes are capped at kMaxTextBuffer, with 0 becoming 1 byte.
TextBuffer Arguments::textBuffer(int param, std::int64_t size) const {
  if (isNull(param)) return TextBuffer();
  if (size == kUnsized) return TextBuffer(kUnsizedTextBuffer);
  if (size < 0) return TextBuffer(kMaxTextBuffer);
  return TextBuffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kMaxTextBuffer)));
}

// The bytes must equal count × element exactly; a count of zero or below expects none. Misaligned
// bytes are copied into whole max_align_t blocks and recorded in copiedBack_, so returnArray()
// sends back what the library wrote there.
void* Arguments::arrayBytes(int param, int slot, std::int64_t count, std::size_t element, std::size_t alignment) {
  std::string& bytes = *arrays_.at(static_cast<std::size_t>(slot));
  if (isNull(param)) {
    if (!bytes.empty()) throw BadRequest(position(param) + " is both a null pointer and an array");
    return nullptr;
  }
  // count is a 32-bit argument or a constant and element at most 16 bytes:
  // the product fits.
  const std::uint64_t expected = count > 0 ? static_cast<std::uint64_t>(count) * element : 0;
  if (bytes.size() != expected) {
    throw BadRequest(position(param) + " holds " + std::to_string(bytes.size()) + " bytes where its count announces " +
                     std::to_string(expected));
  }
  // A non-null pointer for an empty array, so that it is not mistaken for a null one.
  if (expected == 0) return empty_;
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignment == 0) return &bytes[0];
  const std::size_t blocks = (bytes.size() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  aligned_.emplace_back(new std::max_align_t[blocks]);
  std::memcpy(aligned_.back().get(), bytes.data(), bytes.size());
  copiedBack_.emplace_back(slot, aligned_.back().get());
  return aligned_.back().get();
}

// Any aligned copy is written back first. The swap then moves the bytes into the reply without a
// copy and leaves the slot's string empty.
void Arguments::returnArray(int slot, CallReply& reply) {
  std::string& bytes = *arrays_.at(static_cast<std::size_t>(slot));
  for (const auto& copy : copiedBack_)
    if (copy.first == slot) std::memcpy(&bytes[0], copy.second, bytes.size());
  reply.add_bulk()->swap(bytes);
}

}  // namespace server
}  // namespace tovik_remote
