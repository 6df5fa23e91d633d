/*
 * Connects pages to native commands. page_scripts_for installs a bridge script carrying the invoke
 * key; its fetch calls to the bridge origin reach handle_page_call, which reads the command, key
 * and document id from the address, has the permission table admit the call, and only then reads
 * the JSON body and runs the command through FacilityHandlers. Answers carry a cross-origin header
 * only for local origins. Wrong-key refusals are logged once per page per window until
 * end_bridge_page sums them, and page_event_script sends events back to the document that
 * listened.
 */
#include "platform/shell/page_bridge.h"

#include <variant>

#include "platform/acl/dispatch.h"
#include "platform/base/process.h"
#include "platform/shell/builtin_commands.h"
#include "platform/shell/own_scheme.h"
#include "platform/shell/page_json.h"
#include "platform/shell/page_records.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// Frozen and non-configurable, so a page cannot replace what the shell calls into.
// Each document names itself with a random id, which its calls carry: events reach the document
// that listened, in whichever frame it is.
constexpr std::string_view kBridgeScript = R"JS((function () {
  if (window.__MIROBE_BRIDGE__) return;
  var key = "@INVOKE_KEY@";
  var handlers = new Map();
  var documentId = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b < 16 ? "0" : "") + b.toString(16);
  }).join("");
  // What decides whether a call is taken travels in its address, the arguments in its body.
  function invoke(cmd, args) {
    var query = "?key=" + encodeURIComponent(key) + "&doc=" + documentId;
    return fetch("@BRIDGE_ORIGIN@/" + encodeURIComponent(cmd) + query, {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(args === undefined ? {} : args)
    }).then(function (response) {
      return response.json().then(function (value) {
        return response.ok ? value : Promise.reject(value);
      });
    });
  }
  function listen(event, handler) {
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      handlers.set(id, { event: event, handler: handler });
      return function () {
        handlers.delete(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    });
  }
  // Acts only in the document named; any other document that is handed the event ignores it.
  function dispatchDocumentEvent(id, event, payload) {
    if (id !== documentId) return false;
    handlers.forEach(function (entry, listenerId) {
      if (entry.event === event) {
        try { entry.handler({ event: event, id: listenerId, payload: payload }); } catch (e) { console.error(e); }
      }
    });
    return true;
  }
  Object.defineProperty(window, "__MIROBE_BRIDGE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, documentId: documentId,
                           dispatchDocumentEvent: dispatchDocumentEvent }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// Built anew at each use: the own form is the scheme and host of OWN_ORIGIN, and the https form is
// the host "mirobe.localhost".
acl::OwnOriginSettings own_origin_settings() {
  acl::OwnOriginSettings settings;
  const auto own = url::parse_url(OWN_ORIGIN);
  settings.own_form = {std::string(own->scheme()), own->hostname(), std::nullopt};
  // Own pages are never served over https here; a host no page can be served from keeps it so.
  settings.https_form = {"https", std::string(OWN_SCHEME) + "." + std::string(OWN_HOST), std::nullopt};
  settings.custom_schemes = {std::string(OWN_SCHEME), std::string(BRIDGE_SCHEME)};
  return settings;
}

// Lets the permission dispatcher run a command: it copies the call and its scopes into a
// CommandCall and sends it to a built-in facility or to the application's facility of that name.
class FacilityHandlers final : public acl::CommandHandlers {
 public:
  FacilityHandlers(Application& app, std::string document_id) : app_(app), document_id_(std::move(document_id)) {}

  bool has_facility(std::string_view name) const override {
    return is_builtin_facility(name) || app_.find_facility(name) != nullptr;
  }

  std::optional<acl::CallAnswer> run_facility_command(std::string_view facility, std::string_view command,
                                                      const acl::AdmittedCall& admitted) override {
    CommandCall call;
    call.arguments = admitted.call.arguments;
    call.window_label = admitted.call.window_label;
    call.webview_label = admitted.call.webview_label;
    call.page_url = admitted.call.page_address;
    call.document_id = document_id_;
    // Scopes are kept as the raw JSON the table holds; a scope that fails to convert answers the
    // call with that error before any command runs.
    const acl::ScopeConverter<Json> as_is = [](const Json& value) -> Result<Json> { return value; };
    auto global = admitted.scopes.global_scope<Json>(as_is);
    if (!global) return acl::CallAnswer(global.error());
    call.allowed_scope = (*global)->allowed;
    call.denied_scope = (*global)->denied;
    auto command_scopes = admitted.scopes.command_scopes<Json>(as_is);
    if (!command_scopes) return acl::CallAnswer(command_scopes.error());
    // Each command scope's allowed and denied entries are appended after the global ones, the
    // lists joined rather than merged.
    for (const auto& scope : *command_scopes) {
      call.allowed_scope.insert(call.allowed_scope.end(), scope->allowed.begin(), scope->allowed.end());
      call.denied_scope.insert(call.denied_scope.end(), scope->denied.begin(), scope->denied.end());
    }
    // A built-in facility wins over an application facility of the same name.
    if (is_builtin_facility(facility)) return run_builtin_command(app_, facility, command, call);
    return app_.find_facility(facility)->handle_command(app_, command, call);
  }

