// The toggle store over files in a temporary directory: the settings path,
// answers and their cache, errors, and files shared between stores.
#include "toggles/RuntimeToggles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "status/StatusCodes.h"
#include "toggles/PublishedAnswer.h"
#include "toggles/SystemSettingsAccessor.h"

namespace {

using Store = runtime_toggles::RuntimeToggles<bool, bool, 6>;
using runtime_toggles::SystemSettingsAccessor;
namespace codes = voerr::codes;
namespace reading = runtime_toggles::reading;

// Each test gets base_/velmora/systemsettings under a directory named by the process id, where a
// store with directory "velmora" looks for its file; mkdir fails, and the test stops, if that
// directory is left from an earlier run.
class TogglesInDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "runtime_toggles_test_" + std::to_string(getpid());
    for (const std::string& d : {base_, base_ + "/velmora", base_ + "/velmora/systemsettings"}) {
      ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    }
  }
  void TearDown() override {
    // Removes the one file the tests leave, then the directories deepest first, since rmdir
    // removes only an empty directory.
    std::remove(settingsFile().c_str());
    for (const std::string& d : {base_ + "/velmora/systemsettings", base_ + "/velmora", base_}) {
      rmdir(d.c_str());
    }
  }

  // The path makeStore's store computes with prefix "tovik": base, directory, systemsettings, then
  // prefix_file.
  std::string settingsFile() const { return base_ + "/velmora/systemsettings/tovik_features.ini"; }
  void writeSettings(const std::string& text) const {
    // Binary and truncated, so each test starts from exactly the bytes given, NUL bytes included.
    std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << text;
  }
  Store makeStore(SystemSettingsAccessor& accessor, const char* prefix = "tovik") const {
    return Store(&accessor, prefix, "features.ini", "velmora", base_.c_str());
  }

  std::string base_;
};

