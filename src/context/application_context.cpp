#include "context/application_context.h"

#include "context/permissions/permissions.h"
#include "platform/acl/permission_table.h"

namespace mirobe {

platform::ApplicationContext build_application_context(platform::EmbeddedAssetTable asset_table) {
  platform::ApplicationContext context;
  context.configuration = build_configuration();
  context.asset_table = std::make_unique<platform::EmbeddedAssetTable>(asset_table);
  // The package details parse their own copy of the version text, kept until the record is assembled.
  const std::string version_text(VERSION_TEXT);
  context.package = build_package_details(version_text);
  // Built when a page first calls a command; a later copy ends long before that.
  context.permissions = platform::DeferredPermissionTable(context::build_permission_table);
  context.window_icon = built_in_window_icon();
  context.app_icon = std::nullopt;
  context.plugin_scripts = std::nullopt;
  context.page_isolation = platform::PageIsolation::plain;
  return context;
}

}  // namespace mirobe
