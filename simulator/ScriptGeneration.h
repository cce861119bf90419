// Script generation as the rest of the simulator meets it: the checks
// before a start, the players a start sets going, when a script generation
// is done, what each channel outputs, script triggers, and which waveforms
// a running script holds.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Call.h"
#include "Session.h"

namespace sim {

// Why channel `channel` cannot start its script (empty when it can).
Text scriptProblem(const Session& session, size_t channel);

// Sets a player going on every enabled channel of a script generation and
// plays it up to `limit` samples ahead.
void startScripts(Session& session, size_t limit);

// Seconds until every script of a running script generation has ended;
// negative when one waits for a trigger or repeats for ever.
double scriptSecondsUntilDone(const Session& session, std::chrono::steady_clock::time_point now);

// The first `count` points (seconds, volts) channel `channel` has played.
std::vector<std::pair<double, double>> scriptSamples(const Session& session, size_t channel, size_t count);
// The marker events among them: (seconds, marker number).
std::vector<std::pair<double, int>> scriptMarkers(const Session& session, size_t channel, size_t count);

// A software edge on the script trigger `triggerId` names; resumes the
// scripts that wait for it and writes their capture again.
ViStatus sendScriptTrigger(Call& call, const Param& param, ViConstString triggerId);

// "script "<name>" generates it" when a running script generation plays a
// script that generates the waveform named `waveformName`; else empty.
Text scriptUseOf(const Session& session, const std::string& waveformName);

}  // namespace sim
