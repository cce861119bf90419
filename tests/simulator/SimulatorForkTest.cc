// The simulator's own lock and fork(): a child forked while another thread
// is inside the session table finds the table free (the lock is taken
// around fork by pthread_atfork). Drives the table directly: through the
// exports, every call also passes the IVI engine's locks, which are the
// engine's business.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Session.h"

namespace {

TEST(SimulatorFork, AChildFindsTheSessionTableFree) {
  sim::SessionTable& table = sim::SessionTable::instance();
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) table.find(12345);
  });
  int hung = 0;
  for (int round = 0; round < 200 && hung < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(1);  // a child that cannot take the lock dies of it
      table.find(12345);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++hung;
  }
  stop = true;
  busy.join();
  EXPECT_EQ(hung, 0);
}

}  // namespace
