// A server's life as its clients see it: down when a session opens, killed
// in the middle of a call and started again, stopped with calls in flight;
// and arrays of tens of millions of samples, which travel in chunks.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RemoteStatus.h"
#include "RemoteTesting.h"
#include "Wire.h"

namespace {

using remote_testing::Clock;
using remote_testing::pendingError;
using remote_testing::ScopedEnvironment;
using remote_testing::secondsSince;
using remote_testing::Server;

constexpr ViInt32 kSamples = 1 << 20;
constexpr double kDeadline = 4;

std::string address(int port) { return "127.0.0.1:" + std::to_string(port); }

// Calls that upload a waveform of kSamples samples and clear it, back to
// back, until stopped; the status and timing of each.
class Uploads {
 public:
  struct Call {
    Clock::time_point start;
    Clock::time_point end;
    ViStatus status;
  };

  explicit Uploads(ViSession vi, ViInt32 samples = kSamples)
      : samples_(static_cast<size_t>(samples), 0.5), thread_([this, vi] { run(vi); }) {}
  ~Uploads() { stop(); }

  // Stops after the call in flight; the calls made.
  std::vector<Call> stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return calls_;
  }

 private:
  void run(ViSession vi) {
    while (!stopping_) {
      Call call{Clock::now(), {}, 0};
      ViInt32 handle = 0;
      call.status =
          tovik_CreateWaveformF64(vi, "0", static_cast<ViInt32>(samples_.size()), samples_.data(), &handle);
      call.end = Clock::now();
      calls_.push_back(call);
      if (call.status < 0) break;
      // The clearing is a call of its own: a kill or a signal may meet it.
      Call clear{Clock::now(), {}, tovik_ClearArbWaveform(vi, handle)};
      clear.end = Clock::now();
      calls_.push_back(clear);
      if (clear.status < 0) break;
    }
  }

  std::vector<ViReal64> samples_;
  std::vector<Call> calls_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(RemoteLifecycle, OpeningOnAServerThatIsDownFailsAtOnceNamingIt) {
  int port = 0;
  {
    Server gone;
    ASSERT_TRUE(gone.started()) << gone.log();
    port = gone.port();
    ASSERT_EQ(gone.stop(), 0);
  }
  ViSession vi = 0;
  char description[1024] = "";
  const auto start = Clock::now();
  EXPECT_EQ(YM_tovik_AttachGrpcSession("anything", "127.0.0.1", static_cast<ViUInt32>(port), &vi, sizeof description,
                                       description),
            tovik_remote::kRemoteUnavailable);
  EXPECT_LT(secondsSince(start), kDeadline);
  EXPECT_EQ(vi, 0u);
  EXPECT_NE(std::string(description).find(address(port)), std::string::npos) << description;
  EXPECT_EQ(pendingError(0).first, tovik_remote::kRemoteUnavailable);
}

TEST(RemoteLifecycle, AServerKilledMidCallFailsTheCallInTimeAndARestartedOneOpensAgain) {
  ScopedEnvironment deadline("TOVIK_GRPC_DEADLINE", std::to_string(kDeadline));
  auto server = std::make_unique<Server>();
  ASSERT_TRUE(server->started()) << server->log();
  const int port = server->port();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(*server, "killed", &vi), 0);

  Uploads uploads(vi);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server->kill();
  const auto killed = Clock::now();
  const std::vector<Uploads::Call> calls = uploads.stop();
  ASSERT_GT(calls.size(), 1u);
  const Uploads::Call& last = calls.back();
  EXPECT_EQ(last.status, tovik_remote::kRemoteUnavailable);
  // The call that met the kill ended soon after it, well within its deadline.
  EXPECT_LT(std::chrono::duration<double>(last.end - killed).count(), kDeadline);
  for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].status, 0) << "call " << i;
  const auto error = pendingError(vi);
  EXPECT_EQ(error.first, tovik_remote::kRemoteUnavailable);
  EXPECT_NE(error.second.find(address(port)), std::string::npos) << error.second;

  // Later calls fail at once.
  const auto again = Clock::now();
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 10.0), tovik_remote::kRemoteUnavailable);
  EXPECT_LT(secondsSince(again), kDeadline);

  server = std::make_unique<Server>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_TRUE(server->started()) << server->log();
  ViSession fresh = 0;
  EXPECT_EQ(remote_testing::openRemote(*server, "killed", &fresh), 0) << pendingError(0).second;
  EXPECT_EQ(tovik_ConfigureFrequency(fresh, "0", 10.0), 0);
  // The old handle's session died with the old server.
  EXPECT_LT(tovik_ConfigureFrequency(vi, "0", 10.0), 0);
  EXPECT_LT(tovik_close(vi), 0);
  EXPECT_EQ(tovik_close(fresh), 0);
}

