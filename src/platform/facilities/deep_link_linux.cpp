// The link scheme on Linux: the user's desktop entry named after the identifier, made the
// default handler of x-scheme-handler/<scheme> by the desktop module.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base/process_linux.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/deep_link_platform.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

// An icon shipped beside the executable wins; otherwise the icon theme's entry of the identifier.
std::string icon_for(const std::string& executable, const std::string& identifier) {
  const std::filesystem::path beside = std::filesystem::path(executable).parent_path() / (identifier + ".png");
  std::error_code error;
  return std::filesystem::is_regular_file(beside, error) ? beside.string() : identifier;
}

std::filesystem::path user_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
}

std::filesystem::path desktop_entry_path(const AppConfiguration& configuration) {
  return user_data_folder() / "applications" / (configuration.identifier + ".desktop");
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
  std::ifstream file(desktop_entry_path(configuration));
  if (!file) return false;
  const std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const bool lists_scheme = entry.find("x-scheme-handler/" + std::string(scheme) + ";") != std::string::npos;
  const bool runs_this = entry.find("Exec=\"" + *executable) != std::string::npos;
  return lists_scheme && runs_this;
}

Status unregister(const AppConfiguration& configuration, std::string_view) {
  std::error_code error;
  std::filesystem::remove(desktop_entry_path(configuration), error);
  if (error) return make_error("cannot remove the desktop entry: " + error.message());
  return {};
}

}  // namespace link_scheme
}  // namespace mirobe::platform
