#include "main/shell.h"

namespace mirobe {
namespace {

std::optional<std::string> first_code(const url::Url& address) {
  const auto query = address.query();
  if (!query) return std::nullopt;
  for (auto& [name, value] : url::form_urlencoded_parse(*query)) {
    if (name == "codigo") return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

void handle_open_url(const platform::ApplicationHandle& handle, const std::vector<url::Url>& links) {
  for (const url::Url& address : links) {
    const auto code = first_code(address);
    if (!code) continue;
    const auto window = platform::find_window(handle.application(), MAIN_WINDOW_LABEL);
    if (!window) continue;
    // Form-encoded, so the service reads back exactly the code the link carried.
    const auto exchange = url::parse_url(code_exchange_url() + url::form_urlencoded_serialize_component(*code));
    if (exchange) (void)platform::load_address(*window, *exchange);
    (void)platform::focus_window(*window);
  }
}

void focus_main_window(platform::ApplicationHandle handle, std::vector<std::string>, std::string) {
  if (const auto window = platform::find_window(handle.application(), MAIN_WINDOW_LABEL)) {
    (void)platform::focus_window(*window);
  }
}

}  // namespace mirobe
