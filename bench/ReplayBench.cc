// tovik-trace replay of a 100,000-call trace against its floor, the same
// calls made directly by the program that made them, both in each
// iteration of the same run (replay/direct is their ratio):
// - the main job's program (examples/simulated_session.c, its printing
//   aside) over and over: sessions, settings, waveforms, a sequence,
//   generations, mistakes. A program's calls doing the driver's work: the
//   replay stays under twice their time.
// - a program that only sets and reads settings, the cheapest calls there
//   are: the least the driver does per call, so the most the replay's own
//   work (reading the trace, making and comparing each call) weighs. Each
//   of these calls costs a fraction of a microsecond, while its raw record
//   is near a kilobyte of text to read: here the replay takes several
//   times the calls' own time, and this figure shows by how much.
// Each trace is recorded first by the program run with the trace logger on
// (a child process), then replayed on the simulated generator.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Replay.h"
#include "Report.h"
#include "TraceFile.h"
#include "tovik/tovik.h"

extern char** environ;

namespace {

constexpr long kCalls = 100000;

// Each program makes at least kCalls calls, and says how many it made.
using Program = long (*)();

long demoRound(ViReal64* ramp, ViReal64* burst) {
  long calls = 0;
  const auto call = [&calls](ViStatus) { ++calls; };
  ViSession vi = 0;
  ViChar text[256], firmware[256];
  call(tovik_InitWithOptions("Dev1", VI_TRUE, VI_TRUE, "Simulate=1, DriverSetup=Model:GH", &vi));
  call(tovik_revision_query(vi, text, firmware));
  call(tovik_GetAttributeViString(vi, "", IVI_ATTR_INSTRUMENT_MODEL, sizeof text, text));
  call(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_FUNC));
  call(tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 2.0, 0.0, 1000.0, 0.0));
  call(tovik_ConfigureOutputEnabled(vi, "0", VI_TRUE));
  call(tovik_ConfigureOutputEnabled(vi, "1", VI_FALSE));
  call(tovik_InitiateGeneration(vi));
  ViReal64 real = 0;
  ViInt32 integer = 0, state = 0;
  ViBoolean enabled = VI_FALSE;
  call(tovik_GetAttributeViInt32(vi, "0", IVIFGEN_ATTR_FUNC_WAVEFORM, &integer));
  call(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &real));
  call(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_AMPLITUDE, &real));
  call(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_DC_OFFSET, &real));
  call(tovik_GetAttributeViBoolean(vi, "0", IVIFGEN_ATTR_OUTPUT_ENABLED, &enabled));
  call(tovik_GetHardwareState(vi, &state));
  call(tovik_AbortGeneration(vi));
  ViInt32 most = 0, quantum = 0, smallest = 0, largest = 0;
  call(tovik_QueryArbWfmCapabilities(vi, &most, &quantum, &smallest, &largest));
  ViInt32 waveforms[2] = {0, 0}, loops[2] = {2, 1}, sequence = 0;
  call(tovik_CreateWaveformF64(vi, "1", 200, ramp, &waveforms[0]));
  call(tovik_CreateWaveformF64(vi, "1", 400, burst, &waveforms[1]));
  call(tovik_CreateArbSequence(vi, 2, waveforms, loops, &sequence));
  call(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_SEQ));
  call(tovik_ConfigureSampleRate(vi, 1.0e6));
  call(tovik_ConfigureArbSequence(vi, "1", sequence, 1.5, 0.0));
  call(tovik_ConfigureOutputEnabled(vi, "0", VI_FALSE));
  call(tovik_ConfigureOutputEnabled(vi, "1", VI_TRUE));
  call(tovik_InitiateGeneration(vi));
  call(tovik_GetAttributeViInt32(vi, "", IVIFGEN_ATTR_OUTPUT_MODE, &integer));
  call(tovik_GetAttributeViInt32(vi, "1", IVIFGEN_ATTR_ARB_SEQUENCE_HANDLE, &integer));
  call(tovik_GetAttributeViReal64(vi, "1", IVIFGEN_ATTR_ARB_GAIN, &real));
  call(tovik_GetAttributeViReal64(vi, "", IVIFGEN_ATTR_ARB_SAMPLE_RATE, &real));
  call(tovik_GetAttributeViInt32(vi, "", TOVIK_ATTR_FREE_MEMORY, &integer));
  call(tovik_GetHardwareState(vi, &state));
  call(tovik_AbortGeneration(vi));
  call(tovik_ConfigureFrequency(vi, "0", -5.0));
  ViStatus code = 0;
  const ViInt32 size = tovik_GetError(vi, &code, 0, nullptr);
  ++calls;
  std::vector<ViChar> description(size > 0 ? static_cast<size_t>(size) : 1);
  call(tovik_GetError(vi, &code, size, description.data()));
  call(tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &real));
  call(tovik_close(vi));
  call(tovik_close(vi));
  return calls;
}

