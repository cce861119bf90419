// The replay's own threads: a recorded thread's calls on a thread of their
// own, taking turns as the recording did, and for a trace of one thread the
// reader that decodes records ahead of the calls. Replays of real
// recordings, run to the end and stopped at their first difference (a
// recorded output edited), alike where the recording is unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Replay.h"
#include "Report.h"
#include "TraceFile.h"

extern char** environ;

namespace {

std::string temporary(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/replay_threads_" +
         std::to_string(getpid()) + "_" + name;
}

// The lines `program` writes with the trace logger on.
std::vector<std::string> record(const char* program) {
  const std::string trace = temporary("recorded.trace");
  std::remove(trace.c_str());
  std::vector<std::string> variables{"SNOOPR_ENABLE=1", "SNOOPR_LOG_FILE=" + trace, "LD_LIBRARY_PATH=" LIBRARY_PATH};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string(*variable).rfind("LD_LIBRARY_PATH=", 0) != 0) variables.push_back(*variable);
  }
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t quiet;  // what the program prints is not the test's
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  EXPECT_EQ(posix_spawn(&pid, program, &quiet, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&quiet);
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program;
  std::vector<std::string> lines;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(trace.c_str());
  return lines;
}

struct Replayed {
  tracetool::Tally tally;
  std::vector<tracetool::Verdict> verdicts;
  size_t threads = 0;
};

Replayed replay(const std::vector<std::string>& lines, long stopAfter = 0) {
  const std::string path = temporary("replayed.trace");
  {
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << "\n";
  }
  tracetool::TraceFile trace;
  std::string problem;
  EXPECT_TRUE(trace.load(path, problem)) << problem;
  tracetool::Comparison comparison;
  comparison.stopAfter = stopAfter;
  tracetool::Replay replaying(trace, tracetool::Target{}, comparison);
  EXPECT_TRUE(replaying.plan(problem)) << problem;
  replaying.run();
  Replayed replayed;
  replayed.threads = replaying.threads();
  for (const tracetool::Outcome& outcome : replaying.outcomes()) {
    replayed.tally.count(outcome);
    replayed.verdicts.push_back(outcome.verdict);
  }
  std::remove(path.c_str());
  return replayed;
}

// The line of the `occurrence`th call of `function` with its recorded
// status made a failure.
void editStatus(std::vector<std::string>& lines, const std::string& function, int occurrence) {
  for (std::string& line : lines) {
    if (line.find("fn=\"" + function + "\"") == std::string::npos || occurrence-- > 0) continue;
    line = std::regex_replace(line, std::regex(" ok=1 bytes=00000000 value=0$"), " ok=0 bytes=ffffffff value=-1");
    return;
  }
  FAIL() << "no call of " << function;
}

TEST(ReplayThreadsTest, EachRecordedThreadOnAThreadOfItsOwn) {
  std::vector<std::string> lines = record(THREADED_PROGRAM);
  ASSERT_GT(lines.size(), 20u);
  const Replayed alike = replay(lines);
  EXPECT_EQ(alike.threads, 3u);
  EXPECT_EQ(alike.tally.alike, lines.size());

  // Stopped at its first difference: every thread ends, and the calls
  // after it are not made.
  editStatus(lines, "tovik_ConfigureArbWaveform", 0);
  const Replayed stopped = replay(lines, 1);
  EXPECT_EQ(stopped.tally.differed, 1u);
  EXPECT_GT(stopped.tally.notIssued, 0u);
  EXPECT_EQ(stopped.tally.differed + stopped.tally.alike + stopped.tally.notIssued, lines.size());
}

TEST(ReplayThreadsTest, OneRecordedThreadWithItsRecordsReadAhead) {
  // The main job's program forty times over: more records than the reader
  // holds ahead, so that both sides wait for each other.
  const std::vector<std::string> once = record(DEMO_PROGRAM);
  ASSERT_GT(once.size(), 30u);
  std::vector<std::string> lines;
  for (int round = 0; round < 40; ++round) lines.insert(lines.end(), once.begin(), once.end());
  const Replayed alike = replay(lines);
  EXPECT_EQ(alike.threads, 1u);
  EXPECT_EQ(alike.tally.alike, lines.size());

  editStatus(lines, "tovik_InitiateGeneration", 41);
  const Replayed stopped = replay(lines, 1);
  EXPECT_EQ(stopped.tally.differed, 1u);
  const size_t first = std::find(stopped.verdicts.begin(), stopped.verdicts.end(), tracetool::Verdict::kDiffered) -
                       stopped.verdicts.begin();
  EXPECT_EQ(stopped.tally.alike, first);
  EXPECT_EQ(stopped.tally.notIssued, lines.size() - first - 1);
}

}  // namespace
