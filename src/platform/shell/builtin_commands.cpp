/*
 * Carries out the event facility (listen, unlisten, emit, emit_to) on the page-listener table held
 * in PageRecords, and dispatches every built-in command by facility name and then by command name.
 * Listener ids come from a counter in PageRecords. Each listener records the window and document
 * that registered it, so unlisten and the forget helpers remove by owner, and listening_documents
 * picks the documents of one window that receive an event. The facility is found by a linear
 * search of kFacilities, then the command by a linear search of that facility's table.
 */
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

// Yields a null JSON value when the arguments are not an object or have no payload, so the event
// then carries null.
Json payload_of(const Json& arguments) {
  return arguments.is_object() && arguments.contains("payload") ? arguments["payload"] : Json();
}

// The window label that an emit_to target names: a plain label, or {kind, label}. Nullopt for a
// target that names no window ("Any" and "App"); `kind` receives the target's kind.
Result<std::optional<std::string>> target_label(const Json& target, std::string& kind) {
  // A bare string such as "main" counts as the AnyLabel kind with that label;
  // {"kind":"Window","label":"x"} yields "x", and {"kind":"Any"} yields nullopt.
  if (target.is_string()) {
    kind = "AnyLabel";
    return std::optional<std::string>(target.get<std::string>());
  }
  if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
    return argument_error("emit_to", "target", "expected a label or an object with a `kind`");
  }
  kind = target["kind"].get<std::string>();
  // Any and App carry no label, so they return before any `label` field is read.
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
  if (auto valid = check_event_name(*event); !valid) return valid.error();
  PageRecords& records = app.page_records();
  // Post-increment: this listener takes the current counter value, and the next listen gets that
  // value plus one.
  const std::uint32_t id = records.next_page_listener_id++;
  records.page_listeners[id] = {call.window_label, call.document_id, *event};
  return Json(id);
}

Answer unlisten(Application& app, const CommandCall& call) {
  auto id = id_argument(call.arguments, "unlisten", "eventId");
  if (!id) return id.error();
  auto& listeners = app.page_records().page_listeners;
  // An unknown id, or one that belongs to another window or document, is ignored, and the answer
  // is null either way.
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
  if (auto valid = check_event_name(*event); !valid) return valid.error();
  // Checked here so that target_label always receives a value that exists.
  if (!call.arguments.contains("target")) return argument_error("emit_to", "target", "missing");
  std::string kind;
  auto label = target_label(call.arguments["target"], kind);
  if (!label) return label.error();
  // The payload is serialised for pages once, before dispatch.
  const std::string payload = to_page_json(payload_of(call.arguments));
  // Left default-constructed for the Any kind. App becomes EventTarget::app(), and every labelled
  // kind, Webview included, becomes a window target with that label.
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

std::span<const BuiltinCommand> event_commands() {
  static constexpr BuiltinCommand kCommands[] = {
      {"emit",
       [](Application& app, std::string_view, const CommandCall& call) -> Answer {
         auto event = string_argument(call.arguments, "emit", "event");
         if (!event) return event.error();
         // emit names no target, and it builds its payload the same way emit_to does.
         if (auto sent = app.emit_event(*event, to_page_json(payload_of(call.arguments))); !sent) return sent.error();
         return Json(nullptr);
       }},
      {"emit_to", [](Application& app, std::string_view, const CommandCall& call) { return emit_to(app, call); }},
      {"listen", [](Application& app, std::string_view, const CommandCall& call) { return listen(app, call); }},
      {"unlisten", [](Application& app, std::string_view, const CommandCall& call) { return unlisten(app, call); }},
  };
  return kCommands;
}

}  // namespace builtin

namespace {

// Pairs a facility name with the function that returns its command table, so each table stays a
// function-local static.
struct BuiltinFacility {
  std::string_view name;
  std::span<const builtin::BuiltinCommand> (*commands)();
};

// "menu" and "tray" are absent: the program has neither, so their calls find no facility.
constexpr BuiltinFacility kFacilities[] = {
    {"app", builtin::app_commands},
    {"event", builtin::event_commands},
    {"image", builtin::image_commands},
    {"path", builtin::path_commands},
    {"resources", builtin::resources_commands},
    {"webview", builtin::webview_commands},
    {"window", builtin::window_commands},
};

// Linear search; returns nullptr for any name not listed, such as "menu".
const BuiltinFacility* find_builtin(std::string_view facility) {
  for (const BuiltinFacility& entry : kFacilities) {
    if (entry.name == facility) return &entry;
  }
  return nullptr;
}

}  // namespace

Status check_event_name(std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

bool is_builtin_facility(std::string_view facility) { return find_builtin(facility) != nullptr; }

std::span<const builtin::BuiltinCommand> builtin_facility_commands(std::string_view facility) {
  const BuiltinFacility* entry = find_builtin(facility);
  // An unknown facility gives an empty span, so run_builtin_command loops zero times and answers
  // nullopt.
  return entry == nullptr ? std::span<const builtin::BuiltinCommand>() : entry->commands();
}

std::optional<Result<nlohmann::json>> run_builtin_command(Application& app, std::string_view facility,
                                                          std::string_view command, const CommandCall& call) {
  for (const builtin::BuiltinCommand& entry : builtin_facility_commands(facility)) {
    if (entry.name == command) {
      // A command that is listed but has no run function is treated as if it did not exist.
      if (entry.run == nullptr) return std::nullopt;
      return entry.run(app, command, call);
    }
  }
  return std::nullopt;
}

// Removes every listener of the window, whichever document registered it.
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
  // Duplicates are skipped by a linear search, so each document appears once, at the position of
  // its first matching listener in the table's iteration order.
  for (const auto& [id, listener] : app.page_records().page_listeners) {
    if (listener.window_label != window_label || listener.event != event) continue;
    if (std::find(documents.begin(), documents.end(), listener.document_id) == documents.end()) {
      documents.push_back(listener.document_id);
    }
  }
  return documents;
}

}  // namespace mirobe::platform
