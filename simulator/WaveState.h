// What scripts, filters and streams keep in a session beside its
// attributes: the scripts written, the script triggers, the players of a
// script generation, the custom FIR coefficients and the peer-to-peer
// endpoint.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptPlayer.h"
#include "tovik/tovik_vitypes.h"

namespace sim {

enum class ScriptTriggerType { kNone, kDigitalEdge, kDigitalLevel, kSoftwareEdge };

struct ScriptTrigger {
  ScriptTriggerType type = ScriptTriggerType::kNone;
  std::string source;  // a trigger terminal, for the digital kinds
  ViInt32 edgeOrLevel = 0;
};

// A channel's script during a script generation: what it has played so far
// (up to the capture's length) and how long its rest lasts from `since`.
struct ScriptChannel {
  std::unique_ptr<script::Player> player;
  std::vector<float> played;
  std::vector<script::MarkerEvent> markers;
  std::chrono::steady_clock::time_point since;
  script::Rest rest{0, script::Outlook::kEnds};
};

// A peer-to-peer endpoint: a FIFO of samples that the program fills and a
// stream generation drains at the sample rate.
struct Endpoint {
  std::deque<ViInt16> samples;
  // Drained up to this moment while draining; samples leave from here on.
  std::chrono::steady_clock::time_point since;
  bool draining = false;
};

struct WaveState {
  std::map<std::string, std::shared_ptr<const script::Script>> scripts;
  std::array<ScriptTrigger, script::kTriggers> scriptTriggers{};
  std::vector<ScriptChannel> playing;    // per channel, in a script generation
  std::vector<std::vector<double>> fir;  // per channel; empty: none configured
  Endpoint endpoint;                     // feeds every channel of a stream generation

  void reset(size_t channels) {
    scripts.clear();
    scriptTriggers = {};
    playing.clear();
    playing.resize(channels);
    fir.assign(channels, {});
    endpoint = Endpoint();
  }
};

}  // namespace sim
