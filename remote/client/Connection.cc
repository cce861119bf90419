// The client's settings from the environment, and its channels to servers.
#include <grpcpp/security/credentials.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "RemoteStatus.h"
#include "Sessions.h"
#include "ivi_engine.h"

namespace tovik_remote {
namespace client {

namespace {

// Succeeds without touching `text` when the variable is unset or empty, so the setting keeps its
// default. A path that cannot be opened or read fails with IVI_ERROR_INVALID_VALUE, and the
// description names both the path and the variable that named it.
bool readFile(const char* variable, std::string& text, Refusal& problem) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  if (!in) {
    problem = {IVI_ERROR_INVALID_VALUE, std::string("cannot read ") + path + " (named by " + variable + ")"};
    return false;
  }
  text = out.str();
  return true;
}

// Guards gConnections. That map is keyed by endpoint, and each vector holds the endpoint's
// connections, one per distinct Settings.
std::mutex gConnectionsMutex;
// Never destroyed: sessions may still use their channels while the process exits.
auto* gConnections = new std::map<std::string, std::vector<std::shared_ptr<Connection>>>();

}  // namespace

// Starts from default Settings, so an unset variable keeps its default. The deadline must be all
// number, above 0 and at most 1e6. "2.5" gives 2.5 seconds; "0", "-1", "5s", "nan" and "2e6" are
// refused, and so is an out-of-range value for which strtod sets errno.
bool Settings::fromEnvironment(Settings& settings, Refusal& problem) {
  settings = Settings();
  if (const char* deadline = std::getenv("TOVIK_GRPC_DEADLINE")) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(deadline, &end);
    if (errno != 0 || end == deadline || *end != '\0' || !(seconds > 0) || seconds > 1e6) {
      problem = {IVI_ERROR_INVALID_VALUE,
                 std::string("TOVIK_GRPC_DEADLINE = \"") + deadline + "\" is no number of seconds above 0"};
      return false;
    }
    settings.deadlineSeconds = seconds;
  }
  if (!readFile("TOVIK_GRPC_TOKEN_FILE", settings.token, problem)) return false;
  // Keeps the token's first line only: a file holding "abc\n" gives "abc", and a file with no line
  // break is kept whole.
  settings.token = settings.token.substr(0, settings.token.find_first_of("\r\n"));
  if (!readFile("TOVIK_GRPC_TLS_CA", settings.tlsRoots, problem) ||
      !readFile("TOVIK_GRPC_TLS_CERT", settings.tlsCertificate, problem) ||
      !readFile("TOVIK_GRPC_TLS_KEY", settings.tlsKey, problem))
    return false;
  // A certificate without its key, or a key without its certificate, is refused.
  if (settings.tlsCertificate.empty() != settings.tlsKey.empty()) {
    problem = {IVI_ERROR_INVALID_VALUE, "TOVIK_GRPC_TLS_CERT and TOVIK_GRPC_TLS_KEY go together"};
    return false;
  }
  // The constructor picks TLS only when roots are set, so without this check a client certificate
  // would be silently dropped on an insecure channel.
  if (!settings.tlsCertificate.empty() && settings.tlsRoots.empty()) {
    problem = {IVI_ERROR_INVALID_VALUE, "a client certificate needs TLS: set TOVIK_GRPC_TLS_CA too"};
    return false;
  }
  return true;
}

// Compares every field exactly, the deadline included. `to` shares a connection only when this
// holds.
bool Settings::sameAs(const Settings& other) const {
  return deadlineSeconds == other.deadlineSeconds && token == other.token && tlsRoots == other.tlsRoots &&
         tlsCertificate == other.tlsCertificate && tlsKey == other.tlsKey;
}

Connection::Connection(std::string endpoint, const Settings& settings)
    : endpoint_(std::move(endpoint)), settings_(settings) {
  grpc::ChannelArguments arguments;
  arguments.SetMaxReceiveMessageSize(kMaxMessageBytes);
  arguments.SetMaxSendMessageSize(kMaxMessageBytes);
  // A server that vanishes without closing the connection is found by pings.
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30000);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // A restarted server is found again soon, by this channel alone.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
  arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 100);
  arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 2000);
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  // Empty roots mean an insecure channel. `prepare` still sends the token as metadata whether or
  // not TLS is used.
  if (settings_.tlsRoots.empty()) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = settings_.tlsRoots;
    ssl.pem_cert_chain = settings_.tlsCertificate;
    ssl.pem_private_key = settings_.tlsKey;
    credentials = grpc::SslCredentials(ssl);
  }
  // The one channel serves both the generated stub and the generic stub that CallStream's Calls
  // stream uses.
  channel_ = grpc::CreateCustomChannel(endpoint_, credentials, arguments);
  stub_ = tovik::remote::Sessions::NewStub(channel_);
  generic_ = std::make_unique<grpc::GenericStub>(channel_);
}

