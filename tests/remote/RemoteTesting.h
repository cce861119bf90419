// What the remote-session tests share: tovik-server as a child process
// (ServerProcess.h), another client process, and sessions opened through
// the shipped library's Ymber gRPC entry points.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ServerProcess.h"
#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"
#include "tovik/tovik_status.h"

namespace remote_testing {

// A simulated two-channel generator.
inline constexpr const char* kOptions = "Simulate=1, DriverSetup=Model:GH";

// A server whose log goes to the test's temporary folder.
class Server : public ServerProcess {
 public:
  explicit Server(std::vector<std::string> arguments = {}, const std::vector<std::string>& environment = {},
                  const std::vector<std::string>& wrapper = {})
      : ServerProcess(std::move(arguments), ::testing::TempDir(), environment, wrapper) {}
};

#ifdef TOVIK_REMOTE_CLIENT_PROGRAM
// Another client process (RemoteClient.cc), driven one command at a time;
// `environment`: NAME=VALUE entries that replace the inherited ones.
class ClientProcess {
 public:
  explicit ClientProcess(const std::vector<std::string>& environment = {}) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    char program[] = TOVIK_REMOTE_CLIENT_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execve(program, argv, envp.data());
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
  // Asks it to exit and waits: its exit status, or 128 + the signal that
  // ended it, or -1 when it did not end within `seconds`.
  int exit(double seconds = 30) {
    const std::string line = "exit\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (secondsSince(start) > seconds) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gone_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
