#include "platform/shell/builtin_commands.h"

#include <algorithm>
#include <map>

#include "platform/shell/backend.h"
#include "platform/shell/page_bridge.h"
#include "platform/shell/page_records.h"

namespace mirobe::platform {
namespace builtin {
namespace {

using Json = nlohmann::json;

Json payload_of(const Json& arguments) {
  return arguments.is_object() && arguments.contains("payload") ? arguments["payload"] : Json();
}

// The window label that an emit_to target names: a plain label, or {kind, label}. Nullopt for a
// target that names no window ("Any" and "App"); `kind` receives the target's kind.
Result<std::optional<std::string>> target_label(const Json& target, std::string& kind) {
  if (target.is_string()) {
    kind = "AnyLabel";
    return std::optional<std::string>(target.get<std::string>());
  }
  if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
    return argument_error("emit_to", "target", "expected a label or an object with a `kind`");
  }
  kind = target["kind"].get<std::string>();
  if (kind == "Any" || kind == "App") return std::optional<std::string>();
  if (kind != "AnyLabel" && kind != "Window" && kind != "Webview" && kind != "WebviewWindow") {
    return argument_error("emit_to", "target", "unknown kind `" + kind + "`");
  }
  auto label = string_argument(target, "emit_to", "label");
  if (!label) return label.error();
  return std::optional<std::string>(*label);
}

Answer listen(Application& app, const CommandCall& call) {
  auto event = string_argument(call.arguments, "listen", "event");
  if (!event) return event.error();
  if (!is_valid_event_name(*event)) {
    return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  PageRecords& records = app.page_records();
  const std::uint32_t id = records.next_page_listener_id++;
  records.page_listeners[id] = {call.window_label, call.document_id, *event};
  return Json(id);
}

Answer unlisten(Application& app, const CommandCall& call) {
  auto id = id_argument(call.arguments, "unlisten", "eventId");
  if (!id) return id.error();
  auto& listeners = app.page_records().page_listeners;
  const auto found = listeners.find(*id);
  // A document may only drop its own listeners.
  if (found != listeners.end() && found->second.window_label == call.window_label &&
      found->second.document_id == call.document_id) {
    listeners.erase(found);
  }
  return Json(nullptr);
}

Answer emit_to(Application& app, const CommandCall& call) {
  auto event = string_argument(call.arguments, "emit_to", "event");
  if (!event) return event.error();
  if (!is_valid_event_name(*event)) return make_error("invalid event name: " + *event);
  if (!call.arguments.contains("target")) return argument_error("emit_to", "target", "missing");
  std::string kind;
  auto label = target_label(call.arguments["target"], kind);
  if (!label) return label.error();
  const std::string payload = to_page_json(payload_of(call.arguments));
  EventTarget to;
  if (kind == "App") {
    to = EventTarget::app();
  } else if (*label) {
    to = {EventTarget::Kind::window, **label};
  }
  if (auto sent = app.emit_event_to(to, *event, payload); !sent) return sent.error();
  return Json(nullptr);
}

}  // namespace

Error argument_error(std::string_view command, std::string_view name, std::string_view reason) {
  return make_error("invalid args `" + std::string(name) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

Result<std::string> string_argument(const Json& arguments, std::string_view command, std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  if (!arguments[key].is_string()) return argument_error(command, name, "expected a string");
  return arguments[key].get<std::string>();
}

Result<std::optional<std::string>> optional_string_argument(const Json& arguments, std::string_view command,
                                                            std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key) || arguments[key].is_null()) {
    return std::optional<std::string>();
  }
  if (!arguments[key].is_string()) return argument_error(command, name, "expected a string");
  return std::optional<std::string>(arguments[key].get<std::string>());
}

Result<std::uint32_t> id_argument(const Json& arguments, std::string_view command, std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  const Json& value = arguments[key];
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
    return argument_error(command, name, "expected an unsigned 32-bit number");
  }
  return value.get<std::uint32_t>();
}

Result<std::vector<std::string>> string_list_argument(const Json& arguments, std::string_view command,
                                                      std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  if (!arguments[key].is_array()) return argument_error(command, name, "expected a list of strings");
  std::vector<std::string> list;
  for (const Json& item : arguments[key]) {
    if (!item.is_string()) return argument_error(command, name, "expected a list of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<std::vector<std::uint8_t>> bytes_argument(const Json& arguments, std::string_view command,
                                                 std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  if (!arguments[key].is_array()) return argument_error(command, name, "expected a list of bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(arguments[key].size());
  for (const Json& item : arguments[key]) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return argument_error(command, name, "expected a list of bytes");
    }
    bytes.push_back(item.get<std::uint8_t>());
  }
  return bytes;
}

Answer event_command(Application& app, std::string_view command, const CommandCall& call) {
  if (command == "listen") return listen(app, call);
  if (command == "unlisten") return unlisten(app, call);
  if (command == "emit_to") return emit_to(app, call);
  if (command == "emit") {
    auto event = string_argument(call.arguments, "emit", "event");
    if (!event) return event.error();
    if (auto sent = app.emit_event(*event, to_page_json(payload_of(call.arguments))); !sent) return sent.error();
    return Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace builtin

namespace {

using Runner = builtin::Answer (*)(Application&, std::string_view, const CommandCall&);

struct BuiltinFacility {
  std::string_view name;
  Runner run;
};

// "menu" and "tray" are absent: the program has neither, so their calls find no facility.
constexpr BuiltinFacility kFacilities[] = {
    {"app", builtin::app_command},         {"event", builtin::event_command},
    {"image", builtin::image_command},     {"path", builtin::path_command},
    {"resources", builtin::resources_command}, {"webview", builtin::webview_command},
    {"window", builtin::window_command},
};

const BuiltinFacility* find_builtin(std::string_view facility) {
  for (const BuiltinFacility& entry : kFacilities) {
    if (entry.name == facility) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_builtin_facility(std::string_view facility) { return find_builtin(facility) != nullptr; }

std::optional<Result<nlohmann::json>> run_builtin_command(Application& app, std::string_view facility,
                                                          std::string_view command, const CommandCall& call) {
  const BuiltinFacility* entry = find_builtin(facility);
  if (entry == nullptr) return std::nullopt;
  return entry->run(app, command, call);
}

void forget_page_listeners(Application& app, std::string_view window_label) {
  std::erase_if(app.page_records().page_listeners,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

void forget_document_listeners(Application& app, std::string_view window_label, std::string_view document_id) {
  std::erase_if(app.page_records().page_listeners, [&](const auto& entry) {
    return entry.second.window_label == window_label && entry.second.document_id == document_id;
  });
}

std::vector<std::string> listening_documents(const Application& app, std::string_view window_label,
                                             std::string_view event) {
  std::vector<std::string> documents;
  for (const auto& [id, listener] : app.page_records().page_listeners) {
    if (listener.window_label != window_label || listener.event != event) continue;
    if (std::find(documents.begin(), documents.end(), listener.document_id) == documents.end()) {
      documents.push_back(listener.document_id);
    }
  }
  return documents;
}

}  // namespace mirobe::platform
