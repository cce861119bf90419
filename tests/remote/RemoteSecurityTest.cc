// What tovik-server does with what comes from the network: a raw gRPC
// client sends malformed, oversized and out-of-range requests and names
// handles it does not hold; each is refused (and logged), and the server
// goes on serving a session opened through the library. Then TLS with a
// client certificate and an access token: the right ones let a session
// open, a wrong or missing one is refused with a clear status.
#include <grpcpp/grpcpp.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "RemoteStatus.h"
#include "RemoteTesting.h"
#include "Wire.h"
#include "tovik_remote.grpc.pb.h"

namespace {

using remote_testing::pendingError;
using remote_testing::ScopedEnvironment;
using remote_testing::Server;
using tovik::remote::CallPart;
using tovik::remote::CallReply;
using tovik::remote::CallRequest;
using tovik::remote::ReplyPart;

// Joins the fixture folder fixed at build time with a file name, so "ca.pem" becomes
// "<TOVIK_REMOTE_FIXTURES>/ca.pem"; it does not check that the file exists.
std::string fixture(const char* name) { return std::string(TOVIK_REMOTE_FIXTURES) + "/" + name; }

// Talks to the Sessions service directly, over an insecure channel to the server's loopback port,
// so the test can send requests the library itself would never build.
class RawClient {
 public:
  explicit RawClient(const Server& server)
      : stub_(tovik::remote::Sessions::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port()),
                                                                    grpc::InsecureChannelCredentials()))) {}

  tovik::remote::Sessions::Stub& stub() { return *stub_; }

  // Opens a session on Dev1 and returns the attachment from the reply. The call's status is
  // ignored, so a refused open returns an empty string, and the bad-name check near the end relies
  // on that.
  std::string open(const std::string& name) {
    tovik::remote::OpenRequest request;
    request.set_name(name);
    request.set_resource("Dev1");
    request.set_options(remote_testing::kOptions);
    tovik::remote::OpenReply reply;
    grpc::ClientContext context;
    stub_->Open(&context, request, &reply);
    return reply.attachment();
  }

  grpc::Status call(const CallRequest& request, CallReply& reply) {
    grpc::ClientContext context;
    // A 20-second deadline keeps a server that stops answering from hanging the test. The status
    // is returned rather than checked, so each case can compare its own expected code.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    return stub_->Call(&context, request, &reply);
  }

  // A streamed call of the given parts.
  grpc::Status stream(const std::vector<CallPart>& parts) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    auto stream = stub_->CallStream(&context);
    // Writing stops at the first failed write, because the server may already have ended the call.
    // WritesDone and draining the replies still run, so Finish reports the server's status.
    for (const CallPart& part : parts)
      if (!stream->Write(part)) break;
    stream->WritesDone();
    ReplyPart reply;
    // Replies are thrown away; only the final status matters to the cases.
    while (stream->Read(&reply)) {
    }
    return stream->Finish();
  }

 private:
  std::unique_ptr<tovik::remote::Sessions::Stub> stub_;
};

// Starts one server per test. SetUp stops the test and prints the server's log if the server did
// not start.
class RemoteSecurity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.started()) << server_.log(); }
  Server server_;
};