TEST(RemoteLifecycle, SigtermFinishesTheCallsInFlightReleasesEverySessionAndExitsZero) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession one = 0;
  ViSession two = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "one", &one), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "two", &two), 0);

  Uploads uploads(one, 4 * kSamples);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = Clock::now();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
  const std::vector<Uploads::Call> calls = uploads.stop();
  ASSERT_GT(calls.size(), 1u);
  for (const Uploads::Call& call : calls) {
    // A call under way when the signal came was let finish (one that had
    // barely left may not have reached the server yet).
    if (call.start < signalled - std::chrono::milliseconds(5)) {
      EXPECT_EQ(call.status, 0);
    }
  }
  const std::string log = server.log();
  EXPECT_NE(log.find("'one' released at shutdown"), std::string::npos) << log;
  EXPECT_NE(log.find("'two' released at shutdown"), std::string::npos) << log;
  EXPECT_EQ(tovik_ConfigureFrequency(two, "0", 10.0), tovik_remote::kRemoteUnavailable);
  EXPECT_LT(tovik_close(one), 0);
  EXPECT_LT(tovik_close(two), 0);
}

// 16 Mi samples up (an integrity mark at a chunk's first sample and at the
// last one, which the simulator names when it refuses them) and back (the
// output array of GetFIRFilterCoefficients, compared whole with a local call).
TEST(RemoteLifecycle, SixteenMebisampleArraysTravelWhole) {
  constexpr ViInt32 kBig = 16 << 20;
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession remote = 0;
  ViSession local = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "big", &remote), 0);
  ASSERT_EQ(tovik_InitializeWithChannels("Dev1", "0,1", VI_FALSE, remote_testing::kOptions, &local), 0);

  std::vector<ViReal64> samples(kBig);
  for (ViInt32 i = 0; i < kBig; ++i) samples[static_cast<size_t>(i)] = std::sin(i * 1e-3) * 0.9;
  ViInt32 handle = 0;
  ASSERT_EQ(tovik_CreateWaveformF64(remote, "0", kBig, samples.data(), &handle), 0) << pendingError(remote).second;
  EXPECT_GT(handle, 0);

  constexpr ViInt32 kChunkElements = tovik_remote::kChunkBytes / sizeof(ViReal64);
  for (const ViInt32 marked : {kChunkElements, kBig - 1}) {
    SCOPED_TRACE(marked);
    samples[static_cast<size_t>(marked)] = 1.5;
    ViInt32 ignored = 0;
    const ViStatus status = tovik_CreateWaveformF64(remote, "1", kBig, samples.data(), &ignored);
    EXPECT_EQ(status, tovik_CreateWaveformF64(local, "1", kBig, samples.data(), &ignored));
    const auto there = pendingError(remote);
    EXPECT_EQ(there, pendingError(local));
    EXPECT_NE(there.second.find("[" + std::to_string(marked) + "]"), std::string::npos) << there.second;
    samples[static_cast<size_t>(marked)] = 0.0;
  }

  std::vector<ViReal64> back(samples);
  std::vector<ViReal64> backHere(samples);
  ViInt32 read = -1;
  ViInt32 readHere = -1;
  EXPECT_EQ(tovik_GetFIRFilterCoefficients(remote, "0", kBig, back.data(), &read),
            tovik_GetFIRFilterCoefficients(local, "0", kBig, backHere.data(), &readHere));
  EXPECT_EQ(read, readHere);
  EXPECT_TRUE(back == backHere);
  EXPECT_EQ(pendingError(remote), pendingError(local));
  EXPECT_EQ(tovik_close(remote), 0);
  EXPECT_EQ(tovik_close(local), 0);
}

}  // namespace
