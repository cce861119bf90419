// Replaying a raw trace: every call of the trace made again through the
// library, each recorded thread's calls on a thread of their own and in the
// order the recording ran them, the handles the recording got mapped to the
// ones the replay gets; then what each call returned compared with what the
// trace recorded.
//
// A call the trace does not hold enough of to make exactly (an array a
// failed call passed, whose elements the trace does not keep; a session
// another process opened) is not made, and says why.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Compare.h"
#include "TraceFile.h"

namespace tracetool {

// Where the sessions of the trace are opened. By default as recorded when
// the recording was simulated, else on the simulated generator of the model
// the trace read.
struct Target {
  std::optional<std::string> resource;  // in place of each opening call's resource name
  std::optional<std::string> options;   // in place of its option string
  std::optional<std::string> model;     // a simulated generator of this model
};

// Whether an option string asks for a simulated session ("Simulate=1").
bool simulates(const std::string& options);
// `options` changed to ask for a simulated `model` on `bus` ("" for the
// model's first): Simulate=1, DriverSetup's Model (and BoardType) set, the
// other options and tags kept.
std::string simulatedOptions(const std::string& options, const std::string& model, const std::string& bus);

class Replay {
 public:
  Replay(const TraceFile& trace, const Target& target, const Comparison& comparison);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Decides how each opening call opens its session; false, with the
  // reason, when the target leaves a session without a model to simulate.
  bool plan(std::string& problem);
  // Makes the calls and compares them; closes the sessions the trace left
  // open. One outcome per line of the trace.
  void run();
  const std::vector<Outcome>& outcomes() const;
  // How many threads (of every process) made the trace's calls.
  size_t threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tracetool
