// tovik-server: hosts driver sessions for clients of the GRPC plugin family.
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "Log.h"
#include "Options.h"
#include "Service.h"
#include "Wire.h"

namespace {

// How long calls in flight may take to finish at shutdown, and then how long
// the sessions may take to be released.
constexpr double kShutdownSeconds = 10;

std::shared_ptr<grpc::ServerCredentials> credentials(const tovik_server::Options& options) {
  if (options.tlsCert.empty()) return grpc::InsecureServerCredentials();
  grpc::SslServerCredentialsOptions ssl(options.tlsClientCa.empty()
                                            ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                            : GRPC_SSL_REQUEST_CLIENT_CERTIFICATE_AND_VERIFY);
  ssl.pem_root_certs = options.tlsClientCa;
  ssl.pem_key_cert_pairs.push_back({options.tlsKey, options.tlsCert});
  return grpc::SslServerCredentials(ssl);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovik_server;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tovik-server: %s\n%s", error.c_str(), kUsage);
    return 2;
  }

  // The signals that stop the server are taken by the main thread alone:
  // block them before any other thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  SessionHost host(options.idleSeconds);
  Service service(host, Access{options.token, !options.tlsClientCa.empty()});
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(tovik_remote::endpoint(options.address, options.port), credentials(options), &port);
  builder.RegisterService(&service);
  builder.SetMaxReceiveMessageSize(tovik_remote::kMaxMessageBytes);
  builder.SetMaxSendMessageSize(tovik_remote::kMaxMessageBytes);
  // Clients that vanish without closing their connection are found by pings.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 60000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    logLine("cannot listen on " + tovik_remote::endpoint(options.address, options.port));
    return 1;
  }
  if (!isLoopback(options.address) && options.tlsCert.empty() && options.token.empty()) {
    logLine("warning: listening on " + options.address +
            " without TLS or an access token: whoever reaches the port drives the devices");
  }
  std::printf("listening on %s\n", tovik_remote::endpoint(options.address, port).c_str());
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  logLine(std::string("shutting down on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  host.beginShutdown();
  // gRPC's shutdown cancels what is still in flight at its deadline, but
  // then waits for every handler, and a call stuck in the library (a wait
  // without end, say) never returns: wait for it a while only.
  std::promise<void> stopped;
  std::future<void> serverStopped = stopped.get_future();
  std::thread([&server, &stopped] {
    server->Shutdown(std::chrono::system_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(kShutdownSeconds * 1000)));
    stopped.set_value();
  }).detach();
  if (serverStopped.wait_for(std::chrono::duration<double>(2 * kShutdownSeconds)) != std::future_status::ready) {
    logLine("calls still in flight after " + std::to_string(static_cast<int>(2 * kShutdownSeconds)) +
            " s; exiting without releasing their sessions");
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (!host.releaseAll(kShutdownSeconds)) {
    std::fflush(stderr);
    std::_Exit(1);
  }
  logLine("stopped");
  return 0;
}
