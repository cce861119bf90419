// What a user waits for in the tools, each beside the floor of the least
// work it has to do, measured in the same run:
// - tovik-plot on the largest capture (1048576 samples, 30 MB of CSV), as a
//   process, against reading and converting every number of the file;
// - its envelope of those samples, against one pass that finds the lowest
//   and highest sample;
// - tovik-trace's readable line of the largest raw record (a 1 M-sample
//   upload, 4.8 MB: the logger keeps 1 MiB of its samples), against
//   decoding the record's hex bytes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RawTrace.h"
#include "envelope.h"

extern char** environ;

namespace {

constexpr size_t kSamples = 1048576;
constexpr size_t kColumns = 800;  // tovik-plot's plot width in pixels

struct Capture {
  std::vector<double> time, value;
  std::string path;  // the same samples as a capture file
};

// A sine with a one-sample spike every 997 samples.
const Capture& capture() {
  static const Capture made = [] {
    Capture c;
    for (size_t i = 0; i < kSamples; ++i) {
      c.time.push_back(static_cast<double>(i) * 1e-6);
      c.value.push_back(std::sin(static_cast<double>(i) * 2e-5) + (i % 997 == 0 ? 2.5 : 0.0));
    }
    const char* tmp = std::getenv("TMPDIR");
    c.path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_tools_" +
             std::to_string(getpid()) + ".csv";
    FILE* file = std::fopen(c.path.c_str(), "w");
    if (file == nullptr) std::abort();
    std::fputs("time_s,volts\n", file);
    for (size_t i = 0; i < kSamples; ++i) std::fprintf(file, "%.9g,%.17g\n", c.time[i], c.value[i]);
    std::fclose(file);
    std::atexit([] { std::remove(capture().path.c_str()); });
    return c;
  }();
  return made;
}

void BM_MinMaxFloor(benchmark::State& state) {
  const Capture& c = capture();
  for (auto _ : state) {
    double low = c.value[0], high = c.value[0];
    for (double v : c.value) low = std::fmin(low, v), high = std::fmax(high, v);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_MinMaxFloor)->Unit(benchmark::kMillisecond);

void BM_EnvelopeOf1MSamples(benchmark::State& state) {
  const Capture& c = capture();
  TovikEnvelopePoint points[TOVIK_ENVELOPE_MAX_POINTS];
  for (auto _ : state) {
    TovikEnvelope envelope;
    tovik_envelope_init(&envelope, c.time.front(), c.time.back(), kColumns);
    size_t count = 0;
    for (size_t i = 0; i < kSamples; ++i) count += tovik_envelope_add(&envelope, c.time[i], c.value[i], points);
    count += tovik_envelope_finish(&envelope, points);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_EnvelopeOf1MSamples)->Unit(benchmark::kMillisecond);

// Reading the capture file and converting its numbers: what any program
// that draws it must do.
void BM_ReadCaptureFloor(benchmark::State& state) {
  const std::string& path = capture().path;
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "r");
    char line[256];
    double sum = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      char* end = nullptr;
      sum += std::strtod(line, &end);
      if (*end == ',') sum += std::strtod(end + 1, nullptr);
    }
    std::fclose(file);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadCaptureFloor)->Unit(benchmark::kMillisecond);

void BM_TovikPlotOf1MSamples(benchmark::State& state) {
  const std::string& path = capture().path;
  char program[] = TOVIK_PLOT;
  char output[] = "-o";
  char devNull[] = "/dev/null";
  std::string input = path;
  char* argv[] = {program, output, devNull, input.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tovik-plot failed");
      break;
    }
  }
}
BENCHMARK(BM_TovikPlotOf1MSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw line of a 1 M-sample WriteWaveform as the logger writes it.
const std::string& largeRawLine() {
  static const std::string line = [] {
    std::vector<double> samples(kSamples);
    for (size_t i = 0; i < kSamples; ++i) samples[i] = std::sin(static_cast<double>(i) * 1e-3);
    snooprlog::Record record;
    record.startNs = 1765634446905202113;
    record.durationNs = 1200000;
    record.functionName = "tovik_WriteWaveform";
    record.hasFunctionName = true;
    record.paramsEnded = record.returnsEnded = true;
    const auto add = [&](char kind, const char* name, int32_t type, int32_t size, int64_t total, const void* data,
                         size_t bytes) {
      snooprlog::Item item;
      item.kind = kind;
      item.index = static_cast<int32_t>(record.items.size());
      item.hasName = name != nullptr;
      item.name = name != nullptr ? name : "";
      item.type = type;
      item.elementSize = size;
      item.totalSize = total;
      item.succeeded = 1;
      item.bytes.assign(static_cast<const char*>(data), bytes);
      record.items.push_back(std::move(item));
    };
    const uint32_t vi = 2, handle = 10000;
    const int32_t size = static_cast<int32_t>(kSamples), status = 0;
    const double* address = samples.data();
    add('P', "vi", 35, 4, 4, &vi, 4);
    add('P', "channelName", 45, 1, 1, "0", 1);
    add('P', "waveformHandle", 3, 4, 4, &handle, 4);
    add('P', "size", 3, 4, 4, &size, 4);
    add('P', "data", 20, 8, 8, &address, 8);
    // The logger keeps at most 1 MiB of an item.
    add('P', "data", 20, 8, static_cast<int64_t>(kSamples * 8), samples.data(), size_t{1} << 20);
    add('F', nullptr, 23, 4, 4, &status, 4);
    return snooprlog::rawLine(record);
  }();
  return line;
}

// Turning the record's hex digits into bytes: the least a reader of the raw
// line does.
void BM_HexDecodeFloor(benchmark::State& state) {
  const std::string& line = largeRawLine();
  std::vector<unsigned char> bytes;
  for (auto _ : state) {
    bytes.clear();
    size_t at = line.find(" bytes=");
    while (at != std::string::npos) {
      at += 7;
      for (; at + 1 < line.size() && line[at] != ' '; at += 2) {
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        bytes.push_back(static_cast<unsigned char>(digit(line[at]) * 16 + digit(line[at + 1])));
      }
      at = line.find(" bytes=", at);
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_HexDecodeFloor)->Unit(benchmark::kMillisecond);

void BM_TraceShowOfALargeRecord(benchmark::State& state) {
  const std::string& line = largeRawLine();
  for (auto _ : state) {
    const std::optional<std::string> readable = snooprlog::readableOf(line, false);
    if (!readable) {
      state.SkipWithError("not a record");
      break;
    }
    benchmark::DoNotOptimize(readable->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_TraceShowOfALargeRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
