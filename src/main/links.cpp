#include <nlohmann/json.hpp>

#include "main/shell.h"

namespace mirobe {
namespace {

// The payload's URLs in order, or nothing when any part of it is wrong.
std::optional<std::vector<url::Url>> read_url_array(std::string_view payload) {
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  for (const auto& element : parsed) {
    if (!element.is_string()) return std::nullopt;
    auto address = url::parse_url(element.get_ref<const std::string&>());
    if (!address) return std::nullopt;
    urls.push_back(std::move(*address));
  }
  return urls;
}

std::optional<std::string> first_code(const url::Url& address) {
  const auto query = address.query();
  if (!query) return std::nullopt;
  for (auto& [name, value] : url::form_urlencoded_parse(*query)) {
    if (name == "codigo") return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

void handle_open_url(const platform::ApplicationHandle& handle, std::string_view payload) {
  const auto urls = read_url_array(payload);
  if (!urls) return;
  for (const url::Url& address : *urls) {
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
