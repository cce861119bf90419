// Comparing two traces.
#include "TraceDiff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "Calls.h"

namespace tracetool {

namespace {

// The longest alignment worked out exactly: past this many differing calls
// in one thread, the rest are paired in order.
constexpr long kMostEdits = 1000;

// The pairs of an alignment of `a` and `b` (equal elements matched), with
// -1 on the side that lacks an element: the shortest edit script (Myers).
std::vector<std::pair<long, long>> align(const std::vector<int>& a, const std::vector<int>& b) {
  // Equal leading and trailing elements are paired directly. The Myers search then runs only on
  // the middle, whose lengths are an and bm.
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  long prefix = 0;
  while (prefix < n && prefix < m && a[prefix] == b[prefix]) ++prefix;
  long suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && a[n - 1 - suffix] == b[m - 1 - suffix]) ++suffix;
  const long an = n - prefix - suffix, bm = m - prefix - suffix;
  std::vector<std::pair<long, long>> middle;
  // The search allows at most `most` edits. Diagonal k runs from -most to most, and the steps read
  // k-1 and k+1, so indices go from -most-1 to most+1. Adding offset = most+1 maps them to
  // 0..2*most+2, hence 2*most+3 slots.
  const long most = std::min(an + bm, kMostEdits);
  const long offset = most + 1;
  std::vector<long> v(static_cast<size_t>(2 * most + 3), 0);
  std::vector<std::vector<long>> trace;
  long found = -1;
  for (long d = 0; d <= most && found < 0; ++d) {
    // trace[d] keeps v as it stood before round d, which is the furthest x reached on each
    // diagonal with d-1 edits. The backtrack reads these snapshots.
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      // A step down keeps x from diagonal k+1 and takes an element of b alone. A step right takes
      // x+1 from diagonal k-1 and takes an element of a alone. Whichever neighbour reached further
      // is chosen. At k == -d only down is possible, and at k == d only right.
      long x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                            : v[k - 1 + offset] + 1;
      long y = x - k;
      while (x < an && y < bm && a[prefix + x] == b[prefix + y]) ++x, ++y;
      v[k + offset] = x;
      // Reaching (an, bm) means d edits align the middles.
      if (x >= an && y >= bm) {
        found = d;
        break;
      }
    }
  }
  // When more than `most` edits are needed, elements are paired by position. With prefix p, an = 3
  // and bm = 1 this gives (p,p), (p+1,-1), (p+2,-1).
  if (found < 0) {
    // Too different to line up: in order, the longer's rest alone.
    for (long i = 0; i < std::max(an, bm); ++i)
      middle.push_back({i < an ? prefix + i : -1, i < bm ? prefix + i : -1});
  } else {
    // Walks back from (an, bm). For each d, the rule used forward is applied to trace[d] to learn
    // which diagonal led here. The matches are walked back, then the single edit is emitted. Pairs
    // come out last first and are reversed at the end.
    long x = an, y = bm;
    for (long d = found; d > 0; --d) {
      const std::vector<long>& previous = trace[static_cast<size_t>(d)];
      const long k = x - y;
      const bool down = k == -d || (k != d && previous[k - 1 + offset] < previous[k + 1 + offset]);
      const long previousK = down ? k + 1 : k - 1;
      const long previousX = previous[previousK + offset];
      const long previousY = previousX - previousK;
      while (x > previousX && y > previousY) --x, --y, middle.push_back({prefix + x, prefix + y});
      if (down) {
        // A step down is an element of b with no partner in a; a step right is an element of a
        // with no partner in b.
        middle.push_back({-1, prefix + previousY});
      } else {
        middle.push_back({prefix + previousX, -1});
      }
      x = previousX;
      y = previousY;
    }
    while (x > 0 && y > 0) --x, --y, middle.push_back({prefix + x, prefix + y});
    std::reverse(middle.begin(), middle.end());
  }
  // The returned indices are into the whole of a and b, prefix included.
  std::vector<std::pair<long, long>> pairs;
  for (long i = 0; i < prefix; ++i) pairs.push_back({i, i});
  pairs.insert(pairs.end(), middle.begin(), middle.end());
  for (long i = 0; i < suffix; ++i) pairs.push_back({n - suffix + i, m - suffix + i});
  return pairs;
}

// What one recorded call passed and returned, and where its handles live.
struct Recorded {
  snoopr::RecordView record;
  const CallInfo* call = nullptr;
  std::vector<int> params;
  ParamItems items[32];
  Values inputs;
  Results results;
  HandleScope scope;
  uint32_t attributeId = 0;

  // Fails when the line does not parse, when the API table has no matching call, or when the call
  // has more parameters than `items` holds (32). `call` is reset first so that function() falls
  // back to the line's own name after a failure.
  bool read(const TraceLine& line) {
    call = nullptr;
    if (!snoopr::parseView(line.text, record)) return false;
    call = callOf(record, &params);
    if (call == nullptr || call->params.size() > std::size(items)) return false;
    itemsOf(record, *call, items, &params);
    readInputs(record, *call, items, inputs);
    readResults(record, *call, params, results);
    // The scope takes the record's pid. The session stays 0 when the call has no session
    // parameter, or when that parameter is not a 4-byte integer; the attribute id stays 0 the same
    // way.
    scope = HandleScope{record.pid, 0};
    attributeId = 0;
    for (const ParamInfo& p : call->params) {
      int64_t value = 0;
      if (items[p.index].first == nullptr || !integerOf(*items[p.index].first, 4, false, value)) continue;
      if (p.index == call->sessionIndex) scope.session = static_cast<uint32_t>(value);
      if (p.attribute) attributeId = static_cast<uint32_t>(value);
    }
    return true;
  }
  std::string function(const TraceLine& line) const {
    return call != nullptr ? call->function : snoopr::unescape(line.function);
  }
};

}  // namespace

