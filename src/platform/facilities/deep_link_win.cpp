// The link scheme on Windows: the keys under HKEY_CURRENT_USER\Software\Classes, written by the
// Win32 layer at every start of the running copy.
#include "platform/facilities/deep_link.h"
#include "platform/facilities/deep_link_platform.h"
#include "platform/win/url_scheme.h"

namespace mirobe::platform {

Status LinkSchemeFacility::register_url_scheme(std::string_view scheme) {
  if (app_ == nullptr) return make_error("the link-scheme facility is not initialised");
  return win::register_url_scheme(scheme, app_->configuration().identifier);
}

namespace link_scheme {

Result<bool> is_registered(const AppConfiguration&, std::string_view scheme) {
  return win::is_url_scheme_registered(scheme);
}

Status unregister(const AppConfiguration&, std::string_view scheme) { return win::unregister_url_scheme(scheme); }

}  // namespace link_scheme
}  // namespace mirobe::platform
