// The trace logger: records built in memory, one text line each (the format
// is described in SnooprStandin.h).
#include "SnooprStandin.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "SnooprLine.h"

namespace {

// Caps the bytes kept per item at 1 MiB; totalSize still records the full size.
constexpr int64_t kMaxItemBytes = int64_t{1} << 20;

// Any set, non-empty value other than "0" counts as on, so "false" also turns the option on.
bool switchedOn(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

int32_t modeFromEnvironment() { return switchedOn("SNOOPR_ENABLE") ? 1 : 0; }

// Written by callers through SnooprModeLocation, possibly from other threads.
int32_t gMode = modeFromEnvironment();

// Serializes writes so that lines from different threads never interleave within a file or stderr.
std::mutex gWriteMutex;

// fork(): the write lock is held while the process is copied, so the child
// never finds it taken by a thread it does not have.
const bool forkHandlersRegistered = (pthread_atfork([] { gWriteMutex.lock(); },
                                                    [] { gWriteMutex.unlock(); },
                                                    [] { gWriteMutex.unlock(); }),
                                     true);

using snooprlog::Item;
using snooprlog::Record;

// Calls of the record entry points, for tests that check a caller made none.
std::atomic<uint64_t> gEntryCalls{0};
void countCall() { gEntryCalls.fetch_add(1, std::memory_order_relaxed); }

// Retries partial writes and EINTR. Any other error, or a write of zero, stops silently and loses
// the rest of the line.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    done += static_cast<size_t>(written);
  }
}

// The environment is read again for each line, so a changed SNOOPR_LOG_FILE (as ScopedLogFile sets
// it) applies from the next line. An unset or empty path goes to stderr, and a file that cannot be
// opened drops the line.
void writeLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gWriteMutex);
  const char* path = std::getenv("SNOOPR_LOG_FILE");
  if (path == nullptr || *path == '\0') {
    writeAll(STDERR_FILENO, line);
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  writeAll(fd, line);
  ::close(fd);
}

// The line of a record in the form SNOOPR_FORMAT asks for.
std::string formatLine(const Record& record) {
  // Only the exact value "readable" selects that form; anything else, including unset, gives the
  // raw line.
  const char* format = std::getenv("SNOOPR_FORMAT");
  if (format != nullptr && std::strcmp(format, "readable") == 0) {
    return snooprlog::readableLine(record, switchedOn("SNOOPR_SHOW_PLACEHOLDERS"));
  }
  return snooprlog::rawLine(record);
}

int64_t nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Writes the record's line once; an out-of-memory failure drops the line.
void finish(Record& record) {
  // Both SnooprEndReturns and SnooprFreeCookie call this, and the flag makes only the first call
  // write.
  if (record.written) {
    return;
  }
  record.written = true;
  // The duration comes from the monotonic clock, so a wall-clock change during the call does not
  // skew it.
  record.durationNs = nanoseconds(CLOCK_MONOTONIC) - record.startMonotonicNs;
  try {
    writeLine(formatLine(record));
  } catch (...) {
  }
}

// Does nothing for a null cookie or a record already written. Null data sets dataNull, while a
// size of zero or less leaves the bytes empty without setting it. For example, a totalSize of
// 3000000 keeps 1048576 bytes.
void addItem(void* cookie, char kind, int32_t index, const void* data, int32_t elementSize,
             int64_t totalSize, const char* name, int32_t typeCode, int32_t succeeded) {
  auto* record = static_cast<Record*>(cookie);
  if (record == nullptr || record->written) {
    return;
  }
  try {
    Item item;
    item.kind = kind;
    item.index = index;
    item.hasName = name != nullptr;
    if (name != nullptr) {
      item.name = name;
    }
    item.type = typeCode;
    item.elementSize = elementSize;
    item.totalSize = totalSize;
    item.succeeded = succeeded;
    item.dataNull = data == nullptr;
    if (data != nullptr && totalSize > 0) {
      const int64_t recorded = totalSize < kMaxItemBytes ? totalSize : kMaxItemBytes;
      item.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(recorded));
    }
    record->items.push_back(std::move(item));
  } catch (...) {
  }
}

}  // namespace

extern "C" {

// Counts the call even when disabled. With mode 0 it returns null, and every other entry point
// treats a null cookie as a no-op. The record returned is the caller's until SnooprFreeCookie.
void* SnooprGetCookie(int32_t apiType, int32_t functionId, int32_t flags,
                      const char* functionName) {
  countCall();
  if (__atomic_load_n(&gMode, __ATOMIC_RELAXED) == 0) {
    return nullptr;
  }
  try {
    auto* record = new Record;
    record->startNs = nanoseconds(CLOCK_REALTIME);
    record->startMonotonicNs = nanoseconds(CLOCK_MONOTONIC);
    record->apiType = apiType;
    record->functionId = functionId;
    record->flags = flags;
    record->hasFunctionName = functionName != nullptr;
    if (functionName != nullptr) {
      record->functionName = functionName;
    }
    return record;
  } catch (...) {
    return nullptr;
  }
}

void SnooprSetParamElementSize_generic(void* cookie, int32_t index, const void* data,
                                       int32_t elementSize, int64_t totalSize, const char* name,
                                       int32_t typeCode) {
  countCall();
  addItem(cookie, 'P', index, data, elementSize, totalSize, name, typeCode, 0);
}

void SnooprEndParams(void* cookie, int32_t count) {
  countCall();
  auto* record = static_cast<Record*>(cookie);
  if (record != nullptr && !record->written) {
    record->paramsEnded = true;
    record->paramCount = count;
  }
}

void SnooprSetReturnElementSize_generic(void* cookie, int32_t index, const void* data,
                                        int32_t elementSize, int64_t totalSize, const char* name,
                                        int32_t typeCode) {
  countCall();
  addItem(cookie, 'R', index, data, elementSize, totalSize, name, typeCode, 0);
}

void SnooprSetFuncReturnElementSize_generic(void* cookie, int32_t index, const void* data,
                                            int32_t elementSize, int64_t totalSize,
                                            const char* name, int32_t typeCode, int32_t succeeded) {
  countCall();
  addItem(cookie, 'F', index, data, elementSize, totalSize, name, typeCode, succeeded);
}

// Writes the line but neither frees the record nor clears *cookiePointer. A later SnooprFreeCookie
// finds it written and only deletes it.
void SnooprEndReturns(void** cookiePointer, int32_t count) {
  countCall();
  if (cookiePointer == nullptr) {
    return;
  }
  auto* record = static_cast<Record*>(*cookiePointer);
  if (record == nullptr || record->written) {
    return;
  }
  record->returnsEnded = true;
  record->returnCount = count;
  finish(*record);
}

// Writes the line if it is not yet written, then deletes the record; the cookie must not be used
// afterwards.
void SnooprFreeCookie(void* cookie) {
  countCall();
  auto* record = static_cast<Record*>(cookie);
  if (record == nullptr) {
    return;
  }
  finish(*record);
  delete record;
}

// The stored mode is read only in SnooprGetCookie, so a change affects records begun afterwards,
// and open records continue.
int32_t* SnooprModeLocation(void) { return &gMode; }

uint64_t SnooprStandin_entryCalls(void) { return gEntryCalls.load(std::memory_order_relaxed); }

}  // extern "C"
