// libtovikremote.so: the Remote plugin family, for what the front end routes
// to the key Remote. The arguments these entries pass through are this
// family's to define (include/tovik/tovik_remote.h wraps them with types):
//
//   tovik_GetOpenSessionsInformation(resourceName, ViConstString server,
//       ViInt32* bufferSize, ViChar buffer[])
//     The sessions `server` ("ADDRESS:PORT"; null or "": TOVIK_REMOTE_SERVER,
//     else 127.0.0.1:50551) holds for `resourceName` (null or "": all), one
//     line each: name TAB resource TAB clients, the clients as
//     ID@PEER[/read-only] separated by commas; to a process none of whose
//     sessions is attached to that session, each client as "-" instead.
//     IVI buffer rules for *bufferSize and buffer.
//   tovik_IsSessionInitialized(resourceName, ViConstString server,
//       ViBoolean* initialized)
//     Whether `server` holds a session for `resourceName`.
//   The library asks the family of the device the resource names for these
//   two; the simulator passes them on here (simulator/RemoteDebugEntries.cc).
//   tovik_AllocateServer(ViInt32* port, ViInt32 requestedPort)
//     Starts a tovik-server of this process on 127.0.0.1:requestedPort (0:
//     any free port) and writes the port it listens on.
//   tovik_FreeServer(ViInt32 port)
//     Stops that server: it releases its sessions and exits.
//   tovik_RevokeControl(ViSession vi, const ViUInt32* client)
//     Takes the server session that remote session `vi` (of either remote
//     family) belongs to away from the client with that id (as
//     GetOpenSessionsInformation lists it); that client's calls then get
//     the invalid-session status.
//
// An opening call on a device whose DriverSetup asks for a DebugSession
// comes here too: it attaches read-only to the session the server
// (TOVIK_REMOTE_SERVER) holds for that resource. Such a session serves
// every function that only reads (Get..., Query..., Is..., Check...), is
// refused the others (TOVIK_ERROR_REMOTE_READ_ONLY), and closing it only
// detaches.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Client.h"
#include "RemoteStatus.h"
#include "ServerProcess.h"
#include "Sessions.h"
#include "ivi_engine.h"
#include "tovik_remote.pb.h"

#include "RemoteClientEntries.inc"
#include "LocalEntries.inc"

