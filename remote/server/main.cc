// tovik-server: hosts driver sessions for clients of the GRPC plugin family.
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Conventions.h"
#include "Health.h"
#include "Log.h"
#include "Notify.h"
#include "Options.h"
#include "RemoteDispatch.h"
#include "Service.h"
#include "Wire.h"
#include "tovik/tovik.h"
#include "tovik/tovik_version.h"

namespace {

// How long calls in flight may take to finish at shutdown (the drain), and
// then how long a session's thread may take to release it.
constexpr double kShutdownSeconds = 10;
constexpr double kCloseSeconds = 2;

// The version of the library this server runs on: its file's, else the
// one it was built with.
std::string libraryVersion() {
  Dl_info info{};
  std::string version = TOVIK_VERSION_STRING;
  if (dladdr(reinterpret_cast<void*>(&tovik_init), &info) != 0 && info.dli_fname != nullptr) {
    char* path = realpath(info.dli_fname, nullptr);
    const std::string file = path != nullptr ? path : info.dli_fname;
    std::free(path);
    const std::string stem = "/libtovik.so.";
    const std::size_t at = file.rfind(stem);
    if (at != std::string::npos && file.find('.', at + stem.size()) != std::string::npos)
      version = file.substr(at + stem.size());
    version += " (" + file + ")";
  }
  return version;
}

// A folder of the server's own for the files of calls, mode 0700, with
// every file in it 0600 (umask): below $TMPDIR, else /tmp.
std::string makeFileFolder() {
  umask(077);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/tovik-server.XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return std::string();
  return pattern;
}

void removeFileFolder(const std::string& folder) {
  if (!folder.empty()) rmdir(folder.c_str());
}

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
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovik-server %s\nlibtovik %s\n", TOVIK_VERSION_STRING, libraryVersion().c_str());
      return 0;
    }
  }
  // What --version says, first in the log (the journal, for the service).
  logLine(std::string("starting: tovik-server ") + TOVIK_VERSION_STRING + ", libtovik " + libraryVersion());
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

  const std::string files = makeFileFolder();
  if (files.empty()) {
    logLine(std::string("cannot make a folder for the files of calls: ") + std::strerror(errno));
    return 1;
  }
  tovik_remote::server::Arguments::setFileFolder(files);

  enableReflection();
  SessionHost host(options.idleSeconds);
  Service service(host, Access{options.token, !options.tlsClientCa.empty()});
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(tovik_remote::endpoint(options.address, options.port), credentials(options), &port);
  builder.RegisterService(&service);
  Health health(tovik::remote::Sessions::service_full_name());
  builder.RegisterService(&health);
  builder.SetMaxReceiveMessageSize(tovik_remote::kMaxMessageBytes);
  builder.SetMaxSendMessageSize(tovik_remote::kMaxMessageBytes);
  // The port is this server's alone: a second server on it fails to start.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> interceptors;
  interceptors.push_back(std::make_unique<MalformedRequests>());
  builder.experimental().SetInterceptorCreators(std::move(interceptors));
  // Pings keep idle connections through NATs and find clients that vanish
  // without closing theirs.
  addKeepalive(builder, options.keepaliveSeconds);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    logLine("cannot listen on " + tovik_remote::endpoint(options.address, options.port) +
            ": the address is not this machine's, or the port is taken (another server listens there?)");
    removeFileFolder(files);
    return 1;
  }
  if (!isLoopback(options.address) && options.tlsCert.empty() && options.token.empty()) {
    logLine("warning: listening on " + options.address +
            " without TLS or an access token: whoever reaches the port drives the devices");
  } else if (!isLoopback(options.address) && options.tlsCert.empty()) {
    logLine("warning: listening on " + options.address +
            " without TLS: the access token crosses the network in clear, for anyone on the way to read");
  }
  health.serving();
  std::printf("listening on %s\n", tovik_remote::endpoint(options.address, port).c_str());
  std::fflush(stdout);
  notifyServiceManager("READY=1\nSTATUS=listening on " + tovik_remote::endpoint(options.address, port));

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  logLine(std::string("shutting down on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  health.draining();
  notifyServiceManager("STOPPING=1\nSTATUS=finishing the calls in flight");
  host.beginShutdown();
  // gRPC's shutdown lets the calls in flight finish until the drain
  // deadline and cancels the rest, but then waits for every handler, and a
  // call stuck in the library never returns: wait for it that long only.
  std::promise<void> stopped;
  std::future<void> serverStopped = stopped.get_future();
  std::thread([&server, &stopped] {
    server->Shutdown(std::chrono::system_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(kShutdownSeconds * 1000)));
    stopped.set_value();
  }).detach();
  const bool drained =
      serverStopped.wait_for(std::chrono::duration<double>(kShutdownSeconds + kCloseSeconds)) == std::future_status::ready;
  // Every session whose thread is free is released; one still busy in a
  // call is left as it is.
  const std::vector<std::string> busy = host.releaseAll(drained ? kShutdownSeconds : kCloseSeconds);
  removeFileFolder(files);
  if (!busy.empty() || !drained) {
    std::string names;
    for (const std::string& name : busy) names += (names.empty() ? "" : ", ") + quoted(name);
    logLine(busy.empty() ? std::string("calls still in flight; exiting")
                         : "exiting without releasing " + names + " (busy in a call); every other session released");
    std::fflush(stderr);
    std::_Exit(1);
  }
  logLine("stopped");
  return 0;
}
