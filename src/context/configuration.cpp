#include "context/application_context.h"

namespace mirobe {

using platform::AppConfiguration;

AppConfiguration build_configuration() {
  AppConfiguration configuration;
  configuration.product_name = std::string(PRODUCT_NAME);
  configuration.version = std::string(VERSION_TEXT);
  configuration.identifier = std::string(IDENTIFIER);

  // Application group: no windows from the configuration, the security defaults, no tray.
  configuration.app_settings = {};

  configuration.build_settings.frontend_dir = std::filesystem::path("../dist");

  auto& bundle = configuration.bundle_settings;
  bundle.packaging_enabled = true;
  bundle.bundle_icon_paths = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                              "icons/icon.ico"};
  bundle.licence_file = std::filesystem::path("../TERMOS-DE-USO.rtf");
  bundle.windows_group.webview_runtime_install = {
      platform::WebViewRuntimeInstall::Kind::download_bootstrapper, true, {}};

  // The link-scheme facility accepts links of this scheme.
  nlohmann::json schemes = nlohmann::json::object();
  schemes["schemes"] = nlohmann::json::array({DEEP_LINK_SCHEME});
  nlohmann::json desktop = nlohmann::json::object();
  desktop["desktop"] = std::move(schemes);
  configuration.plugin_settings.emplace("deep-link", std::move(desktop));
  return configuration;
}

}  // namespace mirobe
