// tovik-server as operators' tools see it, from clients that know nothing
// of its own service definition: the standard health service (SERVING,
// then NOT_SERVING as soon as it drains), reflection good enough to call a
// method from what it describes, keepalive pings that keep an idle
// connection through a NAT that forgets quiet ones, its version first in
// its log, readiness told to a service manager, and secrets from a service
// manager's credentials folder.
#include <arpa/inet.h>
#include <poll.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RemoteTesting.h"
#include "grpc/health/v1/health.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"

namespace {

using grpc::health::v1::Health;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;
using remote_testing::Clock;
using remote_testing::ScopedEnvironment;
using remote_testing::secondsSince;
using remote_testing::Server;
namespace reflection = grpc::reflection::v1alpha;

// The session service's full name: reflection must list it, health must answer SERVING for it, and
// the generic call below builds its method path from it.
constexpr const char* kSessionsService = "tovik.remote.Sessions";

// A plaintext channel to a loopback port; the credentials test goes through the library instead.
std::shared_ptr<grpc::Channel> channelTo(int port) {
  return grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
}

// Client deadlines are wall-clock points, so the seconds are added to the system clock, kept to
// the millisecond: 2.5 becomes now plus 2500 ms.
std::chrono::system_clock::time_point inSeconds(double seconds) {
  return std::chrono::system_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Check's answer for `service`, or the call's failure as a negative code.
int healthOf(Health::Stub& health, const std::string& service) {
  HealthCheckRequest request;
  request.set_service(service);
  HealthCheckResponse response;
  grpc::ClientContext context;
  context.set_deadline(inSeconds(10));
  const grpc::Status status = health.Check(&context, request, &response);
  // Health statuses are zero or more, so a failed call is negated to stay apart from them:
  // NOT_FOUND, code 5, comes back as -5.
  return status.ok() ? response.status() : -status.error_code();
}

TEST(RemoteConventions, HealthIsServingUntilTheServerDrainsThenNotServing) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  auto health = Health::NewStub(channelTo(server.port()));
  // The empty name asks about the server as a whole; a service it does not know must fail the call
  // with NOT_FOUND rather than answer with a status.
  EXPECT_EQ(healthOf(*health, ""), HealthCheckResponse::SERVING);
  EXPECT_EQ(healthOf(*health, kSessionsService), HealthCheckResponse::SERVING);
  EXPECT_EQ(healthOf(*health, "no.such.Service"), -grpc::StatusCode::NOT_FOUND);

  // A probe watching hears the drain begin, before the server is gone.
  grpc::ClientContext context;
  context.set_deadline(inSeconds(30));
  HealthCheckRequest request;
  // A Watch sends the current status at once, then one more message each time the status changes.
  auto watch = health->Watch(&context, request);
  HealthCheckResponse response;
  ASSERT_TRUE(watch->Read(&response));
  EXPECT_EQ(response.status(), HealthCheckResponse::SERVING);
  // The clock starts before the signal, so the bound below covers both the NOT_SERVING message and
  // the stream's end.
  const auto start = Clock::now();
  kill(server.pid(), SIGTERM);
  ASSERT_TRUE(watch->Read(&response));
  EXPECT_EQ(response.status(), HealthCheckResponse::NOT_SERVING);
  // Then the stream ends, so that a watching probe holds the shutdown up
  // no longer than the calls in flight do (10 s at most: none here).
  EXPECT_FALSE(watch->Read(&response));
  // An OK Finish shows the server ended the stream itself rather than the call failing or being
  // cancelled.
  EXPECT_TRUE(watch->Finish().ok());
  EXPECT_LT(secondsSince(start), 2.0);
  EXPECT_EQ(server.stop(SIGTERM, 20), 0) << server.log();
}

// One exchange on a reflection stream.
reflection::ServerReflectionResponse reflect(reflection::ServerReflection::Stub& stub,
                                             const reflection::ServerReflectionRequest& request) {
  grpc::ClientContext context;
  context.set_deadline(inSeconds(10));
  auto stream = stub.ServerReflectionInfo(&context);
  reflection::ServerReflectionResponse response;
  // One request, then WritesDone: the half-close tells the server no more requests follow, so
  // after its one answer it can end the stream.
  EXPECT_TRUE(stream->Write(request));
  stream->WritesDone();
  EXPECT_TRUE(stream->Read(&response));
  reflection::ServerReflectionResponse more;
  while (stream->Read(&more)) ADD_FAILURE() << "a second answer to one request";
  EXPECT_TRUE(stream->Finish().ok());
  return response;
}

TEST(RemoteConventions, ReflectionListsEveryServiceAndDescribesEnoughToCallOne) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  auto channel = channelTo(server.port());
  auto stub = reflection::ServerReflection::NewStub(channel);

