// A remote session's calls on its long-lived call stream: many threads on
// one handle and on many, each reply to its own call and in order; a call
// whose client stopped waiting is not made, a wait on one session holds
// no other, and a wait ends when the device is done or its time is up; a
// server killed under open streams, and one started again; a stream idle
// past the idle timeout, or cut under it, that the user never sees; and a
// raw client's stream, each request checked on its own.
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawSessions.h"
#include "RemoteStatus.h"
#include "RemoteTesting.h"
#include "Wire.h"
#include "tovik_remote.grpc.pb.h"

namespace {

using remote_testing::Clock;
using remote_testing::pendingError;
using remote_testing::RawSessions;
using remote_testing::ScopedEnvironment;
using remote_testing::secondsSince;
using remote_testing::Server;
using tovik::remote::CallPart;
using tovik::remote::CallRequest;
using tovik::remote::ReplyPart;

// A TCP relay on 127.0.0.1 in front of a server, whose connections the test
// can cut: what a dropped network does to a client, with the server alive.
class Relay {
 public:
  explicit Relay(int target) : target_(target) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 16) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { accept(); });
  }
  ~Relay() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    accepting_.join();
    cut();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& pump : pumps_) pump.join();
    close(listener_);
  }

  int port() const { return port_; }
  // Ends every connection through the relay now; new ones go through.
  void cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  void accept() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 || stopping_) {
        if (client >= 0) close(client);
        return;
      }
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = loopback(target_);
      if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      open_.insert(open_.end(), {client, server});
      pumps_.emplace_back([this, client, server] { pump(client, server); });
    }
  }

  // Both directions until either side ends.
  void pump(int a, int b) {
    pollfd fds[] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[1 << 16];
    for (bool open = true; open;) {
      if (poll(fds, 2, 200) < 0) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        // A peer that is gone ends the pump, not the test (SIGPIPE).
        open = got > 0 && send(fds[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : {a, b}) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
      open_.erase(std::find(open_.begin(), open_.end(), fd));
    }
  }

  const int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepting_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> pumps_;
};

ViStatus openAt(int port, const char* name, ViSession* vi) {
  return YM_tovik_InitializeWithChannelsForGrpcSession("Dev1", "0,1", VI_FALSE, remote_testing::kOptions, name,
                                                        "127.0.0.1", static_cast<ViUInt32>(port), vi, 0, nullptr);
}

// A generating session: WaitUntilDone waits as long as it is let.
void generate(ViSession vi) {
  ASSERT_EQ(tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 1.0, 0.0, 1000.0, 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(vi), 0) << pendingError(vi).second;
}

ViReal64 frequencyOf(ViSession vi) {
  ViReal64 frequency = -1;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), 0);
  return frequency;
}

// Each thread owns one value of the session (a channel's attribute) and
// sets it and reads it back 5,000 times: a reply given to another call, or
// a read that overtook its thread's write, reads another value.
TEST(RemoteStream, ThreadsOnOneHandleOrOnManyEachTakeTheirOwnRepliesInOrder) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;  // two calls each
  struct Value {
    const char* channel;
    ViAttr attribute;
    std::function<ViReal64(int)> at;
  };
  const std::function<ViReal64(int)> frequency = [](int i) { return 1000.0 + i; };
  const std::function<ViReal64(int)> phase = [](int i) { return -180.0 + i % 360; };
  const std::function<ViReal64(int)> amplitude = [](int i) { return 0.5 + (i % 1000) * 1e-3; };
  const std::function<ViReal64(int)> offset = [](int i) { return -1.0 + (i % 1000) * 2e-3; };
  const Value values[kThreads] = {
      {"0", IVIFGEN_ATTR_FUNC_FREQUENCY, frequency}, {"1", IVIFGEN_ATTR_FUNC_FREQUENCY, frequency},
      {"0", IVIFGEN_ATTR_FUNC_START_PHASE, phase},   {"1", IVIFGEN_ATTR_FUNC_START_PHASE, phase},
      {"0", IVIFGEN_ATTR_FUNC_AMPLITUDE, amplitude}, {"1", IVIFGEN_ATTR_FUNC_AMPLITUDE, amplitude},
      {"0", IVIFGEN_ATTR_FUNC_DC_OFFSET, offset},    {"1", IVIFGEN_ATTR_FUNC_DC_OFFSET, offset},
  };
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  for (const int handles : {1, kThreads}) {
    SCOPED_TRACE(std::to_string(handles) + " handles");
    std::vector<ViSession> vis(static_cast<std::size_t>(handles));
    for (int h = 0; h < handles; ++h) {
      const std::string name = "threads-" + std::to_string(handles) + "-" + std::to_string(h);
      ASSERT_EQ(remote_testing::openRemote(server, name.c_str(), &vis[static_cast<std::size_t>(h)]), 0)
          << pendingError(0).second;
    }
    std::atomic<int> failed{0};
    std::atomic<int> mismatched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const ViSession vi = vis[static_cast<std::size_t>(t % handles)];
        const Value& value = values[t];
        for (int i = 0; i < kRounds; ++i) {
          ViReal64 read = 0;
          if (tovik_SetAttributeViReal64(vi, value.channel, value.attribute, value.at(i)) != 0 ||
              tovik_GetAttributeViReal64(vi, value.channel, value.attribute, &read) != 0) {
            ++failed;
          } else if (read != value.at(i)) {
            ++mismatched;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mismatched, 0);
    for (const ViSession vi : vis) EXPECT_EQ(tovik_close(vi), 0);
  }
}

