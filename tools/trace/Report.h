// The report of a replay or a comparison of traces: each call that did not
// run alike, as the trace shows it, with what differed and both sides of
// it; then a summary.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "Compare.h"
#include "TraceFile.h"

namespace tracetool {

// What the two sides are called: "recorded" and "replayed", or "A" and "B".
struct Labels {
  const char* first;
  const char* second;
};

// The call of a trace line as a readable line shows it, without its time
// and duration.
std::string callText(const TraceLine& line);

// How many calls ended how.
struct Tally {
  size_t calls = 0, alike = 0, differed = 0, notReplayed = 0, unchecked = 0, ignored = 0, notIssued = 0,
         onlyFirst = 0, onlySecond = 0;
  void count(const Outcome& outcome);
  // Whether every call ran alike (ignored ones aside).
  bool clean() const { return differed == 0 && notReplayed == 0 && unchecked == 0 && onlyFirst == 0 && onlySecond == 0; }
};

class Report {
 public:
  Report(std::ostream& out, Labels labels) : out_(out), labels_(labels) {}

  // One call, shown when it did not run alike (and its function is not
  // ignored): `where` names it ("line 12", with its thread when the trace
  // has several), `call` gives its readable form. A run of calls not
  // replayed for the same reason (a session whose opening failed) shows
  // its first call and how many followed.
  void call(const std::string& where, const std::function<std::string()>& call, const Outcome& outcome);
  void summary(const Tally& tally, const char* calls);

 private:
  void endRun();
  std::ostream& out_;
  Labels labels_;
  std::string runReason_;  // of the run of calls not replayed being shown
  size_t runLength_ = 0;   // calls after its first
  std::string runLast_;    // where the last of them is
};

}  // namespace tracetool