  reflection::ServerReflectionRequest list;
  // Setting the field, even to an empty string, is what selects the list request in the request's
  // oneof.
  list.set_list_services("");
  const reflection::ServerReflectionResponse listed = reflect(*stub, list);
  std::set<std::string> services;
  for (const auto& service : listed.list_services_response().service()) services.insert(service.name());
  // The set must match exactly: a service missing or one too many fails the test.
  EXPECT_EQ(services, (std::set<std::string>{kSessionsService, "grpc.health.v1.Health",
                                             "grpc.reflection.v1alpha.ServerReflection"}));

  // Every listed service is described, with all it refers to: a pool built
  // from the answers alone resolves each method's messages.
  google::protobuf::SimpleDescriptorDatabase files;
  for (const std::string& name : services) {
    SCOPED_TRACE(name);
    reflection::ServerReflectionRequest request;
    // The answer must carry the file defining the symbol and the files it imports; without them
    // the pool below cannot resolve the method's message types.
    request.set_file_containing_symbol(name);
    const reflection::ServerReflectionResponse response = reflect(*stub, request);
    ASSERT_FALSE(response.has_error_response()) << response.error_response().error_message();
    for (const std::string& bytes : response.file_descriptor_response().file_descriptor_proto()) {
      google::protobuf::FileDescriptorProto file;
      // Each entry is a serialized FileDescriptorProto; one that does not parse stops this
      // service's check.
      ASSERT_TRUE(file.ParseFromString(bytes));
      files.Add(file);  // a file sent twice is refused the second time, as it should be
    }
  }
  // A pool over a database builds descriptors on demand, so a file whose imports never arrived
  // shows up only at lookup, as a null service here.
  google::protobuf::DescriptorPool pool(&files);
  for (const std::string& name : services) {
    const google::protobuf::ServiceDescriptor* service = pool.FindServiceByName(name);
    ASSERT_NE(service, nullptr) << name;
    EXPECT_GT(service->method_count(), 0) << name;
  }
  const google::protobuf::ServiceDescriptor* sessions = pool.FindServiceByName(kSessionsService);
  ASSERT_NE(sessions, nullptr);
  for (const char* method : {"Open", "Attach", "Close", "List"})
    EXPECT_NE(sessions->FindMethodByName(method), nullptr) << method;
  // A lookup by full method name across the pool, checked for a service other than the session
  // one.
  EXPECT_NE(pool.FindMethodByName("grpc.health.v1.Health.Check"), nullptr);

