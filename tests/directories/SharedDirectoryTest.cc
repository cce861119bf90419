// The shared directory with a share.dir fixture bound over the fixed path;
// SHARE_DIR_CASE names the fixture of this run (SizeIsBounded runs with
// the "sized" one, the other test with the rest).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "directories/StandardDirectories.h"

namespace {

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(SharedDirectory, ComesFromShareDirOrTheDefault) {
  struct Case {
    const char* fixture;
    const char* expected;
  };
  // Two spaces, /opt/foo/ and a line feed; an empty file (not the default);
  // no file at all.
  const Case cases[] = {
      {"spaces", "/opt/foo"}, {"empty", ""}, {"missing", "/usr/local/velmora/share"}};
  const char* fixture = std::getenv("SHARE_DIR_CASE");
  ASSERT_NE(fixture, nullptr);
  for (const Case& c : cases) {
    if (std::string(c.fixture) != fixture) continue;
    voerr::Status status;
    vohtl::BasicString directory;
    vosysq::sharedDirectory(directory, status);
    EXPECT_EQ(directory.view(), c.expected);
    EXPECT_EQ(vosysq::lookupVariable("_voShared32Dir", status).view(), c.expected);
    EXPECT_EQ(vosysq::lookupVariable("_voSharedDir", status).view(), c.expected);
    EXPECT_EQ(vosysq::expandPath("$_voShared32Dir/errors", status).view(),
              std::string(c.expected) + "/errors");
    EXPECT_EQ(status.code, 0) << status.reportText();
    return;
  }
  FAIL() << "no case " << fixture;
}

// share.dir names one directory: a path and some white space are read; a
// larger file is treated as unreadable (the default) without being read,
// so a huge one costs no time or memory on each description.
TEST(SharedDirectory, SizeIsBounded) {
  const auto directoryWith = [](const std::string& content) {
    std::ofstream(vosysq::kSharedDirectoryFile, std::ios::trunc | std::ios::binary) << content;
    voerr::Status status;
    vohtl::BasicString directory;
    vosysq::sharedDirectory(directory, status);
    EXPECT_EQ(status.code, 0);
    return std::string(directory.view());
  };
  const std::string path = "/opt/foo";
  const size_t limit = vosysq::kMostSharedDirectoryBytes;
  EXPECT_EQ(directoryWith("  " + path + std::string(limit - path.size() - 2, '\n')), path);
  EXPECT_EQ(directoryWith("  " + path + std::string(limit - path.size() - 1, '\n')),
            vosysq::kDefaultSharedDirectory);

  ASSERT_EQ(truncate(vosysq::kSharedDirectoryFile, 100L << 20), 0);  // sparse: costs no disk
  const long before = peakResidentKiB();
  voerr::Status status;
  vohtl::BasicString directory;
  vosysq::sharedDirectory(directory, status);
  EXPECT_EQ(directory.view(), vosysq::kDefaultSharedDirectory);
  EXPECT_LT(peakResidentKiB() - before, 16 * 1024);  // not read into memory
  ASSERT_EQ(truncate(vosysq::kSharedDirectoryFile, 0), 0);
}

}  // namespace
