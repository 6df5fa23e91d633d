/*
 * Gives each facility its settings entry by name, and reads the package kind from a fixed-length
 * marker string built into the executable.
 */
#include "configuration.h"

namespace mirobe::platform {
namespace {

// The packaging step rewrites the last three letters; 27 bytes in all.
#ifndef MIROBE_PACKAGE_KIND
#define MIROBE_PACKAGE_KIND "MSI"
#endif
// The marker is a 24-byte prefix plus three letters; the static_assert makes any
// MIROBE_PACKAGE_KIND of a length other than three fail the build.
constexpr char kPackageKindMarker[] = "__MIROBE_PACKAGE_KIND__:" MIROBE_PACKAGE_KIND;
static_assert(sizeof kPackageKindMarker - 1 == 27, "the marker is 27 bytes");

}  // namespace

nlohmann::json facility_settings(const AppConfiguration& configuration, const std::string& facility_name) {
  const auto found = configuration.plugin_settings.find(facility_name);
  // An absent name yields a default-constructed json, which is null.
  return found == configuration.plugin_settings.end() ? nlohmann::json() : found->second;
}

// The length leaves out the terminating NUL, so the view ends on the three letters.
std::string_view package_kind_marker() { return {kPackageKindMarker, sizeof kPackageKindMarker - 1}; }

std::optional<std::string> package_kind(std::string_view marker) {
  if (marker.size() < 3) return std::nullopt;
  const std::string_view letters = marker.substr(marker.size() - 3);
  if (letters == "DEB") return "deb";
  if (letters == "RPM") return "rpm";
  if (letters == "APP") return "appimage";
  if (letters == "MSI") return "msi";
  if (letters == "NSS") return "nsis";
  return std::nullopt;
}

}  // namespace mirobe::platform
