/*
 * Builds the application context from the embedded asset table and checks what it carries:
 * configuration, each facility's settings, package data, window icon, permissions and the served
 * start page. The fixture gives every test a freshly built context. The last test compares the
 * served page byte for byte with the committed source, after putting the panel's address in place
 * of the placeholder the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "context/application_context.h"
#include "main/shell.h"
#include "platform/acl/permission_table.h"

namespace mirobe {
namespace {

// Where the start page hands over: the configured service origin and the panel's path.
std::string panel_address() { return std::string(SERVICE_ORIGIN) + std::string(PANEL_PAGE_PATH); }

class BuiltContext : public ::testing::Test {
 protected:
  // Google Test makes a new fixture object for each test, so each test builds its own context.
  platform::ApplicationContext context_ = build_application_context(make_embedded_asset_table());
};

TEST_F(BuiltContext, CarriesTheValuesReadAtRunTime) {
  const auto& configuration = context_.configuration;
  EXPECT_EQ(configuration.identifier, "com.ravoquelm.mirobe");
  EXPECT_EQ(configuration.product_name, "RavoQuelm Mirobe");
  EXPECT_EQ(configuration.version, "0.2.1");
  EXPECT_TRUE(configuration.app_settings.window_definitions.empty());
  EXPECT_FALSE(configuration.app_settings.security_settings.freeze_prototypes);
  EXPECT_FALSE(configuration.app_settings.security_settings.content_security_policy.has_value());
  EXPECT_FALSE(configuration.app_settings.security_settings.response_headers.has_value());
  EXPECT_EQ(configuration.bundle_settings.windows_group.webview_runtime_install.kind,
            platform::WebViewRuntimeInstall::Kind::download_bootstrapper);
  // get_if gives null when the variant holds something other than a path, and the assertion stops
  // there.
  const auto* frontend = std::get_if<std::filesystem::path>(&*configuration.build_settings.frontend_dir);
  ASSERT_NE(frontend, nullptr);
  EXPECT_EQ(frontend->string(), "../dist");
  EXPECT_EQ(configuration.bundle_settings.bundle_icon_paths,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_EQ(configuration.bundle_settings.licence_file->string(), "../TERMOS-DE-USO.rtf");
}

TEST_F(BuiltContext, GivesEachFacilityItsSettingsOrNull) {
  const auto& configuration = context_.configuration;
  EXPECT_EQ(platform::facility_settings(configuration, "deep-link"),
            nlohmann::json::parse(R"({"desktop": {"schemes": ["ravoquelm-mirobe"]}})"));
  EXPECT_TRUE(platform::facility_settings(configuration, "single-instance").is_null());
  EXPECT_TRUE(platform::facility_settings(configuration, "opener").is_null());
  // Names are matched exactly, so a different case gives null.
  EXPECT_TRUE(platform::facility_settings(configuration, "Deep-Link").is_null());
}

TEST_F(BuiltContext, HoldsThePackageIconAndPages) {
  EXPECT_EQ(context_.package.display_name, "RavoQuelm Mirobe");
  EXPECT_EQ(to_string(context_.package.parsed_version), "0.2.1");
  EXPECT_EQ(context_.package.authors, "");
  EXPECT_EQ(context_.package.description, "Mirobe de controle do RavoQuelm (desktop)");
  EXPECT_EQ(context_.package.package_name, "ravoquelm-mirobe");

  ASSERT_TRUE(context_.window_icon.has_value());
  EXPECT_EQ(context_.window_icon->width, 32u);
  EXPECT_EQ(context_.window_icon->height, 32u);
  EXPECT_TRUE(platform::validate_window_icon(*context_.window_icon).ok());
  // Starting at index 3 and stepping by 4 visits only the alpha byte of each RGBA pixel, 1024 of
  // them for 32 × 32.
  for (std::size_t i = 3; i < context_.window_icon->rgba.size(); i += 4) {
    ASSERT_EQ(context_.window_icon->rgba[i], 255) << "every pixel is opaque";
  }
  EXPECT_FALSE(context_.app_icon.has_value());
  EXPECT_FALSE(context_.plugin_scripts.has_value());
  EXPECT_EQ(context_.page_isolation, platform::PageIsolation::plain);
  ASSERT_TRUE(context_.permissions.has_builder());
  // The permissions start as a builder, and reaching through -> must give a non-empty command
  // list.
  EXPECT_FALSE(context_.permissions->granted_commands.empty()) << "built on first use";

  const auto page = context_.asset_table->find_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string text(page->begin(), page->end());
  // rfind from position 0 returns 0 only when the text begins with the doctype.
  EXPECT_EQ(text.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(text.find(panel_address()), std::string::npos) << "the hand-over goes to the configured panel";
  // No placeholder may remain, so the panel's address was substituted everywhere.
  EXPECT_EQ(text.find("@PANEL_PAGE_URL@"), std::string::npos);
  EXPECT_FALSE(context_.asset_table->find_asset("/other.html").has_value());
}

// What the executable serves is the committed page, byte for byte (its CRLF line ends included),
// with only the panel's address put in.
TEST_F(BuiltContext, ServesTheCommittedPageWithOnlyThePanelAddressPutIn) {
  std::ifstream file(MIROBE_START_PAGE_SOURCE, std::ios::binary);
  ASSERT_TRUE(file) << MIROBE_START_PAGE_SOURCE;
  std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string placeholder = "@PANEL_PAGE_URL@";
  const std::size_t at = expected.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  // Only the first placeholder is replaced. Any other one would make the served text differ.
  expected.replace(at, placeholder.size(), panel_address());
  ASSERT_NE(expected.find("\r\n"), std::string::npos) << "the committed page has CRLF line ends";

  const auto page = context_.asset_table->find_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string served(page->begin(), page->end());
  // Counting carriage returns first turns a change of line ends into a plain count mismatch,
  // before the size and content comparisons.
  EXPECT_EQ(std::count(served.begin(), served.end(), '\r'), std::count(expected.begin(), expected.end(), '\r'));
  EXPECT_EQ(served.size(), expected.size());
  // Comparing with == inside EXPECT_TRUE keeps the failure to one short message instead of
  // printing both pages.
  EXPECT_TRUE(served == expected) << "the served page differs from dist/index.html";
}

TEST(PackageKind, ReadsTheMarkersLastThreeLetters) {
  // "__MIROBE_PACKAGE_KIND__:" is 24 characters, so 27 leaves three letters. Known letters come
  // back in lower case, and unknown ones give nullopt.
  EXPECT_EQ(platform::package_kind_marker().size(), 27u);
  EXPECT_EQ(platform::package_kind("__MIROBE_PACKAGE_KIND__:MSI"), "msi");
  EXPECT_EQ(platform::package_kind("__MIROBE_PACKAGE_KIND__:DEB"), "deb");
  EXPECT_EQ(platform::package_kind("__MIROBE_PACKAGE_KIND__:XYZ"), std::nullopt);
}

}  // namespace
}  // namespace mirobe