// The call queued on the server behind a wait outlives its 1 s deadline
// there: it fails here in time and is never made; meanwhile another
// session's calls go on as if nothing waited.
TEST(RemoteStream, ACallWhoseClientStoppedWaitingIsNotMadeAndOtherSessionsDoNotWait) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ScopedEnvironment deadline("TOVIK_GRPC_DEADLINE", "1");
  ViSession busy = 0;
  ViSession other = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "busy", &busy), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "other", &other), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(busy, "0", 1000.0), 0);
  generate(busy);
  auto waited = std::async(std::launch::async, [busy] { return tovik_WaitUntilDone(busy, 2500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto others = std::async(std::launch::async, [other] {
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i)
      if (tovik_ConfigureFrequency(other, "0", 2000.0 + i) != 0) return -1.0;
    return secondsSince(start);
  });
  const auto start = Clock::now();
  EXPECT_EQ(tovik_ConfigureFrequency(busy, "0", 5555.0), tovik_remote::kRemoteTimeout);
  EXPECT_LT(secondsSince(start), 2);
  const double otherSeconds = others.get();
  EXPECT_GE(otherSeconds, 0);
  EXPECT_LT(otherSeconds, 1.5);
  EXPECT_EQ(waited.get(), TOVIK_ERROR_MAX_TIME_EXCEEDED);
  // The wait is over: the abandoned call's turn came and went.
  EXPECT_EQ(frequencyOf(busy), 1000.0);
  EXPECT_EQ(tovik_close(busy), 0);
  EXPECT_EQ(tovik_close(other), 0);
}

// The server waits on the device a slice at a time: a wait returns as soon
// as the device is done, or after its whole time, which its time-out
// names, with nothing of its slices left pending; a wait of one slice
// times out as the device says.
TEST(RemoteStream, AWaitEndsWhenTheDeviceIsDoneOrAfterItsWholeTime) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "waits", &vi), 0);
  ASSERT_EQ(tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 1.0, 0.0, 1000.0, 0.0), 0);
  struct Case {
    const char* what;
    ViInt32 burst;  // periods of 1 ms; 0: continuous
    ViInt32 maxTime;
    ViStatus expected;
    double seconds;
    const char* described;  // in the description of a time-out
  };
  const Case cases[] = {
      {"a burst of 350 ms, waited for without end", 350, -1, 0, 0.35, nullptr},
      {"a burst of 350 ms, waited for 5 s", 350, 5000, 0, 0.35, nullptr},
      {"a generation without end, waited for 1.25 s", 0, 1250, TOVIK_ERROR_MAX_TIME_EXCEEDED, 1.25, " 1250 ms"},
      {"a generation without end, waited for 60 ms", 0, 60, TOVIK_ERROR_MAX_TIME_EXCEEDED, 0.06, " 60 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(tovik_ConfigureOperationMode(vi, "0", c.burst ? IVIFGEN_VAL_OPERATE_BURST : IVIFGEN_VAL_OPERATE_CONTINUOUS),
              0);
    if (c.burst) {
      ASSERT_EQ(tovik_SetAttributeViInt32(vi, "0", IVIFGEN_ATTR_BURST_COUNT, c.burst), 0);
    }
    const auto start = Clock::now();
    ASSERT_EQ(tovik_InitiateGeneration(vi), 0) << pendingError(vi).second;
    EXPECT_EQ(tovik_WaitUntilDone(vi, c.maxTime), c.expected);
    EXPECT_GE(secondsSince(start), c.seconds);
    EXPECT_LT(secondsSince(start), c.seconds + 0.4);
    if (c.expected != 0) {
      const auto error = pendingError(vi);
      EXPECT_EQ(error.first, c.expected);
      EXPECT_NE(error.second.find(c.described), std::string::npos) << error.second;
    }
    ASSERT_EQ(tovik_AbortGeneration(vi), 0);
    // The next failure is its own, not a slice's time-out.
    EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", -5.0), IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(pendingError(vi).first, IVI_ERROR_INVALID_VALUE);
  }
  EXPECT_EQ(tovik_close(vi), 0);
}