namespace {

// The GRPC family's library and symbol prefix.
struct GrpcFamily {
  const char* file;
  const char* prefix;
};
const GrpcFamily kGrpcFamily =
#define TOVIK_PLUGIN_FAMILY(key, value, file, prefix, ymber) (std::strcmp(#key, "GRPC") == 0) ? GrpcFamily{file, prefix} :
#include "plugin_families.def"
#undef TOVIK_PLUGIN_FAMILY
    GrpcFamily{nullptr, nullptr};

// The attachments this process holds, in both remote families: of session
// `vi`, or (vi 0) at `endpoint`.
std::vector<std::string> processAttachments(ViSession vi, const std::string& endpoint) {
  std::vector<std::string> attachments = tovik_remote::client::attachmentsOf(vi, endpoint);
  using Attachments = ViInt32 (*)(ViSession, ViConstString, ViInt32, ViChar*);
  void* grpc = kGrpcFamily.file != nullptr ? dlopen(kGrpcFamily.file, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (grpc == nullptr) return attachments;
  const auto others = reinterpret_cast<Attachments>(
      dlsym(grpc, (std::string(kGrpcFamily.prefix) + "RemoteAttachments").c_str()));
  if (others != nullptr) {
    const ViInt32 count = others(vi, endpoint.c_str(), 0, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(count, 0)) * tovik_remote::kAttachmentBytes, '\0');
    const ViInt32 written = others(vi, endpoint.c_str(), static_cast<ViInt32>(bytes.size()), &bytes[0]);
    for (ViInt32 i = 0; i < std::min(count, written); ++i)
      attachments.push_back(bytes.substr(static_cast<std::size_t>(i) * tovik_remote::kAttachmentBytes,
                                         tovik_remote::kAttachmentBytes));
  }
  dlclose(grpc);
  return attachments;
}

using tovik_remote::client::Connection;
using tovik_remote::client::Description;
using tovik_remote::client::Refusal;

// The server of debug sessions and queries: `named` ("ADDRESS:PORT"), else
// TOVIK_REMOTE_SERVER, else this machine's default port.
bool serverOf(ViConstString named, std::string& address, std::uint32_t& port, Refusal& problem) {
  std::string text = named != nullptr ? named : "";
  const char* variable = named != nullptr && *named != '\0' ? "the server argument" : "TOVIK_REMOTE_SERVER";
  if (text.empty()) {
    const char* environment = std::getenv("TOVIK_REMOTE_SERVER");
    text = environment != nullptr && *environment != '\0'
               ? environment
               : "127.0.0.1:" + std::to_string(tovik_remote::kDefaultPort);
  }
  if (text.size() > 1024 || !tovik_remote::client::splitEndpoint(text, address, port)) {
    problem = {IVI_ERROR_INVALID_VALUE, std::string(variable) + " = \"" + text.substr(0, 64) +
                                            "\" is not ADDRESS:PORT"};
    return false;
  }
  return true;
}

ViStatus debugOpen(const char* function, ViConstString resourceName, ViSession* newVi, Description description) {
  std::string address;
  std::uint32_t port = 0;
  Refusal problem;
  if (!serverOf(nullptr, address, port, problem)) {
    if (newVi != nullptr) *newVi = 0;
    return tovik_remote::client::recordError(0, function, problem);
  }
  return tovik_remote::client::attachSession(function, nullptr, resourceName, true, address.c_str(), port, newVi,
                                             description);
}

// Lists the sessions of the server named by `server`.
ViStatus listSessions(const char* function, ViConstString resourceName, ViConstString server,
                      tovik::remote::ListReply& reply) {
  std::string address;
  std::uint32_t port = 0;
  Refusal problem;
  if (!serverOf(server, address, port, problem)) return tovik_remote::client::recordError(0, function, problem);
  const std::shared_ptr<Connection> connection = Connection::fromEnvironment(address, port, problem);
  if (!connection) return tovik_remote::client::recordError(0, function, problem);
  tovik::remote::ListRequest request;
  if (resourceName != nullptr && *resourceName != '\0') request.set_resource(resourceName);
  // The clients of a session are listed to its own clients only.
  for (std::string& attachment : processAttachments(0, connection->endpoint())) request.add_attachments(std::move(attachment));
  grpc::ClientContext context;
  connection->prepare(context, 0);
  const grpc::Status status = connection->stub().List(&context, request, &reply);
  if (!status.ok()) return tovik_remote::client::recordError(0, function, connection->failure(status, function));
  return VI_SUCCESS;
}

std::string listing(const tovik::remote::ListReply& reply) {
  std::string text;
  for (const tovik::remote::SessionInfo& session : reply.sessions()) {
    if (!text.empty()) text += '\n';
    text += session.name() + '\t' + session.resource() + '\t';
    bool first = true;
    for (const tovik::remote::ClientInfo& client : session.clients()) {
      // Another session's client: only that it is there.
      text += (first ? "" : ",") +
              (client.id() == 0 ? std::string("-") : std::to_string(client.id()) + '@' + client.peer()) +
              (client.read_only() ? "/read-only" : "");
      first = false;
    }
  }
  return text;
}

}  // namespace