// Threads are paired by index, in first-appearance order. Function names become ids shared by both
// traces, so the same name gets the same id on either side. Each thread pair is aligned, then the
// entries are ordered by the first trace and compared.
std::vector<DiffEntry> diffTraces(const TraceFile& first, const TraceFile& second, const Comparison& comparison) {
  const std::vector<std::vector<size_t>> one = threadsOf(first), other = threadsOf(second);
  std::unordered_map<std::string_view, int> functions;
  const auto names = [&](const TraceFile& trace, const std::vector<size_t>& calls) {
    std::vector<int> ids;
    // A new name gets the next id, functions.size(); a name already seen keeps the id it has.
    for (const size_t i : calls) ids.push_back(functions.emplace(trace.lines()[i].function, functions.size()).first->second);
    return ids;
  };
  // Every pair and lone call, placed after the first trace's call before it
  // in its thread: (first-trace position, order within it).
  std::vector<std::pair<std::pair<long, size_t>, DiffEntry>> entries;
  // A thread that only one trace has is aligned against an empty list, so all its calls come out
  // alone.
  for (size_t t = 0; t < std::max(one.size(), other.size()); ++t) {
    static const std::vector<size_t> kNone;
    const std::vector<size_t>& a = t < one.size() ? one[t] : kNone;
    const std::vector<size_t>& b = t < other.size() ? other[t] : kNone;
    // Lone second-trace calls before any first-trace call get position -1. For example, pairs
    // (-,0), (3,4), (-,5) get the keys (-1,0), (3,0), (3,1).
    long position = -1;
    size_t within = 0;
    for (const auto& [i, j] : align(names(first, a), names(second, b))) {
      DiffEntry entry;
      entry.first = i < 0 ? -1 : static_cast<long>(a[static_cast<size_t>(i)]);
      entry.second = j < 0 ? -1 : static_cast<long>(b[static_cast<size_t>(j)]);
      if (entry.first >= 0) {
        position = entry.first;
        within = 0;
      }
      entries.push_back({{position, within++}, std::move(entry)});
    }
  }
  // The sort is stable, so entries with equal keys from different threads keep their thread order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });

  HandleMap handles;
  const Comparer comparer(comparison, handles);
  std::vector<DiffEntry> result;
  long differing = 0;
  Recorded a, b;
  for (auto& [key, entry] : entries) {
    Outcome& outcome = entry.outcome;
    // After stopAfter differing calls, the rest are kept in the result but not compared.
    if (comparison.stopAfter > 0 && differing >= comparison.stopAfter) {
      result.push_back(std::move(entry));
      continue;
    }
    if (entry.first < 0 || entry.second < 0) {
      outcome.verdict = entry.first < 0 ? Verdict::kOnlySecond : Verdict::kOnlyFirst;
      const TraceLine& line = entry.first < 0 ? second.lines()[static_cast<size_t>(entry.second)]
                                              : first.lines()[static_cast<size_t>(entry.first)];
      outcome.ignored = ignores(comparison, snoopr::unescape(line.function));
    } else {
      const TraceLine& lineA = first.lines()[static_cast<size_t>(entry.first)];
      const TraceLine& lineB = second.lines()[static_cast<size_t>(entry.second)];
      // Both lines are read even when one fails, so that the reason can name the function that
      // failed, A's when both failed.
      const bool readA = a.read(lineA), readB = b.read(lineB);
      // Ignoring is judged by the first trace's function name.
      outcome.ignored = ignores(comparison, a.function(lineA));
      if (!readA || !readB) {
        outcome.verdict = Verdict::kUnchecked;
        outcome.reason = "the API table has no traced function " + (readA ? b.function(lineB) : a.function(lineA)) +
                         " with the parameters its record holds";
      } else if (!a.results.hasStatus || !b.results.hasStatus) {
        outcome.verdict = Verdict::kUnchecked;
        outcome.reason = "a trace holds no status: the call had not returned when tracing stopped";
      } else {
        // One comparer and one handle map serve every pair in turn. Handles matched on earlier
        // calls are therefore known when later calls use them.
        const CallSide sideA{a.scope, &a.results, &a.inputs}, sideB{b.scope, &b.results, &b.inputs};
        comparer.compareInputs(*a.call, a.attributeId, sideA, sideB, outcome);
        comparer.compareResults(*a.call, a.attributeId, sideA, sideB, lineA.number, outcome);
        outcome.verdict = outcome.differences.empty() ? Verdict::kAlike : Verdict::kDiffered;
      }
    }
    // Lone and uncompared calls count toward stopAfter as well, unless they are ignored.
    if (outcome.verdict != Verdict::kAlike && !outcome.ignored) ++differing;
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace tracetool
