// The simulator's script parser and the summary of a script's rest. The
// floor of a parse is one pass over the same bytes that finds its lines;
// the floor of a summary is reading the statements it sums once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Script.h"
#include "ScriptPlayer.h"

namespace {

// About `bytes` of loops, each generating a waveform with a marker.
std::string scriptText(size_t bytes) {
  std::string text = "script big\n";
  while (text.size() < bytes) text += "  repeat 3\n    generate up marker0(1, 2)\n  end repeat\n";
  return text + "end script\n";
}

// `depth` repeats of 16777215 passes around one generate: 2^(24 * depth) passes.
std::string nestedText(int depth) {
  std::string text = "script deep\n";
  for (int i = 0; i < depth; ++i) text += "repeat 16777215\n";
  text += "generate up\nclear scriptTrigger0\n";
  for (int i = 0; i < depth; ++i) text += "end repeat\n";
  return text + "end script\n";
}

class Fixed : public sim::script::Environment {
 public:
  sim::script::SampleSpan waveform(const std::string&) const override { return {nullptr, 0, 64}; }
  bool levelAsserted(int) const override { return false; }
};

void BM_ParseScript(benchmark::State& state) {
  const std::string text = scriptText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<sim::script::Script> scripts;
    sim::script::ParseError error;
    benchmark::DoNotOptimize(sim::script::parse(text, scripts, error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseScript)->Arg(1 << 10)->Arg(1 << 20);

void BM_ParseFloor_CountLines(benchmark::State& state) {
  const std::string text = scriptText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '\n'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFloor_CountLines)->Arg(1 << 10)->Arg(1 << 20);

void BM_RestOfNestedLoops(benchmark::State& state) {
  std::vector<sim::script::Script> scripts;
  sim::script::ParseError error;
  sim::script::parse(nestedText(static_cast<int>(state.range(0))), scripts, error);
  sim::script::Player player(std::make_shared<const sim::script::Script>(scripts.front()), 0.0f);
  player.detect(0);  // the first pass differs from the rest: each loop finds its period
  const Fixed environment;
  for (auto _ : state) benchmark::DoNotOptimize(player.rest(environment));
}
BENCHMARK(BM_RestOfNestedLoops)->Arg(1)->Arg(16);

void BM_RestFloor_ReadStatements(benchmark::State& state) {
  std::vector<sim::script::Script> scripts;
  sim::script::ParseError error;
  sim::script::parse(nestedText(static_cast<int>(state.range(0))), scripts, error);
  for (auto _ : state) {
    uint64_t count = 0;
    for (const auto& block : scripts.front().blocks)
      for (const auto& statement : block.statements) count += statement.count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_RestFloor_ReadStatements)->Arg(1)->Arg(16);

}  // namespace
BENCHMARK_MAIN();
