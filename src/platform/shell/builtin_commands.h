// The window shell's own page commands, grouped by facility name ("app", "event", "window", ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/app.h"

namespace mirobe::platform {

// The calling page as the shell knows it.
struct CallingPage {
  std::string window_label;
  std::string webview_label;
};

bool is_builtin_facility(std::string_view facility);

// The answer of a built-in command; nullopt when the facility has no command of that name.
std::optional<Result<nlohmann::json>> run_builtin_command(Application& app, std::string_view facility,
                                                          std::string_view command, const CommandCall& call);

// Event listeners registered by pages, per window; cleared when the window's page changes.
void forget_page_listeners(std::string_view window_label);
// Whether the page in the window listens to the event (only such pages receive it).
bool page_listens(std::string_view window_label, std::string_view event);

}  // namespace mirobe::platform