  // What grpcurl does: a request made from the description alone, sent as
  // bytes, and the answer read back through the description.
  const google::protobuf::MethodDescriptor* listMethod = sessions->FindMethodByName("List");
  ASSERT_NE(listMethod, nullptr);
  // The factory makes messages from descriptors alone, with no generated classes; List's request
  // is sent empty, which serializes to no bytes at all.
  google::protobuf::DynamicMessageFactory factory(&pool);
  std::unique_ptr<google::protobuf::Message> request(factory.GetPrototype(listMethod->input_type())->New());
  std::string requestBytes;
  ASSERT_TRUE(request->SerializeToString(&requestBytes));
  // The generic stub sends raw bytes to a method path, so nothing in this call depends on the
  // session service's generated code.
  grpc::GenericStub generic(channel);
  grpc::ClientContext context;
  context.set_deadline(inSeconds(10));
  grpc::Slice slice(requestBytes);
  grpc::ByteBuffer requestBuffer(&slice, 1);
  grpc::ByteBuffer replyBuffer;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  grpc::Status status;
  // The path has the form "/package.Service/Method", here "/tovik.remote.Sessions/List".
  generic.UnaryCall(&context, "/" + std::string(kSessionsService) + "/List", grpc::StubOptions(), &requestBuffer,
                    &replyBuffer, [&](grpc::Status result) {
                      // The callback runs on one of gRPC's threads, so the result is handed over
                      // under the mutex.
                      std::lock_guard<std::mutex> lock(mutex);
                      status = result;
                      finished = true;
                      done.notify_all();
                    });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait is longer than the call's 10 s deadline, so a call that hangs ends in a deadline
    // failure before the wait gives up.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(15), [&] { return finished; }));
  }
  ASSERT_TRUE(status.ok()) << status.error_message();
  std::vector<grpc::Slice> slices;
  // The reply may come in several slices; they are joined in order before parsing.
  ASSERT_TRUE(replyBuffer.Dump(&slices).ok());
  std::string replyBytes;
  for (const grpc::Slice& part : slices) replyBytes.append(reinterpret_cast<const char*>(part.begin()), part.size());
  std::unique_ptr<google::protobuf::Message> reply(factory.GetPrototype(listMethod->output_type())->New());
  // Parsing through the output type's descriptor shows the answer can be read from reflection
  // alone.
  EXPECT_TRUE(reply->ParseFromString(replyBytes));
}

// A NAT between client and server: forwards each connection to the server
// and forgets one on which nothing passed either way for `idleSeconds`, as
// NATs and firewalls do (after minutes; here after seconds).
class ForgetfulNat {
 public:
  // The listener binds loopback with port zero so the kernel picks a free port, read back through
  // getsockname; if any step fails, port_ stays 0 and no thread starts.
  ForgetfulNat(int serverPort, double idleSeconds) : serverPort_(serverPort), idleSeconds_(idleSeconds) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // run checks stop_ at every turn, and each poll lasts at most 50 ms, so the join waits about
  // that long; the listener is closed only after run has stopped polling it.
  ~ForgetfulNat() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  int forgotten() const { return forgotten_; }

 private:
  // client is set to -1 once the flow is closed, which marks it for removal; last is when bytes
  // last passed either way.
  struct Flow {
    int client;
    int server;
    Clock::time_point last;
  };

  void run() {
    std::vector<Flow> flows;
    while (!stop_) {
      // Rebuilt every turn: slot 0 is the listener, and flow i uses slots 1+2i for its client side
      // and 2+2i for its server side, so flow 1's server side is slot 4.
      std::vector<pollfd> polled{{listener_, POLLIN, 0}};
      for (const Flow& flow : flows) {
        polled.push_back({flow.client, POLLIN, 0});
        polled.push_back({flow.server, POLLIN, 0});
      }
      // The 50 ms timeout bounds both how late shutdown is seen and how late an idle flow is
      // noticed; the result is not checked, only each slot's revents.
      poll(polled.data(), polled.size(), 50);
      // Counted before the accept: a flow added this turn has no slots in `polled` yet, so it must
      // not be read until the next turn.
      const std::size_t polledFlows = flows.size();
      if (polled[0].revents & POLLIN) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          flows.push_back({client, server, Clock::now()});
          ++connections_;
        } else {
          close(client);
          close(server);
        }
      }
      for (std::size_t i = 0; i < polledFlows; ++i) {
        Flow& flow = flows[i];
        bool open = true;
        // Any event, data or hang-up alike, leads to a read; a read of zero at end of stream, or
        // an error, closes the flow.
        for (int side = 0; side < 2 && open; ++side) {
          const short events = polled[1 + 2 * i + side].revents;
          if (events == 0) continue;
          char buffer[65536];
          const ssize_t got = read(side == 0 ? flow.client : flow.server, buffer, sizeof buffer);
          // One read, then one write of the same bytes; a write shorter than the read closes the
          // flow too.
          open = got > 0 && write(side == 0 ? flow.server : flow.client, buffer, got) == got;
          // Traffic in either direction, keepalive pings included, refreshes the flow, so only a
          // flow quiet both ways is forgotten.
          flow.last = Clock::now();
        }
        // With idleSeconds 3, a flow whose last bytes passed 3.05 s ago is closed on both sides
        // here and counted in forgotten_, as a NAT that drops its state would do.
        if (open && secondsSince(flow.last) > idleSeconds_) {
          ++forgotten_;
          open = false;
        }
        if (!open) {
          close(flow.client);
          close(flow.server);
          flow.client = -1;
        }
      }
      // The loop above indexes `polled` by position: drop closed flows after it.
      flows.erase(std::remove_if(flows.begin(), flows.end(), [](const Flow& flow) { return flow.client < 0; }),
                  flows.end());
    }
    // Flows still open at stop are closed without being counted as forgotten.
    for (const Flow& flow : flows) {
      close(flow.client);
      close(flow.server);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  const int serverPort_;
  const double idleSeconds_;
  // These atomics are written by the forwarding thread or the destructor and read from the test's
  // thread.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> forgotten_{0};
  std::thread thread_;
};

