// What the remote-session tests share: tovik-server as a child process on
// 127.0.0.1 (started with --port 0 unless told otherwise, ready once it
// prints its "listening on" line), and sessions opened through the shipped
// library's Ymber gRPC entry points.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"
#include "tovik/tovik_status.h"

#ifndef TOVIK_SERVER_PROGRAM
#error TOVIK_SERVER_PROGRAM (the path of tovik-server) must be defined
#endif

namespace remote_testing {

// A simulated two-channel generator.
inline constexpr const char* kOptions = "Simulate=1, DriverSetup=Model:GH";
inline constexpr double kStartSeconds = 20;

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Server {
 public:
  // `arguments` after the program name; "--port 0" is added unless they
  // name a port.
  explicit Server(std::vector<std::string> arguments = {}) {
    static int serial = 0;
    logPath_ = ::testing::TempDir() + "tovik-server-" + std::to_string(getpid()) + "-" + std::to_string(++serial) +
               ".log";
    bool hasPort = false;
    for (const std::string& argument : arguments) hasPort = hasPort || argument == "--port";
    std::vector<std::string> all{TOVIK_SERVER_PROGRAM};
    if (!hasPort) all.insert(all.end(), {"--port", "0"});
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      execv(argv[0], argv.data());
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
      if (read(out[0], &byte, 1) != 1) break;
      if (byte == '\n') break;
      line += byte;
    }
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) == 0) port_ = std::atoi(line.c_str() + prefix.size());
    announcement_ = line;
  }
  ~Server() {
    if (running()) kill();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool started() const { return port_ > 0; }
  bool running() const { return pid_ > 0 && !reaped_; }
  int port() const { return port_; }
  const std::string& announcement() const { return announcement_; }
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
  std::string announcement_;
  std::string logPath_;
};

#ifdef TOVIK_REMOTE_CLIENT_PROGRAM
// Another client process (RemoteClient.cc), driven one command at a time.
class ClientProcess {
 public:
  ClientProcess() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execl(TOVIK_REMOTE_CLIENT_PROGRAM, TOVIK_REMOTE_CLIENT_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~ClientProcess() {
    close(input_);
    close(output_);
    if (pid_ > 0 && !gone_) kill();
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // Sends one command and returns its answer ("<no answer>" after `seconds`).
  std::string ask(const std::string& command, double seconds = 30) {
    const std::string line = command + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<not sent>";
    std::string answer;
    const auto start = Clock::now();
    char byte = 0;
    while (secondsSince(start) < seconds) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      if (read(output_, &byte, 1) != 1 || byte == '\n') return answer;
      answer += byte;
    }
    return "<no answer>";
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    gone_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool gone_ = false;
  int input_ = -1;
  int output_ = -1;
};
#endif

inline ViStatus openRemote(const Server& server, const char* name, ViSession* vi, const char* options = kOptions,
                           const char* resource = "Dev1") {
  return YM_tovik_InitializeWithChannelsForGrpcSession(resource, "0,1", VI_FALSE, options, name, "127.0.0.1",
                                                        static_cast<ViUInt32>(server.port()), vi, 0, nullptr);
}

inline ViStatus attachRemote(const Server& server, const char* name, ViSession* vi) {
  return YM_tovik_AttachGrpcSession(name, "127.0.0.1", static_cast<ViUInt32>(server.port()), vi, 0, nullptr);
}

// The pending error of `vi` (0: the thread's), taken with the size query
// first: its code and description.
inline std::pair<ViStatus, std::string> pendingError(ViSession vi) {
  ViStatus code = 0;
  const ViStatus needed = tovik_GetError(vi, &code, 0, nullptr);
  if (needed <= 0) return {code, "<size query returned " + std::to_string(needed) + ">"};
  std::string text(static_cast<size_t>(needed), '\0');
  const ViStatus filled = tovik_GetError(vi, &code, needed, &text[0]);
  if (filled != 0) return {code, "<GetError returned " + std::to_string(filled) + ">"};
  text.resize(text.find('\0'));
  return {code, text};
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (had_)
      setenv(name_, previous_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

}  // namespace remote_testing
