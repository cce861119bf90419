// Attacks on tovik-server from raw gRPC clients and from the GRPC family on
// 127.0.0.1: a client must not reach the host's files, another client's
// session, or more than its share of the server; a call must not outlive
// its client; the port is one server's; descriptions stay in each client's
// language.
#include <dirent.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RemoteStatus.h"
#include "RemoteTesting.h"
#include "Wire.h"
#include "tovik/tovik_version.h"
#include "tovik_remote.grpc.pb.h"

namespace {

using remote_testing::ClientProcess;
using remote_testing::Clock;
using remote_testing::pendingError;
using remote_testing::ScopedEnvironment;
using remote_testing::secondsSince;
using remote_testing::Server;
using tovik::remote::CallPart;
using tovik::remote::CallReply;
using tovik::remote::CallRequest;
using tovik::remote::Outcome;

// A system-clock point `seconds` from now, as gRPC deadlines take; the double is converted to the
// clock's own tick.
std::chrono::system_clock::time_point in(double seconds) {
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

// A client of the raw service, on a channel of its own (a client of its own
// for the server's limits).
class Raw {
 public:
  // Each Raw has its own channel with a local subchannel pool, so its connection is not shared
  // with other channels to the same address and the server counts it as a separate client.
  explicit Raw(const Server& server)
      : channel_(grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server.port()),
                                           grpc::InsecureChannelCredentials(), unshared())),
        stub_(tovik::remote::Sessions::NewStub(channel_)) {}

  tovik::remote::Sessions::Stub& stub() { return *stub_; }
  std::shared_ptr<grpc::Channel> channel() { return channel_; }

  // Opens a simulated session on "Dev1"; the reply carries the outcome and, on success, this
  // client's attachment.
  tovik::remote::OpenReply open(const std::string& name, const std::string& options = remote_testing::kOptions) {
    tovik::remote::OpenRequest request;
    request.set_name(name);
    request.set_resource("Dev1");
    request.set_options(options);
    tovik::remote::OpenReply reply;
    grpc::ClientContext context;
    context.set_deadline(in(20));
    stub_->Open(&context, request, &reply);
    return reply;
  }
  // Joins the session named `name`: the reply gives a new attachment and client id for this
  // client.
  tovik::remote::OpenReply attach(const std::string& name) {
    tovik::remote::AttachRequest request;
    request.set_name(name);
    tovik::remote::OpenReply reply;
    grpc::ClientContext context;
    context.set_deadline(in(20));
    stub_->Attach(&context, request, &reply);
    return reply;
  }
  // Asks, as the holder of `attachment`, that client `client` of session `name` lose the session.
  Outcome revoke(const std::string& attachment, const std::string& name, std::uint32_t client) {
    tovik::remote::RevokeRequest request;
    request.set_attachment(attachment);
    request.set_name(name);
    request.set_client(client);
    return outcomeOf(&Stub::Revoke, request);
  }
  Outcome detach(const std::string& attachment) {
    tovik::remote::SessionRef request;
    request.set_attachment(attachment);
    return outcomeOf(&Stub::Detach, request);
  }
  Outcome close(const std::string& attachment) {
    tovik::remote::CloseRequest request;
    request.set_attachment(attachment);
    return outcomeOf(&Stub::Close, request);
  }
  // Lists the sessions; the attachments given decide which sessions' clients are shown with their
  // ids.
  tovik::remote::ListReply list(const std::vector<std::string>& attachments) {
    tovik::remote::ListRequest request;
    for (const std::string& attachment : attachments) request.add_attachments(attachment);
    tovik::remote::ListReply reply;
    grpc::ClientContext context;
    context.set_deadline(in(20));
    stub_->List(&context, request, &reply);
    return reply;
  }
  // ConfigureFrequency(channel "0", hz) on `attachment`: the call's status.
  ViStatus frequency(const std::string& attachment, double hz, double seconds = 20) {
    CallRequest request;
    request.set_attachment(attachment);
    request.mutable_configurefrequency()->set_channelname("0");
    request.mutable_configurefrequency()->set_frequency(hz);
    return call(request, seconds);
  }
  // Returns the driver status from the reply, or -1 when the RPC itself failed; `transport`, if
  // given, receives the gRPC status so a caller can tell a missed deadline from a driver error.
  ViStatus call(const CallRequest& request, double seconds, grpc::Status* transport = nullptr) {
    CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(in(seconds));
    const grpc::Status status = stub_->Call(&context, request, &reply);
    if (transport) *transport = status;
    return status.ok() ? reply.outcome().status() : -1;
  }

 private:
  using Stub = tovik::remote::Sessions::Stub;
  // One body for the calls whose reply is a bare Outcome: the stub method is passed as a member
  // pointer, and each gets the 20 s deadline.
  template <typename Request>
  Outcome outcomeOf(grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Outcome*),
                    const Request& request) {
    Outcome outcome;
    grpc::ClientContext context;
    context.set_deadline(in(20));
    (stub_.get()->*method)(&context, request, &outcome);
    return outcome;
  }
  static grpc::ChannelArguments unshared() {
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // Lets this client send messages of up to 64 MiB (64 << 20 bytes).
    arguments.SetMaxSendMessageSize(64 << 20);
    return arguments;
  }
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tovik::remote::Sessions::Stub> stub_;
};

