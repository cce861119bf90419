// Fuzzes the simulator's script parser with arbitrary text, then plays what
// it accepts and sums up its rest, with waveforms of every name and
// triggers as the input's first byte sets them. Long inputs matter: a parse
// or a summary gone quadratic shows as a timeout.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Script.h"
#include "ScriptPlayer.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Every name is a waveform of as many samples as its length (at least 1).
class Waveforms : public sim::script::Environment {
 public:
  explicit Waveforms(uint8_t levels) : levels_(levels) {}
  sim::script::SampleSpan waveform(const std::string& name) const override {
    return {samples_, std::min(name.size(), sizeof samples_ / sizeof samples_[0]), name.size() + 1};
  }
  bool levelAsserted(int trigger) const override { return (levels_ >> trigger) & 1; }

 private:
  uint8_t levels_;
  float samples_[8] = {0.5f, -0.5f, 1, -1, 0, 0.25f, -0.25f, 0.75f};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t levels = size > 0 ? data[0] : 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<sim::script::Script> scripts;
  sim::script::ParseError error;
  if (!sim::script::parse(text, scripts, error)) {
    // A fault names a place inside the text.
    require(error.at.line >= 1 && error.at.column >= 1 && error.at.column <= text.size() + 1);
    require(scripts.empty());
    return 0;
  }
  require(!scripts.empty());
  const Waveforms environment(levels);
  for (sim::script::Script& script : scripts) {
    require(sim::script::isName(script.name));
    sim::script::Player player(std::make_shared<const sim::script::Script>(std::move(script)), 0.0f);
    std::vector<float> out;
    std::vector<sim::script::MarkerEvent> markers;
    const sim::script::Rest before = player.rest(environment);
    const sim::script::Stop stop = player.play(environment, 4096, out, markers);
    require(out.size() <= 4096);
    for (size_t i = 1; i < markers.size(); ++i) require(markers[i - 1].sample <= markers[i].sample);
    if (stop == sim::script::Stop::kEnded) require(before.outlook == sim::script::Outlook::kEnds && before.samples == out.size());
    if (before.outlook == sim::script::Outlook::kEnds && before.samples > out.size()) require(stop == sim::script::Stop::kLimit);
    for (int trigger = 0; trigger < sim::script::kTriggers; ++trigger) player.detect(trigger);
    player.rest(environment);
    player.play(environment, 8192, out, markers);
  }
  return 0;
}
