// A copy of a program with the single-instance guard and the link-scheme facility, driven by a
// poll loop instead of the toolkit. It reports, one JSON line each on standard output, that it
// runs ({"ready": …, "current": […]}), every opened-link event and every hand-over; it ends when
// its standard input closes. A later copy ends inside the guard with exit code 0, printing nothing.
#include <unistd.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/process.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/single_instance.h"
#include "platform/shell/deferred_event_loop.h"
#include "poll_event_loop.h"

namespace {

using Json = nlohmann::json;
using namespace mirobe::platform;

void report(const Json& line) {
  const std::string text = line.dump() + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

Json current_links(const Application& app) {
  Json list = Json::array();
  for (const auto& link : lookup_state<LinkSchemeFacility>(app)->current_link()) list.push_back(link.href());
  return list;
}

}  // namespace

int main() {
  ApplicationContext context;
  context.configuration.identifier = "com.ravoquelm.mirobe.test";
  context.configuration.plugin_settings["deep-link"] = Json{{"desktop", {{"schemes", {"ravoquelm-mirobe"}}}}};

  AppBuilder builder;
  builder.add_facility(std::make_unique<SingleInstanceGuard>(
      [](ApplicationHandle, std::vector<std::string> arguments, std::string directory) {
        report(Json{{"handover", {{"cwd", directory}, {"args", arguments}}}});
      }));
  builder.add_facility(std::make_unique<LinkSchemeFacility>());
  Application app(std::move(builder), std::move(context), mirobe::process_arguments());
  for (const auto& facility : app.facilities()) {
    const Json settings = facility_settings(app.configuration(), std::string(facility->name()));
    if (auto initialised = facility->initialise(app, settings); !initialised) {
      mirobe::write_stderr(initialised.error().description + "\n");
      return 101;
    }
  }
  // Subscribed after the facilities, as the program does in its setup hook.
  auto subscribed = app.subscribe_event(OPENED_LINK_EVENT, EventTarget::app(), [](std::string_view payload) {
    report(Json{{"link", Json::parse(payload)}});
  });
  if (!subscribed) return 101;

  mirobe::testing::PollEventLoop loop;
  static_cast<DeferredEventLoop&>(app.event_loop()).attach(loop);
  loop.watch_readable(STDIN_FILENO, [&loop] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) loop.quit(0);
    return true;
  });
  report(Json{{"ready", true}, {"current", current_links(app)}});
  const int code = loop.run();
  app.run_exit_hooks();
  return code;
}
