// The script player and the summary of a script's rest.
#include "ScriptPlayer.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sim {
namespace script {

namespace {

// Ceiling that add and multiply saturate at, so sample counts of long or unbounded stretches stay
// at UINT64_MAX instead of wrapping.
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();
// A state is a bitmask with one bit per trigger, so the memo and the cycle table hold one slot for
// each possible mask.
constexpr size_t kStates = size_t(1) << kTriggers;  // every set of detected triggers

// Saturating sum: for a = kUnbounded - 1 and b = 5, a exceeds kUnbounded - 5, so the result is
// kUnbounded.
uint64_t add(uint64_t a, uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }
// Saturating product; a zero `a` gives 0 without dividing, and otherwise the product is clamped
// when b exceeds kUnbounded / a.
uint64_t multiply(uint64_t a, uint64_t b) { return a != 0 && b > kUnbounded / a ? kUnbounded : a * b; }

bool detectedIn(uint8_t state, int trigger) { return (state >> trigger) & 1u; }

// Result of summarizing a stretch: the samples it outputs up to where it stops, the
// detected-trigger mask it leaves, and whether it ran through (kEnds).
struct Summary {
  uint64_t samples;
  uint8_t state;  // the detected triggers afterwards
  Outlook outlook;
};

// The samples a stretch of script outputs, without playing them. Nothing
// in a script sets a trigger, so a block's effect depends only on the
// detected triggers it starts with: it is computed once per block and
// state, and a loop's passes repeat with a period of at most kStates.
class Summarizer {
 public:
  // memo_ holds one row per block, each with kStates entries that start unknown.
  Summarizer(const Script& script, const Environment& environment)
      : script_(script), environment_(environment), memo_(script.blocks.size()) {}

  // Sums the block's statements from `from`, where `offset` samples of the first are already
  // played, and stops at the first statement that does not end. Only whole-block results are
  // memoized, because a partial start depends on `from` and `offset`. Example: a wait of 50
  // samples after a 100-sample waveform, started at the waveform with offset 30, gives 70 + 50 =
  // 120.
  Summary block(size_t index, size_t from, uint64_t offset, uint8_t state) {
    const bool whole = from == 0 && offset == 0;
    if (whole && memo_[index][state].known) return memo_[index][state].summary;
    Summary total{0, state, Outlook::kEnds};
    const std::vector<Statement>& statements = script_.blocks[index].statements;
    for (size_t i = from; i < statements.size() && total.outlook == Outlook::kEnds; ++i) {
      // The offset belongs to the starting statement only; later statements start from their
      // beginning.
      const Summary part = statement(statements[i], i == from ? offset : 0, total.state);
      total = {add(total.samples, part.samples), part.state, part.outlook};
    }
    if (whole) memo_[index][state] = {true, total};
    return total;
  }

  // The passes of a repeat after `passes` of them.
  Summary repeat(const Statement& loop, uint64_t passes, uint8_t state) {
    struct Seen {
      bool known = false;
      uint64_t passes = 0;
      uint64_t samples = 0;
    };
    std::array<Seen, kStates> seen{};
    bool periodic = false;
    uint64_t samples = 0;
    while (true) {
      if (loop.repeat == RepeatKind::kCount && passes >= loop.count) break;
      // The until condition is tested only after a pass, so the body counts at least once.
      if (loop.repeat == RepeatKind::kUntil && passes > 0 && asserted(state, loop.trigger)) break;
      if (!periodic && seen[state].known) {
        // From here the passes repeat what they did since the state was last seen.
        if (loop.repeat != RepeatKind::kCount) return {kUnbounded, state, Outlook::kNeverEnds};
        const uint64_t period = passes - seen[state].passes;
        const uint64_t cycles = (loop.count - passes) / period;
        samples = add(samples, multiply(cycles, samples - seen[state].samples));
        // cycles * period is at most count - passes, so passes never exceeds the count.
        passes += cycles * period;
        periodic = true;
        continue;
      }
      if (!periodic) seen[state] = {true, passes, samples};
      const Summary pass = block(loop.body, 0, 0, state);
      samples = add(samples, pass.samples);
      state = pass.state;
      // A pass that waits or never ends stops the loop; its samples up to that point are included.
      if (pass.outlook != Outlook::kEnds) return {samples, state, pass.outlook};
      ++passes;
    }
    return {samples, state, Outlook::kEnds};
  }

