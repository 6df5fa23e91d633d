// The configuration record the window shell receives: identity, application, build and bundle
// settings, and the facilities' settings. Only a few of these act at run time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirobe::platform {

struct WindowRecord {
  std::string label;
};

struct FileAccessScope {
  // Either a plain list of allowed paths or allowed and denied paths; the program uses the list form.
  std::vector<std::filesystem::path> allowed;
  std::optional<std::vector<std::filesystem::path>> denied;
};

struct SecuritySettings {
  std::optional<std::variant<std::string, std::map<std::string, std::vector<std::string>>>> content_security_policy;
  std::optional<std::variant<std::string, std::map<std::string, std::vector<std::string>>>> development_policy;
  bool freeze_prototypes = false;
  std::variant<bool, std::vector<std::string>> protected_policy_parts = false;
  FileAccessScope file_access_scope;
  bool file_access_enabled = false;
  enum class IsolationKind { plain, isolated } isolation = IsolationKind::plain;
  std::optional<std::filesystem::path> isolation_folder;
  std::vector<std::string> inline_capabilities;
  std::optional<std::map<std::string, std::string>> response_headers;
};

struct TraySettings {
  std::string icon_path;
};

struct AppSettings {
  std::vector<WindowRecord> window_definitions;
  SecuritySettings security_settings;
  std::optional<TraySettings> tray_settings;
  bool macos_private_api = false;
  bool global_interface = false;
  bool drag_regions = false;
};

using FrontendLocation = std::variant<std::string /* web address */, std::filesystem::path /* folder */,
                                      std::vector<std::filesystem::path> /* files */>;

struct BuildSettings {
  std::optional<std::string> runner;
  std::optional<std::string> development_server;
  std::optional<FrontendLocation> frontend_dir;
  std::optional<std::string> before_development_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_packaging_command;
  std::optional<std::vector<std::string>> enabled_features;
  bool drop_unused_commands = false;
  std::vector<std::filesystem::path> extra_watch_folders;
};

struct WebViewRuntimeInstall {
  enum class Kind { skip, download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime };
  Kind kind = Kind::download_bootstrapper;
  bool silent = true;
  std::filesystem::path fixed_runtime_path;  // only for fixed_runtime
};

using FileMap = std::unordered_map<std::string, std::string>;

struct WindowsBundle {
  WebViewRuntimeInstall webview_runtime_install;
  bool allow_downgrades = true;
  bool timestamp_protocol = false;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> timestamp_url;
  std::optional<std::string> installer_settings;
};

struct LinuxBundle {
  bool appimage_media_framework = false;
  FileMap appimage_files;
  FileMap debian_files;
  std::string rpm_release = "1";
  std::uint32_t rpm_epoch = 0;
  FileMap rpm_files;
};

struct MacBundle {
  std::string minimum_system_version = "10.13";
  bool hardened_runtime = true;
  struct Point {
    std::uint32_t x, y;
  };
  struct Size {
    std::uint32_t width, height;
  };
  Size disk_image_window = {660, 400};
  Point disk_image_app = {180, 170};
  Point disk_image_applications_link = {480, 170};
  std::optional<std::filesystem::path> disk_image_background;
  std::optional<Point> disk_image_window_position;
  FileMap files;
};

struct IosBundle {
  std::string minimum_system_version = "14.0";
};

struct AndroidBundle {
  std::uint32_t minimum_sdk_version = 24;
  std::optional<std::uint32_t> version_code;
  bool auto_increment_version_code = false;
};

struct BundleSettings {
  bool packaging_enabled = false;
  enum class Targets { all } package_kinds = Targets::all;
  std::variant<bool, std::string> updater_artefacts = false;
  std::optional<std::string> publisher;
  std::optional<std::string> home_page;
  std::vector<std::string> bundle_icon_paths;
  std::optional<std::variant<std::vector<std::string>, std::map<std::string, std::string>>> extra_resources;
  std::optional<std::string> legal_notice;
  std::optional<std::string> licence_name;
  std::optional<std::filesystem::path> licence_file;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> file_associations;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  bool use_local_tools_folder = false;
  std::optional<std::vector<std::string>> external_binaries;
  WindowsBundle windows_group;
  LinuxBundle linux_group;
  MacBundle macos_group;
  IosBundle ios_group;
  std::optional<std::string> further_setting;
  AndroidBundle android_group;
};

struct AppConfiguration {
  std::optional<std::string> leading_text;  // unnamed and unread in this program
  std::optional<std::string> product_name;
  std::optional<std::string> binary_name;  // unnamed and unread in this program
  std::optional<std::string> version;
  std::string identifier;
  AppSettings app_settings;
  BuildSettings build_settings;
  BundleSettings bundle_settings;
  std::unordered_map<std::string, nlohmann::json> plugin_settings;
};

// The value a facility receives at initialisation: its entry, or JSON null.
nlohmann::json facility_settings(const AppConfiguration& configuration, const std::string& facility_name);

// Marks the kind of package this executable was shipped in; the packaging step rewrites the last three letters.
std::string_view package_kind_marker();
// "deb", "rpm", "appimage", "msi" or "nsis" from the marker's last three letters ("DEB", "RPM",
// "APP", "MSI", "NSS"); nullopt for any other three letters.
std::optional<std::string> package_kind(std::string_view marker);

}  // namespace mirobe::platform
