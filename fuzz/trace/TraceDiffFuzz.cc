// Two raw traces compared as tovik-trace diff compares them, from arbitrary
// bytes: the first trace up to the input's first NUL byte, the second after
// it. Whatever the lines hold (handles that were never returned, arrays
// whose sizes disagree, names no export records), the comparison ends, and
// its report ends with the summary.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "../MemoryFile.h"
#include "Report.h"
#include "TraceDiff.h"
#include "TraceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* nul = size > 0 ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  const size_t firstSize = nul ? static_cast<size_t>(nul - data) : size;
  fuzzing::MemoryFile a("a.trace", data, firstSize);
  fuzzing::MemoryFile b("b.trace", nul ? nul + 1 : data, nul ? size - firstSize - 1 : size);
  tracetool::TraceFile first, second;
  std::string error;
  if (!a.ok() || !b.ok() || !first.load(a.path(), error) || !second.load(b.path(), error)) return 0;
  tracetool::Comparison comparison;
  comparison.relative = 1e-9;
  std::ostringstream out;
  tracetool::Report report(out, {"A", "B"});
  tracetool::Tally tally;
  for (const tracetool::DiffEntry& entry : tracetool::diffTraces(first, second, comparison)) {
    tally.count(entry.outcome);
    const tracetool::TraceLine& line = entry.first >= 0 ? first.lines()[static_cast<size_t>(entry.first)]
                                                        : second.lines()[static_cast<size_t>(entry.second)];
    report.call("line " + std::to_string(line.number), [&] { return tracetool::callText(line); }, entry.outcome);
  }
  report.summary(tally, "calls");
  const std::string text = out.str();
  if (tally.calls < std::max(first.lines().size(), second.lines().size()) || text.find(" calls: ") == std::string::npos ||
      text.back() != '\n')
    std::abort();
  return 0;
}
