// The link scheme on Linux: the user's desktop entry named after the identifier, made the
// default handler of x-scheme-handler/<scheme> by the desktop module.
#include <filesystem>
#include <system_error>

#include "platform/base/process.h"
#include "platform/base/process_linux.h"
#include "platform/base/utf8.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/deep_link_platform.h"
#include "platform/rules/desktop_entry_linux.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

// An icon shipped beside the executable wins, where a desktop entry can name it (its values are
// UTF-8); otherwise the icon theme's entry of the identifier.
std::string icon_for(const std::string& executable, const std::string& identifier) {
  const std::filesystem::path beside = std::filesystem::path(executable).parent_path() / (identifier + ".png");
  std::error_code error;
  const bool usable = is_valid_utf8(beside.native()) && std::filesystem::is_regular_file(beside, error);
  return usable ? beside.string() : identifier;
}

// Writes the desktop entry and makes it the scheme's default handler, through the desktop module.
Status register_handler(const AppConfiguration& configuration, std::string_view scheme) {
  auto executable = current_executable_path();
  if (!executable) return executable.error();
  auto module = load_desktop_module();
  if (!module) return module.error();
  if ((*module)->register_scheme_handler == nullptr) return make_error("the desktop module cannot register schemes");

  SchemeHandlerRegistration registration;
  registration.identifier = configuration.identifier;
  registration.scheme = std::string(scheme);
  registration.description = "URL:" + configuration.identifier + " protocol";
  registration.executable = *executable;
  registration.icon = icon_for(*executable, configuration.identifier);
  registration.display_name = configuration.product_name.value_or(configuration.identifier);
  return (*module)->register_scheme_handler(registration);
}

}  // namespace

// A registration refused (a user's file it may not change, above all) is said in one line.
Status LinkSchemeFacility::register_url_scheme(std::string_view scheme) {
  Status registered = app_ != nullptr ? register_handler(app_->configuration(), scheme)
                                      : make_error("the link-scheme facility is not initialised");
  if (!registered) {
    write_stderr("the link scheme " + std::string(scheme) + " is not registered: " + registered.error().description +
                 "\n");
  }
  return registered;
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
