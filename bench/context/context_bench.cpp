// find_asset on the real start page beside a one-shot decode of the same stream (target: at most
// 1.3 times its time), and the cost of building the application context.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>

#include "context/application_context.h"
#include "main/shell.h"

namespace {

// A single table, built on first use, serves both lookup cases, so its construction stays outside
// their timing.
const mirobe::platform::EmbeddedAssetTable& table() {
  static const mirobe::platform::EmbeddedAssetTable instance = mirobe::make_embedded_asset_table();
  return instance;
}

void find_asset_start_page(benchmark::State& state) {
  for (auto _ : state) {
    auto page = table().find_asset("/index.html");
    benchmark::DoNotOptimize(page);
  }
}

void one_shot_decompress(benchmark::State& state) {
  // The stored bytes of the first listed asset, and the decoded size of the start page, are taken
  // once before the loop.
  const auto stored = table().list_assets()[0].stored;
  const std::size_t decoded_size = table().find_asset("/index.html")->size();
  for (auto _ : state) {
    // The output buffer is allocated inside the loop, so each iteration times a whole one-shot
    // decode, allocation included.
    std::vector<std::uint8_t> out(decoded_size);
    std::size_t size = out.size();
    // size is both the buffer's capacity on entry and the decoded length on return; the decoder's
    // result code is not checked.
    BrotliDecoderDecompress(stored.size(), stored.data(), &size, out.data());
    benchmark::DoNotOptimize(out);
  }
}

void build_application_context(benchmark::State& state) {
  for (auto _ : state) {
    // A new asset table is made on each iteration, so this time includes building the table as
    // well as the context.
    auto context = mirobe::build_application_context(mirobe::make_embedded_asset_table());
    benchmark::DoNotOptimize(context);
  }
}

BENCHMARK(find_asset_start_page)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_shot_decompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(build_application_context)->Unit(benchmark::kMicrosecond);

// Prints the ratio against its target after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The console gets the runs first; then the adjusted real times of the two cases that form the
  // ratio are kept by exact name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (name == "find_asset_start_page") find_ = run.GetAdjustedRealTime();
      if (name == "one_shot_decompress") one_shot_ = run.GetAdjustedRealTime();
    }
  }
  // The ratio is printed only once both cases have reported a time, so a filtered-out case prints
  // nothing rather than dividing by zero.
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (find_ > 0 && one_shot_ > 0) {
      std::printf("find_asset / one-shot decode: %.3f (target <= 1.30)\n", find_ / one_shot_);
    }
  }

 private:
  // Zero means that case has not reported yet.
  double find_ = 0;
  double one_shot_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter is what makes the ratio line appear after the usual table.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
