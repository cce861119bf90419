// Writing the report.
#include "Report.h"

#include <optional>

#include "RawTrace.h"

namespace tracetool {

// Formats one trace line for the report. A line whose record does not parse is returned as it
// stands. Otherwise the time and duration are marked -1 before the record goes to the readable
// formatter.
std::string callText(const TraceLine& line) {
  const std::optional<snoopr::Record> parsed = snoopr::parseRecord(line.text);
  if (!parsed) return std::string(line.text);
  snooprlog::Record record = snooprlog::recordOf(*parsed);
  record.startNs = -1;
  record.durationNs = -1;
  std::string text = snooprlog::readableLine(record, false);
  // The formatter's line ends in a newline, but Report::call writes its own after the call text.
  // Dropping it here avoids a blank line in the report.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Every outcome adds one to `calls` and to exactly one other counter, so the counters other than
// `calls` sum to `calls`. A not-issued call counts as not issued even when its function is
// ignored.
void Tally::count(const Outcome& outcome) {
  ++calls;
  if (outcome.ignored && outcome.verdict != Verdict::kNotIssued) {
    ++ignored;
    return;
  }
  switch (outcome.verdict) {
    case Verdict::kNotIssued:
      ++notIssued;
      break;
    case Verdict::kAlike:
      ++alike;
      break;
    case Verdict::kDiffered:
      ++differed;
      break;
    case Verdict::kNotReplayed:
      ++notReplayed;
      break;
    case Verdict::kUnchecked:
      ++unchecked;
      break;
    case Verdict::kOnlyFirst:
      ++onlyFirst;
      break;
    case Verdict::kOnlySecond:
      ++onlySecond;
      break;
  }
}

void Report::endRun() {
  if (runLength_ > 0)
    out_ << "    ... and " << runLength_ << (runLength_ == 1 ? " call" : " calls") << " after it up to " << runLast_
         << ", for the same reason\n";
  runReason_.clear();
  runLength_ = 0;
}

void Report::call(const std::string& where, const std::function<std::string()>& call, const Outcome& outcome) {
  if (outcome.ignored || outcome.verdict == Verdict::kAlike || outcome.verdict == Verdict::kNotIssued) return;
  // An empty reason never groups calls, because runReason_ is then empty.
  if (outcome.verdict == Verdict::kNotReplayed && !runReason_.empty() && outcome.reason == runReason_) {
    ++runLength_;
    runLast_ = where;
    return;
  }
  // Any other call that is shown ends the pending run first, so the run's closing line comes
  // before this call.
  endRun();
  out_ << where << ": " << call() << "\n";
  switch (outcome.verdict) {
    case Verdict::kNotReplayed:
      out_ << "    not replayed: " << outcome.reason << "\n";
      runReason_ = outcome.reason;
      return;
    case Verdict::kUnchecked:
      out_ << "    not compared: " << outcome.reason << "\n";
      return;
    case Verdict::kOnlyFirst:
      out_ << "    only in " << labels_.first << "\n";
      return;
    case Verdict::kOnlySecond:
      out_ << "    only in " << labels_.second << "\n";
      return;
    // Only a differed call gets here. Each of its differences is listed, with both sides' values
    // when either side has one.
    default:
      break;
  }
  for (const Difference& difference : outcome.differences) {
    out_ << "    " << difference.what;
    if (!difference.first.empty() || !difference.second.empty())
      out_ << ": " << labels_.first << " " << difference.first << ", " << labels_.second << " " << difference.second;
    out_ << "\n";
  }
}

// Flushes a pending run before the totals. Alike and differed are always written; the other counts
// are written only when nonzero.
void Report::summary(const Tally& tally, const char* calls) {
  endRun();
  out_ << tally.calls << " " << calls << ": " << tally.alike << " alike, " << tally.differed << " differed";
  const auto part = [&](size_t count, const std::string& what) {
    if (count != 0) out_ << ", " << count << " " << what;
  };
  part(tally.notReplayed, "not replayed exactly");
  part(tally.unchecked, "not compared");
  part(tally.onlyFirst, std::string("only in ") + labels_.first);
  part(tally.onlySecond, std::string("only in ") + labels_.second);
  part(tally.ignored, "ignored");
  part(tally.notIssued, "not reached (stopped)");
  out_ << "\n";
}

}  // namespace tracetool
