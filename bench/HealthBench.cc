// A health check of tovik-server, as a load balancer or probe makes one, next
// to its floor in the same run: the same check on gRPC's built-in health
// service of a bare server. Both servers are processes of their own on
// 127.0.0.1; the client keeps its connection, as probes do.
#include <benchmark/benchmark.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ServerProcess.h"
#include "grpc/health/v1/health.grpc.pb.h"

namespace {

using grpc::health::v1::Health;

// A bare server with nothing but gRPC's own health service, in a child
// process forked before this process starts gRPC; its port, or 0.
int startFloor() {
  int announce[2];
  if (pipe(announce) != 0) return 0;
  const pid_t parent = getpid();
  if (fork() == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    grpc::EnableDefaultHealthCheckService(true);
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    // A server of the callback API, as tovik-server is (gRPC builds none
    // whose only service is the built-in health service).
    grpc::CallbackGenericService unknownMethods;
    builder.RegisterCallbackGenericService(&unknownMethods);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || write(announce[1], &port, sizeof port) != sizeof port) _exit(1);
    server->Wait();
    _exit(0);
  }
  // Without its own end of the pipe, a child that fails reads as 0 here.
  close(announce[1]);
  int port = 0;
  if (read(announce[0], &port, sizeof port) != sizeof port) port = 0;
  close(announce[0]);
  return port;
}

std::unique_ptr<Health::Stub> healthOf(int port) {
  return Health::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
}

struct Setup {
  Setup() : floorPort(startFloor()), server({}, "/tmp/") {
    unlink(server.logPath().c_str());  // the benchmark reads no log
    floor = healthOf(floorPort);
    ours = healthOf(server.port());
  }
  int floorPort;
  remote_testing::ServerProcess server;
  std::unique_ptr<Health::Stub> floor;
  std::unique_ptr<Health::Stub> ours;
};

Setup& setup() {
  static Setup* shared = new Setup();
  return *shared;
}

void check(benchmark::State& state, Health::Stub& health) {
  grpc::health::v1::HealthCheckRequest request;
  grpc::health::v1::HealthCheckResponse response;
  for (auto _ : state) {
    grpc::ClientContext context;
    const grpc::Status status = health.Check(&context, request, &response);
    if (!status.ok() || response.status() != grpc::health::v1::HealthCheckResponse::SERVING) {
      state.SkipWithError(("the check failed: " + status.error_message()).c_str());
      return;
    }
  }
}

void BM_HealthCheck(benchmark::State& state) {
  if (!setup().server.started()) return state.SkipWithError("tovik-server did not start");
  check(state, *setup().ours);
}
BENCHMARK(BM_HealthCheck)->UseRealTime();

void BM_BareHealthCheck(benchmark::State& state) {
  if (setup().floorPort == 0) return state.SkipWithError("the floor's server did not start");
  check(state, *setup().floor);
}
BENCHMARK(BM_BareHealthCheck)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
