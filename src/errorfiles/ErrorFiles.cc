// Reading error-description files, scanning directories of them.
#include "errorfiles/ErrorFiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "errorfiles/Languages.h"
#include "status/Raise.h"
#include "status/ReportObject.h"

namespace voxlator {

namespace {

// Lines longer than 1023 bytes come back in pieces over successive next() calls, and each piece is
// matched against the tags as a line of its own.
constexpr size_t kLineBuffer = 1024;
// Bounds the directory length, and the directory plus '/' plus an entry name, so that a full path
// and its terminating zero fit in 4096 bytes.
constexpr size_t kLongestPath = 4095;
constexpr size_t kLongestName = 255;

// fgets into a 1024-byte buffer, but keeping the length, so that bytes after
// an embedded zero byte stay part of the line.
class LineReader {
 public:
  // The reader does not own the file; the caller's unique_ptr closes it.
  explicit LineReader(FILE* file) : file_(file) {}

  // The next line (at most 1023 bytes, ending after its line feed when it
  // has one), or false at the end of the file.
  bool next(std::string_view& line) {
    size_t length = 0;
    while (length < kLineBuffer - 1) {
      if (position_ == end_ && !refill()) break;
      // Bounded by both the room left in line_ and the bytes left in block_, so memchr never looks
      // past either, and a line feed beyond the limit stays for the next call.
      const size_t wanted = std::min(kLineBuffer - 1 - length, end_ - position_);
      const char* start = block_ + position_;
      const void* feed = std::memchr(start, '\n', wanted);
      const size_t count =
          feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1 : wanted;
      std::memcpy(line_ + length, start, count);
      length += count;
      position_ += count;
      if (feed) break;
    }
    // The terminating zero lets parseCode hand line data straight to strtoll.
    line_[length] = '\0';
    line = std::string_view(line_, length);
    // False only when nothing was read at all, so a last line without a line feed is still
    // returned.
    return length > 0;
  }

 private:
  // fread gives 0 both at the end of the file and on a read error, so both end the reading.
  bool refill() {
    position_ = 0;
    end_ = std::fread(block_, 1, sizeof block_, file_);
    return end_ > 0;
  }

