// Time of one table lookup as the window shell makes it on every page call (target: at most 1 µs).
#include <benchmark/benchmark.h>

#include "context/permissions/permissions.h"
#include "platform/acl/access.h"

namespace {

using mirobe::acl::PageOrigin;

// The table is built once, on the first call, through a function-local static, so each timed
// iteration pays only for the lookup and not for building the table.
const mirobe::acl::PermissionTable& table() {
  static const mirobe::acl::PermissionTable built = mirobe::context::build_permission_table();
  return built;
}

// Each iteration passes the same window name as both window arguments and a fixed local address,
// so the three cases differ only in key and origin kind; DoNotOptimize keeps the unused result
// from being optimised away.
void run(benchmark::State& state, const char* key, const char* window, PageOrigin::Kind kind) {
  const PageOrigin origin{kind, "mirobe://localhost/index.html"};
  for (auto _ : state) {
    auto grants = mirobe::acl::resolve_command_access(table(), key, window, window, origin);
    benchmark::DoNotOptimize(grants);
  }
}

void granted_local_main(benchmark::State& state) {
  run(state, "plugin:window|internal_toggle_maximize", "main", PageOrigin::Kind::local);
}
void refused_remote(benchmark::State& state) { run(state, "plugin:app|version", "main", PageOrigin::Kind::remote); }
void absent_key(benchmark::State& state) { run(state, "plugin:window|set_title", "main", PageOrigin::Kind::local); }

// Nine repetitions with only their aggregates reported (mean, median, deviation), so the
// microsecond target is judged on a steadier figure than one run.
BENCHMARK(granted_local_main)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(refused_remote)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(absent_key)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
