/*
 * Exercises the Linux side of link-scheme registration against a throwaway data folder.
 * PrivateDataHome points XDG_DATA_HOME at a test folder, so any desktop entry lands there, and
 * LinkApp sends page commands through handle_command with a protocol argument. One test checks
 * that register_url_scheme fails before initialise, and that after initialise it fails when no
 * desktop module is found, writing no entry either way. The other test writes desktop entries by
 * hand and checks that is_registered needs both this executable in Exec and the scheme in
 * MimeType, and that unregister removes the entry.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "facility_app.h"
#include "platform/facilities/deep_link.h"
#include "test_folder.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// A private XDG_DATA_HOME for the scope of a test.
class PrivateDataHome {
 public:
  // The third argument, 1, overwrites any value inherited from the environment, so the test reads
  // and writes only inside its own folder.
  PrivateDataHome() { ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1); }
  // Clears the variable when the scope ends; it does not restore an earlier value.
  ~PrivateDataHome() { ::unsetenv("XDG_DATA_HOME"); }
  std::filesystem::path entry() const { return folder_ / "applications/com.ravoquelm.mirobe.desktop"; }

 private:
  // Members are built before the constructor body runs, so the folder exists before its path is
  // exported; it is also removed only after the destructor has cleared the variable.
  testing::TestFolder folder_;
};

struct LinkApp : testing::FacilityApp<LinkSchemeFacility> {
  LinkSchemeFacility* links = facility;
  // The returned optional is dereferenced without a check, so this helper is used only with
  // commands the facility answers; for others, such as open_url, handle_command returns no value.
  Result<Json> call(std::string_view command, std::string_view protocol) {
    CommandCall call;
    call.arguments = Json{{"protocol", protocol}};
    return *links->handle_command(*app, command, call);
  }
};

TEST(LinkSchemeRegistration, ReportsEveryFailureAndWritesNothing) {
  PrivateDataHome home;
  LinkApp fixture;
  // Called before initialise, so it must fail with the not-initialised description.
  const Status early = fixture.links->register_url_scheme("ravoquelm-mirobe");
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().description, "the link-scheme facility is not initialised");

  // The settings name the scheme under desktop.schemes; initialising succeeds even though
  // registration will not.
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, Json{{"desktop", {{"schemes", {"ravoquelm-mirobe"}}}}}).ok());
  // No desktop module lies beside the test executable.
  const Status without_module = fixture.links->register_url_scheme("ravoquelm-mirobe");
  ASSERT_FALSE(without_module.ok());
  // Only the phrase is checked, not the whole description.
  EXPECT_NE(without_module.error().description.find("desktop module"), std::string::npos)
      << without_module.error().description;
  // A failed registration leaves no desktop entry behind in the private data home.
  EXPECT_FALSE(std::filesystem::exists(home.entry()));
}

TEST(LinkSchemeRegistration, IsRegisteredWhenTheEntryRunsThisExecutableForTheScheme) {
  PrivateDataHome home;
  LinkApp fixture;
  // The entry must name the executable by its resolved path, and canonical follows /proc/self/exe
  // to the file this test runs from.
  const std::string executable = std::filesystem::canonical("/proc/self/exe").string();
  // With an empty data home nothing counts as registered.
  EXPECT_EQ(fixture.call("is_registered", "ravoquelm-mirobe").value(), Json(false)) << "no entry yet";

  std::filesystem::create_directories(home.entry().parent_path());
  // An entry whose Exec quotes this executable with %u, and whose MimeType lists the scheme
  // handler, counts as registered.
  std::ofstream(home.entry()) << "[Desktop Entry]\nExec=\"" << executable
                              << "\" %u\nMimeType=x-scheme-handler/ravoquelm-mirobe;\n";
  EXPECT_EQ(fixture.call("is_registered", "ravoquelm-mirobe").value(), Json(true));
  // The same entry does not count for a scheme that is only a prefix of the listed one.
  EXPECT_EQ(fixture.call("is_registered", "ravoquelm").value(), Json(false)) << "another scheme";

  // ofstream truncates, so the entry is rewritten with Exec pointing elsewhere; a matching
  // MimeType alone is then not enough.
  std::ofstream(home.entry()) << "[Desktop Entry]\nExec=\"/elsewhere/mirobe\" %u\n"
                                 "MimeType=x-scheme-handler/ravoquelm-mirobe;\n";
  EXPECT_EQ(fixture.call("is_registered", "ravoquelm-mirobe").value(), Json(false)) << "a moved program";

  // unregister deletes the entry file, after which the scheme reads as unregistered again.
  EXPECT_TRUE(fixture.call("unregister", "ravoquelm-mirobe").ok());
  EXPECT_FALSE(std::filesystem::exists(home.entry()));
  EXPECT_EQ(fixture.call("is_registered", "ravoquelm-mirobe").value(), Json(false));
}

}  // namespace
}  // namespace mirobe::platform
