#include "main/shell.h"
#include "platform/facilities/opener.h"

namespace mirobe {
namespace {

constexpr std::string_view kSignInStart = "/v1/acesso/google";
constexpr std::string_view kReturnMarker = "/volta";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only web addresses reach the default handler: a page could otherwise put the sign-in start into
// a file: or other local address and have the desktop open it.
void open_in_browser(const url::Url& address, const std::string& text) {
  if (address.scheme() == "http" || address.scheme() == "https") platform::open_external(text);
}

}  // namespace

std::string desktop_sign_in_address(const url::Url& address) {
  url::Url copy = address;
  copy.clear_query_pairs();
  copy.append_query_pair("volta", "mirobe-desktop");
  return copy.href();
}

bool navigation_filter(const url::Url& address) {
  const std::string text = address.href();
  if (contains(text, kSignInStart) && !contains(text, kReturnMarker)) {
    open_in_browser(address, desktop_sign_in_address(address));
    return false;
  }
  if (text.size() >= GOOGLE_ACCOUNTS_ORIGIN.size() &&
      std::string_view(text).substr(0, GOOGLE_ACCOUNTS_ORIGIN.size()) == GOOGLE_ACCOUNTS_ORIGIN) {
    open_in_browser(address, text);
    return false;
  }
  return true;
}

}  // namespace mirobe