// Connections with the same endpoint and equal settings are shared. A failing one is replaced in
// its slot, so later callers get the new one, while holders of the old one keep it alive through
// their shared_ptr.
std::shared_ptr<Connection> Connection::to(const std::string& address, std::uint32_t port, const Settings& settings) {
  const std::string endpoint = tovik_remote::endpoint(address, static_cast<int>(port));
  std::lock_guard<std::mutex> lock(gConnectionsMutex);
  std::vector<std::shared_ptr<Connection>>& known = (*gConnections)[endpoint];
  for (auto& connection : known) {
    if (!connection->settings().sameAs(settings)) continue;
    // `connection` refers into the vector, so this assignment replaces the stored entry itself.
    if (connection->failing()) connection = std::make_shared<Connection>(endpoint, settings);
    return connection;
  }
  known.push_back(std::make_shared<Connection>(endpoint, settings));
  return known.back();
}

std::shared_ptr<Connection> Connection::fromEnvironment(const std::string& address, std::uint32_t port,
                                                        Refusal& problem) {
  Settings settings;
  if (!Settings::fromEnvironment(settings, problem)) return nullptr;
  return to(address, port, settings);
}

// GetState(false) does not start connecting an idle channel. Only transient failure or shutdown
// count as failing; an idle or connecting channel is kept.
bool Connection::failing() const {
  const grpc_connectivity_state state = channel_->GetState(false);
  return state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN;
}

// A negative extraSeconds sets no deadline at all, as CallStream's stream asks with -1. Otherwise
// the deadline is deadlineSeconds plus the extra, capped at 1e8: 5 + 2.5 gives 7.5 seconds from
// now.
void Connection::prepare(grpc::ClientContext& context, double extraSeconds) const {
  if (extraSeconds >= 0) {
    const double seconds = std::min(settings_.deadlineSeconds + extraSeconds, 1e8);
    context.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::duration<double>(seconds)));
  }
  if (!settings_.token.empty()) context.AddMetadata(kTokenMetadata, settings_.token);
}

Refusal Connection::failure(const grpc::Status& status, const char* function) const {
  // The server's message is appended in parentheses only when it is non-empty. The timeout
  // description leaves it out.
  const std::string said = status.error_message().empty() ? "" : " (" + status.error_message() + ")";
  switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return {kRemoteTimeout, std::string("the server at ") + endpoint_ + " did not answer " + function +
                                  " in time; the call may still have run there"};
    case grpc::StatusCode::UNAUTHENTICATED:
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::OUT_OF_RANGE:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::UNIMPLEMENTED:
      return {kRemoteRefused, std::string("the server at ") + endpoint_ + " refused " + function + said};
    default:
      break;
  }
  // A server that takes the connection and closes it before it is set up
  // has refused its TLS handshake: a client without TLS, or without a
  // certificate the server's CA signed.
  const std::string& message = status.error_message();
  // Matches "Handshake" and "handshake" alike. Only UNAVAILABLE statuses that both failed to
  // connect and mention a closed socket or a handshake are taken for a TLS refusal.
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE && message.find("failed to connect") != std::string::npos &&
      (message.find("Socket closed") != std::string::npos || message.find("andshake") != std::string::npos)) {
    return {kRemoteRefused, std::string("the server at ") + endpoint_ +
                                " closed the connection while it was being set up: it refuses this client's TLS "
                                "settings (TOVIK_GRPC_TLS_CA, TOVIK_GRPC_TLS_CERT, TOVIK_GRPC_TLS_KEY)" +
                                said};
  }
  // Every other status ends here, among them CANCELLED, INTERNAL, UNKNOWN and an UNAVAILABLE that
  // is not taken for a TLS refusal.
  return {kRemoteUnavailable, std::string("the server at ") + endpoint_ + " cannot be reached or went away" + said};
}

}  // namespace client
}  // namespace tovik_remote
