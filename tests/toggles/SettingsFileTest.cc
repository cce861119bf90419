// The settings-file reader: encodings, line ends, sections, entries, quoted
// values, " Line" runs, reading results, and time that grows linearly.
#include "toggles/SettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "AllocationCounter.h"
#include "TimeBudget.h"
#include "toggles/RuntimeToggles.h"
#include "toggles/SystemSettingsAccessor.h"

namespace {

using runtime_toggles::BooleanEntry;
using runtime_toggles::SettingsFile;
namespace reading = runtime_toggles::reading;
using namespace std::string_literals;

// One expected query against a parsed file; section and key are passed exactly as written, so
// cases can probe case and white-space folding, and a nullopt value means entry() must return null
// and hasEntry() must answer false.
struct Lookup {
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt: no such entry
};

// One input and what reading it must give; text is a std::string so it can hold NUL bytes, and
// result is the code expected from both parse() and the later result() call.
struct ParseCase {
  const char* name;
  std::string text;
  int result;
  std::vector<Lookup> lookups;
};

TEST(SettingsFile, ReadsTheTextAsTheFormatSays) {
  // Texts that contain a NUL use the "s literal, so the std::string keeps the bytes after the
  // first zero; a plain literal would be cut short there and the case would test something else.
  const ParseCase cases[] = {
      {"plain", "[S]\nk=v\n", 0, {{"S", "k", "v"}}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\nk=v", 0, {{"S", "k", "v"}}},
      {"UTF-16 LE mark", "\xFF\xFE[\0S\0]\0"s, reading::kUnsupportedEncoding, {{"S", "k", {}}}},
      {"UTF-16 BE mark", "\xFE\xFF\0[\0S\0]"s, reading::kUnsupportedEncoding, {}},
      {"UTF-32 LE mark", "\xFF\xFE\0\0[\0\0\0"s, reading::kUnsupportedEncoding, {}},
      {"UTF-32 BE mark", "\0\0\xFE\xFF\0\0\0["s, reading::kUnsupportedEncoding, {}},
      {"UTF-16 without a mark reads as nothing", "[\0S\0]\0\n\0k\0=\0v\0"s, 0,
       {{"S", "k", {}}}},
      {"CR LF", "[S]\r\nk=v\r\nj=w\r\n", 0, {{"S", "k", "v"}, {"S", "j", "w"}}},
      {"CR alone", "[S]\rk=v\rj=w", 0, {{"S", "k", "v"}, {"S", "j", "w"}}},
      {"LF CR", "[S]\n\rk=v\n\r", 0, {{"S", "k", "v"}}},
      {"NUL ends a line", "[S]\0k=v\0j=w"s, 0, {{"S", "k", "v"}, {"S", "j", "w"}}},
      {"comments", "[S]\n;k=v\n \t; j=w\nm=v ; kept", 0,
       {{"S", "k", {}}, {"S", "j", {}}, {"S", "m", "v ; kept"}}},
      {"white space around", "  \t[S]\n \tk \t=  v \t\n", 0, {{"S", "k", "v"}}},
      {"section names fold case and white space", "[  My Sect  ]\nk=v", 0,
       {{"my sect", "k", "v"}, {" MY SECT\t", "k", "v"}, {"MySect", "k", {}}}},
      {"section without ']'", "[S\nk=v", 0, {{"S", "k", "v"}}},
      {"text after ']'", "[S] more=text\nk=v", 0, {{"S", "k", "v"}, {"S", "more", {}}}},
      {"an empty name opens no section", "[A]\n[  ]\n[]\nk=v", 0, {{"A", "k", "v"}}},
      {"a repeated header continues the section", "[S]\na=1\n[T]\nb=2\n[s]\nc=3", 0,
       {{"S", "a", "1"}, {"S", "c", "3"}, {"T", "b", "2"}, {"T", "c", {}}}},
      {"entries before the first section", "k=v\n[S]\nj=w", 0, {{"S", "k", {}}, {"S", "j", "w"}}},
      {"keys fold case and white space", "[S]\nMy Key  =v", 0,
       {{"S", "my key", "v"}, {"S", " MY KEY ", "v"}}},
      {"an empty key", "[S]\n=v\n  \t=w\nk=x", 0, {{"S", "", {}}, {"S", "k", "x"}}},
      {"an empty value", "[S]\nk=\nj=   \t", 0, {{"S", "k", {}}, {"S", "j", {}}}},
      {"an empty value replaces nothing", "[S]\nk=v\nk=", 0, {{"S", "k", "v"}}},
      {"quoted values", "[S]\na=\"  padded  \"\nb=\"\"\nc=\"\nd=\"x\"y\ne=  \"q\"  ", 0,
       {{"S", "a", "  padded  "}, {"S", "b", ""}, {"S", "c", "\""}, {"S", "d", "\"x\"y"},
        {"S", "e", "q"}}},
      {"'=' in the value", "[S]\nk=a=b", 0, {{"S", "k", "a=b"}}},
      {"a repeated key replaces", "[S]\nk=1\nK =2", 0, {{"S", "k", "2"}}},
      {"malformed lines", "[S]\njust text\n]]]\nk v\n\"k\"\nk=v\n[", 0,
       {{"S", "k", "v"}, {"S", "k v", {}}}},
      {"binary content", "\x01\x02\x80\xff\n[S]\n\x7f=\x90\x01\nk=v\n\x05\x06"s, 0,
       {{"S", "k", "v"}, {"S", "\x7f", "\x90\x01"}}},
      {"a line run joins", "[S]\nValue Line1=Tr\nValue Line2=ue", 0,
       {{"S", "Value", "True"}, {"S", "Value Line1", {}}, {"S", "Value Line2", {}}}},
      {"a new run starts at line 1", "[S]\nA Line1=a\nA Line2=b\nB Line1=c\nB Line2=d", 0,
       {{"S", "A", "ab"}, {"S", "B", "cd"}}},
      {"a run follows any suffixed key", "[S]\nA Line1=a\nB Line7=b\nC Line0=c", 0,
       {{"S", "A", "abc"}, {"S", "B Line7", {}}}},
      {"a plain key ends a run", "[S]\nA Line1=a\nX=x\nA Line2=b", 0,
       {{"S", "A", "a"}, {"S", "X", "x"}, {"S", "A Line2", "b"}}},
      {"a run starts only at line 1", "[S]\nA Line2=a\nA Line3=b", 0,
       {{"S", "A", {}}, {"S", "A Line2", "a"}, {"S", "A Line3", "b"}}},
      {"suffix case and leading zeros", "[S]\nA line01=x\nA LINE2=y", 0, {{"S", "A", "xy"}}},
      {"no space before Line", "[S]\nALine1=x\nALine2=y", 0,
       {{"S", "ALine1", "x"}, {"S", "A", {}}}},
      {"a run replaces an earlier key", "[S]\nA=old\nA Line1=n\nA Line2=ew", 0,
       {{"S", "A", "new"}}},
      {"runs stay within their section", "[S]\nA Line1=a\n[T]\nA Line2=b", 0,
       {{"S", "A", "a"}, {"T", "A Line2", "b"}}},
      {"empty text", "", 0, {{"S", "k", {}}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reader per case, so nothing read by an earlier case can satisfy a later lookup.
    SettingsFile file;
    EXPECT_EQ(file.parse(c.text.data(), c.text.size()), c.result);
    // result() must repeat what parse() returned, so the code is kept after reading and not only
    // returned once.
    EXPECT_EQ(file.result(), c.result);
    for (const Lookup& lookup : c.lookups) {
      SCOPED_TRACE(std::string(lookup.section) + " / " + lookup.key);
      const std::string* value = file.entry(lookup.section, lookup.key);
      // A fatal check: on a presence mismatch the whole test stops, so the dereference of the
      // expected value below only runs when both sides hold a value.
      ASSERT_EQ(value != nullptr, lookup.value.has_value());
      // hasEntry must agree with entry for the same lookup, including the folded and the absent
      // ones.
      EXPECT_EQ(file.hasEntry(lookup.section, lookup.key), lookup.value.has_value());
      if (value) {
        EXPECT_EQ(*value, *lookup.value);
      }
    }
  }
}

TEST(SettingsFile, ReadsBooleanWords) {
  struct Case {
    const char* value;  // the entry's text as written after '='; null: no entry
    BooleanEntry found;
    // The value booleanEntry must leave in its out parameter.
    bool result;
  };
  const Case cases[] = {
      {"True", BooleanEntry::kFound, true},     {"true", BooleanEntry::kFound, true},
      {"TRUE", BooleanEntry::kFound, true},     {"\" tRuE \"", BooleanEntry::kFound, true},
      {"False", BooleanEntry::kFound, false},   {"fALSE", BooleanEntry::kFound, false},
      {"yes", BooleanEntry::kFound, false},     {"1", BooleanEntry::kFound, false},
      {"Truest", BooleanEntry::kFound, false},  {"\"\"", BooleanEntry::kInvalid, false},
      {"\"   \"", BooleanEntry::kInvalid, false}, {nullptr, BooleanEntry::kNotFound, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(no entry)");
    // For the null case the text is the header alone, so the section exists but holds no Value
    // key.
    const std::string text = "[tovikCEIP]\n" + (c.value ? "Value=" + std::string(c.value) : "");
    SettingsFile file;
    ASSERT_EQ(file.parse(text.data(), text.size()), 0);
    // Starting from the opposite of the expected result, the check after the call passes only if
    // booleanEntry wrote its out parameter; for kInvalid and kNotFound that means it must store
    // false, not leave it alone.
    bool value = !c.result;
    // Section and key are queried in other case than written, so the boolean read goes through the
    // same folding as entry; the quoted " tRuE " case shows the word compares without its padding,
    // while "Truest" and "yes" are found but read as false.
    EXPECT_EQ(file.booleanEntry("TOVIKceip", "value", value), c.found);
    EXPECT_EQ(value, c.result);
  }
}

// Each test gets its own directory; every name handed out by path() is recorded, so TearDown can
// remove the files before rmdir, which only removes an empty directory.
class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs of this binary apart; mkdir fails if the directory is already
    // there, and that failure stops the test before its body runs.
    directory_ = ::testing::TempDir() + "settings_file_test_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(directory_.c_str(), 0700), 0);
  }
  void TearDown() override {
    for (const std::string& path : created_) std::remove(path.c_str());
    rmdir(directory_.c_str());
  }
  // Only builds and records the full path; the file itself is made by the caller, or never, and
  // removing a path that was never made just fails quietly.
  std::string path(const std::string& name) {
    created_.push_back(directory_ + "/" + name);
    return created_.back();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = path(name);
    // Binary mode keeps CR, NUL and marker bytes unchanged; the temporary stream is flushed and
    // closed at the end of the statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }

  std::string directory_;
  std::vector<std::string> created_;
};

TEST_F(SettingsFileOnDisk, ReportsWhyAFileCannotBeRead) {
  const std::string regular = write("regular.ini", "[S]\nk=v\n");
  const std::string fifo = path("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string subdirectory = path("subdirectory");
  ASSERT_EQ(mkdir(subdirectory.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string path;
    int result;
  };
  // Failures fall into two results: paths that resolve to nothing, including one that goes through
  // a regular file and an empty one, give kFileNotFound, while things that exist but are not
  // regular files give kCannotOpen; with no writer, a blocking open of the FIFO for reading would
  // hang here.
  const Case cases[] = {
      {"regular file", regular, 0},
      {"missing file", directory_ + "/missing.ini", reading::kFileNotFound},
      {"a file where a directory should be", regular + "/x.ini", reading::kFileNotFound},
      {"empty path", "", reading::kFileNotFound},
      {"directory", subdirectory, reading::kCannotOpen},
      {"FIFO without a writer (must not block)", fifo, reading::kCannotOpen},
      {"a device that never ends", "/dev/zero", reading::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file;
    EXPECT_EQ(file.load(c.path.c_str()), c.result);
    // Only a successful load leaves the entry readable.
    EXPECT_EQ(file.hasEntry("S", "k"), c.result == 0);
  }
  SettingsFile file;
  // A null path is answered like a missing file.
  EXPECT_EQ(file.load(nullptr), reading::kFileNotFound);
  rmdir(subdirectory.c_str());
}

// The open descriptors of this process.
int openDescriptors() {
  // Counts the names listed in /proc/self/fd, which include "." and ".." and the descriptor the
  // listing itself holds, so only differences between two calls mean anything; without /proc it
  // returns 0 each time.
  int count = 0;
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (readdir(listing)) ++count;
    closedir(listing);
  }
  return count;
}

// Reading leaves no descriptor open, whether the file was read, refused or
// missing, and through the toggle store's load and reload alike.
TEST_F(SettingsFileOnDisk, ReadingClosesItsDescriptor) {
  const std::string regular = write("regular.ini", "[tovikCEIP]\nValue=True\n");
  const std::string fifo = path("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Taken after the fixture's files exist, so only descriptors opened by reading can change the
  // count.
  const int before = openDescriptors();
  for (const std::string& file : {regular, fifo, directory_, directory_ + "/missing.ini"}) {
    SCOPED_TRACE(file);
    SettingsFile settings;
    // The result is ignored here; a refused or missing file must close its descriptor just as a
    // read one does.
    settings.load(file.c_str());
    EXPECT_EQ(openDescriptors(), before);
  }
  // The store reads <base>/<directory>/systemsettings/tovik_features.ini.
  const std::string settingsDirectory = directory_ + "/velmora/systemsettings";
  // write() does not create directories, so the store's nested path is built by hand first.
  ASSERT_EQ(mkdir((directory_ + "/velmora").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(settingsDirectory.c_str(), 0700), 0);
  const std::string features =
      write("velmora/systemsettings/tovik_features.ini", "[tovikCEIP]\nValue=False\n");
  {
    runtime_toggles::SystemSettingsAccessor accessor;
    runtime_toggles::RuntimeToggles<bool, bool, 6> store(&accessor, "tovik", "features.ini",
                                                         "velmora", directory_.c_str());
    voerr::PlatformStatus status;
    store.load(status);
    // One load and three reloads each read the file again; the count checked at the end shows none
    // of them left a descriptor behind.
    for (int i = 0; i < 3; ++i) store.reload(status);
    bool value = true;
    // The default passed is true, so a false answer with status 0 can only come from the
    // Value=False line in the file.
    store.get("CEIP", true, value, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_FALSE(value);
    EXPECT_EQ(openDescriptors(), before);
  }
  // These nested paths must go here, deepest first, or TearDown's rmdir of the fixture directory
  // would fail on a non-empty directory.
  std::remove(features.c_str());
  rmdir(settingsDirectory.c_str());
  rmdir((directory_ + "/velmora").c_str());
}

TEST_F(SettingsFileOnDisk, ALoadReplacesWhatWasReadBefore) {
  SettingsFile file;
  ASSERT_EQ(file.load(write("first.ini", "[S]\nk=v\n").c_str()), 0);
  ASSERT_TRUE(file.hasEntry("S", "k"));
  // A refused encoding still discards what the previous load read, and a missing file below does
  // the same.
  EXPECT_EQ(file.load(write("utf16.ini", "\xFF\xFE[\0S\0]\0"s).c_str()),
            reading::kUnsupportedEncoding);
  EXPECT_FALSE(file.hasEntry("S", "k"));
  ASSERT_EQ(file.load(path("gone.ini").c_str()), reading::kFileNotFound);
  EXPECT_FALSE(file.hasEntry("S", "k"));
}

// A section far past the size where it gets an index reads back whole, also
// from a file moved elsewhere after reading. Freed memory is overwritten
// here (AllocationCounter.h), so an index left viewing the keys' old place
// would lose them in any build.
TEST(SettingsFile, ALargeSectionReadsBackWhole) {
  // The message gives the reason: copying would leave the copy's index viewing the original's
  // keys, so only moves are allowed.
  static_assert(!std::is_copy_constructible_v<SettingsFile>, "its index views its own keys");
  static_assert(std::is_nothrow_move_constructible_v<SettingsFile>);
  constexpr int kEntries = 200;
  std::string text = "[S]\n";
  for (int i = 0; i < kEntries; ++i) text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
  text += "k7=replaced\n";  // a repeated key replaces the value in place
  // Held in an optional so the moved-from reader can be destroyed outright; its memory is then
  // overwritten, and any view the moved reader kept into it would read garbage.
  std::optional<SettingsFile> original(std::in_place);
  ASSERT_EQ(original->parse(text.data(), text.size()), 0);
  SettingsFile moved = std::move(*original);
  original.reset();
  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    // Uppercase "K" makes each lookup go through key folding as well as through the index.
    const std::string* value = moved.entry("S", "K" + std::to_string(i));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, i == 7 ? "replaced" : "v" + std::to_string(i));
  }
  // Keys run from k0 to k199, so k200 must be absent.
  EXPECT_EQ(moved.entry("S", "k200"), nullptr);
}

// Shapes that would turn a careless reader quadratic; each about 1 MiB.
TEST(SettingsFile, StaysLinearOnHostileShapes) {
  constexpr size_t kSize = 1 << 20;
  // Appends whole units until the text reaches at least kSize, so the result can be slightly
  // longer than 1 MiB.
  const auto repeat = [](const std::string& unit) {
    std::string text;
    while (text.size() < kSize) text += unit;
    return text;
  };
  std::string run = "[S]\nA Line1=x\n";
  // All keys share the base "A", so a single run joins every value into one growing entry.
  for (int i = 2; run.size() < kSize; ++i) run += "A Line" + std::to_string(i) + "=x\n";
  std::string keys = "[S]\n";
  for (int i = 0; keys.size() < kSize; ++i) keys += "k" + std::to_string(i) + "=v\n";
  std::string sections;
  for (int i = 0; sections.size() < kSize; ++i) sections += "[s" + std::to_string(i) + "]\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"one long line", "[S]\nk=" + std::string(kSize, 'v')},
      {"one long key", "[S]\n" + std::string(kSize, 'k') + "=v"},
      {"one long section name", "[" + std::string(kSize, 's') + "]\nk=v"},
      {"many empty lines", std::string(kSize, '\n')},
      {"many CR", std::string(kSize, '\r')},
      {"many NUL", std::string(kSize, '\0')},
      {"many brackets", repeat("[\n")},
      {"many '='", "[S]\n" + std::string(kSize, '=')},
      {"a long line run", run},
      {"many keys", keys},
      {"many sections", sections},
      {"one key repeated", repeat("[S]\nk=v\n")},
      {"a long suffix number", "[S]\nA Line" + std::string(kSize, '1') + "=x\n"},
      {"many line-1 keys", repeat("[S]\nA Line1=x\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.parse(c.text.data(), c.text.size()), 0);
    // The lookup is timed as well, so a slow search through a huge joined value or index also
    // counts against the limit.
    file.hasEntry("S", "A");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The limit is one second times toggles_test::kSlowdown for every shape.
    EXPECT_LT(took.count(), 1.0 * toggles_test::kSlowdown);
  }
}

}  // namespace