 private:
  Application& app_;
  std::string document_id_;
};

// Only the program's own pages may read an answer: other origins get no cross-origin header, so
// the engine keeps the refusal texts from them.
SchemeResponse json_response(int status, const Json& value, const std::string& origin) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "application/json";
  // The header echoes the caller's own origin only when it is classified local; an empty origin
  // gets none.
  if (!origin.empty() && acl::classify_page_origin(origin, own_origin_settings()).is_local()) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  }
  const std::string body = to_page_json(value);
  response.body.assign(body.begin(), body.end());
  return response;
}

// Calls with a wrong invoke key, per window: the first of a page is written, the others counted and
// summed up when the page changes, so a page that repeats them fills no log.
acl::ErrorSink bounded_sink(Application& app, const std::string& window_label) {
  // The sink holds the application by reference, so it must not outlive it; the window label is
  // copied.
  return [&app, window_label](std::string_view line) {
    // operator[] makes the window's record on its first refusal; end_bridge_page erases it, so
    // each new page writes its first line again.
    WrongKeyLog& log = app.page_records().wrong_key_logs[window_label];
    if (log.written) {
      ++log.more;
      return;
    }
    log.written = true;
    acl::write_to_standard_error(line);
  };
}

// A command's exception is that call's failure, not the program's; a fatal error stays fatal.
acl::CallAnswer dispatch_guarded(Application& app, const acl::PageCall& call, const acl::Admission& admission,
                                 std::string document_id) {
  FacilityHandlers handlers(app, std::move(document_id));
  try {
    return acl::dispatch_admitted_call(*app.context().permissions, call, admission, handlers);
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& error) {
    // e.g. a command that throws "disk full" answers "Command <key> failed: disk full" with status
    // 400.
    return acl::CallAnswer(make_error("Command " + call.command_key + " failed: " + error.what()));
  } catch (...) {
    return acl::CallAnswer(make_error("Command " + call.command_key + " failed"));
  }
}

// What the address of a call says: "/" and the command key percent-encoded, then the query
// pairs `key` (the invoke key) and `doc` (the calling document's own name for itself, which a
// page may leave out). A call without a command key is no call.
struct CallHead {
  std::string command_key;
  std::string invoke_key;
  std::string document_id;
};

std::optional<CallHead> read_call_head(const std::string& uri) {
  const auto address = url::Url::parse(uri);
  if (!address) return std::nullopt;
  const std::string path = address->pathname();
  // The path must be "/" and at least one character; "/" alone is no call.
  if (path.size() < 2 || path[0] != '/') return std::nullopt;
  CallHead head;
  // The bridge encodes with encodeURIComponent, so "/plugin%3Aevent%7Clisten" decodes to
  // "plugin:event|listen".
  head.command_key = url::percent_decode(std::string_view(path).substr(1));
  // A repeated pair keeps its last value; an absent one leaves the field empty.
  for (auto& [name, value] : address->query_pairs()) {
    if (name == "key") head.invoke_key = std::move(value);
    if (name == "doc") head.document_id = std::move(value);
  }
  return head;
}

SchemeResponse answer_of(const acl::CallAnswer& answer, const std::string& origin) {
  if (answer.ok()) return json_response(200, answer.value(), origin);
  // A failed answer sends its description as a JSON string with status 400.
  return json_response(400, Json(answer.error().description), origin);
}

std::string invalid_body_text(PageJson::Fault fault) {
  // Only the depth fault names its bound (512 levels); too long and not JSON share the plain text.
  if (fault == PageJson::Fault::too_deep) {
    return "invalid page call: nested deeper than " + std::to_string(PAGE_JSON_MAX_DEPTH) + " levels";
  }
  return "invalid page call";
}

}  // namespace

