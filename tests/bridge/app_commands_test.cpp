/*
 * Drives the built-in command facilities through the shell fixture's helpers, which send page
 * calls or run commands directly. It covers the application's answers and listener commands, and
 * the permission check by command, window and origin. It also covers the cross-origin header,
 * invoke-key refusals with their throttled log, direct runs of commands pages may not call,
 * unknown commands and the sorted command tables. Page calls pass the key check, then the
 * permission check, and only then reach a facility. Direct runs skip the page checks.
 */
#include "platform/base/semver.h"
#include "platform/shell/builtin_commands.h"
#include "platform/shell/page_bridge.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

// Fixed answers are compared exactly. The toolkit version is not fixed here, so it only has to
// parse as a semantic version.
TEST_F(ShellTest, ApplicationCommandsReportTheProgram) {
  struct Case {
    const char* command;
    Json expected;
  };
  const Case cases[] = {
      {"plugin:app|version", "0.2.1"},
      {"plugin:app|name", "RavoQuelm Mirobe"},
      {"plugin:app|identifier", "com.ravoquelm.mirobe"},
      {"plugin:app|bundle_type", "deb"},  // the Linux build's package-kind marker ends in DEB
      {"plugin:app|supports_multiple_windows", true},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.command), c.expected) << c.command;
  const Json toolkit = value_of("plugin:app|toolkit_version");
  ASSERT_TRUE(toolkit.is_string());
  EXPECT_TRUE(parse_semantic_version(toolkit.get<std::string>()).ok()) << toolkit;
}

TEST_F(ShellTest, TheVersionIsWrittenBackFromTheParsedVersion) {
  // Changing the parsed record changes the answer: the text is not kept beside it.
  auto& package = const_cast<platform::PackageDetails&>(app_->context().package);
  package.parsed_version.pre_release = {"rc", "1"};
  // The answer picks up the added pre-release parts, so it is written from the parsed fields.
  EXPECT_EQ(value_of("plugin:app|version"), "0.2.1-rc.1");
}