// Each case builds a store from its own parts and checks the path it leaves in the accessor, what
// load reports and whether one file was registered.
TEST_F(TogglesInDirectory, ComputesTheSettingsPathFromItsParts) {
  const std::string tooLong(Store::kMaxPart + 1, 'p');
  const std::string longest(Store::kMaxPart, 'x');
  // With "/d/systemsettings/" and "_" added to two longest parts, the path comes out at base_'s
  // length plus kMaxPath plus 19 characters, over the limit.
  const std::string deepBase = base_ + std::string(Store::kMaxPath - 2 * Store::kMaxPart, 'b');
  struct Case {
    const char* name;
    const char* prefix;
    const char* file;
    const char* directory;
    std::string base;
    std::string path;  // empty: the path cannot be made
    int64_t code;      // what load reports
  };
  // An empty prefix drops the underscore and an empty directory drops its level; both paths are
  // made, and only the missing file makes load report kFileNotFound.
  const Case cases[] = {
      {"the driver's", "tovik", "features.ini", "velmora", base_,
       base_ + "/velmora/systemsettings/tovik_features.ini", 0},
      {"no prefix", "", "f.ini", "velmora", base_, base_ + "/velmora/systemsettings/f.ini",
       reading::kFileNotFound},
      {"no directory", "p", "f.ini", "", base_, base_ + "/systemsettings/p_f.ini",
       reading::kFileNotFound},
      {"no file name", "p", "", "d", base_, "", codes::kInvalidParameter.code},
      {"a part too long", tooLong.c_str(), "f.ini", "d", base_, "", codes::kInvalidParameter.code},
      {"a path too long", longest.c_str(), longest.c_str(), "d", deepBase, "",
       codes::kInvalidParameter.code},
  };
  // Only tovik_features.ini exists, so every other path that can be made finds no file.
  writeSettings("[tovikCEIP]\nValue=False\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettingsAccessor accessor;
    Store store(&accessor, c.prefix, c.file, c.directory, c.base.c_str());
    voerr::PlatformStatus status;
    store.load(status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(accessor.settingsPath(), c.path);
    // A file that was not found is still registered once its path is made; no path means nothing
    // registered.
    EXPECT_EQ(accessor.loadedFiles().size(), c.path.empty() ? 0u : 1u);
  }
}

// Answers come from one read of the file and stay cached until reload.
TEST_F(TogglesInDirectory, AnswersFromTheFileAndKeepsTheAnswerUntilReload) {
  writeSettings("[tovikCEIP]\nValue=False\n[tovikOther]\nValue=True\n");
  SystemSettingsAccessor accessor;
  Store store = makeStore(accessor);
  voerr::PlatformStatus status;
  bool result = true;
  store.get("CEIP", true, result, status);
  EXPECT_FALSE(result);
  store.get("Other", false, result, status);
  EXPECT_TRUE(result);
  EXPECT_EQ(status.code, 0);

  writeSettings("[tovikCEIP]\nValue=True\n");
  store.get("CEIP", true, result, status);
  EXPECT_FALSE(result) << "the cached answer, not the edited file";
  // reload reads the edited file, in which Other is missing.
  store.reload(status);
  store.get("CEIP", false, result, status);
  EXPECT_TRUE(result);
  store.get("Other", true, result, status);
  EXPECT_TRUE(result) << "gone from the file: the default";
  // The status of the last get: the missing section behind its default answer.
  EXPECT_EQ(status.code, codes::kResourceNotFound.code);
}

// Every failure answers the default, true here, and sets a code saying why.
TEST_F(TogglesInDirectory, ReportsWhyItAnsweredTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // nullopt: no file
    const char* prefix;
    const char* toggle;
    int64_t code;
  };
  // One character over the longest name the store accepts.
  const std::string longName(Store::kMaxName + 1, 'n');
  // The UTF-16 text is built with an explicit length of 6 so its NUL bytes stay in the string; a
  // section without a Value entry counts as missing, and an empty quoted value is a fault of its
  // own.
  const Case cases[] = {
      {"no file", std::nullopt, "tovik", "CEIP", reading::kFileNotFound},
      {"UTF-16", std::string("\xFF\xFE[\0t\0", 6), "tovik", "CEIP", reading::kUnsupportedEncoding},
      {"no section", "[tovikOther]\nValue=False\n", "tovik", "CEIP", codes::kResourceNotFound.code},
      {"no Value entry", "[tovikCEIP]\nEnabled=False\n", "tovik", "CEIP",
       codes::kResourceNotFound.code},
      {"an empty quoted value", "[tovikCEIP]\nValue=\"\"\n", "tovik", "CEIP",
       codes::kSoftwareFault.code},
      {"no name", "[tovik]\nValue=False\n", "tovik", nullptr, codes::kInvalidParameter.code},
      {"an empty name", "[tovik]\nValue=False\n", "tovik", "", codes::kInvalidParameter.code},
      {"a name too long", "[tovikCEIP]\nValue=False\n", "tovik", longName.c_str(),
       codes::kInvalidParameter.code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without settings removes the file the previous case wrote.
    if (c.settings) {
      writeSettings(*c.settings);
    } else {
      std::remove(settingsFile().c_str());
    }
    SystemSettingsAccessor accessor;
    Store store = makeStore(accessor, c.prefix);
    voerr::PlatformStatus status;
    bool result = false;
    // The default passed is true and result starts false, so a true result can only be the
    // default.
    store.get(c.toggle, true, result, status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_TRUE(result);
    // Asked again, the cached default comes back without the error, so the
    // answer does not change between calls.
    voerr::PlatformStatus again;
    result = false;
    store.get(c.toggle, true, result, again);
    EXPECT_TRUE(result);
    // Only kInvalidParameter comes back on the second call; a file or section failure was cached
    // with the default and reports 0.
    const bool badName = c.code == codes::kInvalidParameter.code;
    EXPECT_EQ(again.code, badName ? c.code : 0) << "a bad name is refused every time";
  }
}

// With no prefix the section has nothing to be named from, and the store refuses the lookup even
// though features.ini, the file an empty prefix reads, holds [CEIP].
TEST_F(TogglesInDirectory, NeedsAKeyPrefixToNameTheSection) {
  std::ofstream(base_ + "/velmora/systemsettings/features.ini") << "[CEIP]\nValue=False\n";
  SystemSettingsAccessor accessor;
  Store store = makeStore(accessor, "");
  voerr::PlatformStatus status;
  bool result = false;
  store.get("CEIP", true, result, status);
  EXPECT_EQ(status.code, codes::kInvalidParameter.code);
  EXPECT_TRUE(result);
  // TearDown removes only tovik_features.ini, so this file is removed here.
  std::remove((base_ + "/velmora/systemsettings/features.ini").c_str());
}

// A status that already holds an error makes get, load and set do nothing but answer the default.
TEST_F(TogglesInDirectory, DoesNothingOverTheCallersError) {
  writeSettings("[tovikCEIP]\nValue=False\n");
  SystemSettingsAccessor accessor;
  Store store = makeStore(accessor);
  voerr::PlatformStatus status;
  // The code and file set here must come back unchanged after all three calls.
  status.setPlatformCode(-52000, "tovik", "memory", 393);
  bool result = false;
  store.get("CEIP", true, result, status);
  EXPECT_TRUE(result);
  store.load(status);
  store.set("CEIP", false, status);
  EXPECT_EQ(status.code, -52000);
  EXPECT_STREQ(status.file, "memory");
  EXPECT_TRUE(accessor.loadedFiles().empty()) << "nothing was read";
}

// No settings file exists in this test.
TEST_F(TogglesInDirectory, SetAnswersWithoutReadingTheFile) {
  SystemSettingsAccessor accessor;
  Store store = makeStore(accessor);
  voerr::PlatformStatus status;
  store.set("CEIP", false, status);
  // The last set wins.
  store.set("CEIP", true, status);
  bool result = false;
  store.get("CEIP", false, result, status);
  EXPECT_TRUE(result);
  EXPECT_EQ(status.code, 0) << "the missing file was never read";
  EXPECT_TRUE(accessor.loadedFiles().empty());
  // clear drops the set answers, so the next get reads the file, which is missing: default false
  // and kFileNotFound.
  store.clear(status);
  store.get("CEIP", false, result, status);
  EXPECT_FALSE(result);
  EXPECT_EQ(status.code, reading::kFileNotFound);
}

// Every store operation holds the accessor's mutex, set included: while
// another thread holds it, set waits. (A set that skipped the lock would
// return at once; the wait is long enough for that on any machine, and a
// correct set never returns early, so the check cannot fail by chance.)
TEST_F(TogglesInDirectory, SetWaitsForTheAccessorsLock) {
  SystemSettingsAccessor accessor;
  Store store = makeStore(accessor);
  std::atomic<bool> returned{false};
  // The lock is taken before the thread starts, so set is sure to meet it.
  accessor.mutex().lock();
  std::thread setter([&] {
    voerr::PlatformStatus status;
    store.set("CEIP", false, status);
    returned = true;
  });
  // 200 ms for a set that skipped the lock to have returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned.load()) << "set did not take the accessor's lock";
  accessor.mutex().unlock();
  setter.join();
  EXPECT_TRUE(returned.load());
  voerr::PlatformStatus status;
  bool result = true;
  // The answer set recorded once the lock was freed: false over the default true, with no file to
  // read.
  store.get("CEIP", true, result, status);
  EXPECT_FALSE(result);
}

// Two stores over one accessor with the same path register one loaded file and two users of it.
TEST_F(TogglesInDirectory, StoresShareOneLoadedFile) {
  writeSettings("[tovikCEIP]\nValue=False\n");
  SystemSettingsAccessor accessor;
  voerr::PlatformStatus status;
  // first is held in an optional so the test can destroy it midway with reset.
  std::optional<Store> first(std::in_place, &accessor, "tovik", "features.ini", "velmora",
                             base_.c_str());
  Store second = makeStore(accessor);
  first->load(status);
  second.load(status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(accessor.loadedFiles().size(), 1u);
  ASSERT_EQ(accessor.fileUsers().size(), 2u);

  // Clearing drops the file together with every registration to it.
  first->clear(status);
  EXPECT_TRUE(accessor.loadedFiles().empty());
  EXPECT_TRUE(accessor.fileUsers().empty());
  bool result = true;
  second.get("CEIP", true, result, status);  // loads it again for itself
  EXPECT_FALSE(result);
  // first registers again, making two users.
  first->load(status);
  EXPECT_EQ(accessor.fileUsers().size(), 2u);

  // Destroying a store keeps the file while another store uses it.
  first.reset();
  EXPECT_EQ(accessor.loadedFiles().size(), 1u);
  EXPECT_EQ(accessor.fileUsers().size(), 1u);
  // status has stayed 0 through every call since the first loads.
  EXPECT_EQ(status.code, 0);
}

// The store's destructor at the end of the block removes the last registration and with it the
// file.
TEST_F(TogglesInDirectory, TheLastStoreGoneDropsTheFile) {
  writeSettings("[tovikCEIP]\nValue=False\n");
  SystemSettingsAccessor accessor;
  {
    Store store = makeStore(accessor);
    voerr::PlatformStatus status;
    store.load(status);
    ASSERT_EQ(accessor.loadedFiles().size(), 1u);
  }
  EXPECT_TRUE(accessor.loadedFiles().empty());
  EXPECT_TRUE(accessor.fileUsers().empty());
}

// An accessor whose mutex could not be created.
class BrokenAccessor final : public runtime_toggles::SystemSettingsAccessorInterface {
 public:
  // The status is kSoftwareFault from the start, with "synchronization" as its file; a store over
  // this accessor reports it.
  BrokenAccessor() {
    status_.setPlatformCode(codes::kSoftwareFault.code, "tovik", "synchronization", 588);
  }
  voapal::GuardMutex& mutex() override { return mutex_; }
  runtime_toggles::LoadedFiles& loadedFiles() override { return files_; }
  runtime_toggles::FileUsers& fileUsers() override { return users_; }
  std::string& settingsPath() override { return path_; }
  voerr::PlatformStatus& status() override { return status_; }

 private:
  voapal::GuardMutex mutex_;  // never created
  runtime_toggles::LoadedFiles files_;
  runtime_toggles::FileUsers users_;
  std::string path_;
  voerr::PlatformStatus status_;
};

// The store takes the accessor's failure at construction and hands it to callers.
TEST_F(TogglesInDirectory, AStoreOverABrokenAccessorOnlyReportsIt) {
  writeSettings("[tovikCEIP]\nValue=False\n");
  BrokenAccessor accessor;
  Store store(&accessor, "tovik", "features.ini", "velmora", base_.c_str());
  EXPECT_EQ(store.status().code, codes::kSoftwareFault.code);
  voerr::PlatformStatus status;
  bool result = false;
  // get answers the default and copies the accessor's code and file into the caller's status.
  store.get("CEIP", true, result, status);
  EXPECT_TRUE(result);
  EXPECT_EQ(status.code, codes::kSoftwareFault.code);
  EXPECT_STREQ(status.file, "synchronization");
  // reload neither registers a file nor computes a path.
  store.reload(status);
  EXPECT_TRUE(accessor.loadedFiles().empty());
  EXPECT_TRUE(accessor.settingsPath().empty());

  // With no accessor at all, get still answers the default, with kSoftwareFault.
  Store orphan(nullptr, "tovik", "features.ini", "velmora", base_.c_str());
  voerr::PlatformStatus orphanStatus;
  orphan.get("CEIP", true, result, orphanStatus);
  EXPECT_TRUE(result);
  EXPECT_EQ(orphanStatus.code, codes::kSoftwareFault.code);
}

// The interleaving a reload can meet: a reader computed its answer from the
// old settings and publishes it only after the reload.
TEST(PublishedAnswer, DropsAnAnswerComputedBeforeAnInvalidation) {
  // read answers only what was published under a ticket it handed out, and invalidate makes
  // earlier tickets worthless.
  runtime_toggles::PublishedAnswer answer;
  bool value = true;
  uint32_t staleTicket = 0;
  // Nothing published yet: read fails and hands out a ticket.
  ASSERT_FALSE(answer.read(value, staleTicket));
  answer.invalidate();
  uint32_t ticket = 0;
  ASSERT_FALSE(answer.read(value, ticket));
  // A publication under the ticket from before the invalidation is dropped.
  answer.publish(staleTicket, true);
  EXPECT_FALSE(answer.read(value, ticket)) << "the stale answer was published";

  // The current ticket's publication is kept.
  answer.publish(ticket, false);
  ASSERT_TRUE(answer.read(value, ticket));
  EXPECT_FALSE(value);
  answer.publish(ticket, true);  // a second publication changes nothing
  ASSERT_TRUE(answer.read(value, ticket));
  EXPECT_FALSE(value);
}

}  // namespace