std::vector<std::string> page_scripts_for(const Application& app) {
  std::string bridge(kBridgeScript);
  // 12 and 15 are the lengths of the two placeholders; each is replaced once, where it first
  // appears.
  bridge.replace(bridge.find("@INVOKE_KEY@"), 12, app.invoke_key());
  bridge.replace(bridge.find("@BRIDGE_ORIGIN@"), 15, BRIDGE_ORIGIN);
  // The bridge comes first, so facility scripts can already use window.__MIROBE_BRIDGE__.
  std::vector<std::string> scripts{std::move(bridge)};
  for (const auto& facility : app.facilities()) {
    for (std::string& script : facility->page_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

std::string to_page_json(const Json& value) {
  // Compact output with non-ASCII text left as UTF-8; invalid bytes become U+FFFD instead of
  // throwing.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string_view file_drag_event_name(FileDragEvent::Kind kind) {
  switch (kind) {
    case FileDragEvent::Kind::enter:
      return FILE_DRAG_ENTER_EVENT;
    case FileDragEvent::Kind::over:
      return FILE_DRAG_OVER_EVENT;
    case FileDragEvent::Kind::drop:
      return FILE_DRAG_DROP_EVENT;
    case FileDragEvent::Kind::leave:
      return FILE_DRAG_LEAVE_EVENT;
  }
  // Reached only by a value outside the enumerators; it is treated as leave.
  return FILE_DRAG_LEAVE_EVENT;
}

std::string file_drag_payload(const FileDragEvent& drag) {
  // Leave sends null, over only the position, and enter and drop add paths: a drop at (10, 20) of
  // one file gives {"position":{"x":10,"y":20},"paths":[...]}.
  if (drag.kind == FileDragEvent::Kind::leave) return "null";
  Json payload{{"position", {{"x", drag.x}, {"y", drag.y}}}};
  if (drag.kind != FileDragEvent::Kind::over) payload["paths"] = drag.paths;
  return to_page_json(payload);
}

// The id and event name are JSON-encoded so quotes in them stay inside string literals; the
// leading && makes the script a no-op in a page without the bridge. An empty payload becomes null.
std::string page_event_script(std::string_view document_id, std::string_view event, std::string_view payload_json) {
  // The payload is JSON already; it becomes a JavaScript value as it stands.
  return "window.__MIROBE_BRIDGE__ && window.__MIROBE_BRIDGE__.dispatchDocumentEvent(" +
         to_page_json(Json(document_id)) + ", " + to_page_json(Json(event)) + ", " +
         std::string(payload_json.empty() ? "null" : payload_json) + ");";
}

void end_bridge_page(Application& app, std::string_view window_label) {
  auto& logs = app.page_records().wrong_key_logs;
  const auto found = logs.find(window_label);
  if (found == logs.end()) return;
  // The summary is written only when more refusals followed the first one.
  if (found->second.more > 0) {
    acl::write_to_standard_error("page calls refused " + std::to_string(found->second.more) +
                                 " more times on the previous page: the invoke key did not match");
  }
  logs.erase(found);
}

void handle_page_call(Application& app, const std::string& window_label, const SchemeRequest& request,
                      SchemeResponder respond) {
  const auto origin_header = request.headers.find("origin");
  const std::string origin = origin_header == request.headers.end() ? std::string() : origin_header->second;
  auto head = read_call_head(request.uri);
  if (!head) {
    respond(json_response(400, Json("invalid page call"), origin));
    return;
  }
  acl::PageCall call;
  call.command_key = std::move(head->command_key);
  call.invoke_key = std::move(head->invoke_key);
  // The engine sets the Origin header; an absent or opaque origin is a remote page.
  call.page_address = origin.empty() ? "null" : origin;
  call.window_label = window_label;
  // The window label stands for the web view as well.
  call.webview_label = window_label;

  acl::PageBridgeSettings settings;
  settings.own_origin = own_origin_settings();
  settings.invoke_key = app.invoke_key();
  settings.error_sink = bounded_sink(app, window_label);
  // Admission has three outcomes: no answer for a wrong or missing key, a refusal answer, or an
  // admission that lets the call run.
  const acl::AdmissionResult admission = acl::admit_page_call(*app.context().permissions, call, settings);
  if (std::holds_alternative<acl::NoAnswer>(admission)) {
    SchemeResponse nothing;
    // A network error gives the page no status or body to read.
    nothing.network_error = true;
    respond(std::move(nothing));
    return;
  }
  if (const auto* refusal = std::get_if<acl::CallAnswer>(&admission)) {
    respond(answer_of(*refusal, origin));
    return;
  }
  // Only an admitted call's body is read.
  PageJson arguments = read_page_json(request.read_body ? request.read_body(PAGE_JSON_MAX_BYTES) : std::string());
  if (arguments.fault != PageJson::Fault::none) {
    respond(json_response(400, Json(invalid_body_text(arguments.fault)), origin));
    return;
  }
  call.arguments = std::move(arguments.value);
  // The document id goes to the command untouched, empty when the page sent no doc pair.
  respond(answer_of(dispatch_guarded(app, call, std::get<acl::Admission>(admission), std::move(head->document_id)),
                    origin));
}

}  // namespace mirobe::platform
