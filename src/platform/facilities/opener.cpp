#include "platform/facilities/opener.h"

#include "platform/acl/opener_scope.h"
#include "platform/facilities/opener_platform.h"
#include "platform/shell/command_arguments.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// Runs on every page before its own scripts; a bubbling listener on the window therefore sees a
// click after the page's element and document handlers.
constexpr std::string_view kLinkClickScript = R"JS((function () {
  var opened = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = typeof event.composedPath === "function" ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && String(node.nodeName).toUpperCase() === "A") { link = node; break; }
    }
    if (!link || !link.href || (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey)) return;
    var address;
    try { address = new URL(link.href); } catch (error) { return; }
    if (opened.indexOf(address.protocol) < 0) return;
    event.preventDefault();
    window.__MIROBE_BRIDGE__.invoke("plugin:opener|open_url", { url: link.href });
  });
})();
)JS";

std::optional<std::string> application_argument(const CommandCall& call) {
  if (!call.arguments.is_object()) return std::nullopt;
  const auto with = call.arguments.find("with");
  if (with == call.arguments.end() || !with->is_string()) return std::nullopt;
  return with->get<std::string>();
}

Result<Json> open_url_command(const CommandCall& call) {
  auto address = string_argument(call.arguments, "open_url", "url");
  if (!address) return address.error();
  const auto with = application_argument(call);
  if (auto allowed = acl::opener_url_allowed(call.allowed_scope, call.denied_scope, *address, with); !allowed) {
    return allowed.error();
  }
  if (with) return make_error("opening with a named application is not supported: " + *with);
  open_external(*address);
  return Json();
}

Result<Json> open_path_command(const CommandCall& call) {
  auto path = string_argument(call.arguments, "open_path", "path");
  if (!path) return path.error();
  const auto with = application_argument(call);
  if (auto allowed = acl::opener_path_allowed(call.allowed_scope, call.denied_scope, *path, with); !allowed) {
    return allowed.error();
  }
  if (with) return make_error("opening with a named application is not supported: " + *with);
  if (auto opened = open_external_path(*path); !opened) return opened.error();
  return Json();
}

Result<Json> reveal_command(const CommandCall& call) {
  auto path = string_argument(call.arguments, "reveal_item_in_dir", "path");
  if (!path) return path.error();
  if (auto revealed = opener::reveal_item_in_folder(*path); !revealed) return revealed.error();
  return Json();
}

}  // namespace

Status ExternalOpener::initialise(Application&, const nlohmann::json&) { return {}; }

std::optional<Result<nlohmann::json>> ExternalOpener::handle_command(Application&, std::string_view command,
                                                                     const CommandCall& call) {
  if (command == "open_url") return open_url_command(call);
  if (command == "open_path") return open_path_command(call);
  if (command == "reveal_item_in_dir") return reveal_command(call);
  return std::nullopt;
}

std::vector<std::string> ExternalOpener::page_scripts() const { return {std::string(kLinkClickScript)}; }

}  // namespace mirobe::platform