// Debug sessions: read-only attachments to the session the server holds for
// the device.
RC_EXPORT ViStatus RC_CAT(RC_PREFIX, init)(ViConstString resourceName, ViBoolean, ViBoolean, ViSession* vi) {
  return debugOpen("tovik_init", resourceName, vi, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, InitWithOptions)(ViConstString resourceName, ViBoolean, ViBoolean, ViConstString,
                                                      ViSession* vi) {
  return debugOpen("tovik_InitWithOptions", resourceName, vi, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, InitializeWithChannels)(ViConstString resourceName, ViConstString, ViBoolean,
                                                             ViConstString, ViSession* vi) {
  return debugOpen("tovik_InitializeWithChannels", resourceName, vi, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, init)(ViConstString resourceName, ViBoolean, ViBoolean, ViSession* newVi,
                                              ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  return debugOpen("tovik_init", resourceName, newVi, Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, InitWithOptions)(ViConstString resourceName, ViBoolean, ViBoolean,
                                                         ViConstString, ViSession* newVi,
                                                         ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  return debugOpen("tovik_InitWithOptions", resourceName, newVi,
                   Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, InitializeWithChannels)(ViConstString resourceName, ViConstString, ViBoolean,
                                                                ViConstString, ViSession* newVi,
                                                                ViInt32 errorDescriptionBufferSize,
                                                                ViChar* errorDescription) {
  return debugOpen("tovik_InitializeWithChannels", resourceName, newVi,
                   Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, close)(ViSession vi) {
  return tovik_remote::client::detachSession("tovik_close", vi, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, close)(ViSession vi, ViInt32 errorDescriptionBufferSize,
                                               ViChar* errorDescription) {
  return tovik_remote::client::detachSession("tovik_close", vi,
                                             Description{errorDescriptionBufferSize, errorDescription});
}

// Server management.
RC_EXPORT ViStatus RC_CAT(RC_PREFIX, GetOpenSessionsInformation)(ViConstString resourceName, ViAddr server,
                                                                 ViAddr bufferSize, ViAddr buffer) {
  constexpr const char* kFunction = "tovik_GetOpenSessionsInformation";
  const auto* size = static_cast<const ViInt32*>(bufferSize);
  if (size == nullptr) return tovik_remote::client::recordError(0, kFunction, {IVI_ERROR_NULL_POINTER, "bufferSize is null"});
  if (*size != 0 && buffer == nullptr)
    return tovik_remote::client::recordError(0, kFunction, {IVI_ERROR_NULL_POINTER, "buffer is null"});
  tovik::remote::ListReply reply;
  const ViStatus listed = listSessions(kFunction, resourceName, static_cast<ViConstString>(server), reply);
  if (listed != VI_SUCCESS) return listed;
  return tovik_remote::client::fillBuffer(listing(reply), *size, static_cast<ViChar*>(buffer));
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, IsSessionInitialized)(ViConstString resourceName, ViAddr server,
                                                           ViAddr initialized) {
  constexpr const char* kFunction = "tovik_IsSessionInitialized";
  auto* answer = static_cast<ViBoolean*>(initialized);
  if (answer == nullptr) return tovik_remote::client::recordError(0, kFunction, {IVI_ERROR_NULL_POINTER, "initialized is null"});
  tovik::remote::ListReply reply;
  const ViStatus listed = listSessions(kFunction, resourceName, static_cast<ViConstString>(server), reply);
  if (listed != VI_SUCCESS) return listed;
  *answer = reply.sessions_size() > 0 ? VI_TRUE : VI_FALSE;
  return VI_SUCCESS;
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, AllocateServer)(ViAddr port, ViInt32 requestedPort) {
  return tovik_remote::client::startServer("tovik_AllocateServer", static_cast<ViInt32*>(port), requestedPort);
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, FreeServer)(ViInt32 port) {
  return tovik_remote::client::stopServer("tovik_FreeServer", port);
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, RevokeControl)(ViSession vi, ViAddr client) {
  constexpr const char* kFunction = "tovik_RevokeControl";
  const auto* id = static_cast<const ViUInt32*>(client);
  if (id == nullptr) return tovik_remote::client::recordError(vi, kFunction, {IVI_ERROR_NULL_POINTER, "client is null"});
  std::string endpoint;
  std::string name;
  std::string address;
  std::uint32_t port = 0;
  if (!tovik_remote::client::remoteOf(vi, endpoint, name) ||
      !tovik_remote::client::splitEndpoint(endpoint, address, port)) {
    return tovik_remote::client::recordError(
        0, kFunction, {IVI_ERROR_INVALID_SESSION_HANDLE, "vi = " + std::to_string(vi) + " is not a remote session"});
  }
  Refusal problem;
  const std::shared_ptr<Connection> connection = Connection::fromEnvironment(address, port, problem);
  if (!connection) return tovik_remote::client::recordError(vi, kFunction, problem);
  const std::vector<std::string> own = processAttachments(vi, endpoint);
  if (own.empty()) {
    return tovik_remote::client::recordError(
        vi, kFunction, {IVI_ERROR_INVALID_SESSION_HANDLE, "vi = " + std::to_string(vi) + " is not an open remote session"});
  }
  tovik::remote::RevokeRequest request;
  request.set_name(name);
  request.set_client(*id);
  request.set_attachment(own.front());
  tovik::remote::Outcome outcome;
  grpc::ClientContext context;
  connection->prepare(context, 0);
  const grpc::Status status = connection->stub().Revoke(&context, request, &outcome);
  if (!status.ok()) return tovik_remote::client::recordError(vi, kFunction, connection->failure(status, kFunction));
  if (outcome.status() < 0)
    return tovik_remote::client::recordError(vi, kFunction, {outcome.status(), tovik_remote::client::detailOf(outcome)});
  return VI_SUCCESS;
}
