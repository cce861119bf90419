// Remote sessions against their floors, on the same machine in the same run.
// tovik-server and the floors' server are processes of their own on
// 127.0.0.1; the floors' server answers on gRPC's own threads (the callback
// API, as tovik-server does), doing nothing but echo or drop.
//
//   a forwarded call (ConfigureFrequency)  a bare unary echo of a message of
//                                          the request's size; a ping-pong of
//                                          it on an open bidirectional stream;
//                                          a raw TCP ping-pong of its bytes
//   an upload of 8 MiB (WriteWaveform)     a bare client stream of the same
//                                          bytes in the same chunks; beside
//                                          it the same upload made locally,
//                                          the device's share of it
//   a download of 8 MiB (an output array,  a bare stream that takes the same
//   which goes up with the caller's        chunks and then sends them back
//   contents and comes back)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "Wire.h"
#include "floor.grpc.pb.h"
#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"
#include "tovik_remote.pb.h"

namespace {

using tovik::bench::Blob;

constexpr ViInt32 kArraySamples = 1 << 20;  // 8 MiB of ViReal64
constexpr std::size_t kArrayBytes = kArraySamples * sizeof(ViReal64);

// The size of the message a forwarded ConfigureFrequency sends: the floors
// move messages of that size.
std::size_t callBytes() {
  tovik::remote::CallPart part;
  tovik::remote::CallRequest& request = *part.mutable_header();
  request.set_attachment(std::string(tovik_remote::kAttachmentBytes, 'a'));
  request.set_id(100000);
  request.set_deadline_ms(5000);
  request.mutable_configurefrequency()->set_channelname("0");
  request.mutable_configurefrequency()->set_frequency(1000.0);
  return part.ByteSizeLong();
}

// A Blob whose message is `bytes` long.
Blob blobOf(std::size_t bytes) {
  Blob blob;
  blob.set_data(std::string(bytes - 2, 'x'));
  return blob;
}

class FloorService final : public tovik::bench::Floor::CallbackService {
  grpc::ServerUnaryReactor* Echo(grpc::CallbackServerContext* context, const Blob* request, Blob* reply) override {
    *reply = *request;
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

  // Each message straight back.
  class PingPongs final : public grpc::ServerBidiReactor<Blob, Blob> {
   public:
    PingPongs() { StartRead(&blob_); }
    void OnReadDone(bool ok) override {
      if (!ok) return Finish(grpc::Status::OK);
      StartWrite(&blob_);
    }
    void OnWriteDone(bool ok) override {
      if (!ok) return Finish(grpc::Status::CANCELLED);
      StartRead(&blob_);
    }
    void OnDone() override { delete this; }

   private:
    Blob blob_;
  };

  class Drop final : public grpc::ServerReadReactor<Blob> {
   public:
    Drop() { StartRead(&chunk_); }
    void OnReadDone(bool ok) override {
      if (!ok) return Finish(grpc::Status::OK);
      StartRead(&chunk_);
    }
    void OnDone() override { delete this; }

   private:
    Blob chunk_;
  };

  // Every chunk, then every chunk back.
  class Gather final : public grpc::ServerBidiReactor<Blob, Blob> {
   public:
    Gather() { StartRead(&in_); }
    void OnReadDone(bool ok) override {
      if (ok) {
        chunks_.push_back(std::move(in_));
        return StartRead(&in_);
      }
      OnWriteDone(true);
    }
    void OnWriteDone(bool ok) override {
      if (!ok || next_ == chunks_.size()) return Finish(grpc::Status::OK);
      StartWrite(&chunks_[next_++]);
    }
    void OnDone() override { delete this; }

   private:
    Blob in_;
    std::vector<Blob> chunks_;
    std::size_t next_ = 0;
  };

  grpc::ServerBidiReactor<Blob, Blob>* PingPong(grpc::CallbackServerContext*) override { return new PingPongs(); }
  grpc::ServerReadReactor<Blob>* Sink(grpc::CallbackServerContext*, Blob*) override { return new Drop(); }
  grpc::ServerBidiReactor<Blob, Blob>* Exchange(grpc::CallbackServerContext*) override { return new Gather(); }
};

// The raw TCP floor: each connection's bytes straight back.
void echoTcp(int listener) {
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread([connection] {
      char buffer[4096];
      for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;)
        if (send(connection, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
      close(connection);
    }).detach();
  }
}

int listenTcp(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return listener;
}

struct FloorPorts {
  int grpc = 0;
  int tcp = 0;
};

// Runs the floors' server in a child process (forked before this process
// starts gRPC); it ends with this process.
FloorPorts startFloor() {
  int announce[2];
  FloorPorts ports;
  if (pipe(announce) != 0) return ports;
  const pid_t parent = getpid();
  if (fork() == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    const int listener = listenTcp(ports.tcp);
    if (listener < 0) _exit(1);
    std::thread(echoTcp, listener).detach();
    FloorService service;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &ports.grpc);
    builder.RegisterService(&service);
    builder.SetMaxReceiveMessageSize(tovik_remote::kMaxMessageBytes);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (write(announce[1], &ports, sizeof ports) != sizeof ports) _exit(1);
    server->Wait();
    _exit(0);
  }
  if (read(announce[0], &ports, sizeof ports) != sizeof ports) ports = FloorPorts();
  close(announce[0]);
  close(announce[1]);
  return ports;
}

// Both servers, and a remote session on the simulated generator.
struct Setup {
  Setup() : ports(startFloor()), server({}, "/tmp/", {"LD_LIBRARY_PATH=" TOVIK_SERVER_LIBRARY_PATH}) {
    unlink(server.logPath().c_str());  // the benchmark reads no log
    grpc::ChannelArguments arguments;
    arguments.SetMaxSendMessageSize(tovik_remote::kMaxMessageBytes);
    arguments.SetMaxReceiveMessageSize(tovik_remote::kMaxMessageBytes);
    floor = tovik::bench::Floor::NewStub(grpc::CreateCustomChannel(
        "127.0.0.1:" + std::to_string(ports.grpc), grpc::InsecureChannelCredentials(), arguments));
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

  FloorPorts ports;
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
  ViReal64 frequency = 1000;
  for (auto _ : state) {
    frequency = frequency == 1000 ? 1001 : 1000;
    if (tovik_ConfigureFrequency(vi, "0", frequency) != 0) return state.SkipWithError("the call failed");
  }
}
BENCHMARK(BM_RemoteCall)->UseRealTime();

// Floor: one unary round trip of a message the size of the call's request.
void BM_BareUnaryEcho(benchmark::State& state) {
  const Blob request = blobOf(callBytes());
  Blob reply;
  for (auto _ : state) {
    grpc::ClientContext context;
    if (!setup().floor->Echo(&context, request, &reply).ok()) return state.SkipWithError("the echo failed");
  }
}
BENCHMARK(BM_BareUnaryEcho)->UseRealTime();

// Floor: the same message back and forth on a stream opened once.
void BM_BareStreamPingPong(benchmark::State& state) {
  const Blob request = blobOf(callBytes());
  Blob reply;
  grpc::ClientContext context;
  const auto stream = setup().floor->PingPong(&context);
  for (auto _ : state) {
    if (!stream->Write(request) || !stream->Read(&reply)) return state.SkipWithError("the ping-pong failed");
  }
  stream->WritesDone();
  stream->Finish();
}
BENCHMARK(BM_BareStreamPingPong)->UseRealTime();

// Floor of any remote call: its bytes over a TCP connection and back.
void BM_RawTcpPingPong(benchmark::State& state) {
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(setup().ports.tcp));
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(connection);
    return state.SkipWithError("no TCP floor");
  }
  const std::string message(callBytes(), 'x');
  std::string back(message.size(), '\0');
  for (auto _ : state) {
    bool ok = write(connection, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    for (std::size_t got = 0; ok && got < back.size();) {
      const ssize_t n = read(connection, &back[got], back.size() - got);
      ok = n > 0;
      got += ok ? static_cast<std::size_t>(n) : 0;
    }
    if (!ok) {
      close(connection);
      return state.SkipWithError("the TCP ping-pong failed");
    }
  }
  close(connection);
}
BENCHMARK(BM_RawTcpPingPong)->UseRealTime();

// An 8 MiB waveform written into an allocated one (and its write position
// set back: one small call more per upload).
void upload(benchmark::State& state, ViSession vi) {
  std::vector<ViReal64> samples(kArraySamples, 0.5);
  ViInt32 handle = 0;
  if (tovik_AllocateWaveform(vi, "0", kArraySamples, &handle) != 0) {
    ViStatus code = 0;
    ViChar why[512] = "";
    tovik_GetError(vi, &code, sizeof why, why);
    return state.SkipWithError(why);
  }
  for (auto _ : state) {
    if (tovik_SetWaveformNextWritePosition(vi, "0", handle, TOVIK_VAL_WAVEFORM_POSITION_START, 0) != 0 ||
        tovik_WriteWaveform(vi, "0", handle, kArraySamples, samples.data()) != 0)
      return state.SkipWithError("the upload failed");
  }
  tovik_ClearArbWaveform(vi, handle);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kArrayBytes));
}