  // A trigger counts if its edge was detected and not yet cleared, or if the environment holds it
  // at level.
  bool asserted(uint8_t state, int trigger) const {
    return detectedIn(state, trigger) || environment_.levelAsserted(trigger);
  }

 private:
  struct Entry {
    bool known = false;
    Summary summary{};
  };

  Summary statement(const Statement& statement, uint64_t offset, uint8_t state) {
    switch (statement.op) {
      case Op::kGenerate: {
        const uint64_t size = environment_.waveform(statement.name).size;
        // Skips the part of the waveform already played; a missing waveform has size 0 and adds
        // nothing.
        return {size > offset ? size - offset : 0, state, Outlook::kEnds};
      }
      case Op::kWaitSamples:
        return {statement.count > offset ? statement.count - offset : 0, state, Outlook::kEnds};
      case Op::kWaitTrigger:
        // A satisfied wait does not consume the detected edge; only kClear removes it.
        return {0, state, asserted(state, statement.trigger) ? Outlook::kEnds : Outlook::kWaits};
      case Op::kClear:
        return {0, static_cast<uint8_t>(state & ~(1u << statement.trigger)), Outlook::kEnds};
      case Op::kRepeat:
        return repeat(statement, 0, state);
    }
    return {0, state, Outlook::kEnds};
  }