  FILE* file_;
  char block_[16384];
  size_t position_ = 0;
  size_t end_ = 0;
  char line_[kLineBuffer];
};

// Compares only the tag's length, ignoring ASCII case: "<VOERROR code=\"7\">" matches kBlockStart.
bool startsWith(std::string_view line, std::string_view tag) {
  return line.size() >= tag.size() && strncasecmp(line.data(), tag.data(), tag.size()) == 0;
}

constexpr std::string_view kHeader = "<?xml version=\"1.0\"";
constexpr std::string_view kDocumentStart = "<vodocument>";
constexpr std::string_view kDocumentEnd = "</vodocument>";
constexpr std::string_view kBlockStart = "<voerror code=\"";
constexpr std::string_view kBlockEnd = "</voerror>";
constexpr std::string_view kCommentStart = "<vocomment>";
constexpr std::string_view kCommentEnd = "</vocomment>";

// The report is added only when raise accepts the status; a null path leaves out the "path" entry.
void raiseNotFound(voerr::Status& status, const char* debug, const char* path) {
  if (status.raise(voerr::codes::kResourceNotFound.code,
                   TOVIK_SITE(voerr::codes::kResourceNotFound.text))) {
    voerr::ReportObject report(status, "voxlator_debug");
    report.add("debug", debug);
    if (path) report.add("path", path);
  }
}

void raiseMemoryFull(voerr::Status& status, const char* debug) {
  if (status.raise(voerr::codes::kMemoryFull.code, TOVIK_SITE(voerr::codes::kMemoryFull.text))) {
    voerr::ReportObject(status, "voxlator_debug").add("voxlator", debug);
  }
}

// The code after the block tag, read as "%i" reads it. Returns the
// conversion count: 1, 0 when no number starts there, -1 at the end.
int parseCode(const char* text, int32_t& code) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  // Only white space left gives -1, as sscanf reports the end of input.
  if (!*text) return -1;
  char* end = nullptr;
  errno = 0;
  // Base 0 reads "0x1F" as hexadecimal and "017" as octal, as %i does; strtoll stops at the
  // closing quote of "12\">".
  const long long value = std::strtoll(text, &end, 0);
  if (end == text) return 0;
  // Keeps the low 32 bits: "0xFFFF0001" gives 4294901761, stored as -65535.
  code = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
  return 1;
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose and closedir never see null.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The errno report comes first, then the debug text under `key` and the directory.
void raiseDirectoryFailure(voerr::Status& status, int errorNumber, const char* key,
                           const char* debug, const char* directory) {
  if (status.raise(voerr::codes::kResourceNotFound.code,
                   TOVIK_SITE(voerr::codes::kResourceNotFound.text))) {
    voerr::addErrnoReport(status, errorNumber);
    voerr::ReportObject(status, "voxlator_debug").add(key, debug).add("path", directory);
  }
}

// Takes the text after the last dot, comparing case-sensitively: "a.err" matches, while "a.TXT"
// and "README" do not.
bool isDescriptionFile(const char* name) {
  const char* dot = std::strrchr(name, '.');
  const char* extension = dot ? dot + 1 : "";
  return std::strcmp(extension, "txt") == 0 || std::strcmp(extension, "err") == 0;
}

}  // namespace

// Clears the description before anything else, so a call made with a status already in error
// returns an empty description.
void readErrorFile(const char* path, int32_t code, vohtl::BasicString& description,
                   voerr::Status& status) {
  description.clear();
  if (status.isError()) return;
  // A null path is never opened and is reported as not found with an empty path.
  std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "r") : nullptr);
  if (!file) {
    raiseNotFound(status, "Could not open status explanations file", path ? path : "");
    return;
  }
  // The reader's 17 KiB buffers live on the heap, obtained without throwing:
  // this layer reports a memory failure in the status.
  const std::unique_ptr<LineReader> reader(new (std::nothrow) LineReader(file.get()));
  if (!reader) {
    raiseMemoryFull(status, "failed to allocate memory");
    return;
  }
  std::string_view line;
  // A file that does not start with the header and document lines yields an empty description and
  // raises nothing.
  if (!reader->next(line) || !startsWith(line, kHeader)) return;
  if (!reader->next(line) || !startsWith(line, kDocumentStart)) return;

  while (reader->next(line)) {
    if (startsWith(line, kDocumentEnd)) break;
    if (startsWith(line, kBlockStart)) {
      int32_t blockCode = 0;
      const int converted = parseCode(line.data() + kBlockStart.size(), blockCode);
      if (converted != 1) {
        if (status.raise(voerr::codes::kResourceNotFound.code,
                         TOVIK_SITE(voerr::codes::kResourceNotFound.text))) {
          voerr::ReportObject(status, "voxlator_debug")
              .add("debug", "Could not successfully read the status data!")
              .add("sscanf", static_cast<int32_t>(converted));
        }
        break;
      }
      // Lines of other codes' blocks are read through without being kept.
      const bool wanted = blockCode == code;
      bool closed = false;
      while (reader->next(line)) {
        if (startsWith(line, kBlockEnd)) {
          closed = true;
          break;
        }
        // The kept lines keep their line feeds; the trailing ones are trimmed when the block
        // closes.
        if (wanted && !description.append(line, status)) break;
      }
      if (status.isError()) break;
      // A block cut off by the end of the file is an error even when its code was not the one
      // wanted.
      if (!closed) {
        raiseNotFound(status,
                      "Bad explanation file. Could not find the end of the status code "
                      "definition !",
                      nullptr);
        break;
      }
      // The first block with the wanted code ends the search; later duplicates are never read.
      if (wanted) {
        description.trimEnd("\r\n");
        break;
      }
    } else if (startsWith(line, kCommentStart)) {
      // The comment runs to its closing line or to the end of the file.
      while (reader->next(line) && !startsWith(line, kCommentEnd)) {
      }
    } else if (line[0] == '\0') {
      raiseNotFound(status, "Bad explanation file. Unidentified section heading !", nullptr);
      break;
    }
  }
  // After any error the caller gets an empty description, even when lines were already appended.
  if (status.isError()) description.clear();
}

