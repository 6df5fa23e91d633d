// A page call's round trip in the engine (page -> native -> page): the test build's page times
// batches of consecutive calls of "plugin:app|version" itself (the engine's clock has whole
// milliseconds), and each batch's mean per call becomes one manual time. Target: median at most 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr double kTargetMilliseconds = 2.0;

struct Samples {
  std::vector<double> milliseconds;
  std::string failure;
};

// Runs the runner script under python3 with the program and origin fixed at build time, reads all
// of its standard output, and expects a JSON array of per-call milliseconds; on failure it returns
// no samples and a message rather than throwing.
Samples read_samples() {
  Samples samples;
  const std::string command =
      std::string("python3 ") + BRIDGE_BENCH_RUNNER + " " + BRIDGE_BENCH_PROGRAM + " " + BRIDGE_BENCH_ORIGIN;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {{}, "cannot start " + command};
  std::string output;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  // A nonzero exit status turns the whole output into the failure message, which the benchmark
  // later reports through SkipWithError.
  if (pclose(pipe) != 0) return {{}, "the round-trip run failed: " + output};
  // Parsing with exceptions turned off yields a discarded value on bad text, which the is_array
  // check below rejects.
  const auto parsed = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {{}, "unreadable samples: " + output};
  for (const auto& value : parsed) samples.milliseconds.push_back(value.get<double>());
  return samples;
}

// The static makes the runner run once, and the benchmark and main's summary then share its
// samples.
const Samples& samples() {
  static const Samples all = read_samples();
  return all;
}

// Linear interpolation between the nearest ranks of a sorted copy, so the caller's order is kept;
// values must be non-empty. Example: {1,2,3,4} with q 0.5 gives at 1.5, low 1, high 2, result 2 +
// 1 × 0.5 = 2.5; q 0.9 gives at 2.7 and 3.7.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

void page_call_round_trip(benchmark::State& state) {
  const Samples& all = samples();
  if (all.milliseconds.empty()) {
    state.SkipWithError(all.failure.c_str());
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    // Each iteration reports one recorded batch mean, converted to seconds, as its manual time,
    // cycling when there are more iterations than samples: with 5 samples, iteration 6 reuses the
    // first.
    state.SetIterationTime(all.milliseconds[next++ % all.milliseconds.size()] / 1000.0);
  }
  state.counters["median_ms"] = quantile(all.milliseconds, 0.5);
  state.counters["p90_ms"] = quantile(all.milliseconds, 0.9);
  state.counters["samples"] = static_cast<double>(all.milliseconds.size());
}

// UseManualTime makes the reported time the recorded samples rather than the loop's own duration;
// the iteration count comes from a build-time constant.
BENCHMARK(page_call_round_trip)->UseManualTime()->Iterations(BRIDGE_BENCH_ROUNDS)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The verdict is printed only when samples were read, comparing their median with the 2 ms
  // target.
  if (!samples().milliseconds.empty()) {
    const double median = quantile(samples().milliseconds, 0.5);
    std::printf("page call round trip: median %.3f ms over %zu batches of 20 calls (target: at most %.1f ms) %s\n",
                median, samples().milliseconds.size(), kTargetMilliseconds,
                median <= kTargetMilliseconds ? "met" : "MISSED");
  }
  return 0;
}
