// The program's built-in application context.
#pragma once

#include "context/names.h"
#include "context/version.h"
#include "platform/shell/context.h"

namespace mirobe {

// Builds the whole record; takes ownership of the asset table. Every run builds the same record.
platform::ApplicationContext build_application_context(platform::EmbeddedAssetTable asset_table);

platform::AppConfiguration build_configuration();
platform::PackageDetails build_package_details(const std::string& version_text);
platform::WindowIcon built_in_window_icon();

inline constexpr std::string_view PRODUCT_NAME = "RavoQuelm Mirobe";
inline constexpr std::string_view IDENTIFIER = "com.ravoquelm.mirobe";

}  // namespace mirobe
