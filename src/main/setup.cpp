/*
 * Builds the desktop shell at startup: setup_app registers the deep-link scheme, builds the main
 * web window with navigation_filter attached, and only then subscribes handle_open_url to opened
 * links.
 */
#include "main/shell.h"
#include "platform/facilities/deep_link.h"

namespace mirobe {

using namespace platform;

// CODE_EXCHANGE_PATH ends in "codigo=", so the caller appends the code to this address.
std::string code_exchange_url() { return std::string(SERVICE_ORIGIN) + std::string(CODE_EXCHANGE_PATH); }

Status setup_app(ShellApplication& app) {
  // A failed registration changes nothing for this run: the window opens as usual.
  (void)state<LinkSchemeFacility>(app).register_url_scheme(DEEP_LINK_SCHEME);

  WindowDefinition definition = begin_window_definition(std::string(MAIN_WINDOW_LABEL), "index.html");
  set_window_title(definition, std::string(WINDOW_TITLE));
  definition.inner_size = {1280, 800};
  definition.min_inner_size = LogicalSize{900, 600};
  definition.navigation_handler = navigation_filter;
  definition.browser_args = std::string(WEBVIEW_BROWSER_ARGS);
  auto window = build_web_window(app, std::move(definition));
  // If the window cannot be built, its error is returned before the link listener is subscribed.
  if (!window) return window.error();

  ApplicationHandle handle = app.handle();
  state<LinkSchemeFacility>(app).on_opened_links(
      [handle](const std::vector<url::Url>& links) { handle_open_url(handle, links); });
  return {};
}

}  // namespace mirobe
