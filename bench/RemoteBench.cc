// A call forwarded to tovik-server and an upload of a waveform through a
// remote session, each next to its floor on the same machine in the same
// run: a bare gRPC unary echo of a message the size of the call's, and a
// bare gRPC client stream of the same bytes in the same chunks to a server
// that drops them. The floor's server, like tovik-server, is a process of
// its own on 127.0.0.1 and answers on gRPC's own threads.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "Wire.h"
#include "floor.grpc.pb.h"
#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"

namespace {

constexpr ViInt32 kUploadSamples = 1 << 20;  // 8 MiB of ViReal64

// The floor server answers on gRPC's own threads (the callback API, as
// tovik-server does), doing nothing but echo or drop.
class FloorService final : public tovik::bench::Floor::CallbackService {
  grpc::ServerUnaryReactor* Echo(grpc::CallbackServerContext* context, const tovik::bench::Blob* request,
                                 tovik::bench::Blob* reply) override {
    *reply = *request;
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

  class Drop final : public grpc::ServerReadReactor<tovik::bench::Blob> {
   public:
    Drop() { StartRead(&chunk_); }
    void OnReadDone(bool ok) override {
      if (!ok) return Finish(grpc::Status::OK);
      StartRead(&chunk_);
    }
    void OnDone() override { delete this; }

   private:
    tovik::bench::Blob chunk_;
  };

  grpc::ServerReadReactor<tovik::bench::Blob>* Sink(grpc::CallbackServerContext*, tovik::bench::Blob*) override {
    return new Drop();
  }
};

// Runs the floor's server in a child process (forked before this process
// starts gRPC) and returns its port; the child ends with this process.
int startFloor() {
  int announce[2];
  if (pipe(announce) != 0) return 0;
  const pid_t parent = getpid();
  if (fork() == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    FloorService service;
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    builder.SetMaxReceiveMessageSize(tovik_remote::kMaxMessageBytes);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (write(announce[1], &port, sizeof port) != sizeof port) _exit(1);
    server->Wait();
    _exit(0);
  }
  int port = 0;
  if (read(announce[0], &port, sizeof port) != sizeof port) port = 0;
  close(announce[0]);
  close(announce[1]);
  return port;
}

// Both servers, and a remote session on the simulated generator.
struct Setup {
  Setup()
      : floorPort(startFloor()), server({}, "/tmp/", {"LD_LIBRARY_PATH=" TOVIK_SERVER_LIBRARY_PATH}) {
    unlink(server.logPath().c_str());  // the benchmark reads no log
    const int port = floorPort;
    grpc::ChannelArguments arguments;
    arguments.SetMaxSendMessageSize(tovik_remote::kMaxMessageBytes);
    floor = tovik::bench::Floor::NewStub(grpc::CreateCustomChannel(
        "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), arguments));
    // The GRPC family by its path: the library's request by name finds it.
    dlopen(TOVIK_GRPC_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
    if (!server.started() ||
        YM_tovik_InitializeWithChannelsForGrpcSession("Dev1", "0", VI_FALSE, "Simulate=1, DriverSetup=Model:GH",
                                                      "bench", "127.0.0.1", static_cast<ViUInt32>(server.port()),
                                                      &vi, 0, nullptr) != 0)
      vi = 0;
  }
  ~Setup() {
    if (vi != 0) tovik_close(vi);
  }

  int floorPort;
  remote_testing::ServerProcess server;
  std::unique_ptr<tovik::bench::Floor::Stub> floor;
  ViSession vi = 0;
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_RemoteCall(benchmark::State& state) {
  const ViSession vi = setup().vi;
  if (vi == 0) return state.SkipWithError("no remote session");
  ViReal64 frequency = 0;
  for (auto _ : state) {
    if (tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency) != 0)
      return state.SkipWithError("the call failed");
  }
}
BENCHMARK(BM_RemoteCall)->UseRealTime();

// Floor: one unary round trip of a message the size of the call's request.
void BM_BareUnaryEcho(benchmark::State& state) {
  tovik::bench::Blob request;
  request.set_data(std::string(40, 'x'));
  tovik::bench::Blob reply;
  for (auto _ : state) {
    grpc::ClientContext context;
    if (!setup().floor->Echo(&context, request, &reply).ok()) return state.SkipWithError("the echo failed");
  }
}
BENCHMARK(BM_BareUnaryEcho)->UseRealTime();

// An 8 MiB waveform written into an allocated one (and its write position
// set back: one small call more per upload).
void BM_RemoteUpload(benchmark::State& state) {
  const ViSession vi = setup().vi;
  if (vi == 0) return state.SkipWithError("no remote session");
  std::vector<ViReal64> samples(kUploadSamples, 0.5);
  ViInt32 handle = 0;
  if (tovik_AllocateWaveform(vi, "0", kUploadSamples, &handle) != 0) return state.SkipWithError("no waveform");
  for (auto _ : state) {
    if (tovik_SetWaveformNextWritePosition(vi, "0", handle, TOVIK_VAL_WAVEFORM_POSITION_START, 0) != 0 ||
        tovik_WriteWaveform(vi, "0", handle, kUploadSamples, samples.data()) != 0)
      return state.SkipWithError("the upload failed");
  }
  tovik_ClearArbWaveform(vi, handle);
  state.SetBytesProcessed(state.iterations() * kUploadSamples * static_cast<int64_t>(sizeof(ViReal64)));
}
BENCHMARK(BM_RemoteUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor: the same bytes as a client stream of the same chunks.
void BM_BareClientStream(benchmark::State& state) {
  const std::string bytes(kUploadSamples * sizeof(ViReal64), 'x');
  tovik::bench::Blob chunk;
  for (auto _ : state) {
    grpc::ClientContext context;
    tovik::bench::Blob reply;
    auto stream = setup().floor->Sink(&context, &reply);
    for (std::size_t offset = 0; offset < bytes.size(); offset += tovik_remote::kChunkBytes) {
      chunk.set_data(bytes.data() + offset, std::min(tovik_remote::kChunkBytes, bytes.size() - offset));
      stream->Write(chunk);
    }
    stream->WritesDone();
    if (!stream->Finish().ok()) return state.SkipWithError("the stream failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BareClientStream)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