// A health Watch held open through gRPC's callback API, as the GRPC
// family's clients hold their Watch stream between calls (gRPC's own
// threads then read the connection, and answer the server's pings).
class HeldWatch final : public grpc::ClientReadReactor<HealthCheckResponse> {
 public:
  // Watch binds the call to this reactor; the read started before StartCall is held until the call
  // begins. Only this one read is ever started, so answers_ counts at most one, and the stream
  // then stays open with no read pending.
  explicit HeldWatch(Health::Stub& health) {
    health.async()->Watch(&context_, &request_, this);
    StartRead(&response_);
    StartCall();
  }
  // Runs on a gRPC thread; ok is false when the stream ended without a message.
  void OnReadDone(bool ok) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok) ++answers_;
  }
  // The last callback gRPC makes for the call; it wakes cancel's wait.
  void OnDone(const grpc::Status& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    done_ = true;
    changed_.notify_all();
  }
  int answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  bool done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // Cancels the stream and waits for its end: its status.
  grpc::StatusCode cancel() {
    // TryCancel only asks; OnDone comes later on another thread, hence the wait, and UNKNOWN
    // stands for it not coming within 10 s.
    context_.TryCancel();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    return done_ ? status_.error_code() : grpc::StatusCode::UNKNOWN;
  }

 private:
  grpc::ClientContext context_;
  HealthCheckRequest request_;
  HealthCheckResponse response_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int answers_ = 0;
  bool done_ = false;
  grpc::Status status_;
};

TEST(RemoteConventions, KeepalivePingsKeepAnIdleClientsConnectionThroughANat) {
  // A NAT that forgets a connection quiet for 3 s, a server pinging every
  // second, and a client (without pings of its own) that holds a stream
  // open and says nothing for 9 s: the pings go on as long as the
  // connection (gRPC's default for a server: one every two hours).
  Server server({"--keepalive", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  // The NAT forgets after 3 s, well inside the 9 s of silence, so without the server's pings the
  // connection would not survive.
  ForgetfulNat nat(server.port(), 3.0);
  ASSERT_GT(nat.port(), 0);
  auto health = Health::NewStub(channelTo(nat.port()));
  HeldWatch watch(*health);
  std::this_thread::sleep_for(std::chrono::seconds(9));
  // One answer, the first SERVING, and the stream still open: the silence did not end it.
  EXPECT_EQ(watch.answers(), 1);
  EXPECT_FALSE(watch.done());
  // The unary Check rides the same channel; one connection and none forgotten show the first
  // connection lasted throughout, with no reconnect.
  EXPECT_EQ(healthOf(*health, ""), HealthCheckResponse::SERVING);
  EXPECT_EQ(nat.forgotten(), 0);
  EXPECT_EQ(nat.connections(), 1);
  // CANCELLED comes from this test's own cancel, not from a connection the NAT dropped.
  EXPECT_EQ(watch.cancel(), grpc::StatusCode::CANCELLED);
}

TEST(RemoteConventions, KeepaliveTakesOneToADaysSeconds) {
  // Each value lies outside 1 to 86400, a day in seconds, or is no number at all: 0.5 shows
  // fractions below one are refused, and 86401 is one past a day.
  for (const char* value : {"0.5", "0", "-1", "86401", "x", "nan"}) {
    SCOPED_TRACE(value);
    Server server({"--keepalive", value});
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.stop(SIGTERM, 10), 2);
    EXPECT_NE(server.log().find("--keepalive takes 1 to 86400 seconds"), std::string::npos) << server.log();
  }
}

// getline drops each newline, and a final newline adds no empty line: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RemoteConventions, TheLogBeginsWithWhatVersionSays) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  // The server is stopped first, so its whole log is in hand when read.
  EXPECT_EQ(server.stop(), 0);
  FILE* pipe = popen(TOVIK_SERVER_PROGRAM " --version", "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096] = "";
  // Reads at most 4095 bytes, the rest of the buffer untouched; `got` bounds the string, so no
  // terminator is needed.
  const std::size_t got = fread(buffer, 1, sizeof buffer - 1, pipe);
  ASSERT_EQ(pclose(pipe), 0);
  const std::vector<std::string> version = linesOf(std::string(buffer, got));
  // The version output must be exactly two lines; the log's first line joins them with ", ".
  ASSERT_EQ(version.size(), 2u);
  const std::vector<std::string> log = linesOf(server.log());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "tovik-server: starting: " + version[0] + ", " + version[1]);
}

