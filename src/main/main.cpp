#include <memory>
#include <optional>

#include "context/application_context.h"
#include "main/engine.h"
#include "main/shell.h"
#include "platform/base/process.h"
#include "platform/base/runtime.h"
#include "platform/base/thread.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/single_instance.h"

namespace mirobe {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs as the program's entry on the main thread; never returns normally.
void main() {
  platform::AppBuilder builder;
  builder.add_facility(std::make_unique<platform::SingleInstanceGuard>(focus_main_window));
  builder.add_facility(std::make_unique<platform::LinkSchemeFacility>());
  builder.add_facility(std::make_unique<platform::ExternalOpener>());
  builder.set_setup_hook(setup_app);

  // The context needs a deep stack; it is built on a thread of its own while this one waits.
  std::optional<platform::ApplicationContext> context;
  auto job = [&context, table = make_embedded_asset_table()]() mutable {
    context.emplace(build_application_context(std::move(table)));
  };
  auto thread = spawn_thread("creates the generated application context", kContextStackSize, std::move(job));
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error().description);
  if (join_thread(std::move(*thread)) == JobOutcome::failed) {
    write_stderr("the generated application context failed during its creation\n");
    exit_process(101);
  }

  auto run = platform::run_application(std::move(builder), std::move(*context), create_engine_backend);
  fatal("erro ao iniciar o Mirobe do RavoQuelm: " + run.error().description);
}

}  // namespace
}  // namespace mirobe

int main() { return mirobe::runtime_entry(mirobe::main); }
