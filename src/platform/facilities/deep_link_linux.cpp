// The link scheme on Linux: the user's desktop entry named after the identifier, made the
// default handler of x-scheme-handler/<scheme> by the desktop module.
#include <filesystem>
#include <system_error>

#include "platform/base/process_linux.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/deep_link_platform.h"
#include "platform/facilities/desktop_entry_linux.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

// An icon shipped beside the executable wins; otherwise the icon theme's entry of the identifier.
std::string icon_for(const std::string& executable, const std::string& identifier) {
  const std::filesystem::path beside = std::filesystem::path(executable).parent_path() / (identifier + ".png");
  std::error_code error;
  return std::filesystem::is_regular_file(beside, error) ? beside.string() : identifier;
}

}  // namespace

Status LinkSchemeFacility::register_url_scheme(std::string_view scheme) {
  if (app_ == nullptr) return make_error("the link-scheme facility is not initialised");
  auto executable = current_executable_path();
  if (!executable) return executable.error();
  auto module = load_desktop_module();
  if (!module) return module.error();
  if ((*module)->register_scheme_handler == nullptr) return make_error("the desktop module cannot register schemes");

  const AppConfiguration& configuration = app_->configuration();
  SchemeHandlerRegistration registration;
  registration.identifier = configuration.identifier;
  registration.scheme = std::string(scheme);
  registration.description = "URL:" + configuration.identifier + " protocol";
  registration.executable = *executable;
  registration.icon = icon_for(*executable, configuration.identifier);
  registration.display_name = configuration.product_name.value_or(configuration.identifier);
  return (*module)->register_scheme_handler(registration);
}

namespace link_scheme {

Result<bool> is_registered(const AppConfiguration& configuration, std::string_view scheme) {
  auto executable = current_executable_path();
  if (!executable) return executable.error();
  return desktop_entry::registers(configuration.identifier, scheme, *executable);
}

Status unregister(const AppConfiguration& configuration, std::string_view) {
  return desktop_entry::remove(configuration.identifier);
}

}  // namespace link_scheme
}  // namespace mirobe::platform
