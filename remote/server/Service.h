// tovik-server's gRPC service: checks each call's access, then hands it to
// the session host. Handlers never wait on the device on gRPC's threads:
// calls that may wait run on the sessions' own threads, which finish them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <grpcpp/support/server_interceptor.h>

#include "SessionHost.h"
#include "tovik_remote.grpc.pb.h"

namespace tovik_server {

// What a caller must present on every call.
struct Access {
  std::string token;               // empty: no token
  bool requireClientCertificate = false;
};

class CallsReactor;

// The callback service, with the call streams taking their parts as gRPC's
// buffers (the chunks' bytes go from them straight into the arrays).
using ServiceBase = tovik::remote::Sessions::WithCallbackMethod_Open<tovik::remote::Sessions::WithCallbackMethod_Attach<
    tovik::remote::Sessions::WithCallbackMethod_Detach<tovik::remote::Sessions::WithCallbackMethod_Close<
        tovik::remote::Sessions::WithRawCallbackMethod_Calls<tovik::remote::Sessions::WithCallbackMethod_Call<
            tovik::remote::Sessions::WithRawCallbackMethod_CallStream<tovik::remote::Sessions::WithCallbackMethod_Watch<
                tovik::remote::Sessions::WithCallbackMethod_List<tovik::remote::Sessions::WithCallbackMethod_Revoke<
                    tovik::remote::Sessions::Service>>>>>>>>>>;

// A client's Calls streams open at once: one per session it holds.
constexpr std::size_t kCallStreamsPerClient = kMaxSessions;

// When the client of `context` stops waiting (steady clock; max: never).
std::chrono::steady_clock::time_point deadlineOf(const grpc::CallbackServerContext* context);

class Service final : public ServiceBase {
 public:
  Service(SessionHost& host, Access access);
  ~Service() override;

  grpc::ServerUnaryReactor* Open(grpc::CallbackServerContext* context, const tovik::remote::OpenRequest* request,
                                 tovik::remote::OpenReply* reply) override;
  grpc::ServerUnaryReactor* Attach(grpc::CallbackServerContext* context, const tovik::remote::AttachRequest* request,
                                   tovik::remote::OpenReply* reply) override;
  grpc::ServerUnaryReactor* Detach(grpc::CallbackServerContext* context, const tovik::remote::SessionRef* request,
                                   tovik::remote::Outcome* reply) override;
  grpc::ServerUnaryReactor* Close(grpc::CallbackServerContext* context, const tovik::remote::CloseRequest* request,
                                  tovik::remote::Outcome* reply) override;
  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* Calls(grpc::CallbackServerContext* context) override;
  grpc::ServerUnaryReactor* Call(grpc::CallbackServerContext* context, const tovik::remote::CallRequest* request,
                                 tovik::remote::CallReply* reply) override;
  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* CallStream(grpc::CallbackServerContext* context) override;
  grpc::ServerWriteReactor<tovik::remote::Event>* Watch(grpc::CallbackServerContext* context,
                                                        const tovik::remote::SessionRef* request) override;
  grpc::ServerUnaryReactor* List(grpc::CallbackServerContext* context, const tovik::remote::ListRequest* request,
                                 tovik::remote::ListReply* reply) override;
  grpc::ServerUnaryReactor* Revoke(grpc::CallbackServerContext* context, const tovik::remote::RevokeRequest* request,
                                   tovik::remote::Outcome* reply) override;

  // False, with the refusal and a log line, when the caller lacks the
  // token or the client certificate.
  bool authorize(grpc::CallbackServerContext* context, const char* method, grpc::Status* refusal) const;
  // Runs one call of `function` on `vi`: the checked arguments, the export,
  // the outcome; a wait on the device ends at `deadline`, when the client
  // stops waiting, or within a slice of the client going away (CANCELLED)
  // or losing the session. A request the checks refuse gives
  // INVALID_ARGUMENT.
  grpc::Status execute(grpc::CallbackServerContext* context, ViSession vi, const tovik_remote::FunctionInfo& function,
                       const tovik::remote::CallRequest& request, std::vector<std::string*> arrays,
                       tovik::remote::CallReply& reply, std::chrono::steady_clock::time_point deadline) const;
  // The call streams open now: false, with the refusal, for a Calls stream
  // past the client's kCallStreamsPerClient or once the server shuts down.
  bool addStream(CallsReactor* stream, const std::string& peer, bool single, grpc::Status& refusal);
  void removeStream(CallsReactor* stream, const std::string& peer, bool single);
  // Shutdown: every call stream ends once the calls it brought are
  // answered; then the session host's own shutdown.
  void beginShutdown();
  // Arrays of streamed calls held at once: by one client (a connection,
  // `peer`) at most kArraysPerClient, by all at most kArraysHeldLimit.
  bool reserveArrays(const std::string& peer, std::uint64_t bytes);
  void releaseArrays(const std::string& peer, std::uint64_t bytes);
  // A streamed call waiting for its client's next part: cancelled when
  // none comes for kSilentSeconds. touch() again at each part; forget()
  // once it waits no more.
  void touch(grpc::CallbackServerContext* context);
  void forget(grpc::CallbackServerContext* context);
  // Whether the stream was cancelled for its silence (and logged then).
  bool silenced(grpc::CallbackServerContext* context);
  // Buffers for streamed arrays: large ones are kept for the next calls, so
  // that an upload writes into memory it has written before (a fresh
  // mapping costs a page fault per page).
  tovik_remote::Bulk takeBuffers(const std::vector<std::uint64_t>& sizes);
  void giveBuffers(tovik_remote::Bulk& buffers);

  SessionHost& host() { return host_; }

 private:
  void watchStreams();

  SessionHost& host_;
  const Access access_;
  std::mutex arraysMutex_;
  std::uint64_t arraysHeld_ = 0;
  std::map<std::string, std::uint64_t> arraysByPeer_;
  std::mutex streamsMutex_;
  std::condition_variable streamsWake_;
  bool stopping_ = false;
  std::map<grpc::CallbackServerContext*, std::chrono::steady_clock::time_point> waiting_;
  std::set<grpc::CallbackServerContext*> silenced_;
  std::thread streamWatcher_;
  std::mutex spareMutex_;
  std::vector<std::string> spare_;
  std::mutex callStreamsMutex_;
  std::set<CallsReactor*> callStreams_;
  std::map<std::string, std::size_t> callStreamsByPeer_;
  bool shuttingDown_ = false;
};

// Answers a request that is no well-formed message of its method (gRPC says
// UNIMPLEMENTED when it cannot parse one) with INVALID_ARGUMENT, as every
// other malformed request is answered.
class MalformedRequests final : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  grpc::experimental::Interceptor* CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) override;
};

// A call the host refused (an unknown or ended attachment, a debug session
// changing the device): logged with why.
void logRefusal(grpc::CallbackServerContext* context, const char* method, const tovik::remote::Outcome& outcome);

// A call refused before it reached the host: logged.
grpc::Status refuse(grpc::CallbackServerContext* context, const char* method, grpc::StatusCode code,
                    const std::string& why);

}  // namespace tovik_server
