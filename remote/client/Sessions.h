// The remote sessions of one plugin library: their connections to servers,
// their handles, their pending errors, and opening and ending them.
//
// A session's handle is an IVI engine session of this process (so that the
// front end records its own errors on it as on any session), whose
// resource descriptor names the server and the server session:
// "grpc://ADDRESS:PORT/NAME". Its pending error is the engine's record; when
// that error came back from the server, its full description is kept with
// the session, and tovik_GetError gives it without asking the server again.
#pragma once

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client.h"
#include "tovik_remote.grpc.pb.h"

namespace tovik_remote {
namespace client {

// What the environment asks of this process's remote calls.
struct Settings {
  double deadlineSeconds = 5;  // TOVIK_GRPC_DEADLINE
  std::string token;           // first line of TOVIK_GRPC_TOKEN_FILE
  std::string tlsRoots;        // TOVIK_GRPC_TLS_CA: TLS, trusting that CA
  std::string tlsCertificate;  // TOVIK_GRPC_TLS_CERT and TOVIK_GRPC_TLS_KEY:
  std::string tlsKey;          //   the client's own certificate

  // Read at each opening, so that a program may change them in between.
  static bool fromEnvironment(Settings& settings, Refusal& problem);
  bool sameAs(const Settings& other) const;
};

// A channel to one server with one set of credentials, shared by the
// sessions that use it.
class Connection {
 public:
  // An open needs a channel that tries at once: a cached one that is
  // failing (say, the server was restarted) is replaced.
  static std::shared_ptr<Connection> to(const std::string& address, std::uint32_t port, const Settings& settings);
  // The same with the settings the environment names now; null, with
  // `problem` set, when they are wrong.
  static std::shared_ptr<Connection> fromEnvironment(const std::string& address, std::uint32_t port,
                                                     Refusal& problem);
  Connection(std::string endpoint, const Settings& settings);

  tovik::remote::Sessions::Stub& stub() const { return *stub_; }
  // For the streamed calls, whose chunks go out of the caller's arrays.
  grpc::GenericStub& generic() const { return *generic_; }
  const std::string& endpoint() const { return endpoint_; }
  const Settings& settings() const { return settings_; }
  bool failing() const;
  // Deadline (the settings' plus `extraSeconds`; negative: none) and token.
  void prepare(grpc::ClientContext& context, double extraSeconds) const;
  // A call that did not come back: the code and what it says.
  Refusal failure(const grpc::Status& status, const char* function) const;

 private:
  std::string endpoint_;
  Settings settings_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tovik::remote::Sessions::Stub> stub_;
  std::unique_ptr<grpc::GenericStub> generic_;
};

class Watch;

struct ClientSession {
  ClientSession();
  ~ClientSession();

  ViSession vi = 0;
  std::shared_ptr<Connection> connection;
  std::string attachment;
  std::string name;
  std::uint32_t client = 0;
  bool readOnly = false;
  // The description of the pending error, when it came from the server.
  std::mutex errorMutex;
  ViStatus remoteCode = 0;
  std::string remoteDescription;
  std::unique_ptr<Watch> watch;
};

std::shared_ptr<ClientSession> findSession(ViSession vi);
// The refusal of a handle that is no open remote session of this library.
Refusal notOurs(ViSession vi);

// The text of a code: the remote families' own, else the engine's.
std::string messageOf(ViStatus code);
// A code described as the library describes a local error: its text in
// this process's language, a blank line, `elaboration`.
std::string describedHere(ViStatus code, const std::string& elaboration);
// The details of a failure the server reports, without the code's text.
std::string detailOf(const tovik::remote::Outcome& outcome);
// This library's attachments: of session `vi`, or (vi 0) at `endpoint`.
std::vector<std::string> attachmentsOf(ViSession vi, const std::string& endpoint);
// Records a failure of `function` with the engine, on `vi` or the thread
// (vi 0); returns its code.
ViStatus recordError(ViSession vi, const char* function, const Refusal& refusal);
// Keeps the pending error a reply brought (the first one, as the engine
// keeps the first).
void keepOutcome(ClientSession& session, const tovik::remote::Outcome& outcome, const char* function);
// The IVI rule for a text output: size 0 asks for the size needed, a
// negative size promises room for everything, a short buffer gets the text
// cut on a whole UTF-8 character and the size needed back.
ViStatus fillBuffer(const std::string& text, ViInt32 size, ViChar* buffer);

// ------------------------------------------------------------- lifecycle
// The Ymber forms' description buffer: filled with the description of a
// failure of the plugin's own.
struct Description {
  ViInt32 size;
  ViChar* buffer;
};

ViStatus openSession(const char* function, ViConstString resourceName, ViConstString channelName,
                     ViBoolean resetDevice, ViConstString optionString, ViConstString serverSessionName,
                     ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi, Description description);
// By name; or read-only by resource when `readOnly` and no name is given.
ViStatus attachSession(const char* function, ViConstString serverSessionName, ViConstString resourceName,
                       bool readOnly, ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi,
                       Description description);
ViStatus detachSession(const char* function, ViSession vi, Description description);
ViStatus closeSession(const char* function, ViSession vi, bool extCal, ViInt32 action, Description description);

// ---------------------------------------------------------- local errors
ViStatus getError(const char* function, ViSession vi, ViStatus* errorCode, ViInt32 size, ViChar* description);
ViStatus clearError(const char* function, ViSession vi);
ViStatus getErrorInfo(const char* function, ViSession vi, ViStatus* primary, ViStatus* secondary,
                      ViChar* elaboration);

// "ADDRESS:PORT" of a session handle's server and its session name, from
// its resource descriptor (any plugin's remote session); false when `vi`
// is not one.
bool remoteOf(ViSession vi, std::string& endpoint, std::string& name);
// Splits "ADDRESS:PORT" ("[v6]:PORT"); false when it is not one.
bool splitEndpoint(const std::string& text, std::string& address, std::uint32_t& port);

}  // namespace client
}  // namespace tovik_remote
