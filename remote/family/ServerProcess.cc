// Local tovik-server processes started by this process.
#include "ServerProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RemoteStatus.h"
#include "Sessions.h"
#include "ivi_engine.h"

namespace tovik_remote {
namespace client {

namespace {

constexpr double kStartSeconds = 10;
constexpr double kStopSeconds = 20;  // the server's own shutdown takes at most 2 x 10 s

// One started server, found again by the port it announced, which differs from the requested one
// when 0 asked for any free port.
struct Child {
  pid_t pid;
  ViInt32 port;
};

std::mutex gChildrenMutex;
// Allocated and never freed, so it stays usable during static destruction at exit.
auto* gChildren = new std::vector<Child>();

// Picks the server executable: TOVIK_SERVER_PROGRAM if set, else the first executable of two paths
// relative to the directory of the library holding this function, else the bare name, which execvp
// looks up in PATH. For a library at /opt/t/lib/libtovikremote.so the first candidate is
// /opt/t/lib/../bin/tovik-server; a file name with no slash gives an empty directory, since npos +
// 1 wraps to 0.
std::string serverProgram() {
  if (const char* named = std::getenv("TOVIK_SERVER_PROGRAM"); named != nullptr && *named != '\0') return named;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&serverProgram), &self) != 0 && self.dli_fname != nullptr) {
    std::string directory = self.dli_fname;
    directory = directory.substr(0, directory.rfind('/') + 1);
    for (const char* relative : {"../bin/tovik-server", "../../../bin/tovik-server"}) {
      const std::string candidate = directory + relative;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "tovik-server";
}

// Forks from one thread that lives as long as the process: a child asks
// to be stopped when the thread that forked it ends, and that must be the
// process's end, not the end of whichever thread called AllocateServer.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: its thread runs to the end
    return *spawner;
  }

  // Wraps the spawn in a packaged_task, queues it for the spawner thread and blocks until that
  // thread has run it; the returned pid comes back through the future.
  pid_t run(std::function<pid_t()> spawn) {
    std::packaged_task<pid_t()> task(std::move(spawn));
    std::future<pid_t> pid = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
      wake_.notify_one();
    }
    return pid.get();
  }

 private:
  Spawner() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      std::packaged_task<pid_t()> task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, so other callers can queue theirs meanwhile; tasks run one
      // at a time, in order.
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<pid_t()>> tasks_;
};

// Reads the server's first line from `fd` within the start time.
bool readAnnouncement(int fd, std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
  char byte = 0;
  while (line.size() < 512) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    if (read(fd, &byte, 1) != 1) return false;
    if (byte == '\n') return true;
    line += byte;
  }
  return false;
}

// Waiting after the kill collects the child so it does not stay a zombie.
void reap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

ViStatus startServer(const char* function, ViInt32* port, ViInt32 requestedPort) {
  if (port == nullptr) return recordError(0, function, {IVI_ERROR_NULL_POINTER, "the port pointer is null"});
  if (requestedPort < 0 || requestedPort > 65535) {
    return recordError(0, function, {IVI_ERROR_INVALID_VALUE, "port " + std::to_string(requestedPort) +
                                                                  " is no port (0 picks a free one)"});
  }
  const std::string program = serverProgram();
  // The child gets --port with the requested number, 0 included, and the token file when
  // TOVIK_GRPC_TOKEN_FILE names one.
  std::vector<std::string> arguments{program, "--port", std::to_string(requestedPort)};
  if (const char* token = std::getenv("TOVIK_GRPC_TOKEN_FILE"); token != nullptr && *token != '\0') {
    arguments.push_back("--token-file");
    arguments.push_back(token);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  // With O_CLOEXEC neither end survives an exec, here or in other children; dup2 makes a stdout
  // copy without the flag, so only the server's stdout keeps the write end.
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0)
    return recordError(0, function, {kRemoteServerStart, "cannot make a pipe for the server's announcement"});
  const pid_t parent = getpid();
  // run returns only after the lambda has run, so the captured references to pipe, argv and parent
  // still refer to live locals.
  const pid_t pid = Spawner::instance().run([&]() -> pid_t {
    const pid_t child = fork();
    if (child == 0) {
      // Only what is safe between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent already ended before prctl, no death signal would come, and the child is
      // reparented; it exits instead of running unsupervised.
      if (getppid() != parent) _exit(127);
      dup2(pipe[1], STDOUT_FILENO);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return child;
  });
  // The parent's write end must close, or read would never see end of file when the child dies
  // without announcing.
  close(pipe[1]);
  if (pid < 0) {
    close(pipe[0]);
    return recordError(0, function, {kRemoteServerStart, "cannot start " + program});
  }
  std::string line;
  const bool announced = readAnnouncement(pipe[0], line);
  close(pipe[0]);
  const std::string prefix = "listening on ";
  const std::size_t colon = line.rfind(':');
  if (!announced || line.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos) {
    reap(pid);
    return recordError(0, function, {kRemoteServerStart, program + " did not start listening on port " +
                                                             std::to_string(requestedPort) + " within " +
                                                             std::to_string(static_cast<int>(kStartSeconds)) + " s"});
  }
  const ViInt32 listening = static_cast<ViInt32>(std::atoi(line.c_str() + colon + 1));
  {
    std::lock_guard<std::mutex> lock(gChildrenMutex);
    gChildren->push_back(Child{pid, listening});
  }
  *port = listening;
  return VI_SUCCESS;
}

// The entry is removed before the stop is tried, so after any outcome below the port no longer
// names a child of this process.
ViStatus stopServer(const char* function, ViInt32 port) {
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> lock(gChildrenMutex);
    for (auto child = gChildren->begin(); child != gChildren->end(); ++child) {
      if (child->port == port) {
        pid = child->pid;
        gChildren->erase(child);
        break;
      }
    }
  }
  if (pid < 0) {
    return recordError(0, function, {IVI_ERROR_INVALID_VALUE, "no server this process started listens on port " +
                                                                  std::to_string(port)});
  }
  // SIGTERM lets the server release its sessions; it is polled every 10 ms, and killed after
  // kStopSeconds.
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStopSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      reap(pid);
      return recordError(0, function, {kRemoteServerStart, "the server on port " + std::to_string(port) +
                                                               " did not stop within " +
                                                               std::to_string(static_cast<int>(kStopSeconds)) + " s"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A server that ended on a signal or with a nonzero exit code is reported as not stopping
  // cleanly, though it is gone.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return recordError(0, function, {kRemoteServerStart, "the server on port " + std::to_string(port) +
                                                             " did not stop cleanly (wait status " +
                                                             std::to_string(status) + ")"});
  }
  return VI_SUCCESS;
}

}  // namespace client
}  // namespace tovik_remote