void BM_RemoteUpload(benchmark::State& state) {
  if (setup().vi == 0) return state.SkipWithError("no remote session");
  upload(state, setup().vi);
}
BENCHMARK(BM_RemoteUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

// Not a floor: the same upload into a session of this process, the
// device's own share of the remote upload (what is left is the transport's).
void BM_LocalUpload(benchmark::State& state) {
  ViSession vi = 0;
  if (tovik_InitWithOptions("Dev1", VI_FALSE, VI_FALSE, "Simulate=1, DriverSetup=Model:GH", &vi) != 0)
    return state.SkipWithError("no local session");
  upload(state, vi);
  tovik_close(vi);
}
BENCHMARK(BM_LocalUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bytes of an array in the remote sessions' chunks, then the end of
// what the client sends.
template <typename Stream>
void writeChunks(Stream& stream, const std::string& bytes) {
  Blob chunk;
  for (std::size_t offset = 0; offset < bytes.size(); offset += tovik_remote::kChunkBytes) {
    chunk.set_data(bytes.data() + offset, std::min(tovik_remote::kChunkBytes, bytes.size() - offset));
    stream.Write(chunk);
  }
  stream.WritesDone();
}

// Floor: the same bytes as a client stream of the same chunks.
void BM_BareClientStream(benchmark::State& state) {
  const std::string bytes(kArrayBytes, 'x');
  for (auto _ : state) {
    grpc::ClientContext context;
    Blob reply;
    auto stream = setup().floor->Sink(&context, &reply);
    writeChunks(*stream, bytes);
    if (!stream->Finish().ok()) return state.SkipWithError("the stream failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BareClientStream)->UseRealTime()->Unit(benchmark::kMillisecond);

// An output array of 8 MiB read back (the FIR filter's coefficients: the
// device writes the few it has, the rest comes back as it went).
void BM_RemoteDownload(benchmark::State& state) {
  const ViSession vi = setup().vi;
  if (vi == 0) return state.SkipWithError("no remote session");
  std::vector<ViReal64> back(kArraySamples);
  for (auto _ : state) {
    ViInt32 read = 0;
    if (tovik_GetFIRFilterCoefficients(vi, "0", kArraySamples, back.data(), &read) != 0 || read <= 0)
      return state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kArrayBytes));
}
BENCHMARK(BM_RemoteDownload)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor: the same chunks up, then back.
void BM_BareExchange(benchmark::State& state) {
  const std::string bytes(kArrayBytes, 'x');
  Blob chunk;
  for (auto _ : state) {
    grpc::ClientContext context;
    auto stream = setup().floor->Exchange(&context);
    writeChunks(*stream, bytes);
    std::size_t received = 0;
    while (stream->Read(&chunk)) received += chunk.data().size();
    if (!stream->Finish().ok() || received != bytes.size()) return state.SkipWithError("the exchange failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BareExchange)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
