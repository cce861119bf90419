// Reading saved settings: an export's size (200 settings), 4096 settings
// and 1 MiB, against the least any reader of the format must do with the
// same bytes: find the lines and take their checksum. The cost per byte
// stays flat when the reader is near linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "SavedSettings.h"

namespace {

// A document of `count` settings (a negative count: up to 1 MiB of text).
std::string document(int64_t count) {
  sim::settings::Document document;
  document.model = "GH";
  const sim::settings::Setting kinds[] = {
      {"IVIFGEN_ATTR_FUNC_FREQUENCY", true, "0", 1234.5678, 0},
      {"IVIFGEN_ATTR_OUTPUT_MODE", false, "", ViInt32{1}, 0},
      {"IVIFGEN_ATTR_OUTPUT_ENABLED", true, "1", ViBoolean{VI_TRUE}, 0},
      {"TOVIK_ATTR_DIGITAL_EDGE_START_TRIGGER_SOURCE", false, "", std::string("PXI_Trig3"), 0},
  };
  const int64_t settings = count >= 0 ? count : (sim::settings::kMaxDocumentSize - 1024) / 60;
  for (int64_t i = 0; i < settings; ++i) document.settings.push_back(kinds[i % 4]);
  return sim::settings::write(document);
}

void BM_ParseSettings(benchmark::State& state) {
  const std::string text = document(state.range(0));
  if (text.size() > sim::settings::kMaxDocumentSize) std::abort();
  sim::settings::Document read;
  sim::settings::ParseError error;
  for (auto _ : state) {
    if (!sim::settings::parse(text, read, error)) std::abort();
    benchmark::DoNotOptimize(read.settings.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseSettings)->Arg(200)->Arg(4096)->Arg(-1)->Unit(benchmark::kMicrosecond);

// The floor: one pass for the lines, one for the checksum.
void BM_LinesAndChecksum(benchmark::State& state) {
  const std::string text = document(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '\n'));
    benchmark::DoNotOptimize(sim::settings::crc32(text));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LinesAndChecksum)->Arg(200)->Arg(4096)->Arg(-1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
