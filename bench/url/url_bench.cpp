// Parses every input of the shared urltestdata.json (against its base where it has one) and
// reports the time per URL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"

namespace {

using mirobe::url::Url;

struct Row {
  std::string input;
  std::optional<Url> base;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    const std::string path = std::string(MIROBE_TESTDATA_DIR) + "/wpt/url/urltestdata.json";
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::stringstream contents;
    contents << file.rdbuf();
    std::vector<Row> out;
    for (const auto& row : nlohmann::json::parse(contents.str())) {
      if (!row.is_object()) continue;
      Row entry{row["input"].get<std::string>(), std::nullopt};
      if (!row["base"].is_null()) entry.base = Url::parse(row["base"].get<std::string>());
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return table;
}

void parse_urltestdata(benchmark::State& state) {
  const auto& table = rows();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const Row& row : table) {
      auto url = Url::parse(row.input, row.base ? &*row.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  const double urls = static_cast<double>(table.size()) * static_cast<double>(state.iterations());
  state.counters["ns_per_url"] = benchmark::Counter(elapsed.count() / urls);
  state.counters["urls"] = benchmark::Counter(static_cast<double>(table.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(table.size()) * state.iterations());
}
BENCHMARK(parse_urltestdata)->Unit(benchmark::kMicrosecond);

void href_of_parsed(benchmark::State& state) {
  std::vector<Url> parsed;
  for (const Row& row : rows()) {
    if (auto url = Url::parse(row.input, row.base ? &*row.base : nullptr)) parsed.push_back(std::move(*url));
  }
  for (auto _ : state) {
    for (const Url& url : parsed) {
      auto text = url.href();
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed.size()) * state.iterations());
}
BENCHMARK(href_of_parsed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