  const Script& script_;
  const Environment& environment_;
  std::vector<std::array<Entry, kStates>> memo_;
};

}  // namespace

// Play starts at statement 0 of block 0, with the stack holding just that frame.
Player::Player(std::shared_ptr<const Script> script, float hold) : script_(std::move(script)), hold_(hold) {
  stack_.push_back({0, 0, 0, 0});
}

bool Player::asserted(const Environment& environment, int trigger) const {
  return detectedIn(detected_, trigger) || environment.levelAsserted(trigger);
}

// Returns -1 when the script has ended, when a block is past its last statement, or when the
// current statement is not a wait on an unasserted trigger.
int Player::waitingFor(const Environment& environment) const {
  if (stack_.empty()) return -1;
  const Frame& frame = stack_.back();
  const std::vector<Statement>& statements = script_->blocks[frame.block].statements;
  if (frame.index >= statements.size()) return -1;
  const Statement& statement = statements[frame.index];
  if (statement.op != Op::kWaitTrigger || asserted(environment, statement.trigger)) return -1;
  return statement.trigger;
}

Stop Player::play(const Environment& environment, size_t limit, std::vector<float>& out,
                  std::vector<MarkerEvent>& markers) {
  while (out.size() < limit) {
    if (stack_.empty()) return Stop::kEnded;
    Frame& frame = stack_.back();
    const std::vector<Statement>& statements = script_->blocks[frame.block].statements;
    if (frame.index >= statements.size()) {
      // A pass of a repeat's body is over: another one, or on after it.
      stack_.pop_back();
      if (stack_.empty()) return Stop::kEnded;
      Frame& owner = stack_.back();
      const Statement& loop = script_->blocks[owner.block].statements[owner.index];
      ++owner.passes;
      // Example with count 3: after the third pass, passes is 3, so the loop moves on. An until
      // loop runs again while its trigger is not asserted.
      const bool again = loop.repeat == RepeatKind::kCount    ? owner.passes < loop.count
                         : loop.repeat == RepeatKind::kForever ? true
                                                               : !asserted(environment, loop.trigger);
      if (again) {
        stack_.push_back({loop.body, 0, 0, 0});
      } else {
        ++owner.index;
        owner.passes = 0;
      }
      continue;
    }
    const Statement& statement = statements[frame.index];
    const size_t room = limit - out.size();
    switch (statement.op) {
      case Op::kGenerate: {
        const SampleSpan span = environment.waveform(statement.name);
        const uint64_t from = frame.offset;
        // Example: size 1000, offset 400, room 300 gives 300 samples in this call and 300 more in
        // the next.
        const uint64_t count = std::min<uint64_t>(span.size > from ? span.size - from : 0, room);
        const size_t firstEvent = markers.size();
        for (const Marker& marker : statement.markers) {
          for (uint32_t offset : marker.offsets)
            if (offset >= from && offset < from + count) markers.push_back({out.size() + (offset - from), marker.number});
        }
        // Only events added in this chunk are sorted; earlier chunks already hold smaller sample
        // indices.
        std::sort(markers.begin() + static_cast<std::ptrdiff_t>(firstEvent), markers.end(),
                  [](const MarkerEvent& a, const MarkerEvent& b) { return a.sample < b.sample; });
        // Samples past `written` come out as 0.
        for (uint64_t i = from; i < from + count; ++i) out.push_back(i < span.written ? span.data[i] : 0.0f);
        // The last generated sample becomes the level that kWaitSamples outputs.
        if (count > 0) hold_ = out.back();
        frame.offset += count;
        // Using >= also moves straight past a waveform of size 0.
        if (frame.offset >= span.size) {
          ++frame.index;
          frame.offset = 0;
        }
        break;
      }
      case Op::kWaitSamples: {
        const uint64_t count = std::min<uint64_t>(statement.count - frame.offset, room);
        out.insert(out.end(), count, hold_);
        frame.offset += count;
        if (frame.offset >= statement.count) {
          ++frame.index;
          frame.offset = 0;
        }
        break;
      }
      case Op::kWaitTrigger:
        // The index stays at the wait, so the next play call retests the trigger.
        if (!asserted(environment, statement.trigger)) return Stop::kWaiting;
        ++frame.index;
        break;
      case Op::kClear:
        detected_ = static_cast<uint8_t>(detected_ & ~(1u << statement.trigger));
        ++frame.index;
        break;
      case Op::kRepeat:
        // The body is pushed before any test, so it always runs at least once; the exit test comes
        // when the pass ends.
        frame.passes = 0;
        stack_.push_back({statement.body, 0, 0, 0});
        break;
    }
  }
  // Reaching the limit yields kLimit even if only the end of a block remains; the next call then
  // pops the frame.
  return stack_.empty() ? Stop::kEnded : Stop::kLimit;
}

// Walks the stack from the innermost frame outwards. Each outer frame stands at the repeat whose
// body the frame above it runs.
Rest Player::rest(const Environment& environment) const {
  Summarizer summarizer(*script_, environment);
  uint64_t samples = 0;
  uint8_t state = detected_;
  // From the innermost stretch outwards: the rest of each block, then the
  // passes left of the repeat that holds it.
  for (size_t level = stack_.size(); level-- > 0;) {
    const Frame& frame = stack_[level];
    size_t from = frame.index;
    uint64_t offset = frame.offset;
    if (level + 1 < stack_.size()) {
      const Statement& loop = script_->blocks[frame.block].statements[frame.index];
      // The pass in progress is covered by the inner levels, so it counts as done. Example: count
      // 5 with passes 1 leaves passes 2 to 4, which is 3 more.
      const Summary passes = summarizer.repeat(loop, frame.passes + 1, state);
      samples = add(samples, passes.samples);
      state = passes.state;
      if (passes.outlook != Outlook::kEnds) return {samples, passes.outlook};
      // After the repeat, the rest of this block starts at the next statement, from its beginning.
      from = frame.index + 1;
      offset = 0;
    }
    const Summary part = summarizer.block(frame.block, from, offset, state);
    samples = add(samples, part.samples);
    state = part.state;
    // A wait or an endless loop ends the sum with the samples counted so far.
    if (part.outlook != Outlook::kEnds) return {samples, part.outlook};
  }
  return {samples, Outlook::kEnds};
}

}  // namespace script
}  // namespace sim