TEST(RemoteConventions, ReadinessAndStoppingAreToldToTheServiceManager) {
  // A path unique to this process under the test's temporary folder; any file left there is
  // removed so the bind can succeed.
  const std::string path = ::testing::TempDir() + "notify-" + std::to_string(getpid());
  unlink(path.c_str());
  const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  // The zero-initialized address keeps a terminating zero after the copied path, as the size check
  // leaves room for it.
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto next = [manager] {
    pollfd ready{manager, POLLIN, 0};
    char buffer[4096];
    // Waits up to 20 s for one datagram; "<nothing>" on a timeout makes the comparison fail with
    // readable text, and each recv takes one whole datagram.
    if (poll(&ready, 1, 20000) != 1) return std::string("<nothing>");
    const ssize_t got = recv(manager, buffer, sizeof buffer, 0);
    return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  };
  // The server learns where to send its notices from NOTIFY_SOCKET in its environment.
  Server server({}, {"NOTIFY_SOCKET=" + path});
  ASSERT_TRUE(server.started()) << server.log();
  EXPECT_EQ(next(), "READY=1\nSTATUS=listening on 127.0.0.1:" + std::to_string(server.port()));
  kill(server.pid(), SIGTERM);
  EXPECT_EQ(next(), "STOPPING=1\nSTATUS=finishing the calls in flight");
  EXPECT_EQ(server.stop(), 0);
  close(manager);
  unlink(path.c_str());
}

// A folder as systemd hands a service its credentials: a file per secret.
class Credentials {
 public:
  // One folder per test process, readable by its owner alone.
  Credentials() : folder_(::testing::TempDir() + "credentials-" + std::to_string(getpid())) {
    mkdir(folder_.c_str(), 0700);
  }
  ~Credentials() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(folder_.c_str());
  }
  void put(const std::string& name, const std::string& content) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream is written and closed by the end of the statement, so the file is
    // complete before any server reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    files_.push_back(path);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

std::string fixture(const char* name) {
  std::ostringstream text;
  // The whole file, read in binary, so certificate, key and token bytes arrive unchanged.
  text << std::ifstream(std::string(TOVIK_REMOTE_FIXTURES) + "/" + name, std::ios::binary).rdbuf();
  return text.str();
}