// The first regular .txt or .err file that has the code wins; which file that is depends on
// readdir's order.
void scanErrorDirectory(const char* directory, int32_t code, vohtl::BasicString& description,
                        voerr::Status& status) {
  description.clear();
  if (status.isError()) return;
  const char* shown = directory ? directory : "";
  const size_t length = std::strlen(shown);
  // Checked before opendir: an empty name is reported as EINVAL and one over 4095 bytes as
  // ENAMETOOLONG.
  if (length == 0 || length > kLongestPath) {
    raiseDirectoryFailure(status, length == 0 ? EINVAL : ENAMETOOLONG, "debug", "open dir failed",
                          shown);
    return;
  }
  std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory));
  if (!listing) {
    // The iterator's memory is the one failure that is not the directory's;
    // for any other reason, a directory that cannot be opened is reported
    // as missing.
    if (errno == ENOMEM) {
      raiseMemoryFull(status, "failed to allocate memory");
    } else {
      raiseDirectoryFailure(status, ENOENT, "debug", "open dir failed", shown);
    }
    return;
  }
  // With the checks below, length + 1 + nameLength is at most 4095, leaving room for the zero
  // copied with the name.
  char path[kLongestPath + 1];
  while (const dirent* entry = readdir(listing.get())) {
    const size_t nameLength = std::strlen(entry->d_name);
    struct stat info;
    int failure = 0;
    // One overlong name or one failing stat stops the whole scan with an error.
    if (nameLength > kLongestName || length + 1 + nameLength > kLongestPath) {
      failure = ENAMETOOLONG;
    } else {
      std::memcpy(path, directory, length);
      path[length] = '/';
      std::memcpy(path + length + 1, entry->d_name, nameLength + 1);
      // stat follows links; "." and ".." succeed here and are skipped below as directories.
      if (stat(path, &info) != 0) failure = errno;
    }
    if (failure) {
      raiseDirectoryFailure(status, failure, "voxlator", "get file info failed", shown);
      return;
    }
    if (!S_ISREG(info.st_mode) || !isDescriptionFile(entry->d_name)) continue;
    // readErrorFile clears `description` itself, so an empty result from one file does not carry
    // into the next.
    readErrorFile(path, code, description, status);
    if (status.isError() || !description.empty()) return;
  }
}

void searchErrorsDirectory(const char* errorsDirectory, int32_t code, uint32_t language,
                           vohtl::BasicString& description, voerr::Status& status) {
  description.clear();
  if (status.isError()) return;
  // An unknown language raises here, and each scan below then returns at once because the status
  // is in error.
  const char* name = languageDirectoryName(language, status);
  vohtl::BasicString languageDirectory;
  if (!languageDirectory.assign(errorsDirectory ? errorsDirectory : "", status) ||
      !languageDirectory.append('/', status) || !languageDirectory.append(name, status)) {
    return;
  }
  scanErrorDirectory(languageDirectory.c_str(), code, description, status);
  // An unopenable language directory raises, so the top directory is searched only when the
  // language directory opened but held no match.
  if (!status.isError() && description.empty()) {
    scanErrorDirectory(errorsDirectory, code, description, status);
  }
}

const char* languageDirectoryName(uint32_t language, voerr::Status& status) {
  if (const char* name = languageDirectory(language)) return name;
  if (status.raise(voerr::codes::kInvalidParameter.code,
                   TOVIK_SITE(voerr::codes::kInvalidParameter.text))) {
    voerr::ReportObject(status, "voxlator_debug")
        .add("ymerrorsparser", "invalid language")
        .add("lang", static_cast<int32_t>(language));
  }
  // The empty name is returned only together with the raised status.
  return "";
}

}  // namespace voxlator