// The clients of session `name` in a listing.
const tovik::remote::SessionInfo* sessionIn(const tovik::remote::ListReply& reply, const std::string& name) {
  // The pointer is into `reply`, so it is only valid while that reply lives.
  for (const auto& session : reply.sessions())
    if (session.name() == name) return &session;
  return nullptr;
}

void waitUntilDoneRequest(CallRequest& request, const std::string& attachment, ViInt32 maxTime) {
  request.set_attachment(attachment);
  // maxTime is in milliseconds; the tests use -1 for a wait without end.
  request.mutable_waituntildone()->set_maxtime(maxTime);
}

// A generating session: WaitUntilDone waits as long as it is let.
void generate(ViSession vi) {
  // A sine on channel "0" is configured and generation started, so a later WaitUntilDone does not
  // finish on its own.
  ASSERT_EQ(tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 1.0, 0.0, 1000.0, 0.0), 0);
  ASSERT_EQ(tovik_InitiateGeneration(vi), 0) << pendingError(vi).second;
}

// A number of /proc/PID/status: `field` is its name with the colon.
long statusNumber(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

TEST(RemoteAttack, OnlyAClientAttachedToASessionRevokesAndOnlyItsOwnClients) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession a = 0;
  ViSession b = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "iso-A", &a), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "iso-B", &b), 0);
  Raw onA(server);
  Raw onB(server);
  Raw stranger(server);
  const tovik::remote::OpenReply clientA = onA.attach("iso-A");
  const tovik::remote::OpenReply clientB = onB.attach("iso-B");
  const tovik::remote::OpenReply secondA = onA.attach("iso-A");
  ASSERT_EQ(clientA.outcome().status(), 0);
  ASSERT_EQ(clientB.outcome().status(), 0);
  // Ids are not sequential: they tell nobody how many clients there were.
  EXPECT_NE(clientA.client(), 0u);
  // Two attachments made back to back on one channel would be neighbours if ids counted up; a gap
  // of more than 1 shows they do not.
  EXPECT_GT(std::max(clientA.client(), secondA.client()) - std::min(clientA.client(), secondA.client()), 1u);

  // Attached to nothing, or with a made-up attachment: refused.
  for (const std::string& attachment : {std::string(), std::string(tovik_remote::kAttachmentBytes, 'x')}) {
    SCOPED_TRACE(attachment.empty() ? "no attachment" : "a made-up attachment");
    EXPECT_EQ(stranger.revoke(attachment, "iso-A", clientA.client()).status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  }
  // Attached to A: B's client is no client of A, however the name is given.
  EXPECT_NE(onA.revoke(clientA.attachment(), "iso-A", clientB.client()).status(), 0);
  EXPECT_NE(onA.revoke(clientA.attachment(), "iso-B", clientB.client()).status(), 0);
  // Both clients still serve after the refused revokes, so the refusals changed nothing.
  EXPECT_EQ(onB.frequency(clientB.attachment(), 1500.0), 0);
  EXPECT_EQ(onA.frequency(secondA.attachment(), 1600.0), 0);

  // The listing names the clients of A to A's clients only.
  const auto hidden = stranger.list({});
  ASSERT_NE(sessionIn(hidden, "iso-A"), nullptr);
  // A caller attached to nothing sees A's clients only as zero ids and empty peers.
  for (const auto& client : sessionIn(hidden, "iso-A")->clients()) {
    EXPECT_EQ(client.id(), 0u);
    EXPECT_TRUE(client.peer().empty());
  }
  const auto shown = onA.list({clientA.attachment()});
  std::vector<std::uint32_t> ids;
  for (const auto& client : sessionIn(shown, "iso-A")->clients()) ids.push_back(client.id());
  EXPECT_NE(std::find(ids.begin(), ids.end(), secondA.client()), ids.end());
  // Even to a client of A, B's clients keep zero ids.
  for (const auto& client : sessionIn(shown, "iso-B")->clients()) EXPECT_EQ(client.id(), 0u);

  // A client of A takes A away from another of A's clients.
  EXPECT_EQ(onA.revoke(clientA.attachment(), "iso-A", secondA.client()).status(), 0);
  // The revoked client's attachment is no longer accepted.
  EXPECT_EQ(onA.frequency(secondA.attachment(), 1700.0), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(tovik_close(a), 0);
  EXPECT_EQ(tovik_close(b), 0);
}

// A detach, close or revoke with an attachment the server never gave is
// refused and logged, as a refused call is; an accepted one is not logged
// as refused.
TEST(RemoteAttack, RefusedDetachCloseAndRevokeAreLogged) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  Raw raw(server);
  const tovik::remote::OpenReply opened = raw.open("logged");
  ASSERT_EQ(opened.outcome().status(), 0);
  const tovik::remote::OpenReply attached = raw.attach("logged");
  ASSERT_EQ(attached.outcome().status(), 0);
  const std::string madeUp(tovik_remote::kAttachmentBytes, 'x');
  EXPECT_EQ(raw.detach(madeUp).status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(raw.close(madeUp).status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(raw.revoke(madeUp, "logged", attached.client()).status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(raw.detach(attached.attachment()).status(), 0);
  EXPECT_EQ(raw.close(opened.attachment()).status(), 0);
  const std::string log = server.log();
  for (const char* method : {"Detach", "Close", "Revoke"}) {
    SCOPED_TRACE(method);
    const std::string line = std::string("refused ") + method + " from ";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // A second match would mean the accepted detach or close was also logged as refused, or a
    // refusal logged twice.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  }
}

TEST(RemoteAttack, ACallQueuedBehindAWaitIsRefusedOnceItsClientIsRevoked) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "queued", &vi), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(vi, "0", 1000.0), 0);
  generate(vi);
  Raw waiter(server);
  Raw queued(server);
  const std::string waiting = waiter.attach("queued").attachment();
  const tovik::remote::OpenReply victim = queued.attach("queued");
  CallRequest wait;
  waitUntilDoneRequest(wait, waiting, 1500);
  auto waited = std::async(std::launch::async, [&] { return waiter.call(wait, 20); });
  // The sleeps order the calls: the 1500 ms wait is running when the frequency call arrives and
  // queues behind it, and the revoke comes while it is still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto late = std::async(std::launch::async, [&] { return queued.frequency(victim.attachment(), 4444.0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ViUInt32 id = victim.client();
  EXPECT_EQ(tovik_RevokeControl(vi, const_cast<ViUInt32*>(&id)), 0) << pendingError(vi).second;
  EXPECT_EQ(late.get(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  // The waiting client was not revoked, so its wait runs to its own 1500 ms limit.
  EXPECT_EQ(waited.get(), TOVIK_ERROR_MAX_TIME_EXCEEDED);
  ViReal64 frequency = 0;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), 0);
  // 1000 Hz is left: the queued 4444 Hz call never ran.
  EXPECT_EQ(frequency, 1000.0);
  EXPECT_EQ(tovik_close(vi), 0);
}

// A wait without end (and without a deadline) ends within a slice of its
// client losing the session; the session's other clients go on.
TEST(RemoteAttack, AWaitWithoutEndEndsOnceItsClientIsRevoked) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "revoked-wait", &vi), 0);
  generate(vi);
  Raw waiter(server);
  const tovik::remote::OpenReply attached = waiter.attach("revoked-wait");
  CallRequest forever;
  waitUntilDoneRequest(forever, attached.attachment(), -1);
  // A deadline 30 years away is none to the server.
  auto waited = std::async(std::launch::async, [&] { return waiter.call(forever, 1e9); });
  // Still running after half a second: the wait does not end by itself.
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  const ViUInt32 id = attached.client();
  EXPECT_EQ(tovik_RevokeControl(vi, const_cast<ViUInt32*>(&id)), 0) << pendingError(vi).second;
  const auto revoked = Clock::now();
  // Five seconds are allowed here, but the revoke must end the wait within one.
  if (waited.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    server.kill();  // else the wait holds the test forever
    FAIL() << "the revoked client's wait goes on";
  }
  EXPECT_EQ(waited.get(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_LT(secondsSince(revoked), 1);
  // The session still serves its opener after the revoked client's wait ended.
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 100.0), 0) << pendingError(vi).second;
  EXPECT_EQ(tovik_close(vi), 0);
}

