/*
 * Serves the external-opener facility's three commands, open_url, open_path and
 * reveal_item_in_dir, and adds a page script. The script hands left clicks on links to the
 * bridge's open_url command instead of the page. It does so only for http, https, mailto and tel
 * links that open a new window or are ctrl- or shift-clicked. open_url and open_path pass their
 * target through an acl scope check with the call's allowed and denied scopes before the
 * platform's open_external or open_external_path runs. reveal_item_in_dir goes to
 * opener::reveal_item_in_folder with no scope check in this file.
 */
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

// A missing "with", a non-string value or non-object arguments all count as no application named.
std::optional<std::string> application_argument(const CommandCall& call) {
  if (!call.arguments.is_object()) return std::nullopt;
  const auto with = call.arguments.find("with");
  if (with == call.arguments.end() || !with->is_string()) return std::nullopt;
  return with->get<std::string>();
}

using ScopeCheck = Status (*)(std::span<const Json> allowed, std::span<const Json> denied, std::string_view target,
                              std::optional<std::string_view> with_app);

// The command's target, once its scope allows it and no application is named.
Result<std::string> allowed_target(const CommandCall& call, std::string_view command, std::string_view key,
                                   ScopeCheck allowed_by_scope) {
  auto target = string_argument(call.arguments, command, key);
  if (!target) return target.error();
  const auto with = application_argument(call);
  // The scope check runs before the named-application refusal, so a target outside the scope
  // reports the scope error even when "with" is also given.
  if (auto allowed = allowed_by_scope(call.allowed_scope, call.denied_scope, *target, with); !allowed) {
    return allowed.error();
  }
  if (with) return make_error("opening with a named application is not supported: " + *with);
  return target;
}

Result<Json> open_url_command(const CommandCall& call) {
  auto address = allowed_target(call, "open_url", "url", acl::opener_url_allowed);
  if (!address) return address.error();
  // open_external returns nothing, so the command answers null whether or not anything opened.
  open_external(*address);
  return Json();
}

Result<Json> open_path_command(const CommandCall& call) {
  auto path = allowed_target(call, "open_path", "path", acl::opener_path_allowed);
  if (!path) return path.error();
  // open_external_path's refusal, such as a relative path, becomes the command's error.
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

// The facility needs no settings, so initialisation always succeeds.
Status ExternalOpener::initialise(Application&, const nlohmann::json&) { return {}; }

std::optional<Result<nlohmann::json>> ExternalOpener::handle_command(Application&, std::string_view command,
                                                                     const CommandCall& call) {
  if (command == "open_url") return open_url_command(call);
  if (command == "open_path") return open_path_command(call);
  if (command == "reveal_item_in_dir") return reveal_command(call);
  // nullopt tells the caller this facility does not handle the command.
  return std::nullopt;
}

std::vector<std::string> ExternalOpener::page_scripts() const { return {std::string(kLinkClickScript)}; }

}  // namespace mirobe::platform