TEST_F(RemoteSecurity, HostileRequestsAreRefusedAndTheServerGoesOnServing) {
  ViSession vi = 0;
  // This session, opened through the library, is used after each hostile request to show that the
  // server still serves.
  ASSERT_EQ(remote_testing::openRemote(server_, "served", &vi), 0);
  RawClient raw(server_);
  const std::string attachment = raw.open("raw");
  // The raw client needs a real attachment, so that each case is refused for its content and not
  // for its handle.
  ASSERT_EQ(attachment.size(), tovik_remote::kAttachmentBytes);

  // One byte past the text limit, the shortest text the server must refuse.
  const std::string huge(tovik_remote::kMaxTextBytes + 1, 'a');
  struct Case {
    const char* name;
    std::function<void(CallRequest&)> build;
    grpc::StatusCode code;
  };
  // Each case starts from a request that carries the valid attachment and adds one fault. The
  // expected code is the gRPC status of the call itself, not the driver outcome inside the reply.
  const Case cases[] = {
      {"no function", [](CallRequest&) {}, grpc::StatusCode::INVALID_ARGUMENT},
      {"a text holding a NUL",
       [](CallRequest& r) { r.mutable_configurefrequency()->set_channelname(std::string("0\0x", 3)); },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a text past the limit", [&](CallRequest& r) { r.mutable_configurefrequency()->set_channelname(huge); },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a truth value past 16 bits", [](CallRequest& r) { r.mutable_configureoutputenabled()->set_enabled(70000); },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a 16-bit value out of range",
       [](CallRequest& r) { r.mutable_writebinary16analogstaticvalue()->set_value(40000); },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"an array shorter than its count",
       [](CallRequest& r) {
         // The count says 64 samples, but the bulk holds 63 doubles (504 bytes), one sample short.
         r.mutable_createwaveformf64()->set_waveformsize(64);
         r.add_bulk(std::string(63 * sizeof(ViReal64), '\0'));
       },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"an array with a negative count",
       [](CallRequest& r) {
         r.mutable_createwaveformf64()->set_waveformsize(-5);
         r.add_bulk(std::string(sizeof(ViReal64), '\0'));
       },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a missing array", [](CallRequest& r) { r.mutable_createwaveformf64()->set_waveformsize(64); },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a null array with bytes",
       [](CallRequest& r) {
         r.mutable_createwaveformf64()->set_waveformsize(1);
         // Sets a bit in the nulls mask to mark an argument as null, while bytes for that argument
         // are still sent.
         r.set_nulls(1u << 3);
         r.add_bulk(std::string(sizeof(ViReal64), '\0'));
       },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"an output array the size of 100 M samples, not sent",
       [](CallRequest& r) {
         // Asks for 100,000,000 output samples with an empty bulk. The server must refuse the size
         // rather than answer it.
         r.mutable_getfirfiltercoefficients()->set_arraysize(100000000);
         r.add_bulk(std::string());
       },
       grpc::StatusCode::INVALID_ARGUMENT},
      {"a message past the receive limit",
       [](CallRequest& r) {
         // (9 << 20) / 8 = 1,179,648 doubles in 9 MiB of bulk. The message as a whole passes the
         // receive limit, so the call ends RESOURCE_EXHAUSTED rather than INVALID_ARGUMENT.
         r.mutable_createwaveformf64()->set_waveformsize((9 << 20) / 8);
         r.add_bulk(std::string(9 << 20, '\0'));
       },
       grpc::StatusCode::RESOURCE_EXHAUSTED},
      // A text buffer of 2 GiB is lent as what the server allows, not made.
      {"a text buffer size of 2 GiB",
       [](CallRequest& r) {
         auto& a = *r.mutable_getattributevistring();
         a.set_channelname("0");
         a.set_attributeid(1050327);
         // 0x7FFFFFFF is the largest value a signed 32-bit size can hold. The expected OK is only
         // the transport status; the driver's answer inside the reply is not checked here.
         a.set_arraysize(0x7FFFFFFF);
       },
       grpc::StatusCode::OK},
  };
  // After every request, refused or not, the library session must still accept a call. This shows
  // that no single bad request stopped the server or touched the other session.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallRequest request;
    request.set_attachment(attachment);
    c.build(request);
    CallReply reply;
    EXPECT_EQ(raw.call(request, reply).error_code(), c.code);
    EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 1000.0), 0) << pendingError(vi).second;
  }

  // Streamed calls: past the call limit, past what the header announced,
  // and without a header.
  CallPart header;
  // A header that announces one bulk of kMaxCallBytes + 1 bytes must be refused before any chunk
  // arrives.
  header.mutable_header()->set_attachment(attachment);
  header.mutable_header()->mutable_createwaveformf64()->set_waveformsize(2);
  header.mutable_header()->add_bulk_sizes(tovik_remote::kMaxCallBytes + 1);
  EXPECT_EQ(raw.stream({header}).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  // The same header now announces 16 bytes, but the chunk brings 32, more than was announced.
  header.mutable_header()->set_bulk_sizes(0, 16);
  CallPart chunk;
  chunk.set_chunk(std::string(32, '\0'));
  EXPECT_EQ(raw.stream({header, chunk}).error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  // A stream whose first part is a chunk has no header to name the call.
  EXPECT_EQ(raw.stream({chunk}).error_code(), grpc::StatusCode::INVALID_ARGUMENT);

  // Handles this client does not hold: another client's, and made-up ones.
  CallRequest stranger;
  // This attachment has the right length but was never issued by the server. The transport call
  // succeeds, and the refusal comes back in the outcome.
  stranger.set_attachment(std::string(tovik_remote::kAttachmentBytes, 'x'));
  stranger.mutable_configurefrequency()->set_channelname("0");
  stranger.mutable_configurefrequency()->set_frequency(5);
  CallReply reply;
  ASSERT_TRUE(raw.call(stranger, reply).ok());
  EXPECT_EQ(reply.outcome().status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  // A refusal comes as its parts, for the client to describe in its language.
  EXPECT_TRUE(reply.outcome().description().empty());
  EXPECT_FALSE(reply.outcome().elaboration().empty());
  tovik::remote::SessionRef unknown;
  // This attachment has the wrong length as well. Detach answers with an outcome, while Watch ends
  // its stream NOT_FOUND without sending any event.
  unknown.set_attachment("nobody");
  tovik::remote::Outcome outcome;
  grpc::ClientContext detach;
  ASSERT_TRUE(raw.stub().Detach(&detach, unknown, &outcome).ok());
  EXPECT_EQ(outcome.status(), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  grpc::ClientContext watch;
  watch.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
  auto events = raw.stub().Watch(&watch, unknown);
  tovik::remote::Event event;
  EXPECT_FALSE(events->Read(&event));
  EXPECT_EQ(events->Finish().error_code(), grpc::StatusCode::NOT_FOUND);
  // A newline in the name is refused, so open returns an empty attachment.
  EXPECT_TRUE(raw.open(std::string("bad\nname")).empty());

  // The frequency is still the 1000 Hz set in the loop, so none of the refused requests or the
  // stranger's request changed the library session.
  ViReal64 frequency = 0;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), 0);
  EXPECT_EQ(frequency, 1000.0);
  EXPECT_EQ(tovik_close(vi), 0);
  // Refusals are logged with the caller's address. The port after the colon varies, so only the
  // prefix is matched.
  EXPECT_NE(server_.log().find("refused tovik_ConfigureFrequency from ipv4:127.0.0.1:"), std::string::npos)
      << server_.log();
}

// A copy of a fixture that its owner alone may read, as a token file must be.
std::string privateCopy(const char* name) {
  // The process id in the name keeps test processes running at the same time from sharing one
  // copy.
  const std::string copy = ::testing::TempDir() + "private-" + std::to_string(getpid()) + "-" + name;
  std::ifstream in(fixture(name), std::ios::binary);
  std::ofstream(copy, std::ios::binary) << in.rdbuf();
  // Mode 0600 gives read and write to the owner and nothing to anyone else.
  chmod(copy.c_str(), 0600);
  return copy;
}

// token_ is declared before server_, so the copy exists before the server is built with flags that
// name it.
class RemoteAccess : public ::testing::Test {
 protected:
  RemoteAccess()
      : token_(privateCopy("token.txt")),
        server_({"--tls-cert", fixture("server.pem"), "--tls-key", fixture("server.key"), "--tls-client-ca",
                 fixture("ca.pem"), "--token-file", token_}) {}
  // Removes the private copy that each test makes.
  ~RemoteAccess() override { unlink(token_.c_str()); }
  std::string token_;
  Server server_;
};

TEST_F(RemoteAccess, TlsAndTheTokenLetInWhoHasThemAndRefuseWhoDoesNot) {
  ASSERT_TRUE(server_.started()) << server_.log();
  // ca, certificate, key and token name fixture files. A null leaves that client setting empty for
  // the case.
  struct Case {
    const char* name;
    const char* ca;
    const char* certificate;
    const char* key;
    const char* token;
    ViStatus expected;
    const char* logged;  // in the server's log, or null
  };
  const Case cases[] = {
      {"right certificate and token", "ca.pem", "client.pem", "client.key", "token.txt", 0, nullptr},
      {"wrong token", "ca.pem", "client.pem", "client.key", "wrong-token.txt", tovik_remote::kRemoteRefused,
       "access token is wrong"},
      {"no token", "ca.pem", "client.pem", "client.key", nullptr, tovik_remote::kRemoteRefused,
       "carries no access token"},
      {"no client certificate", "ca.pem", nullptr, nullptr, "token.txt", tovik_remote::kRemoteRefused,
       "requires a client certificate"},
      {"a certificate the CA did not sign", "ca.pem", "stranger.pem", "stranger.key", "token.txt",
       tovik_remote::kRemoteRefused, nullptr},
      {"no TLS", nullptr, nullptr, nullptr, "token.txt", tovik_remote::kRemoteRefused, nullptr},
  };
  // Gives each case a new session name, so a case that did open a session cannot clash with a
  // later one.
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& setting : {std::make_pair("TOVIK_GRPC_TLS_CA", c.ca),
                                std::make_pair("TOVIK_GRPC_TLS_CERT", c.certificate),
                                std::make_pair("TOVIK_GRPC_TLS_KEY", c.key),
                                std::make_pair("TOVIK_GRPC_TOKEN_FILE", c.token)}) {
      // Each ScopedEnvironment holds one variable for this case only, and the vector drops them
      // all at the end of the iteration. A null setting becomes an empty string, not a path.
      environment.emplace_back(new ScopedEnvironment(setting.first, setting.second ? fixture(setting.second) : ""));
    }
    ViSession vi = 0;
    char description[1024] = "";
    const std::string name = "guarded-" + std::to_string(++serial);
    EXPECT_EQ(YM_tovik_InitializeWithChannelsForGrpcSession("Dev1", "0", VI_FALSE, remote_testing::kOptions,
                                                            name.c_str(), "127.0.0.1",
                                                            static_cast<ViUInt32>(server_.port()), &vi,
                                                            sizeof description, description),
              c.expected)
        << description;
    // Only the case with both credentials opens a session. It must also serve a call and close
    // without error.
    if (c.expected == 0) {
      EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 100.0), 0);
      EXPECT_EQ(tovik_close(vi), 0);
      continue;
    }
    // Every refusal's description names the server's address and port, so a user can tell which
    // server refused.
    EXPECT_NE(std::string(description).find("127.0.0.1:" + std::to_string(server_.port())), std::string::npos)
        << description;
    // Cases with a null logged text check only the status and the description.
    if (c.logged) {
      EXPECT_NE(server_.log().find(c.logged), std::string::npos) << server_.log();
    }
  }
}

}  // namespace
