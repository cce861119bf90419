// The peer-to-peer endpoint: a FIFO the program fills and a stream
// generation drains at the sample rate, read lazily from the clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "Session.h"

namespace sim {

// The samples the endpoint holds at `now`.
size_t endpointFullness(const Session& session, std::chrono::steady_clock::time_point now);
// Takes what has drained by `now` out of the endpoint.
void settleEndpoint(Session& session, std::chrono::steady_clock::time_point now);
// Whether the endpoint holds the fullness start trigger's level now.
bool fullnessReached(const Session& session);
// The first `count` points (seconds, volts) a stream generation outputs on
// `channel`: the samples in the endpoint, in order.
std::vector<std::pair<double, double>> streamSamples(const Session& session, size_t channel, size_t count);

}  // namespace sim
