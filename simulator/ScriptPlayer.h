// Playing a parsed script: the samples it outputs, its marker events, where
// it stops for a script trigger, and how long the rest of it lasts.
//
// Script triggers are edges the player has detected (kept until the
// script clears them) or levels the environment reports. The player is
// resumable: it plays up to a limit, to a wait for a trigger that has not
// come, or to the end, and picks up from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Script.h"

namespace sim {
namespace script {

// A waveform as the player reads it: `size` samples of which the first
// `written` are in `data`, the rest 0. A missing waveform has size 0.
struct SampleSpan {
  const float* data = nullptr;
  size_t written = 0;
  size_t size = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual SampleSpan waveform(const std::string& name) const = 0;
  // Whether a level trigger holds script trigger `trigger` asserted.
  virtual bool levelAsserted(int trigger) const = 0;
};

struct MarkerEvent {
  uint64_t sample;  // index in the output
  int marker;
};

enum class Stop { kLimit, kWaiting, kEnded };
// What the rest of a script does: it ends, it stops at a wait for a trigger
// that will not come by itself, or it repeats for ever.
enum class Outlook { kEnds, kWaits, kNeverEnds };

struct Rest {
  uint64_t samples;  // up to the end or the wait; saturates at UINT64_MAX
  Outlook outlook;
};

class Player {
 public:
  // `hold` is the output before the first generated sample.
  Player(std::shared_ptr<const Script> script, float hold);

  // Plays until `out` holds `limit` samples, the script waits for a
  // trigger that is not asserted, or it ends. Markers go to `markers` in
  // the order of their samples.
  Stop play(const Environment& environment, size_t limit, std::vector<float>& out,
            std::vector<MarkerEvent>& markers);

  // An edge of script trigger `trigger`, detected until the script clears it.
  void detect(int trigger) { detected_ |= static_cast<uint8_t>(1u << trigger); }
  // The trigger the script stands waiting for, or -1.
  int waitingFor(const Environment& environment) const;
  bool ended() const { return stack_.empty(); }
  const Script& script() const { return *script_; }

  // The rest of the script from where it stands, with the triggers as they
  // are now. Linear in the script's size whatever its loop counts.
  Rest rest(const Environment& environment) const;

 private:
  struct Frame {
    size_t block;
    size_t index;     // the statement in progress
    uint64_t offset;  // samples of it already played
    uint64_t passes;  // of the repeat at `index`, once its body runs
  };

  bool asserted(const Environment& environment, int trigger) const;

  std::shared_ptr<const Script> script_;
  std::vector<Frame> stack_;
  uint8_t detected_ = 0;
  float hold_;
};

}  // namespace script
}  // namespace sim
