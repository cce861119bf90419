// A call forwarded to tovik-server and an upload of a waveform through a
// remote session, each next to its floor on the same machine in the same
// run: a bare gRPC unary echo of a message the size of the call's, and a
// bare gRPC client stream of the same bytes in the same chunks to a server
// that drops them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "floor.grpc.pb.h"
#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"

namespace {

constexpr ViInt32 kUploadSamples = 1 << 20;  // 8 MiB of ViReal64
constexpr std::size_t kChunk = 512 << 10;    // the remote sessions' chunk

class FloorService final : public tovik::bench::Floor::Service {
  grpc::Status Echo(grpc::ServerContext*, const tovik::bench::Blob* request, tovik::bench::Blob* reply) override {
    *reply = *request;
    return grpc::Status::OK;
  }
  grpc::Status Sink(grpc::ServerContext*, grpc::ServerReader<tovik::bench::Blob>* reader,
                    tovik::bench::Blob*) override {
    tovik::bench::Blob chunk;
    while (reader->Read(&chunk)) {
    }
    return grpc::Status::OK;
  }
};

// Both servers, and a remote session on the simulated generator.
struct Setup {
  Setup()
      : server({}, "/tmp/", {"LD_LIBRARY_PATH=" TOVIK_SERVER_LIBRARY_PATH}) {
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    floorServer = builder.BuildAndStart();
    grpc::ChannelArguments arguments;
    arguments.SetMaxSendMessageSize(8 << 20);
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
    floorServer->Shutdown();
  }

  remote_testing::ServerProcess server;
  FloorService service;
  std::unique_ptr<grpc::Server> floorServer;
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
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
      chunk.set_data(bytes.data() + offset, std::min(kChunk, bytes.size() - offset));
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
