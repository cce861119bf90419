// Remote sessions of one plugin library: handles, pending errors, opening
// and ending.
#include "Sessions.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "CallStream.h"
#include "RemoteStatus.h"
#include "Watch.h"
#include "ivi_engine.h"
#include "platform/Utf8Cut.h"

namespace tovik_remote {
namespace client {

// Defined here, where Watch.h makes Watch complete, because destroying the unique_ptr<Watch>
// member needs the whole type.
ClientSession::ClientSession() = default;
ClientSession::~ClientSession() = default;

namespace {

using Stub = tovik::remote::Sessions::Stub;

// Marks a remote session's handle: establish writes it into the resource descriptor and remoteOf
// tests for it.
constexpr const char* kDescriptorScheme = "grpc://";

// Guards only the map below; a session found there is shared, so it stays alive for a caller that
// holds it after leave removed it.
std::mutex gSessionsMutex;
// Never destroyed: calls may still be in flight while the process exits.
auto* gSessions = new std::unordered_map<ViSession, std::shared_ptr<ClientSession>>();

// Removes and returns the session in one locked step, so of two enders racing on one handle only
// one gets it and the other gets null.
std::shared_ptr<ClientSession> takeSession(ViSession vi) {
  std::lock_guard<std::mutex> lock(gSessionsMutex);
  const auto found = gSessions->find(vi);
  if (found == gSessions->end()) return nullptr;
  std::shared_ptr<ClientSession> session = std::move(found->second);
  gSessions->erase(found);
  return session;
}

// The code's text, a blank line, then "function: detail", as the library describes a local error.
std::string described(ViStatus code, const std::string& function, const std::string& detail) {
  return describedHere(code, function + ": " + detail);
}

// A buffer with a nonzero size but a null pointer is left alone; size 0 only makes fillBuffer
// compute the size needed.
void describe(Description description, const std::string& text) {
  if (description.size != 0 && description.buffer == nullptr) return;
  fillBuffer(text, description.size, description.buffer);
}

// A failure of the plugin's own while opening or ending: recorded for the
// thread (the session is not, or no longer, there) and described in the
// caller's buffer.
ViStatus fail(const char* function, const Refusal& refusal, Description description) {
  // Recorded with vi 0, on the thread, because no session handle holds it.
  recordError(0, function, refusal);
  describe(description, described(refusal.code, function, refusal.detail));
  return refusal.code;
}

// A failure of an opening or ending on the server: pending for the thread,
// which the library describes in this process's language, once.
ViStatus failRemote(const char* function, const tovik::remote::Outcome& outcome, Description description) {
  // The recorded code is the server's error code when it gave one, else its status; the caller
  // still gets the status itself back.
  const ViStatus code = outcome.error_code() != 0 ? outcome.error_code() : outcome.status();
  std::string detail = detailOf(outcome);
  if (detail.empty()) detail = "the server gave no details";
  fail(function, {code, std::move(detail)}, description);
  return outcome.status();
}

// A null text counts as fitting; the scan stops after kMaxTextBytes + 1 bytes.
bool textFits(ViConstString text) { return text == nullptr || strnlen(text, kMaxTextBytes + 1) <= kMaxTextBytes; }

// Code 0 means no problem; the callers test only the code.
Refusal checkServer(ViConstString address, ViUInt32 port) {
  if (address == nullptr || *address == '\0' || !textFits(address))
    return {IVI_ERROR_INVALID_VALUE, "serverAddress names no server"};
  if (port == 0 || port > 65535) return {IVI_ERROR_INVALID_VALUE, "serverPort = " + std::to_string(port) + " is no port"};
  return {0, ""};
}

// Makes the handle of a session the server opened or attached us to; on
// failure gives the server session back.
ViStatus establish(const char* function, const std::shared_ptr<Connection>& connection,
                   const tovik::remote::OpenReply& reply, bool readOnly, bool opened, ViSession* newVi,
                   Description description) {
  // If the engine cannot make the handle, the server session is given back, closed if this call
  // opened it and detached if it attached, with only the settings' deadline and the reply ignored,
  // so the server is not left holding it.
  ViSession vi = 0;
  const ViStatus created = Ivi_SpecificDriverNew("tovik", "", &vi);
  if (created < 0) {
    grpc::ClientContext context;
    connection->prepare(context, 0);
    tovik::remote::Outcome ignored;
    if (opened) {
      tovik::remote::CloseRequest close;
      close.set_attachment(reply.attachment());
      connection->stub().Close(&context, close, &ignored);
    } else {
      tovik::remote::SessionRef detach;
      detach.set_attachment(reply.attachment());
      connection->stub().Detach(&context, detach, &ignored);
    }
    return fail(function, {created, "the IVI engine could not make the session's handle"}, description);
  }
  const std::string descriptor = kDescriptorScheme + connection->endpoint() + "/" + reply.name();
  Ivi_SetAttributeViString(vi, "", IVI_ATTR_IO_RESOURCE_DESCRIPTOR, 0, descriptor.c_str());
  auto session = std::make_shared<ClientSession>();
  session->vi = vi;
  session->connection = connection;
  session->attachment = reply.attachment();
  session->name = reply.name();
  session->client = reply.client();
  session->readOnly = readOnly;
  session->watch.reset(new Watch(connection, reply.attachment()));
  session->calls.reset(new CallStream(connection, reply.attachment()));
  // The pending error is kept and the session enters the map last, fully filled in, so findSession
  // never sees it half-built.
  keepOutcome(*session, reply.outcome(), function);
  {
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    (*gSessions)[vi] = session;
  }
  *newVi = vi;
  // The server's status, which may be a warning as well as VI_SUCCESS.
  return reply.outcome().status();
}

// Opens or attaches (`ask`: the server's Open or Attach) and makes the
// handle of the session the server gave.
template <typename Request>
ViStatus join(const char* function, ViConstString serverAddress, ViUInt32 serverPort, bool readOnly, bool opened,
              ViSession* newVi, Description description, const Request& request,
              grpc::Status (Stub::*ask)(grpc::ClientContext*, const Request&, tovik::remote::OpenReply*)) {
  Refusal problem;
  // Settings come from the environment at each opening; a bad setting fails before anything is
  // sent.
  const std::shared_ptr<Connection> connection = Connection::fromEnvironment(serverAddress, serverPort, problem);
  if (!connection) return fail(function, problem, description);
  tovik::remote::OpenReply reply;
  grpc::ClientContext context;
  connection->prepare(context, 0);
  // The unary Open or Attach through the member pointer; a transport failure, a negative outcome
  // and a failed handle each end the call by their own path.
  const grpc::Status status = (connection->stub().*ask)(&context, request, &reply);
  if (!status.ok()) return fail(function, connection->failure(status, function), description);
  if (reply.outcome().status() < 0) return failRemote(function, reply.outcome(), description);
  return establish(function, connection, reply, readOnly, opened, newVi, description);
}

// Ends the handle `vi` and gives its server session back (`giveBack`: the
// server's Detach or Close of `request` for the session's attachment).
template <typename Request>
ViStatus leave(const char* function, ViSession vi, Description description, Request request,
               grpc::Status (Stub::*giveBack)(grpc::ClientContext*, const Request&, tovik::remote::Outcome*)) {
  // Taking the session out of the map first means no new forward can find the handle while it
  // ends.
  const std::shared_ptr<ClientSession> session = takeSession(vi);
  if (!session) return fail(function, notOurs(vi), description);
  // The session's streams end first: started just before, the Watch could
  // otherwise reach the server after the attachment is gone and be refused;
  // calls still in flight on the handle end with the call stream.
  session->watch.reset();
  session->calls->close();
  const Connection& connection = *session->connection;
  request.set_attachment(session->attachment);
  tovik::remote::Outcome outcome;
  grpc::ClientContext context;
  connection.prepare(context, 0);
  const grpc::Status status = (connection.stub().*giveBack)(&context, request, &outcome);
  // The handle is disposed whatever the server answered, since the session has already left the
  // map.
  Ivi_Dispose(session->vi);
  if (!status.ok()) return fail(function, connection.failure(status, function), description);
  if (outcome.status() < 0) return failRemote(function, outcome, description);
  return outcome.status();
}

}  // namespace

// Returns a shared copy, so the session outlives a concurrent leave for as long as the caller
// holds it.
std::shared_ptr<ClientSession> findSession(ViSession vi) {
  std::lock_guard<std::mutex> lock(gSessionsMutex);
  const auto found = gSessions->find(vi);
  return found == gSessions->end() ? nullptr : found->second;
}

Refusal notOurs(ViSession vi) {
  return {IVI_ERROR_INVALID_SESSION_HANDLE, "vi = " + std::to_string(vi) + " is not an open remote session"};
}

// Codes the remote families define get their own text; all others get the engine's message.
std::string messageOf(ViStatus code) {
  if (const char* own = statusText(code)) return own;
  ViChar message[IVI_MAX_MESSAGE_BUF_SIZE] = "";
  Ivi_GetErrorMessage(code, message);
  return message;
}

std::string describedHere(ViStatus code, const std::string& elaboration) {
  // The library that loaded this plugin describes a code in the language of
  // this process's latest opening call, as it describes a local error.
  using Describe = ViStatus (*)(ViSession, ViStatus, ViChar*);
  // Looked up once, thread-safely, on first use. RTLD_NOLOAD only finds the library if it is
  // already loaded and never loads it; an absent library or symbol leaves a null pointer and
  // messageOf is used.
  static const Describe describeCode = [] {
    void* library = dlopen("libtovik.so.1", RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? reinterpret_cast<Describe>(dlsym(library, "tovik_error_message")) : nullptr;
  }();
  ViChar text[IVI_MAX_MESSAGE_BUF_SIZE] = "";
  // The library's text is used only when its call succeeds and gives something; otherwise
  // messageOf.
  std::string described = describeCode != nullptr && describeCode(0, code, text) == VI_SUCCESS && text[0] != '\0'
                              ? std::string(text)
                              : messageOf(code);
  if (!elaboration.empty()) described += "\n\n" + elaboration;
  return described;
}

std::string detailOf(const tovik::remote::Outcome& outcome) {
  // Without a description the elaboration is the detail.
  if (outcome.description().empty()) return outcome.elaboration();
  // The library's own description on the server: what follows its first
  // paragraph (the code's text, which this process gives in its language).
  const std::string& text = outcome.description();
  const std::size_t paragraph = text.find("\n\n");
  // "Code text\n\nDetail" gives "Detail"; with no blank line the result is empty, which failRemote
  // replaces by its own words.
  return paragraph == std::string::npos ? std::string() : text.substr(paragraph + 2);
}

std::vector<std::string> attachmentsOf(ViSession vi, const std::string& endpoint) {
  std::vector<std::string> attachments;
  std::lock_guard<std::mutex> lock(gSessionsMutex);
  for (const auto& entry : *gSessions) {
    const ClientSession& session = *entry.second;
    // By handle when vi is nonzero, else every session whose connection has that endpoint; the map
    // is read under its lock.
    if (vi != 0 ? session.vi == vi : session.connection->endpoint() == endpoint)
      attachments.push_back(session.attachment);
  }
  return attachments;
}

ViStatus recordError(ViSession vi, const char* function, const Refusal& refusal) {
  const std::string elaboration = std::string(function) + ": " + refusal.detail;
  // VI_FALSE asks the engine not to overwrite an error already pending, so the first failure
  // stays.
  Ivi_SetErrorInfo(vi, VI_FALSE, refusal.code, 0, elaboration.c_str());
  return refusal.code;
}

void keepOutcome(ClientSession& session, const tovik::remote::Outcome& outcome, const char* function) {
  const ViStatus code = outcome.error_code();
  // Only a reply carrying an error code does anything.
  if (code == 0) return;
  // A refusal of the server's comes as its parts: pending like a failure of
  // this plugin's own, described here.
  if (outcome.description().empty()) {
    recordError(session.vi, function, {code, outcome.elaboration()});
    return;
  }
  // The engine gets the server's full description as elaboration, then its pending code is read
  // back to learn whether it kept this error.
  const std::string elaboration = std::string(function) + ": " + outcome.description();
  Ivi_SetErrorInfo(session.vi, VI_FALSE, code, 0, elaboration.c_str());
  ViInt32 pending = 0;
  Ivi_GetAttributeViInt32(session.vi, nullptr, IVI_ATTR_PRIMARY_ERROR, 0, &pending);
  std::lock_guard<std::mutex> lock(session.errorMutex);
  // The engine kept this code as the pending error; its first description
  // stays, as the first error does.
  if (pending == code && session.remoteCode != code) {
    session.remoteCode = code;
    session.remoteDescription = outcome.description();
  }
}

// size < 0 copies the whole text with its terminator. size > 0 copies at most size - 1 bytes, cut
// so no UTF-8 character is split, and terminates: a 10-byte text into size 8 gets 7 bytes and 11
// back. size 0 writes nothing and returns the size needed, capped to stay a positive ViStatus.
ViStatus fillBuffer(const std::string& text, ViInt32 size, ViChar* buffer) {
  const std::size_t needed = text.size() + 1;
  if (size < 0) {
    std::memcpy(buffer, text.c_str(), needed);
    return VI_SUCCESS;
  }
  if (size > 0) {
    const std::size_t length = voapal::utf8CutLength(text.data(), text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    if (needed <= static_cast<std::size_t>(size)) return VI_SUCCESS;
  }
  return static_cast<ViStatus>(std::min<std::size_t>(needed, 0x7FFFFFFF));
}

ViStatus openSession(const char* function, ViConstString resourceName, ViConstString channelName,
                     ViBoolean resetDevice, ViConstString optionString, ViConstString serverSessionName,
                     ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi, Description description) {
  // newVi is zeroed before any further check, so each later failure leaves 0 there.
  if (newVi == nullptr) return fail(function, {IVI_ERROR_NULL_POINTER, "newVi is null"}, description);
  *newVi = 0;
  if (serverSessionName == nullptr || !textFits(serverSessionName) || !validName(serverSessionName)) {
    return fail(function, {IVI_ERROR_INVALID_VALUE, "serverSessionName must be 1 to 255 bytes of printable text"},
                description);
  }
  const Refusal server = checkServer(serverAddress, serverPort);
  if (server.code != 0) return fail(function, server, description);
  if (!textFits(resourceName) || !textFits(channelName) || !textFits(optionString))
    return fail(function, {kRemoteRefused, "a text is longer than a remote session carries"}, description);
  tovik::remote::OpenRequest request;
  request.set_name(serverSessionName);
  if (resourceName != nullptr) request.set_resource(resourceName);
  if (channelName != nullptr) request.set_channels(channelName);
  request.set_reset(resetDevice);
  // A null option string is sent as empty; a null resource or channel is left unset.
  request.set_options(optionString != nullptr ? optionString : "");
  // Opened by this call and writable, so a failed handle closes the server session.
  return join(function, serverAddress, serverPort, false, true, newVi, description, request, &Stub::Open);
}

ViStatus attachSession(const char* function, ViConstString serverSessionName, ViConstString resourceName,
                       bool readOnly, ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi,
                       Description description) {
  if (newVi == nullptr) return fail(function, {IVI_ERROR_NULL_POINTER, "newVi is null"}, description);
  *newVi = 0;
  // A non-empty name attaches by name; otherwise only a read-only attach by a non-empty resource
  // is allowed, and both refusals use one message.
  const bool byName = serverSessionName != nullptr && *serverSessionName != '\0';
  if (byName ? !textFits(serverSessionName) || !validName(serverSessionName)
             : !readOnly || resourceName == nullptr || *resourceName == '\0' || !textFits(resourceName)) {
    return fail(function, {IVI_ERROR_INVALID_VALUE, "serverSessionName must be 1 to 255 bytes of printable text"},
                description);
  }
  const Refusal server = checkServer(serverAddress, serverPort);
  if (server.code != 0) return fail(function, server, description);
  tovik::remote::AttachRequest request;
  if (byName) request.set_name(serverSessionName);
  if (!byName) request.set_resource(resourceName);
  request.set_read_only(readOnly);
  // Not opened here, so a failed handle only detaches.
  return join(function, serverAddress, serverPort, readOnly, false, newVi, description, request, &Stub::Attach);
}

ViStatus detachSession(const char* function, ViSession vi, Description description) {
  return leave(function, vi, description, tovik::remote::SessionRef(), &Stub::Detach);
}

ViStatus closeSession(const char* function, ViSession vi, bool extCal, ViInt32 action, Description description) {
  tovik::remote::CloseRequest request;
  request.set_ext_cal(extCal);
  request.set_action(action);
  return leave(function, vi, description, std::move(request), &Stub::Close);
}

ViStatus getError(const char* function, ViSession vi, ViStatus* errorCode, ViInt32 size, ViChar* description) {
  const std::shared_ptr<ClientSession> session = findSession(vi);
  if (!session) return recordError(vi, function, notOurs(vi));
  // Checked in this order: the handle, errorCode, then a buffer that size says exists.
  if (errorCode == nullptr) return recordError(vi, function, {IVI_ERROR_NULL_POINTER, "errorCode is null"});
  if (size != 0 && description == nullptr)
    return recordError(vi, function, {IVI_ERROR_NULL_POINTER, "errorDescription is null"});
  ViInt32 pending = 0;
  Ivi_GetAttributeViInt32(vi, nullptr, IVI_ATTR_PRIMARY_ERROR, 0, &pending);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(session->errorMutex);
    // The server's kept description is used only while its code is still the engine's pending one.
    if (pending != 0 && pending == session->remoteCode) text = session->remoteDescription;
  }
  if (text.empty() && pending != 0) {
    // As the library describes an error: the code's text, a blank line,
    // the details.
    ViChar elaboration[IVI_MAX_ERROR_ELABORATION_SIZE] = "";
    Ivi_GetAttributeViString(vi, nullptr, IVI_ATTR_ERROR_ELABORATION, 0, sizeof elaboration, elaboration);
    text = describedHere(pending, elaboration);
  }
  *errorCode = pending;
  // As a local session's plugin and the library's own: nothing pending
  // needs no room.
  if (text.empty() && size == 0) return VI_SUCCESS;
  // The error is cleared only when the whole text fit, so a first call with size 0 learns the size
  // and leaves the error for the second call.
  const ViStatus filled = fillBuffer(text, size, description);
  if (filled == VI_SUCCESS) clearError(function, vi);
  return filled;
}

ViStatus clearError(const char* function, ViSession vi) {
  const std::shared_ptr<ClientSession> session = findSession(vi);
  if (!session) return recordError(vi, function, notOurs(vi));
  // The engine's record and the kept description are cleared together, so a later error with the
  // same code does not get the old text.
  Ivi_ClearErrorInfo(vi);
  std::lock_guard<std::mutex> lock(session->errorMutex);
  session->remoteCode = 0;
  session->remoteDescription.clear();
  return VI_SUCCESS;
}

ViStatus getErrorInfo(const char* function, ViSession vi, ViStatus* primary, ViStatus* secondary,
                      ViChar* elaboration) {
  const std::shared_ptr<ClientSession> session = findSession(vi);
  if (!session) return recordError(vi, function, notOurs(vi));
  // The kept description is dropped too, after the engine's record has been read.
  const ViStatus status = Ivi_GetErrorInfo(vi, primary, secondary, elaboration);
  std::lock_guard<std::mutex> lock(session->errorMutex);
  session->remoteCode = 0;
  session->remoteDescription.clear();
  return status;
}

bool splitEndpoint(const std::string& text, std::string& address, std::uint32_t& port) {
  // Splits at the last colon: "[::1]:5000" gives ::1 without brackets and 5000, "host:5000" gives
  // host and 5000. At most five digits keep stoul in range; 0 and anything above 65535 fail.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = static_cast<std::uint32_t>(std::stoul(digits));
  return port > 0 && port <= 65535;
}

bool remoteOf(ViSession vi, std::string& endpoint, std::string& name) {
  ViChar descriptor[IVI_MAX_MESSAGE_BUF_SIZE * 2] = "";
  if (Ivi_GetAttributeViString(vi, "", IVI_ATTR_IO_RESOURCE_DESCRIPTOR, 0, sizeof descriptor, descriptor) != 0)
    return false;
  const std::string text = descriptor;
  const std::size_t scheme = std::strlen(kDescriptorScheme);
  if (text.compare(0, scheme, kDescriptorScheme) != 0) return false;
  const std::size_t slash = text.find('/', scheme);
  if (slash == std::string::npos) return false;
  endpoint = text.substr(scheme, slash - scheme);
  name = text.substr(slash + 1);
  return !endpoint.empty() && !name.empty();
}

}  // namespace client
}  // namespace tovik_remote