TEST(RemoteStream, AServerKilledUnderOpenStreamsFailsEveryCallInTimeAndARestartedOneServesNewSessions) {
  constexpr double kDeadline = 4;
  constexpr int kHandles = 3;
  ScopedEnvironment deadline("TOVIK_GRPC_DEADLINE", std::to_string(kDeadline));
  auto server = std::make_unique<Server>();
  ASSERT_TRUE(server->started()) << server->log();
  const int port = server->port();
  std::vector<ViSession> vis(kHandles);
  for (int h = 0; h < kHandles; ++h)
    ASSERT_EQ(openAt(port, ("killed-" + std::to_string(h)).c_str(), &vis[static_cast<std::size_t>(h)]), 0);

  // Two threads a handle, calling until a call fails.
  struct Ending {
    ViStatus status = 0;
    Clock::time_point at;
    int calls = 0;
  };
  std::vector<Ending> endings(2 * kHandles);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < endings.size(); ++t) {
    threads.emplace_back([&, t] {
      Ending& ending = endings[t];
      while (ending.status == 0 && ending.calls < 1000000) {
        ending.status = tovik_ConfigureFrequency(vis[t % kHandles], "0", 1000.0 + ending.calls++ % 100);
        ending.at = Clock::now();
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server->kill();
  const auto killed = Clock::now();
  for (std::thread& thread : threads) thread.join();
  for (const Ending& ending : endings) {
    EXPECT_GT(ending.calls, 1);
    EXPECT_EQ(ending.status, tovik_remote::kRemoteUnavailable);
    EXPECT_LT(std::chrono::duration<double>(ending.at - killed).count(), kDeadline);
  }

  server = std::make_unique<Server>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_TRUE(server->started()) << server->log();
  for (int h = 0; h < kHandles; ++h) {
    SCOPED_TRACE(h);
    ViSession fresh = 0;
    EXPECT_EQ(openAt(port, ("killed-" + std::to_string(h)).c_str(), &fresh), 0) << pendingError(0).second;
    EXPECT_EQ(tovik_ConfigureFrequency(fresh, "0", 10.0), 0);
    // The old handle's session died with the old server: its call fails,
    // as unknown there or (its channel still waiting to reconnect) as
    // unreachable.
    const ViSession old = vis[static_cast<std::size_t>(h)];
    const ViStatus status = tovik_ConfigureFrequency(old, "0", 10.0);
    EXPECT_TRUE(status == TOVIK_ERROR_INVALID_SESSION_HANDLE || status == tovik_remote::kRemoteUnavailable) << status;
    EXPECT_LT(tovik_close(old), 0);
    EXPECT_EQ(tovik_close(fresh), 0);
  }
}

// With a 2 s idle timeout: a session left alone 3 s, and one whose
// connection is cut and that is then left alone 3 s, both answer their next
// call as if nothing happened, with what was set before; and a server with
// streams open stops at once.
TEST(RemoteStream, AnIdleOrCutStreamGoesOnUnseenPastTheIdleTimeout) {
  Server server({"--idle-timeout", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  Relay relay(server.port());
  ASSERT_GT(relay.port(), 0);
  ViSession vi = 0;
  ASSERT_EQ(openAt(relay.port(), "idle", &vi), 0) << pendingError(0).second;
  ASSERT_EQ(tovik_ConfigureFrequency(vi, "0", 1234.0), 0);

  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(frequencyOf(vi), 1234.0) << pendingError(vi).second;
  relay.cut();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 2345.0), 0) << pendingError(vi).second;
  EXPECT_EQ(frequencyOf(vi), 2345.0);
  const std::string log = server.log();
  EXPECT_EQ(log.find("gone (idle)"), std::string::npos) << log;
  EXPECT_EQ(log.find("idle-released"), std::string::npos) << log;

  const auto start = Clock::now();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
  EXPECT_LT(secondsSince(start), 3);
  EXPECT_LT(tovik_close(vi), 0);
}

CallRequest frequencyRequest(const std::string& attachment, std::uint64_t id, double hz) {
  CallRequest request;
  request.set_attachment(attachment);
  request.set_id(id);
  request.mutable_configurefrequency()->set_channelname("0");
  request.mutable_configurefrequency()->set_frequency(hz);
  return request;
}

// A raw client's Calls stream: requests go out back to back, their replies
// come back by id, and each request's attachment and arguments are checked
// on their own: a refused one ends nothing.
TEST(RemoteStream, EveryRequestOnAStreamIsCheckedOnItsOwn) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  RawSessions raw(server);
  const std::string attachment = raw.open("raw");
  const std::string closed = raw.open("closed");
  {
    tovik::remote::CloseRequest close;
    close.set_attachment(closed);
    tovik::remote::Outcome outcome;
    grpc::ClientContext context;
    ASSERT_TRUE(raw.stub().Close(&context, close, &outcome).ok());
  }
  struct Case {
    const char* name;
    CallRequest request;
    ViStatus status;            // the call's, when it was made
    grpc::StatusCode refused;   // else the request's refusal
  };
  std::vector<Case> cases = {
      {"its own attachment", frequencyRequest(attachment, 1, 1500.0), 0, grpc::StatusCode::OK},
      {"a made-up attachment", frequencyRequest(std::string(tovik_remote::kAttachmentBytes, 'x'), 2, 1600.0),
       TOVIK_ERROR_INVALID_SESSION_HANDLE, grpc::StatusCode::OK},
      {"a closed session's attachment", frequencyRequest(closed, 3, 1700.0), TOVIK_ERROR_INVALID_SESSION_HANDLE,
       grpc::StatusCode::OK},
      {"a text holding a NUL", frequencyRequest(attachment, 4, 1800.0), 0, grpc::StatusCode::INVALID_ARGUMENT},
      {"no function", CallRequest(), 0, grpc::StatusCode::INVALID_ARGUMENT},
      {"its own attachment again", frequencyRequest(attachment, 6, 1900.0), 0, grpc::StatusCode::OK},
  };
  cases[3].request.mutable_configurefrequency()->set_channelname(std::string("0\0x", 3));
  cases[4].request.set_attachment(attachment);
  cases[4].request.set_id(5);

  // Then a read of what the calls made set, after them.
  CallRequest get;
  get.set_attachment(attachment);
  get.set_id(7);
  get.mutable_getattributevireal64()->set_channelname("0");
  get.mutable_getattributevireal64()->set_attributeid(IVIFGEN_ATTR_FUNC_FREQUENCY);

  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  auto stream = raw.stub().Calls(&context);
  for (const CallRequest* request : {&cases[0].request, &cases[1].request, &cases[2].request, &cases[3].request,
                                     &cases[4].request, &cases[5].request, &get}) {
    CallPart part;
    *part.mutable_header() = *request;
    ASSERT_TRUE(stream->Write(part));
  }
  std::map<std::uint64_t, tovik::remote::CallReply> replies;
  for (std::size_t i = 0; i <= cases.size(); ++i) {
    ReplyPart reply;
    ASSERT_TRUE(stream->Read(&reply));
    replies[reply.header().id()] = reply.header();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(replies.count(c.request.id()), 1u);
    const tovik::remote::CallReply& reply = replies[c.request.id()];
    EXPECT_EQ(reply.refused(), static_cast<std::uint32_t>(c.refused)) << reply.refused_why();
    if (c.refused == grpc::StatusCode::OK) {
      EXPECT_EQ(reply.outcome().status(), c.status);
    }
  }
  EXPECT_EQ(replies[7].outcome().status(), 0);
  EXPECT_EQ(replies[7].getattributevireal64().attributevalue(), 1900.0);
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
}

// A stream that stops in the middle of a request's arrays is cancelled
// after a few seconds and its reservation returned; one that is idle
// between requests is not; a client holds at most 256 streams.
TEST(RemoteStream, AStreamSilentInARequestIsCancelledOneIdleBetweenRequestsIsNot) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  RawSessions raw(server);
  const std::string attachment = raw.open("silent");
  auto header = [&attachment](std::uint64_t id, std::uint64_t bytes) {
    CallPart part;
    CallRequest& request = *part.mutable_header();
    request.set_attachment(attachment);
    request.set_id(id);
    request.mutable_createwaveformf64()->set_channelname("0");
    request.mutable_createwaveformf64()->set_waveformsize(static_cast<ViInt32>(bytes / sizeof(ViReal64)));
    request.add_bulk_sizes(bytes);
    return part;
  };
  grpc::ClientContext idleContext;
  auto idle = raw.stub().Calls(&idleContext);
  grpc::ClientContext silentContext;
  auto silent = raw.stub().Calls(&silentContext);
  // A whole call's worth of arrays announced, then silence.
  ASSERT_TRUE(silent->Write(header(1, tovik_remote::kMaxCallBytes)));
  const auto start = Clock::now();
  ReplyPart reply;
  EXPECT_FALSE(silent->Read(&reply));
  EXPECT_EQ(silent->Finish().error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_GT(secondsSince(start), 4);
  EXPECT_LT(secondsSince(start), 10);

  // The idle stream still serves, and the reservation comes back (the
  // server lets go of it as the cancelled stream ends there): with the
  // silent call's still held, this client's share would be full.
  constexpr std::uint64_t kUpload = 4 * tovik_remote::kChunkBytes;
  CallPart chunk;
  chunk.set_chunk(std::string(tovik_remote::kChunkBytes, '\0'));
  std::uint32_t full = 1;
  for (std::uint64_t id = 2; full != 0 && secondsSince(start) < 12; ++id) {
    ASSERT_TRUE(idle->Write(header(id, kUpload)));
    for (std::uint64_t sent = 0; sent < kUpload; sent += tovik_remote::kChunkBytes) ASSERT_TRUE(idle->Write(chunk));
    ASSERT_TRUE(idle->Read(&reply));
    EXPECT_EQ(reply.header().id(), id);
    full = reply.header().refused();
    EXPECT_TRUE(full == 0 || full == static_cast<std::uint32_t>(grpc::StatusCode::RESOURCE_EXHAUSTED)) << full;
  }
  EXPECT_EQ(full, 0u) << reply.header().refused_why();
  EXPECT_EQ(reply.header().outcome().status(), 0);
  // Its end came with the reservation back: the silence is logged once, by
  // what cancelled the stream, and the stream's end adds no second line.
  const std::string log = server.log();
  const std::size_t silence = log.find("no part for");
  EXPECT_NE(silence, std::string::npos) << log;
  EXPECT_EQ(log.find("no part for", silence + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("the call ended before all its arrays arrived"), std::string::npos) << log;

  // 256 streams of one client are served (the idle one and 255 more), the
  // next one is refused.
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::ClientReaderWriter<CallPart, ReplyPart>>> streams;
  for (std::size_t i = 0; i < 255; ++i) {
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    streams.push_back(raw.stub().Calls(contexts.back().get()));
    ASSERT_TRUE(streams.back()->Write(header(1, 0))) << i;
  }
  for (auto& stream : streams) ASSERT_TRUE(stream->Read(&reply));
  grpc::ClientContext oneTooMany;
  auto refused = raw.stub().Calls(&oneTooMany);
  EXPECT_FALSE(refused->Read(&reply));
  EXPECT_EQ(refused->Finish().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  for (auto& stream : streams) stream->WritesDone();
  for (auto& stream : streams) EXPECT_TRUE(stream->Finish().ok());
  idle->WritesDone();
  EXPECT_TRUE(idle->Finish().ok());
}

}  // namespace