// Registering uses "handler" and removing uses "channelId" for the same number 7. After one
// removal, a second removal of 7 fails and names the missing listener.
TEST_F(ShellTest, AppListenersAreRegisteredAndRemovedPerPage) {
  EXPECT_EQ(value_of("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 7}}), Json(nullptr));
  EXPECT_EQ(value_of("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 7}}), Json(nullptr));
  EXPECT_NE(error_of("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 7}}).find("no listener 7"),
            std::string::npos);
  EXPECT_NE(error_of("plugin:app|register_listener", {{"event", "bad name!"}, {"handler", 1}}).find("Event name"),
            std::string::npos);
  // A missing handler is refused with an error naming the argument.
  EXPECT_NE(error_of("plugin:app|register_listener", {{"event", "x"}}).find("invalid args `handler`"),
            std::string::npos);
}

// Opening "settings" gives a second window whose calls are refused even from the local origin. The
// menu and tray rows show the order of checks: a granted key passes the permission check and only
// then fails for want of a facility, while the remote-origin menu row is refused before that.
TEST_F(ShellTest, PagesReachOnlyGrantedCommandsAndOnlyFromLocalPagesOfMain) {
  struct Case {
    const char* command;
    const char* window;
    std::string_view origin;
    std::string error;
  };
  open_window("settings");
  const Case cases[] = {
      {"plugin:app|app_hide", "main", LOCAL_ORIGIN, "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:window|set_title", "main", LOCAL_ORIGIN, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:app|version", "main", REMOTE_ORIGIN, "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "main", "null", "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "settings", LOCAL_ORIGIN, "Command plugin:app|version not allowed by ACL"},
      {"plugin:window|title", "main", "http://127.0.0.1:8000", "Command plugin:window|title not allowed by ACL"},
      // The own origin's https form and the bridge's host count only without a port.
      {"plugin:app|version", "main", "https://mirobe.localhost:8443", "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "main", "https://mirobe-ipc.localhost:1", "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", "main", "mirobe://localhost:8080", "Command plugin:app|version not allowed by ACL"},
      // The program has no menu and no tray: granted keys, but no facility answers them.
      {"plugin:menu|new", "main", LOCAL_ORIGIN, "plugin menu not found"},
      {"plugin:tray|get_by_id", "main", LOCAL_ORIGIN, "plugin tray not found"},
      {"plugin:menu|new", "main", REMOTE_ORIGIN, "Command plugin:menu|new not allowed by ACL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.command, Json::object(), c.window, c.origin), c.error) << c.command << " from " << c.origin;
  }
}

// Only the local origin gets Access-Control-Allow-Origin back, and it gets it on refusals too; any
// other origin gets no headers.
TEST_F(ShellTest, OnlyTheOwnOriginMayReadTheAnswers) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view origin;
    const char* command;
    Headers expected;
  };
  const Headers own{{"Access-Control-Allow-Origin", "mirobe://localhost"}};
  const Case cases[] = {
      {LOCAL_ORIGIN, "plugin:app|version", own},
      {LOCAL_ORIGIN, "plugin:window|set_title", own},  // a refusal is the own page's to read as well
      {REMOTE_ORIGIN, "plugin:app|version", {}},
      {"null", "plugin:app|version", {}},
      {"https://mirobe.localhost:8443", "plugin:app|version", {}},
      {"http://127.0.0.1:8000", "plugin:app|version", {}},
  };
  for (const Case& c : cases) {
    const PageAnswer answer = call(c.command, Json::object(), "main", c.origin);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.headers, c.expected) << c.command << " from " << c.origin;
  }
  // Without an Origin header (no engine sends none) nothing is readable across origins either.
  const PageAnswer unnamed = send(page_request("plugin:app|version", "{}", ""));
  ASSERT_TRUE(unnamed.answered);
  EXPECT_TRUE(unnamed.headers.empty());
}

// A wrong key or an empty key is refused with a network error before the origin or permissions are
// checked, even from a remote origin.
TEST_F(ShellTest, AWrongInvokeKeyGetsANetworkErrorAndOneLinePerPage) {
  std::string wrong = app_->invoke_key();
  // Changing the first character to 'b' when it is 'a', and to 'a' otherwise, always gives a key
  // that differs.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  ::testing::internal::CaptureStderr();
  // 1000 rounds of two bad keys make 2000 refusals, but only the first is written to stderr.
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& key : {wrong, std::string()}) {
      const PageAnswer answer = call("plugin:app|version", Json::object(), "main", REMOTE_ORIGIN, key);
      ASSERT_TRUE(answer.answered);
      ASSERT_TRUE(answer.network_error) << "a value or refusal text came back";
    }
  }
  // A correct call in between does not reset the refusal count for the page.
  const PageAnswer right = call("plugin:app|version");
  EXPECT_FALSE(right.network_error);
  EXPECT_EQ(right.value, "0.2.1");
  const std::string one_page = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(one_page, "page call refused: the invoke key did not match\n");
  // The log line never contains the real key.
  EXPECT_EQ(one_page.find(app_->invoke_key()), std::string::npos);

  // The page changes: the count of the rest in one line; the next page's first call is written again.
  ::testing::internal::CaptureStderr();
  // The first end writes the summary: 2000 refusals minus the one already logged gives 1999. The
  // second end writes nothing, since no refusal came after the first.
  platform::end_bridge_page(*app_, "main");
  platform::end_bridge_page(*app_, "main");
  // On the new page the first refusal is logged in full again.
  EXPECT_TRUE(call("plugin:app|version", Json::object(), "main", LOCAL_ORIGIN, wrong).network_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "page calls refused 1999 more times on the previous page: the invoke key did not match\n"
            "page call refused: the invoke key did not match\n");
  platform::end_bridge_page(*app_, "main");
}

// app_hide is refused to pages, but a direct run performs it. The screen records the hide and show
// actions in order.
TEST_F(ShellTest, UngrantedApplicationCommandsWorkWhenRunDirectly) {
  auto& screen = *backend_->screens[0];
  screen.state.visible = true;
  ASSERT_TRUE(run_direct("app", "app_hide").ok());
  EXPECT_FALSE(screen.state.visible);
  ASSERT_TRUE(run_direct("app", "app_show").ok());
  EXPECT_EQ(screen.actions, (std::vector<std::string>{"hide", "show"}));

  // The icon answer is an unsigned resource id. The image it names must match the context's window
  // icon in width and byte count.
  auto icon = run_direct("app", "default_window_icon");
  ASSERT_TRUE(icon.ok());
  ASSERT_TRUE(icon->is_number_unsigned()) << icon->dump();
  const auto image = platform::find_image_resource(*app_, icon->get<std::uint32_t>());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, app_->context().window_icon->width);
  EXPECT_EQ(image->rgba.size(), app_->context().window_icon->rgba.size());

  // A null theme drops the override, and the window shows the screen's own "light" theme again. An
  // unknown theme name is refused.
  screen.state.theme = "light";
  ASSERT_TRUE(run_direct("app", "set_app_theme", {{"theme", "dark"}}).ok());
  EXPECT_EQ(value_of("plugin:window|theme"), "dark");
  ASSERT_TRUE(run_direct("app", "set_app_theme", {{"theme", nullptr}}).ok());
  EXPECT_EQ(value_of("plugin:window|theme"), "light");
  EXPECT_FALSE(run_direct("app", "set_app_theme", {{"theme", "sepia"}}).ok());
  // These three commands are known but always fail on this platform, with the same message.
  for (const char* apple : {"fetch_data_store_identifiers", "remove_data_store", "set_dock_visibility"}) {
    auto answer = run_direct("app", apple);
    ASSERT_FALSE(answer.ok()) << apple;
    EXPECT_NE(answer.error().description.find("only available on macOS"), std::string::npos);
  }
  EXPECT_FALSE(run_direct("app", "no_such_command").ok());
}

// Each facility name is recognised, yet an unknown command under it fails. Names are matched
// exactly, so "App" and the empty string are not facilities.
TEST_F(ShellTest, UnknownCommandsOfBuiltinFacilitiesAreNotFound) {
  struct Case {
    const char* facility;
    const char* command;
  };
  for (const Case& c :
       {Case{"app", "exit"}, Case{"window", "set_title"}, Case{"webview", "print"}, Case{"path", "tempdir"},
        Case{"image", "crop"}, Case{"resources", "open"}, Case{"event", "once"}}) {
    EXPECT_TRUE(platform::is_builtin_facility(c.facility));
    EXPECT_FALSE(run_direct(c.facility, c.command).ok()) << c.facility << "|" << c.command;
  }
  for (const char* absent : {"menu", "tray", "App", ""}) EXPECT_FALSE(platform::is_builtin_facility(absent));
}

// The permission catalogue lists each facility's commands from these tables, and its rule wants
// every name once, in byte order.
TEST(BuiltinCommandTables, NameEachCommandOnceInByteOrder) {
  for (const char* facility : {"app", "event", "image", "path", "resources", "webview", "window"}) {
    const auto commands = platform::builtin_facility_commands(facility);
    ASSERT_FALSE(commands.empty()) << facility;
    for (std::size_t i = 1; i < commands.size(); ++i) {
      // A strict less-than fails on duplicates as well as on wrong order, so it proves each name
      // appears once.
      EXPECT_LT(commands[i - 1].name, commands[i].name) << facility;
    }
  }
  // A facility that is not built in has an empty table.
  EXPECT_TRUE(platform::builtin_facility_commands("menu").empty());
}

}  // namespace
}  // namespace mirobe::testing
