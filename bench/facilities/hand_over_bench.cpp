// Wall time of a later copy of the hand-over helper (start to exit 0, the running copy having
// handled its message) beside a minimal client that only connects and sends the same message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "child_process.h"
#include "test_folder.h"

namespace {

using mirobe::testing::ChildProcess;

const std::string kHelper = MIROBE_HAND_OVER_HELPER;
const std::string kMinimalClient = MIROBE_MINIMAL_CLIENT;
const std::string kLink = "ravoquelm-mirobe://retorno?codigo=a%26b%23c%2Bd+e";

struct Setting {
  mirobe::testing::TestFolder runtime;
  // No display or login session: the copies share the user's socket.
  std::map<std::string, std::string> environment{
      {"XDG_RUNTIME_DIR", runtime.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_ID", ""}};
  std::unique_ptr<ChildProcess> running;
  std::map<std::string, double> mean_seconds;

  Setting() {
    running = std::make_unique<ChildProcess>(kHelper, std::vector<std::string>{kHelper}, environment, "");
    if (!running->read_line()) std::fprintf(stderr, "the running copy did not start\n");
  }
  std::string socket() const { return runtime / "com.ravoquelm.mirobe.test-siw"; }
};

Setting& setting() {
  static Setting shared;
  return shared;
}

// One start of `argv`, which must exit 0 after the running copy has reported the link and the hand-over.
void run_once(benchmark::State& state, const std::vector<std::string>& argv) {
  ChildProcess start(argv[0], argv, setting().environment, "");
  if (start.wait() != 0) state.SkipWithError("the start did not exit with 0");
  if (!setting().running->read_line() || !setting().running->read_line()) state.SkipWithError("not handed over");
}

void measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv) {
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) run_once(state, argv);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  setting().mean_seconds[name] = spent.count() / static_cast<double>(state.iterations());
}

void BM_LaterCopy(benchmark::State& state) { measure(state, "later copy", {kHelper, kLink}); }
void BM_MinimalClient(benchmark::State& state) {
  measure(state, "minimal client", {kMinimalClient, setting().socket(), kHelper, kLink});
}

BENCHMARK(BM_MinimalClient)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LaterCopy)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& means = setting().mean_seconds;
  if (means.contains("later copy") && means.contains("minimal client")) {
    std::printf("later copy / minimal client: %.2f (%.3f ms / %.3f ms; target at most 3)\n",
                means.at("later copy") / means.at("minimal client"), means.at("later copy") * 1e3,
                means.at("minimal client") * 1e3);
  }
  setting().running->close_input();
  setting().running->wait();
  benchmark::Shutdown();
  return 0;
}
