#include "platform/shell/builtin_commands.h"

#include <map>
#include <set>

#include "platform/shell/backend.h"
#include "platform/shell/page_bridge.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;
using Answer = std::optional<Result<Json>>;

// The version of the window shell itself.
constexpr std::string_view kToolkitVersion = "1.0.0";

struct PageListener {
  std::string window_label;
  std::string event;
};

std::map<std::uint32_t, PageListener>& page_listeners() {
  static std::map<std::uint32_t, PageListener> listeners;
  return listeners;
}

std::uint32_t next_page_listener_id = 1;

Result<std::string> string_argument(const Json& arguments, const char* name) {
  if (!arguments.is_object() || !arguments.contains(name) || !arguments[name].is_string()) {
    return make_error(std::string("invalid args `") + name + "` for command: missing or not a string");
  }
  return arguments[name].get<std::string>();
}

Answer event_command(Application& app, std::string_view command, const CommandCall& call) {
  if (command == "listen") {
    auto event = string_argument(call.arguments, "event");
    if (!event) return event.error();
    if (!is_valid_event_name(*event)) return make_error("invalid event name: " + *event);
    const std::uint32_t id = next_page_listener_id++;
    page_listeners()[id] = {call.window_label, *event};
    return Json(id);
  }
  if (command == "unlisten") {
    if (!call.arguments.is_object() || !call.arguments.contains("eventId") || !call.arguments["eventId"].is_number_unsigned()) {
      return make_error("invalid args `eventId` for command: missing or not a number");
    }
    page_listeners().erase(call.arguments["eventId"].get<std::uint32_t>());
    return Json(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    auto event = string_argument(call.arguments, "event");
    if (!event) return event.error();
    const Json payload = call.arguments.is_object() && call.arguments.contains("payload") ? call.arguments["payload"] : Json();
    if (auto sent = app.emit_event(*event, payload.dump()); !sent) return sent.error();
    return Json(nullptr);
  }
  return std::nullopt;
}

Answer app_command(Application& app, std::string_view command, const CommandCall&) {
  const ApplicationContext& context = app.context();
  if (command == "version") return Json(to_string(context.package.parsed_version));
  if (command == "name") return Json(context.package.display_name);
  if (command == "identifier") return Json(context.configuration.identifier);
  if (command == "toolkit_version") return Json(std::string(kToolkitVersion));
  if (command == "bundle_type") {
    const auto kind = package_kind(package_kind_marker());
    return kind ? Json(*kind) : Json(nullptr);
  }
  if (command == "supports_multiple_windows") return Json(true);
  if (command == "register_listener" || command == "remove_listener") return Json(nullptr);
  if (command == "default_window_icon") {
    if (!context.window_icon) return Json(nullptr);
    return Json{{"width", context.window_icon->width}, {"height", context.window_icon->height}};
  }
  return std::nullopt;
}

}  // namespace

bool is_builtin_facility(std::string_view facility) {
  static const std::set<std::string_view> kNames = {"app", "event"};
  return kNames.contains(facility);
}

std::optional<Result<nlohmann::json>> run_builtin_command(Application& app, std::string_view facility,
                                                          std::string_view command, const CommandCall& call) {
  if (facility == "event") return event_command(app, command, call);
  if (facility == "app") return app_command(app, command, call);
  return std::nullopt;
}

void forget_page_listeners(std::string_view window_label) {
  std::erase_if(page_listeners(), [&](const auto& entry) { return entry.second.window_label == window_label; });
}

bool page_listens(std::string_view window_label, std::string_view event) {
  for (const auto& [id, listener] : page_listeners()) {
    if (listener.window_label == window_label && listener.event == event) return true;
  }
  return false;
}

}  // namespace mirobe::platform