// The server's threads of sessions (each session has one, named so).
int sessionThreads(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (const dirent* task = readdir(folder)) {
    std::ifstream comm(tasks + "/" + task->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "tovik-session") ++count;
  }
  closedir(folder);
  return count;
}

// Client processes wait without end on generations that never end and are
// killed: each wait ends with its stream, the sessions are released once
// idle and their names are free again, and their threads end. (gRPC's own
// threads are not counted: its pools grow with the clients and stay.)
TEST(RemoteAttack, AWaitWithoutEndEndsWithItsKilledClientAndItsSessionIsReleased) {
  constexpr int kClients = 4;
  // A one-second idle timeout, so a session whose client is gone is released soon.
  Server server({"--idle-timeout", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  const std::string port = std::to_string(server.port());
  auto name = [](int i) { return "forever-" + std::to_string(i); };
  {
    std::vector<std::unique_ptr<ClientProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<ClientProcess>());
      ASSERT_EQ(clients.back()->ask("open " + name(i) + " " + port), "0");
      ASSERT_EQ(clients.back()->ask("generate"), "0");
      // A half-second ask with no answer shows the endless wait is under way in the client
      // process.
      EXPECT_EQ(clients.back()->ask("wait -1", 0.5), "<no answer>");
    }
    // One session thread per open session.
    EXPECT_EQ(sessionThreads(server.pid()), kClients);
    // Killing the client processes ends their streams without any call from them.
    for (auto& client : clients) client->kill();
  }
  const auto killed = Clock::now();
  auto released = [&] {
    const std::string log = server.log();
    for (int i = 0; i < kClients; ++i)
      if (log.find("'" + name(i) + "' idle-released") == std::string::npos) return false;
    return true;
  };
  // Polls for up to 20 s so a slow release fails the checks below rather than hangs; release
  // within 5 s is what is required.
  while ((!released() || sessionThreads(server.pid()) > 0) && secondsSince(killed) < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(released()) << server.log();
  EXPECT_EQ(sessionThreads(server.pid()), 0);
  EXPECT_LT(secondsSince(killed), 5);
  for (int i = 0; i < kClients; ++i) {
    ViSession vi = 0;
    // Each released name can be opened again.
    EXPECT_EQ(remote_testing::openRemote(server, name(i).c_str(), &vi), 0) << name(i);
    EXPECT_EQ(tovik_close(vi), 0);
  }
}

TEST(RemoteAttack, NoClientTakesMoreThanItsShareOfUploadsOrSessions) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "uploads", &vi), 0);
  Raw hog(server);
  const std::string attachment = hog.attach("uploads").attachment();

  // A header announcing a whole call's arrays, then silence.
  struct Silent {
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReaderWriter<CallPart, tovik::remote::ReplyPart>> stream;
  };
  auto silent = [&](const std::string& named, std::vector<std::uint64_t> sizes) {
    auto call = std::make_unique<Silent>();
    call->context.set_deadline(in(60));
    call->stream = hog.stub().CallStream(&call->context);
    CallPart header;
    header.mutable_header()->set_attachment(named);
    header.mutable_header()->mutable_createwaveformf64()->set_channelname("0");
    // The header alone announces a large waveform; no samples follow on this stream.
    header.mutable_header()->mutable_createwaveformf64()->set_waveformsize(1 << 27);
    for (const std::uint64_t size : sizes) header.mutable_header()->add_bulk_sizes(size);
    call->stream->Write(header);
    return call;
  };
  // The most one call may carry, announced whole so a single header asks for a full call's
  // reservation.
  const std::uint64_t whole = tovik_remote::kMaxCallBytes;
  // With a made-up attachment: answered at once, nothing reserved.
  for (int i = 0; i < 3; ++i) {
    auto bogus = silent(std::string(tovik_remote::kAttachmentBytes, 'x'), {whole});
    tovik::remote::ReplyPart reply;
    // With an attachment the server never gave, the header is answered at once with a refusal.
    ASSERT_TRUE(bogus->stream->Read(&reply));
    EXPECT_EQ(reply.header().outcome().status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  }
  // With its own: one call's worth, not two.
  auto first = silent(attachment, {whole});
  // Two streams' headers may be read in either order on the server: the
  // first has its turn before the second is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto second = silent(attachment, {whole});
  tovik::remote::ReplyPart ignored;
  // The first silent call already holds this client's share, so the second full-size announcement
  // is refused with RESOURCE_EXHAUSTED.
  EXPECT_FALSE(second->stream->Read(&ignored));
  EXPECT_EQ(second->stream->Finish().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  // Another client's upload goes through meanwhile (streamed: 2 MiB).
  std::vector<ViReal64> samples(262144, 0.25);
  ViInt32 handle = 0;
  // This upload goes through the library's own connection, another client, while the two silent
  // streams are open.
  EXPECT_EQ(tovik_CreateWaveformF64(vi, "0", static_cast<ViInt32>(samples.size()), samples.data(), &handle), 0)
      << pendingError(vi).second;
  // The silent one is cancelled after a few seconds.
  const auto start = Clock::now();
  // Read returns false once the server cancels the silent stream; the wait for that is timed from
  // here.
  EXPECT_FALSE(first->stream->Read(&ignored));
  EXPECT_EQ(first->stream->Finish().error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_LT(secondsSince(start), 10);

  // 4,000,000 empty sizes: refused before anything is made of them.
  const long before = statusNumber(server.pid(), "VmRSS:");
  auto many = silent(attachment, std::vector<std::uint64_t>(4000000, 0));
  EXPECT_FALSE(many->stream->Read(&ignored));
  EXPECT_EQ(many->stream->Finish().error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_LT(statusNumber(server.pid(), "VmHWM:") - before, 150 * 1024);

  // Sessions: a client opens its share, then another client still can.
  Raw greedy(server);
  std::size_t opened = 0;
  ViStatus refused = 0;
  // Stops at the first refusal, or after 300 opens.
  for (int i = 0; i < 300 && refused == 0; ++i) {
    const auto reply = greedy.open("greedy-" + std::to_string(i));
    refused = reply.outcome().status();
    if (refused == 0) ++opened;
  }
  // A client's share is 64 sessions; the 65th is refused with kRemoteRefused.
  EXPECT_EQ(opened, 64u);
  EXPECT_EQ(refused, tovik_remote::kRemoteRefused);
  ViSession other = 0;
  // The library's connection is another client, so it still opens a session.
  EXPECT_EQ(remote_testing::openRemote(server, "not-greedy", &other), 0) << pendingError(0).second;
  EXPECT_EQ(tovik_close(other), 0);
  EXPECT_EQ(tovik_close(vi), 0);
}

TEST(RemoteAttack, TheOpeningTextsAreCheckedAtTheirLimit) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  Raw raw(server);
  const std::size_t limit = tovik_remote::kMaxTextBytes;
  const std::string options = remote_testing::kOptions;
  struct Case {
    const char* name;
    std::function<void(tovik::remote::OpenRequest&)> build;
    bool refused;
  };
  // Spaces pad the options to limit + 1 bytes, or to exactly the limit; a NUL in the options or
  // the channels is refused at any size.
  const Case cases[] = {
      {"options 1 MiB + 1", [&](auto& r) { r.set_options(options + std::string(limit + 1 - options.size(), ' ')); },
       true},
      {"options with a NUL", [&](auto& r) { r.set_options(options + std::string(1, '\0')); }, true},
      {"resource 1 MiB + 1", [&](auto& r) { r.set_resource(std::string(limit + 1, 'D')); }, true},
      {"channels with a NUL", [&](auto& r) { r.set_channels(std::string("0\0", 2)); }, true},
      {"options of exactly 1 MiB", [&](auto& r) { r.set_options(options + std::string(limit - options.size(), ' ')); },
       false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovik::remote::OpenRequest request;
    // A new name per case, so no case collides with a session an earlier one opened.
    request.set_name("texts-" + std::to_string(++serial));
    request.set_resource("Dev1");
    request.set_options(options);
    c.build(request);
    tovik::remote::OpenReply reply;
    grpc::ClientContext context;
    context.set_deadline(in(20));
    // The refusal comes in the outcome; the RPC itself succeeds.
    ASSERT_TRUE(raw.stub().Open(&context, request, &reply).ok());
    if (c.refused) {
      EXPECT_EQ(reply.outcome().status(), tovik_remote::kRemoteRefused);
    } else {
      EXPECT_NE(reply.outcome().status(), tovik_remote::kRemoteRefused) << reply.outcome().elaboration();
    }
  }
}

TEST(RemoteAttack, AWaitDoesNotOutliveItsClientsDeadlineNorHoldTheServersShutdown) {
  Server server({"--idle-timeout", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  ViSession stuck = 0;
  ViSession idle = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "stuck", &stuck), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "idle", &idle), 0);
  generate(stuck);
  Raw raw(server);
  const std::string attachment = raw.attach("stuck").attachment();
  CallRequest forever;
  // 2147483647 ms is the largest ViInt32, far longer than the test.
  waitUntilDoneRequest(forever, attachment, 2147483647);
  // The client waits 2 s: so does the device.
  auto start = Clock::now();
  grpc::Status transport;
  const ViStatus waited = raw.call(forever, 2, &transport);
  // Either the device's wait was cut to the client's 2 s deadline and reported as exceeded, or the
  // transport deadline came first.
  EXPECT_TRUE(waited == TOVIK_ERROR_MAX_TIME_EXCEEDED || transport.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED);
  start = Clock::now();
  EXPECT_EQ(tovik_ConfigureFrequency(stuck, "0", 100.0), 0) << pendingError(stuck).second;
  // The session takes a new call within 2 s, so the wait did not go on after its client's
  // deadline.
  EXPECT_LT(secondsSince(start), 2);

  // A client that waits a minute and the server shuts down meanwhile: the
  // wait ends with the drain, and SIGTERM releases both sessions.
  CallRequest minute;
  waitUntilDoneRequest(minute, attachment, 60000);
  auto abandoned = std::async(std::launch::async, [&] { return raw.call(minute, 60); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  start = Clock::now();
  // SIGTERM must end the server with exit status 0 within 16 s, even with a one-minute wait in
  // progress.
  EXPECT_EQ(server.stop(SIGTERM, 30), 0);
  EXPECT_LT(secondsSince(start), 16);
  const std::string log = server.log();
  EXPECT_NE(log.find("'idle' released at shutdown"), std::string::npos) << log;
  EXPECT_NE(log.find("'stuck' released at shutdown"), std::string::npos) << log;
  // The abandoned call is collected before the future is destroyed.
  abandoned.wait();
}

TEST(RemoteAttack, TheSessionOfAGoneClientIsReleasedOnlyAfterItsIdleTime) {
  Server server({"--idle-timeout", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  Raw raw(server);
  const std::string attachment = raw.open("watched").attachment();
  ASSERT_EQ(raw.frequency(attachment, 1000.0), 0);
  {
    grpc::ClientContext watching;
    tovik::remote::SessionRef ref;
    ref.set_attachment(attachment);
    auto events = raw.stub().Watch(&watching, ref);
    // Three seconds of watching is longer than the 2 s idle time; an open stream keeps the
    // session.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    watching.TryCancel();
    tovik::remote::Event event;
    while (events->Read(&event)) {
    }
    events->Finish();
  }
  // Its idle time counts from the end of the stream, not from its call.
  const auto gone = Clock::now();
  Raw observer(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Half a second after the stream ended, the session is still listed.
  EXPECT_NE(sessionIn(observer.list({}), "watched"), nullptr);
  while (sessionIn(observer.list({}), "watched") != nullptr && secondsSince(gone) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sessionIn(observer.list({}), "watched"), nullptr);
  // Released between 1.5 and 4.5 s after the stream ended: the 2 s idle time counted from then,
  // with slack for the 100 ms polling.
  EXPECT_GT(secondsSince(gone), 1.5);
  EXPECT_LT(secondsSince(gone), 4.5);
}

TEST(RemoteAttack, ACallHasADeadlineWhenTheServerStopsAnswering) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  // The library's per-call gRPC deadline is set to one second for this test.
  ScopedEnvironment deadline("TOVIK_GRPC_DEADLINE", "1");
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "frozen", &vi), 0);
  // SIGSTOP freezes the server, so its port accepts the call but nothing answers.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  // Stopped once every thread is (its state T).
  auto state = [&server] {
    std::ifstream stat("/proc/" + std::to_string(server.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows ") " after the command name, which may itself hold parentheses,
    // hence the last one.
    const std::size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
  };
  for (int i = 0; i < 200 && state() != 'T'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 100.0), tovik_remote::kRemoteTimeout);
  // The 1 s deadline with margin: the frozen server yields kRemoteTimeout within 3 s.
  EXPECT_LT(secondsSince(start), 3);
  kill(server.pid(), SIGCONT);
  // The session serves again once the server has caught up (each try has
  // the 1 s deadline, which a loaded machine may not meet at once).
  ViStatus again = -1;
  // Up to twenty tries, each with its 1 s deadline.
  for (int i = 0; i < 20 && again != 0; ++i) again = tovik_ConfigureFrequency(vi, "0", 200.0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(tovik_close(vi), 0);
}

TEST(RemoteAttack, ASecondServerOnABusyPortExitsWithOne) {
  Server first;
  ASSERT_TRUE(first.started()) << first.log();
  Server second({"--port", std::to_string(first.port())});
  EXPECT_FALSE(second.started());
  // The second server exits with status 1 and names the busy address in its log.
  EXPECT_EQ(second.stop(SIGTERM, 10), 1);
  EXPECT_NE(second.log().find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
      << second.log();
  ViSession vi = 0;
  // The first server still serves on its port.
  EXPECT_EQ(remote_testing::openRemote(first, "still-mine", &vi), 0);
  EXPECT_EQ(tovik_close(vi), 0);
}

TEST(RemoteAttack, TheServerAnswersHelpAndVersion) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    FILE* out = popen((std::string(TOVIK_SERVER_PROGRAM) + " " + option).c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    EXPECT_EQ(pclose(out), 0);
    // --help prints the usage line, --version the library version; both exit with status 0.
    EXPECT_NE(text.find(std::string(option) == "--help" ? "usage: tovik-server" : "libtovik " TOVIK_VERSION_STRING),
              std::string::npos)
        << text;
  }
}

TEST(RemoteAttack, ATokenFileOthersMayReadIsRefused) {
  const std::string token = ::testing::TempDir() + "token-" + std::to_string(getpid());
  std::ofstream(token) << "secret\n";
  for (const mode_t mode : {0644, 0640, 0600}) {
    SCOPED_TRACE(mode);
    chmod(token.c_str(), mode);
    Server server({"--token-file", token});
    // Only 0600 starts: 0644 and 0640 let others or the group read the token.
    EXPECT_EQ(server.started(), mode == 0600) << server.log();
    if (mode != 0600) {
      // The refused start exits with status 2 and its log tells the user to chmod 600.
      EXPECT_EQ(server.stop(SIGTERM, 10), 2);
      EXPECT_NE(server.log().find("chmod 600"), std::string::npos) << server.log();
    }
  }
  unlink(token.c_str());
}

// Listening beyond this machine's loopback: in a network namespace of its
// own, where 0.0.0.0 reaches nobody, so the test exposes no port.
TEST(RemoteAttack, AnAddressBeyondLoopbackWithoutTlsWarns) {
  const std::string token = ::testing::TempDir() + "open-token-" + std::to_string(getpid());
  std::ofstream(token) << "secret\n";
  chmod(token.c_str(), 0600);
  struct Case {
    std::vector<std::string> arguments;
    const char* warning;
  };
  const Case cases[] = {
      {{"--address", "0.0.0.0", "--token-file", token}, "without TLS: the access token crosses the network in clear"},
      {{"--address", "0.0.0.0"}, "without TLS or an access token: whoever reaches the port drives the devices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // The third argument runs the server under "unshare -n", a network namespace with only its own
    // loopback.
    Server server(c.arguments, {}, {"/usr/bin/unshare", "-n"});
    const auto start = Clock::now();
    // Waits up to 10 s for a warning, or for an unshare error that makes the test skip on hosts
    // without namespaces.
    while (server.log().find("warning") == std::string::npos && server.log().find("unshare") == std::string::npos &&
           secondsSince(start) < 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (server.log().find("unshare") != std::string::npos) GTEST_SKIP() << server.log();
    EXPECT_NE(server.log().find(c.warning), std::string::npos) << server.log();
  }
  unlink(token.c_str());
}

TEST(RemoteAttack, RefusalsAreLoggedAFewASecondWithACountOfTheRest) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  Raw raw(server);
  const std::string nobody(tovik_remote::kAttachmentBytes, 'x');
  const auto start = Clock::now();
  // 300 refused calls in a burst with an attachment the server never gave.
  for (int i = 0; i < 300; ++i) raw.frequency(nobody, 1.0);
  // Sleeping past a second lets the log's next second start, so the count of the rest is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  raw.frequency(nobody, 1.0);
  const double seconds = secondsSince(start);
  std::istringstream lines(server.log());
  std::string line;
  int refused = 0;
  bool counted = false;
  while (std::getline(lines, line)) {
    refused += line.find("refused tovik_ConfigureFrequency") != std::string::npos;
    counted = counted || line.find("more refusals from ipv4:127.0.0.1 not logged") != std::string::npos;
  }
  // At most five refusals logged per second, allowing for each second the run touched.
  EXPECT_LE(refused, 5 * (static_cast<int>(seconds) + 2));
  // The refusals left out of the log are reported as a count for the peer.
  EXPECT_TRUE(counted) << server.log();
}

TEST(RemoteAttack, MalformedMessagesAreInvalidArguments) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  Raw raw(server);
  // A generic stub sends raw bytes, so the request reaches the server without being built as a
  // message.
  grpc::GenericStub generic(raw.channel());
  // A group nested in a group (field 16 of the envelope), and bytes that are
  // no message at all.
  const std::string group("\x83\x01\x8b\x01\x8c\x01\x84\x01", 8);
  const std::string garbage("\x0a\xff\xff\xff\xff\x0f", 6);
  for (const std::string& bytes : {group, garbage}) {
    grpc::ClientContext context;
    context.set_deadline(in(20));
    grpc::Slice slice(bytes);
    grpc::ByteBuffer request(&slice, 1);
    grpc::ByteBuffer reply;
    std::promise<grpc::Status> done;
    generic.UnaryCall(&context, "/tovik.remote.Sessions/Call", grpc::StubOptions(), &request, &reply,
                      [&done](grpc::Status status) { done.set_value(status); });
    // Each malformed body is answered with INVALID_ARGUMENT.
    EXPECT_EQ(done.get_future().get().error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  }
}

// The server runs in a mount namespace of its own where the client's
// folder is an empty tmpfs: what the server would read or write by the
// client's names lands apart from the client's files.
TEST(RemoteAttack, FilesAreTheClientsAndTheServerNeverOpensTheirNames) {
  const std::string folder = ::testing::TempDir() + "client-files-" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  // The server starts under unshare in a private mount namespace; sh mounts a tmpfs over `folder`
  // ($0) and then execs the arguments that follow.
  Server server({}, {}, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                         "mount -t tmpfs tmpfs \"$0\" && exec \"$@\"", folder});
  if (!server.started()) GTEST_SKIP() << "no private mount namespace here: " << server.log();
  // The server's root as seen from here, so its view of `folder` can be listed.
  const std::string serverView = "/proc/" + std::to_string(server.pid()) + "/root" + folder;
  auto serverSees = [&serverView] {
    std::vector<std::string> names;
    if (DIR* dir = opendir(serverView.c_str())) {
      while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
      closedir(dir);
    }
    return names;
  };
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "files", &vi), 0);
  ViSession local = 0;
  // A local session with the same options gives the expected results to compare against.
  ASSERT_EQ(tovik_InitWithOptions("Dev1", VI_FALSE, VI_FALSE, remote_testing::kOptions, &local), 0);

  // Exported here, nothing there; imported from here.
  const std::string settings = folder + "/settings.ini";
  ASSERT_EQ(tovik_ConfigureFrequency(vi, "0", 1234.0), 0);
  ASSERT_EQ(tovik_ExportAttributeConfigurationFile(vi, settings.c_str()), 0) << pendingError(vi).second;
  struct stat written {};
  ASSERT_EQ(stat(settings.c_str(), &written), 0);
  EXPECT_GT(written.st_size, 0);
  // The export is in the client's folder and the server's view stays empty.
  EXPECT_EQ(serverSees(), std::vector<std::string>());
  ASSERT_EQ(tovik_ConfigureFrequency(vi, "0", 99.0), 0);
  ASSERT_EQ(tovik_ImportAttributeConfigurationFile(vi, settings.c_str()), 0) << pendingError(vi).second;
  ViReal64 frequency = 0;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), 0);
  // The import brought back 1234 Hz over the 99 Hz set before it.
  EXPECT_EQ(frequency, 1234.0);
  // The same settings as a local session exports.
  ASSERT_EQ(tovik_ConfigureFrequency(local, "0", 1234.0), 0);
  const std::string localSettings = folder + "/local.ini";
  ASSERT_EQ(tovik_ExportAttributeConfigurationFile(local, localSettings.c_str()), 0);
  std::ifstream remoteText(settings);
  std::ifstream localText(localSettings);
  std::stringstream remoteBytes;
  std::stringstream localBytes;
  remoteBytes << remoteText.rdbuf();
  localBytes << localText.rdbuf();
  // The remote export and the local one are the same bytes.
  EXPECT_EQ(remoteBytes.str(), localBytes.str());

  // A waveform from a file only the client has.
  const std::string wave = folder + "/wave.bin";
  std::vector<ViReal64> samples(1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>(i % 100) / 100.0;
  std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                             static_cast<std::streamsize>(samples.size() * sizeof samples[0]));
  ViInt32 remoteHandle = 0;
  ViInt32 localHandle = 0;
  EXPECT_EQ(tovik_CreateWaveformFromFileF64(vi, "0", wave.c_str(), TOVIK_VAL_LITTLE_ENDIAN, &remoteHandle), 0)
      << pendingError(vi).second;
  EXPECT_EQ(tovik_CreateWaveformFromFileF64(local, "0", wave.c_str(), TOVIK_VAL_LITTLE_ENDIAN, &localHandle), 0);
  // The same handle as the local session gets for the same file.
  EXPECT_EQ(remoteHandle, localHandle);
  EXPECT_EQ(serverSees(), std::vector<std::string>());

  // Missing, a folder, a folder that is not there: as locally, naming the
  // client's file.
  const std::string missing = folder + "/missing.ini";
  const std::string nowhere = folder + "/no-folder/out.ini";
  struct Case {
    const char* name;
    std::function<ViStatus(ViSession)> call;
    std::string named;
  };
  const Case cases[] = {
      {"import of a missing file", [&](ViSession s) { return tovik_ImportAttributeConfigurationFile(s, missing.c_str()); },
       missing},
      {"import of a folder", [&](ViSession s) { return tovik_ImportAttributeConfigurationFile(s, folder.c_str()); },
       folder},
      {"export into a missing folder",
       [&](ViSession s) { return tovik_ExportAttributeConfigurationFile(s, nowhere.c_str()); }, nowhere},
      {"waveform of a missing file",
       [&](ViSession s) {
         ViInt32 handle = 0;
         return tovik_CreateWaveformFromFileI16(s, "0", missing.c_str(), TOVIK_VAL_LITTLE_ENDIAN, &handle);
       },
       missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The local session's status and error are what the remote one must match.
    const ViStatus expected = c.call(local);
    const auto localError = pendingError(local);
    EXPECT_LT(expected, 0);
    EXPECT_EQ(c.call(vi), expected);
    const auto remoteError = pendingError(vi);
    EXPECT_EQ(remoteError.first, localError.first);
    EXPECT_NE(remoteError.second.find(c.named), std::string::npos) << remoteError.second;
    // The message names the client's own file and contains no "tovik-server." text.
    EXPECT_EQ(remoteError.second.find("tovik-server."), std::string::npos) << remoteError.second;
  }
  EXPECT_EQ(serverSees(), std::vector<std::string>());
  EXPECT_EQ(tovik_close(vi), 0);
  EXPECT_EQ(tovik_close(local), 0);
  // The three files written here and the folder are removed.
  for (const std::string& file : {settings, localSettings, wave}) unlink(file.c_str());
  rmdir(folder.c_str());
}

// Client A's session speaks Japanese; client B gave no language: B's
// refusal reads in English, as a local failure does (the code's text, a
// blank line, the details), once.
TEST(RemoteAttack, EachClientReadsItsOwnLanguage) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ClientProcess japanese;
  ClientProcess plain;
  const std::string port = std::to_string(server.port());
  // "jp" opens the session with Japanese descriptions.
  ASSERT_EQ(japanese.ask("open ja-session " + port + " jp"), "0");
  // An out-of-range value, -5, gives IVI_ERROR_INVALID_VALUE.
  EXPECT_EQ(japanese.ask("set -5"), std::to_string(IVI_ERROR_INVALID_VALUE));
  const std::string ownError = japanese.ask("error");
  // A byte at or above 0x80 in the error text shows it is not English.
  EXPECT_NE(std::find_if(ownError.begin(), ownError.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
            ownError.end())
      << ownError;
  // Attaching to a session that does not exist gives kRemoteNoSuchSession.
  EXPECT_EQ(plain.ask("attach nowhere " + port), std::to_string(tovik_remote::kRemoteNoSuchSession));
  const std::string refusal = plain.ask("error");
  // Every byte of the refusal is ASCII, the English text.
  EXPECT_EQ(std::find_if(refusal.begin(), refusal.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
            refusal.end())
      << refusal;
  EXPECT_EQ(refusal.find("Elaboration:"), std::string::npos) << refusal;
  // The error line joins the paragraphs with blanks: the code's text, then
  // (after the blank line) the details, naming the session once.
  EXPECT_NE(refusal.find(".  "), std::string::npos) << refusal;
  // The first and last match are at the same place, so the name appears once.
  EXPECT_EQ(refusal.find("'nowhere'"), refusal.rfind("'nowhere'")) << refusal;
  EXPECT_NE(refusal.find("'nowhere'"), std::string::npos) << refusal;
  EXPECT_EQ(japanese.ask("close"), "0");
}

}  // namespace