long demoProgram() {
  static ViReal64 ramp[200], burst[400];
  for (int i = 0; i < 200; ++i) ramp[i] = -1.0 + 2.0 * i / 199;
  for (int i = 0; i < 400; ++i) burst[i] = std::exp(-i / 100.0) * std::sin(2 * 3.14159265358979 * i / 50.0);
  long calls = 0;
  while (calls < kCalls) calls += demoRound(ramp, burst);
  return calls;
}

long settingsProgram() {
  ViSession vi = 0;
  long calls = 1;
  tovik_InitWithOptions("Dev1", VI_FALSE, VI_TRUE, "Simulate=1, DriverSetup=Model:GH", &vi);
  ViReal64 real = 0;
  ViInt32 integer = 0;
  ViBoolean enabled = VI_FALSE;
  for (int round = 0; calls < kCalls - 1; ++round, calls += 8) {
    tovik_ConfigureFrequency(vi, "0", 1000.0 + round % 1000);
    tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &real);
    tovik_ConfigureAmplitude(vi, "0", 1.0 + (round % 10) / 10.0);
    tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_AMPLITUDE, &real);
    tovik_ConfigureOutputEnabled(vi, "1", round % 2 ? VI_TRUE : VI_FALSE);
    tovik_GetAttributeViBoolean(vi, "1", IVIFGEN_ATTR_OUTPUT_ENABLED, &enabled);
    tovik_SetAttributeViInt32(vi, "", IVIFGEN_ATTR_OUTPUT_MODE, round % 2 ? IVIFGEN_VAL_OUTPUT_ARB : IVIFGEN_VAL_OUTPUT_FUNC);
    tovik_GetAttributeViInt32(vi, "", IVIFGEN_ATTR_OUTPUT_MODE, &integer);
  }
  tovik_close(vi);
  return calls + 1;
}

struct Workload {
  const char* name;
  Program program;
};
const Workload kWorkloads[] = {{"demo", demoProgram}, {"settings", settingsProgram}};

std::string tracePath(const char* workload) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_replay_" + workload + "_" +
         std::to_string(getpid()) + ".trace";
}

// Records a workload's trace: this program again, with the logger on.
bool record(const char* self, const Workload& workload, const std::string& trace) {
  std::remove(trace.c_str());
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "SNOOPR_", 7) != 0) variables.push_back(*variable);
  }
  variables.push_back("SNOOPR_ENABLE=1");
  variables.push_back("SNOOPR_LOG_FILE=" + trace);
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::string program = self, flag = "--record", name = workload.name;
  char* argv[] = {program.data(), flag.data(), name.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  return posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One iteration: the program's calls made directly, then its trace replayed
// (read, planned, made, compared). The replay's time is the measurement;
// the direct time and their ratio are counters beside it.
void BM_Replay(benchmark::State& state, const Workload* workload, const std::string* trace) {
  double direct = 0, replayed = 0;
  long calls = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    calls = workload->program();
    direct += seconds(start);
    start = std::chrono::steady_clock::now();
    tracetool::TraceFile file;
    std::string problem;
    if (!file.load(*trace, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    tracetool::Replay replay(file, tracetool::Target{}, tracetool::Comparison{});
    if (!replay.plan(problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    replay.run();
    tracetool::Tally tally;
    for (const tracetool::Outcome& outcome : replay.outcomes()) tally.count(outcome);
    const double once = seconds(start);
    replayed += once;
    state.SetIterationTime(once);
    if (!tally.clean() || static_cast<long>(tally.calls) != calls) {
      state.SkipWithError("the replay differed from the recording");
      break;
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["direct_ms"] = benchmark::Counter(direct * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["replay/direct"] = direct > 0 ? replayed / direct : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--record") == 0) {
    for (const Workload& workload : kWorkloads) {
      if (std::strcmp(argv[2], workload.name) == 0) return workload.program() >= kCalls ? 0 : 1;
    }
    return 2;
  }
  // The simulated generator and the trace logger first on the library path
  // (before the benchmark plugin of the other benchmarks): this program
  // again with them.
  const char* path = std::getenv("LD_LIBRARY_PATH");
  const std::string wanted = TOVIK_REPLAY_LIBRARY_PATH;
  if (path == nullptr || std::strncmp(path, wanted.c_str(), wanted.size()) != 0) {
    const std::string full = wanted + (path != nullptr && *path != '\0' ? ":" + std::string(path) : "");
    setenv("LD_LIBRARY_PATH", full.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("bench_replay: /proc/self/exe");
    return 1;
  }
  std::vector<std::string> traces;
  traces.reserve(std::size(kWorkloads));
  for (const Workload& workload : kWorkloads) {
    traces.push_back(tracePath(workload.name));
    if (!record("/proc/self/exe", workload, traces.back())) {
      std::fprintf(stderr, "bench_replay: recording the %s program failed\n", workload.name);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("BM_ReplayOf100kCalls/") + workload.name).c_str(), BM_Replay,
                                 &workload, &traces.back())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& trace : traces) std::remove(trace.c_str());
  return 0;
}
