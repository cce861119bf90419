// tovik-server as a child process on 127.0.0.1, for the remote-session
// tests and benchmarks: started with --port 0 unless told otherwise, ready
// once it prints its "listening on" line, its standard error kept in a log
// file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TOVIK_SERVER_PROGRAM
#error TOVIK_SERVER_PROGRAM (the path of tovik-server) must be defined
#endif

extern char** environ;

namespace remote_testing {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// This process's environment with `overrides` (NAME=VALUE entries) in place
// of the inherited entries of the same names.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> variables(overrides);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = std::string(*entry).substr(0, std::string(*entry).find('=') + 1);
    bool replaced = false;
    for (const std::string& own : overrides) replaced = replaced || own.compare(0, name.size(), name) == 0;
    if (!replaced) variables.push_back(*entry);
  }
  return variables;
}

class ServerProcess {
 public:
  static constexpr double kStartSeconds = 20;

  // `arguments` after the program name; `logDirectory` ends with '/';
  // `environment`: NAME=VALUE entries that replace the inherited ones;
  // `wrapper`: a command that runs the server (the program and its
  // arguments follow its own).
  ServerProcess(std::vector<std::string> arguments, const std::string& logDirectory,
                const std::vector<std::string>& environment = {}, const std::vector<std::string>& wrapper = {}) {
    static int serial = 0;
    logPath_ = logDirectory + "tovik-server-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".log";
    bool hasPort = false;
    for (const std::string& argument : arguments) hasPort = hasPort || argument == "--port";
    std::vector<std::string> all(wrapper);
    all.push_back(TOVIK_SERVER_PROGRAM);
    if (!hasPort) all.insert(all.end(), {"--port", "0"});
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the test or benchmark that started it, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(log);
    std::string line;
    const auto start = Clock::now();
    char byte = 0;
    while (secondsSince(start) < kStartSeconds) {
      pollfd ready{out[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      if (read(out[0], &byte, 1) != 1 || byte == '\n') break;
      line += byte;
    }
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  }
  ~ServerProcess() {
    if (running()) kill();
    unlink(logPath_.c_str());
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return port_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }
  int port() const { return port_; }
  const std::string& logPath() const { return logPath_; }
  std::string log() const {
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Sends `signal` and waits up to `seconds`: the exit status, 128 + the
  // signal that ended it, or -1 when it had to be killed.
  int stop(int signal = SIGTERM, double seconds = 30) {
    if (!running()) return -1;
    ::kill(pid_, signal);
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (secondsSince(start) > seconds) {
        kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int port_ = 0;
  std::string logPath_;
};

}  // namespace remote_testing
