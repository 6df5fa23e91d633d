// The desktop shell: the program's own handlers around the remote panel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/names.h"
#include "platform/shell/app.h"
#include "platform/shell/context.h"
#include "platform/url/url.h"

#ifndef MIROBE_SERVICE_ORIGIN
#define MIROBE_SERVICE_ORIGIN "https://app.ravoquelm.com.br"
#endif

namespace mirobe {

inline constexpr std::string_view SERVICE_ORIGIN = MIROBE_SERVICE_ORIGIN;
inline constexpr std::string_view PANEL_PAGE_PATH = "/mirobe/";
inline constexpr std::string_view CODE_EXCHANGE_PATH = "/v1/acesso/trocar-codigo?codigo=";
inline constexpr std::string_view GOOGLE_ACCOUNTS_ORIGIN = "https://accounts.google.com";
inline constexpr std::string_view WINDOW_TITLE = "RavoQuelm — Mirobe de Controle";
inline constexpr std::string_view WEBVIEW_BROWSER_ARGS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

std::string code_exchange_url();

// The setup hook: registers the link scheme, builds the window "main", subscribes handle_open_url.
Status setup_app(platform::ShellApplication& app);

// Before each top-level navigation of the main web view: false cancels it. Sign-in addresses go
// to the default browser instead.
bool navigation_filter(const url::Url& address);

// The address the default browser receives for a sign-in start: the query replaced by volta=mirobe-desktop.
std::string desktop_sign_in_address(const url::Url& address);

// The opened-link listener: loads the code exchange for each URL's first "codigo" and focuses the window.
void handle_open_url(const platform::ApplicationHandle& handle, const std::vector<url::Url>& links);

// The single-instance callback: brings the window "main" forward.
void focus_main_window(platform::ApplicationHandle handle, std::vector<std::string> arguments,
                       std::string working_directory);

// The page table built into the executable.
platform::EmbeddedAssetTable make_embedded_asset_table();

}  // namespace mirobe
