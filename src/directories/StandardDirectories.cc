// Directory variables, path expansion, the shared directory and whole-file reads.
#include "directories/StandardDirectories.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "directories/RelocatableDirectories.h"
#include "status/Raise.h"
#include "status/ReportObject.h"

namespace vosysq {

namespace {

using Compute = void (*)(vohtl::BasicString& output, voerr::Status& status);

void multiarchLibraryDirectory(vohtl::BasicString& output, voerr::Status& status) {
  relocatedDirectory("multiarchlibdir", output, status);
}

void commonAppDataDirectory(vohtl::BasicString& output, voerr::Status& status) {
  output.assign("/var/local/velmora", status);
}

// TMPDIR counts when set, even to the empty string.
void temporaryDirectory(vohtl::BasicString& output, voerr::Status& status) {
  const char* value = std::getenv("TMPDIR");
  output.assign(value ? value : "/tmp", status);
}

struct DirectoryVariable {
  std::string_view name;
  Compute compute;
};

// Names are matched exactly. _voShared32Dir and _voSharedDir compute the same value, reading
// share.dir afresh on each lookup.
constexpr DirectoryVariable kVariables[] = {
    {"_voShared32Dir", &sharedDirectory},
    {"_multiarchlibdir", &multiarchLibraryDirectory},
    {"_voSharedDir", &sharedDirectory},
    {"_commonAppDataDir", &commonAppDataDirectory},
    {"_tempDir", &temporaryDirectory},
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

vohtl::BasicString lookupVariable(std::string_view name, voerr::Status& status) {
  vohtl::BasicString value;
  // An earlier error yields the empty string. An unknown name also yields it, and leaves status
  // untouched.
  if (status.isError()) return value;
  for (const DirectoryVariable& variable : kVariables) {
    if (variable.name == name) {
      variable.compute(value, status);
      break;
    }
  }
  return value;
}

namespace {

// A variable whose value refers to itself would expand for ever.
constexpr int kMostValueRescans = 64;

void refuseExpansion(voerr::Status& status, const char* why, std::string_view done,
                     std::string_view rest) {
  // The report is attached only when status.raise returns true. It holds the text expanded so far
  // joined to the unexpanded rest, built on a scratch status so a failed allocation cannot change
  // the raised error.
  if (status.raise(voerr::codes::kInvalidParameter.code,
                   TOVIK_SITE(voerr::codes::kInvalidParameter.text))) {
    voerr::Status scratch;
    vohtl::BasicString current;
    current.assign(done, scratch);
    current.append(rest, scratch);
    voerr::ReportObject(status, "voxlator_debug").add("voxlatordll", why).add("dllPath",
                                                                              current.view());
  }
}

}  // namespace

vohtl::BasicString expandPath(std::string_view path, voerr::Status& status) {
  // `done` holds the expanded text before the first '$' still to be looked
  // at, `pending` the rest. Replacing the first reference and rescanning
  // from the start, as the expansion is defined, only revisits the value:
  // a value without '$' is final, one with '$' is scanned again.
  vohtl::BasicString done;
  vohtl::BasicString pending;
  if (status.isError() || !pending.assign(path, status)) return done;
  size_t position = 0;
  int rescans = 0;
  for (;;) {
    // Example with TMPDIR unset: "$_tempDir/x" has its '$' at 0 and its '/' at 9, so name
    // "_tempDir" gives "/tmp". That value has no '$', so done becomes "/tmp" and position moves to
    // 9. The rest "/x" has no '$' and is appended, giving "/tmp/x".
    const std::string_view rest = pending.view().substr(position);
    const size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos) {
      done.append(rest, status);
      break;
    }
    if (!done.append(rest.substr(0, dollar), status)) break;
    // The name ends at the first '/' after the '$'. A trailing "$name" with no '/' is refused.
    const size_t slash = rest.find('/', dollar);
    if (slash == std::string_view::npos) {
      refuseExpansion(status, "plugin dll path invalid", done.view(), rest.substr(dollar));
      break;
    }
    // An unknown name expands to nothing, so "$foo/x" becomes "/x".
    const vohtl::BasicString value =
        lookupVariable(rest.substr(dollar + 1, slash - dollar - 1), status);
    if (status.isError()) break;
    if (value.view().find('$') == std::string_view::npos) {
      if (!done.append(value.view(), status)) break;
      // slash is relative to rest, which starts at position, so this keeps position absolute.
      position += slash;
      continue;
    }
    // Only values containing '$' count toward the limit; the 65th such rescan is refused.
    if (++rescans > kMostValueRescans) {
      refuseExpansion(status, "path expansion does not end", done.view(), rest.substr(dollar));
      break;
    }
    vohtl::BasicString next;
    // The value replaces the reference and the rest is kept after it; scanning restarts at the
    // value's start.
    if (!next.assign(value.view(), status) || !next.append(rest.substr(slash), status)) break;
    pending = std::move(next);
    position = 0;
  }
  // On any error the partial expansion is dropped and the empty string returned.
  if (status.isError()) done.clear();
  return done;
}

void trimSharedDirectory(vohtl::BasicString& content) {
  size_t end = content.length();
  const char* bytes = content.c_str();
  while (end > 0) {
    const unsigned char c = static_cast<unsigned char>(bytes[end - 1]);
    // Zero bytes are trimmed because the content ends in readFileUpTo's terminating zero. Example:
    // " /opt/v/\n" plus its zero gives "/opt/v". A file holding only "/" trims to the empty
    // string.
    if (!std::isspace(c) && c != '\0' && c != '/') break;
    --end;
  }
  size_t start = 0;
  while (start < end && std::isspace(static_cast<unsigned char>(bytes[start]))) ++start;
  voerr::Status ignored;  // shrinking never allocates
  // The tail is cut before the head so that `end` is still a valid index.
  content.erase(end, vohtl::BasicString::npos, ignored);
  content.erase(0, start, ignored);
}

void sharedDirectory(vohtl::BasicString& output, voerr::Status& status) {
  if (status.isError()) return;
  vohtl::BasicString content;
  voerr::Status readStatus;
  // The read reports into its own status, so a missing or oversized file falls back to the default
  // without an error reaching the caller.
  readFileUpTo(kSharedDirectoryFile, kMostSharedDirectoryBytes, content, readStatus);
  if (readStatus.isError()) {
    output.assign(kDefaultSharedDirectory, status);
    return;
  }
  trimSharedDirectory(content);
  // Content that trims to nothing yields the empty string, not the default.
  output = std::move(content);
}

void readWholeFile(const char* path, vohtl::BasicString& buffer, voerr::Status& status) {
  readFileUpTo(path, std::numeric_limits<size_t>::max(), buffer, status);
}

void readFileUpTo(const char* path, size_t limit, vohtl::BasicString& buffer,
                  voerr::Status& status) {
  if (status.isError()) return;
  std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    // A null path is never opened and is reported with EINVAL.
    const int error = path ? errno : EINVAL;
    if (status.raise(voerr::codes::kResourceNotFound.code,
                     TOVIK_SITE(voerr::codes::kResourceNotFound.text))) {
      voerr::addErrnoReport(status, error);
      voerr::ReportObject(status, "vosysq_debug")
          .add("desc", "error opening file")
          .add("filename", path);
    }
    return;
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  std::rewind(file.get());
  // A size that cannot be found is treated as 0, so such a file yields only the terminating zero.
  if (size < 0) size = 0;  // not seekable: read what a zero size allows
  if (static_cast<unsigned long>(size) > limit) {
    if (status.raise(voerr::codes::kOsFault.code, TOVIK_SITE(voerr::codes::kOsFault.text))) {
      voerr::ReportObject(status, "vosysq_debug")
          .add("desc", "file too large")
          .addUnsigned("fileSize", static_cast<uint64_t>(size))
          .addUnsigned("limit", limit)
          .add("filename", path);
    }
    return;
  }
  // The extra byte holds the terminating zero written at the end.
  if (!buffer.resize(static_cast<size_t>(size) + 1, status)) return;
  const size_t read = std::fread(buffer.data(), 1, static_cast<size_t>(size), file.get());
  // A short read raises kOsFault but still ends the buffer at data()[size]. The bytes past the
  // ones read keep whatever resize left there.
  if (read < static_cast<size_t>(size)) {
    const int error = errno;
    if (status.raise(voerr::codes::kOsFault.code, TOVIK_SITE(voerr::codes::kOsFault.text))) {
      voerr::addErrnoReport(status, error);
      voerr::ReportObject(status, "vosysq_debug")
          .add("desc", "didn't read full content of file")
          .addUnsigned("fileSize", static_cast<uint64_t>(size))
          .addUnsigned("fread_return", read)
          .add("filename", path);
    }
  }
  buffer.data()[size] = '\0';
}

}  // namespace vosysq