// Opens and closes a session through the GRPC family, with the client's
// TLS and token settings from these fixtures (null: unset).
ViStatus openWith(const Server& server, const char* ca, const char* certificate, const char* key, const char* token) {
  std::vector<std::unique_ptr<ScopedEnvironment>> environment;
  for (const auto& setting :
       {std::make_pair("TOVIK_GRPC_TLS_CA", ca), std::make_pair("TOVIK_GRPC_TLS_CERT", certificate),
        std::make_pair("TOVIK_GRPC_TLS_KEY", key), std::make_pair("TOVIK_GRPC_TOKEN_FILE", token)}) {
    // A null fixture gives the variable an empty value; each setting is put back when
    // `environment` goes out of scope at return.
    environment.emplace_back(new ScopedEnvironment(
        setting.first, setting.second ? std::string(TOVIK_REMOTE_FIXTURES) + "/" + setting.second : ""));
  }
  // Each open gets a new session name, "credentials-1", "credentials-2" and so on, so opens never
  // collide even on one server.
  static int serial = 0;
  const std::string name = "credentials-" + std::to_string(++serial);
  ViSession vi = 0;
  char description[1024] = "";
  const ViStatus status = YM_tovik_InitializeWithChannelsForGrpcSession(
      "Dev1", "0", VI_FALSE, remote_testing::kOptions, name.c_str(), "127.0.0.1", static_cast<ViUInt32>(server.port()),
      &vi, sizeof description, description);
  // Only an open that succeeded is closed, so no session stays behind; the open's status is
  // returned either way.
  if (status >= 0) tovik_close(vi);
  return status;
}

TEST(RemoteConventions, SecretsComeFromTheServiceManagersCredentials) {
  {
    SCOPED_TRACE("every secret given: TLS with client certificates and the token");
    Credentials credentials;
    credentials.put("token", fixture("token.txt"));
    credentials.put("tls-cert", fixture("server.pem"));
    credentials.put("tls-key", fixture("server.key"));
    credentials.put("tls-client-ca", fixture("ca.pem"));
    Server server({"--credentials", credentials.folder()});
    ASSERT_TRUE(server.started()) << server.log();
    // All four secrets succeed; leaving out the token, the client certificate, or TLS altogether
    // is each refused.
    EXPECT_EQ(openWith(server, "ca.pem", "client.pem", "client.key", "token.txt"), 0);
    EXPECT_EQ(openWith(server, "ca.pem", "client.pem", "client.key", nullptr), TOVIK_ERROR_REMOTE_REFUSED);
    EXPECT_EQ(openWith(server, "ca.pem", nullptr, nullptr, "token.txt"), TOVIK_ERROR_REMOTE_REFUSED);
    EXPECT_EQ(openWith(server, nullptr, nullptr, nullptr, "token.txt"), TOVIK_ERROR_REMOTE_REFUSED);
  }
  {
    SCOPED_TRACE("no credential, or only empty ones: neither TLS nor a token");
    Credentials credentials;
    // Empty files count as not given: the server then takes plain connections without a token.
    for (const char* name : {"token", "tls-cert"}) credentials.put(name, "");
    Server server({"--credentials", credentials.folder()});
    ASSERT_TRUE(server.started()) << server.log();
    EXPECT_EQ(openWith(server, nullptr, nullptr, nullptr, nullptr), 0);
  }
  struct Refused {
    const char* name;
    std::vector<std::pair<const char*, std::string>> credentials;  // name, content
    std::vector<std::string> arguments;
    const char* logged;
  };
  // Each case must keep the server from starting: stop returns 2 and the log names the reason.
  const Refused refused[] = {
      {"a token both as a credential and as an option",
       {{"token", fixture("token.txt")}},
       {"--token-file", std::string(TOVIK_REMOTE_FIXTURES) + "/token.txt"},
       "both --token-file and the credential "},
      {"a certificate without its key",
       {{"tls-cert", fixture("server.pem")}, {"tls-key", ""}},
       {},
       "--tls-cert and --tls-key go together"},
      {"a token credential whose first line is empty", {{"token", "\nsecret\n"}}, {}, "holds no token on its first line"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    Credentials credentials;
    for (const auto& credential : c.credentials) credentials.put(credential.first, credential.second);
    std::vector<std::string> arguments{"--credentials", credentials.folder()};
    // The case's own arguments follow --credentials, so both the folder and the option reach one
    // server.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Server server(arguments);
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.stop(SIGTERM, 10), 2);
    EXPECT_NE(server.log().find(c.logged), std::string::npos) << server.log();
  }
}

}  // namespace
