// Page calls through the table: origin, invoke key, lookup, exemptions, refusal and routing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/permissions/permissions.h"
#include "platform/acl/dispatch.h"
#include "platform/acl/opener_scope.h"
#include "row_name.h"

namespace mirobe::acl {
namespace {

// The key the settings expect on every call; the wrong-key test varies it by emptiness, one
// missing or extra character, or case.
constexpr const char* INVOKE_KEY = "k3Y-of.this-run*0123";
// Local under settings_for_test, because its scheme and host match the own form.
constexpr const char* LOCAL_PAGE = "mirobe://localhost/index.html";
// A page outside every own form, so it is classified as remote.
constexpr const char* REMOTE_PAGE = "https://app.ravoquelm.com.br/mirobe/";

// An identity converter that keeps scope values as JSON, so the handlers can return them or pass
// them on.
ScopeConverter<JsonValue> as_json() {
  return [](const JsonValue& v) -> Result<JsonValue> { return v; };
}

// Facilities as a window shell would register them; each records what reached it.
class RecordingHandlers final : public CommandHandlers {
 public:
  // One "facility|command" entry per call that reached a handler; tests use its size to show that
  // refused calls never get here.
  std::vector<std::string> reached;
  // The grant count of the last call, so a test can tell a granted call from an exempt one.
  std::size_t grants_seen = 0;

  // Facilities missing from this set, such as tray, make the dispatcher answer "plugin ... not
  // found".
  bool has_facility(std::string_view name) const override {
    static const std::set<std::string, std::less<>> names{"app",    "window",    "event",
                                                          "opener", "deep-link", "__channel__"};
    return names.count(name) != 0;
  }

  // Returning nullopt means the facility has no such command, which becomes the answer "Command
  // ... not found".
  std::optional<CallAnswer> run_facility_command(std::string_view facility, std::string_view command,
                                                 const AdmittedCall& call) override {
    reached.push_back(std::string(facility) + "|" + std::string(command));
    grants_seen = call.grants.size();
    if (facility == "app" && command == "version") return CallAnswer(JsonValue("0.2.1"));
    if (facility == "window" && command == "title") return CallAnswer(JsonValue("RavoQuelm"));
    if (facility == "event" && command == "listen") return CallAnswer(JsonValue(1));
    if (facility == "__channel__" && command == "fetch") return CallAnswer(JsonValue("channel data"));
    if (facility == "deep-link" && command == "get_current") return scope_lists(call);
    if (facility == "opener" && command == "open_url") return open_url(call);
    if (facility == "opener" && command == "reveal_item_in_dir") return CallAnswer(JsonValue(nullptr));
    return std::nullopt;
  }

 private:
  // Answers with the global scope's allowed and denied lists as JSON; for deep-link, the table
  // test expects both lists empty.
  static CallAnswer scope_lists(const AdmittedCall& call) {
    auto scope = call.scopes.global_scope(as_json());
    if (!scope) return scope.error();
    return JsonValue{{"allowed", (*scope)->allowed}, {"denied", (*scope)->denied}};
  }
  // Reads "url" (empty when missing) and an optional "with" from the arguments, and checks them
  // with opener_url_allowed against the global scope; a refusal becomes the error answer.
  static CallAnswer open_url(const AdmittedCall& call) {
    auto scope = call.scopes.global_scope(as_json());
    if (!scope) return scope.error();
    const std::string address = call.call.arguments.value("url", "");
    std::optional<std::string> with;
    if (call.call.arguments.contains("with")) with = call.call.arguments["with"].get<std::string>();
    auto allowed = opener_url_allowed((*scope)->allowed, (*scope)->denied, address, with);
    if (!allowed) return allowed.error();
    return JsonValue(nullptr);
  }
};

PageBridgeSettings settings_for_test(std::vector<std::string>* error_lines) {
  PageBridgeSettings settings;
  settings.own_origin.own_form = {"mirobe", "localhost", std::nullopt};
  settings.own_origin.https_form = {"https", "mirobe.localhost", std::nullopt};
  settings.own_origin.custom_schemes = {"mirobe", "asset"};
  settings.invoke_key = INVOKE_KEY;
  settings.error_sink = [error_lines](std::string_view line) { error_lines->emplace_back(line); };
  return settings;
}

// Built once from the program's own permissions and shared by every test that uses it.
const PermissionTable& program_table() {
  static const PermissionTable table = context::build_permission_table();
  return table;
}

// One row: the key, page, window and web-view labels sent, the arguments, and the expected answer.
// Exactly one of expected_value and expected_error is set.
struct CallCase {
  const char* what;
  const char* key;
  const char* page;
  const char* window;
  const char* webview;
  const char* expected_value;  // JSON text of the answer's value, or nullptr
  const char* expected_error;  // the answer's error text, or nullptr
  JsonValue arguments = JsonValue::object();
};

// Lets the test framework print a row by its description.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.what; }

// The refusal text for a key that no grant admits, with the key exactly as sent.
std::string not_allowed(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// The refusal texts are static, so the rows' const char* pointers stay valid after call_cases
// returns.
std::vector<CallCase> call_cases() {
  static const std::string refused_title = not_allowed("plugin:window|set_title");
  static const std::string refused_version = not_allowed("plugin:app|version");
  static const std::string refused_listen = not_allowed("plugin:event|listen");
  static const std::string refused_upper = not_allowed("plugin:App|version");
  static const std::string refused_cmd_upper = not_allowed("plugin:app|Version");
  static const std::string refused_extra = not_allowed("plugin:app|version|more");
  static const std::string refused_greet = not_allowed("greet");
  static const std::string refused_open_path = not_allowed("plugin:opener|open_path");
  static const std::string refused_register = not_allowed("plugin:deep-link|register");
  return {
      {"granted key, local page, window main", "plugin:app|version", LOCAL_PAGE, "main", "main", "\"0.2.1\"", nullptr},
      {"window settings", "plugin:app|version", LOCAL_PAGE, "settings", "main", nullptr, refused_version.c_str()},
      {"window Main", "plugin:app|version", LOCAL_PAGE, "Main", "main", nullptr, refused_version.c_str()},
      {"window main2", "plugin:app|version", LOCAL_PAGE, "main2", "main", nullptr, refused_version.c_str()},
      {"web view label alone does not count", "plugin:app|version", LOCAL_PAGE, "other", "main", nullptr,
       refused_version.c_str()},
      {"remote panel", "plugin:app|version", REMOTE_PAGE, "main", "main", nullptr, refused_version.c_str()},
      {"remote frame of another host", "plugin:app|version", "https://evil.example/mirobe://localhost", "main", "main",
       nullptr, refused_version.c_str()},
      {"own host on http is not the https form", "plugin:app|version", "http://mirobe.localhost/index.html", "main",
       "main", nullptr, refused_version.c_str()},
      {"https form of the own origin", "plugin:app|version", "https://mirobe.localhost/index.html", "main", "main",
       "\"0.2.1\"", nullptr},
      {"custom scheme host", "plugin:app|version", "mirobe://asset.localhost/x", "main", "main", "\"0.2.1\"", nullptr},
      {"unregistered scheme host", "plugin:app|version", "mirobe://other.localhost/x", "main", "main", nullptr,
       refused_version.c_str()},
      {"address that does not parse", "plugin:app|version", "not a url", "main", "main", nullptr,
       refused_version.c_str()},
      {"catalogued but not granted", "plugin:window|set_title", LOCAL_PAGE, "main", "main", nullptr,
       refused_title.c_str()},
      {"reveal an item", "plugin:opener|reveal_item_in_dir", LOCAL_PAGE, "main", "main", "null", nullptr},
      {"outside the default set", "plugin:opener|open_path", LOCAL_PAGE, "main", "main", nullptr,
       refused_open_path.c_str()},
      {"deep-link register", "plugin:deep-link|register", LOCAL_PAGE, "main", "main", nullptr,
       refused_register.c_str()},
      {"facility in upper case", "plugin:App|version", LOCAL_PAGE, "main", "main", nullptr, refused_upper.c_str()},
      {"command in upper case", "plugin:app|Version", LOCAL_PAGE, "main", "main", nullptr, refused_cmd_upper.c_str()},
      {"granted key with more after a bar", "plugin:app|version|more", LOCAL_PAGE, "main", "main", nullptr,
       refused_extra.c_str()},
      {"event listen local", "plugin:event|listen", LOCAL_PAGE, "main", "main", "1", nullptr},
      {"event listen remote", "plugin:event|listen", REMOTE_PAGE, "main", "main", nullptr, refused_listen.c_str()},
      {"application command, local", "greet", LOCAL_PAGE, "main", "main", nullptr, "Command greet not found"},
      {"application command, remote", "greet", REMOTE_PAGE, "main", "main", nullptr, refused_greet.c_str()},
      {"channel fetch, local", "plugin:__channel__|fetch", LOCAL_PAGE, "main", "main", "\"channel data\"", nullptr},
      {"channel fetch, remote, other window", "plugin:__channel__|fetch", REMOTE_PAGE, "x", "y", "\"channel data\"",
       nullptr},
      {"granted, facility absent", "plugin:tray|new", LOCAL_PAGE, "main", "main", nullptr, "plugin tray not found"},
      {"granted, command not handled", "plugin:window|is_visible", LOCAL_PAGE, "main", "main", nullptr,
       "Command is_visible not found"},
      {"deep-link scope is empty", "plugin:deep-link|get_current", LOCAL_PAGE, "main", "main",
       R"({"allowed":[],"denied":[]})", nullptr},
      {"open https",
       "plugin:opener|open_url",
       LOCAL_PAGE,
       "main",
       "main",
       "null",
       nullptr,
       {{"url", "https://example.com/a?b"}}},
      {"open mailto",
       "plugin:opener|open_url",
       LOCAL_PAGE,
       "main",
       "main",
       "null",
       nullptr,
       {{"url", "mailto:someone@example.com"}}},
      {"open file",
       "plugin:opener|open_url",
       LOCAL_PAGE,
       "main",
       "main",
       nullptr,
       "Not allowed to open url file:///etc/passwd",
       {{"url", "file:///etc/passwd"}}},
      {"open file with an application",
       "plugin:opener|open_url",
       LOCAL_PAGE,
       "main",
       "main",
       nullptr,
       "Not allowed to open url file:///tmp with firefox",
       {{"url", "file:///tmp"}, {"with", "firefox"}}},
      {"open upper-case scheme",
       "plugin:opener|open_url",
       LOCAL_PAGE,
       "main",
       "main",
       nullptr,
       "Not allowed to open url HTTPS://example.com",
       {{"url", "HTTPS://example.com"}}},
  };
}

class PageCalls : public ::testing::TestWithParam<CallCase> {};

// For each row, checks the answer, that nothing was logged, and that a handler was reached exactly
// when the call was not refused and routes to a facility the handlers have.
TEST_P(PageCalls, AnswerAsTheTableSays) {
  const CallCase& c = GetParam();
  std::vector<std::string> errors;
  RecordingHandlers handlers;
  const PageCall call{c.key, c.arguments, INVOKE_KEY, c.page, c.window, c.webview};
  const auto answer = dispatch_page_call(program_table(), call, settings_for_test(&errors), handlers);
  // A call with the right invoke key must always get an answer, even a refusal.
  ASSERT_TRUE(answer.has_value()) << c.what;
  EXPECT_TRUE(errors.empty());
  if (c.expected_error != nullptr) {
    ASSERT_FALSE(answer->ok()) << c.what;
    EXPECT_EQ(answer->error().description, c.expected_error) << c.what;
  } else {
    // The error description is printed to show why a call that should succeed did not.
    ASSERT_TRUE(answer->ok()) << c.what << ": " << answer->error().description;
    EXPECT_EQ(answer->value(), JsonValue::parse(c.expected_value)) << c.what;
  }
  // Refusal is recognised by the text's ending, so "not found" answers can still count as
  // dispatched.
  const bool refused = c.expected_error != nullptr && std::string(c.expected_error).ends_with("not allowed by ACL");
  const CommandRoute route = route_command_key(c.key);
  // For example, "plugin:window|is_visible" routes to window, which exists, so one entry is
  // recorded even though the answer is an error. "greet" is not a facility route, so nothing is
  // recorded.
  const bool dispatched = !refused && route.is_facility && handlers.has_facility(route.facility);
  EXPECT_EQ(handlers.reached.size(), dispatched ? 1u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, PageCalls, ::testing::ValuesIn(call_cases()), test::PrintedRowName());

TEST(PageCalls, AWrongInvokeKeyGetsNoAnswerAndOneLineWithoutTheKey) {
  // Each given key is empty, different, one character short, one character long or different in
  // case. Each must give no answer and exactly one single-line log line that does not reveal the
  // expected key.
  for (const char* given : {"", "wrong", "k3Y-of.this-run*012", "k3Y-of.this-run*01234", "K3Y-of.this-run*0123"}) {
    std::vector<std::string> errors;
    RecordingHandlers handlers;
    const PageCall call{"plugin:app|version", JsonValue::object(), given, LOCAL_PAGE, "main", "main"};
    EXPECT_FALSE(dispatch_page_call(program_table(), call, settings_for_test(&errors), handlers).has_value()) << given;
    ASSERT_EQ(errors.size(), 1u) << given;
    EXPECT_EQ(errors[0].find(INVOKE_KEY), std::string::npos);
    EXPECT_EQ(errors[0].find('\n'), std::string::npos);
    EXPECT_TRUE(handlers.reached.empty());
  }
}

// A granted local call hands its one grant to the handler. An exempt channel call from a remote
// page hands over none, which sets grants_seen back to zero.
TEST(PageCalls, GrantsTravelWithTheCall) {
  std::vector<std::string> errors;
  RecordingHandlers handlers;
  const PageCall granted{"plugin:window|title", JsonValue::object(), INVOKE_KEY, LOCAL_PAGE, "main", "main"};
  ASSERT_TRUE(dispatch_page_call(program_table(), granted, settings_for_test(&errors), handlers).has_value());
  EXPECT_EQ(handlers.grants_seen, 1u);
  const PageCall exempt{"plugin:__channel__|fetch", JsonValue::object(), INVOKE_KEY, REMOTE_PAGE, "main", "main"};
  ASSERT_TRUE(dispatch_page_call(program_table(), exempt, settings_for_test(&errors), handlers).has_value());
  EXPECT_EQ(handlers.grants_seen, 0u);
}

struct RouteCase {
  const char* key;
  bool is_facility;
  const char* facility;
  const char* command;
};

TEST(PageCalls, KeysSplitIntoFacilityAndCommand) {
  // Only keys starting with "plugin:" (case-sensitive) are facility routes. The facility runs to
  // the first bar and the command to the next one, so "plugin:a|b|c" gives a and b, a key with no
  // bar has an empty command, and anything else is an application command with the whole key as
  // its name.
  const RouteCase cases[] = {
      {"plugin:app|version", true, "app", "version"},
      {"plugin:app", true, "app", ""},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:|x", true, "", "x"},
      {"greet", false, "", "greet"},
      {"Plugin:app|version", false, "", "Plugin:app|version"},
  };
  for (const RouteCase& c : cases) {
    const CommandRoute route = route_command_key(c.key);
    EXPECT_EQ(route.is_facility, c.is_facility) << c.key;
    EXPECT_EQ(route.facility, c.facility) << c.key;
    EXPECT_EQ(route.command, c.command) << c.key;
  }
}

// A table of this test's own making, with refusals, remote grants, web-view patterns and scopes.
PermissionTable crafted_table() {
  PermissionTable table;
  // Builds a grant from glob texts; value() is taken without a check, so every pattern here must
  // compile.
  auto grant = [](std::vector<const char*> windows, std::vector<const char*> webviews, ExecutionOrigin origin,
                  std::optional<ScopeId> scope = std::nullopt) {
    CommandGrant g{scope, {}, {}, std::move(origin)};
    for (const char* w : windows) g.window_patterns.push_back(compile_glob(w).value());
    for (const char* w : webviews) g.webview_patterns.push_back(compile_glob(w).value());
    return g;
  };
  // A remote origin that carries both the pattern text and the compiled URL pattern.
  auto remote = [](const char* text) {
    return ExecutionOrigin(RemoteOrigin{text, std::make_shared<const UrlPattern>(UrlPattern::create(text).value())});
  };
  (void)table.granted_commands.insert(
      "plugin:window|title", {grant({"main"}, {}, LocalOrigin{}), grant({"*"}, {}, remote("https://*.example.com/*"))});
  (void)table.refused_commands.insert("plugin:window|title", {grant({"*"}, {}, remote("https://bad.example.com/*"))});
  (void)table.granted_commands.insert("plugin:window|theme",
                                      {grant({}, {"panel-?"}, LocalOrigin{}, 7), grant({"ma*"}, {}, LocalOrigin{})});
  (void)table.command_scopes.insert(7, GlobalScopeEntry{{JsonValue{{"path", "/a"}}}, {JsonValue{{"path", "/b"}}}});
  (void)table.global_scopes.insert("window", GlobalScopeEntry{{JsonValue(42)}, {}});
  (void)table.granted_commands.insert("greet", {grant({"main"}, {}, remote("https://app.example.com/*"))});
  // Runs after every insert. through_table makes application commands such as greet need a grant,
  // which the guard test relies on.
  finish_permission_table(table, AppCommandGuard::through_table);
  return table;
}

struct AccessCase {
  const char* what;
  const char* key;
  // Only the prefix decides local or remote here; classify_page_origin is not used.
  const char* page;  // local when it starts with "mirobe:"
  const char* window;
  const char* webview;
  // The number of grants expected; zero also stands for no access at all.
  std::size_t grants;  // 0: nothing
};

// window|title from bad.example.com matches the remote grant but also the refusal, so it gets
// nothing. window|theme with window main and web view panel-1 matches both grants, giving 2.
// panel-10 fails panel-?, since ? takes one character.
TEST(ResolveCommandAccess, RefusedBeforeGrantedAndPatternsPerGrant) {
  const PermissionTable table = crafted_table();
  const AccessCase cases[] = {
      {"local page, window main", "plugin:window|title", "mirobe:", "main", "x", 1},
      {"remote page the remote grant matches", "plugin:window|title", "https://www.example.com/p", "other", "x", 1},
      {"remote page the refusal matches", "plugin:window|title", "https://bad.example.com/p", "main", "x", 0},
      {"remote page nothing matches", "plugin:window|title", "https://example.org/", "main", "x", 0},
      {"local page is no remote match", "plugin:window|title", "mirobe:", "other", "x", 0},
      {"web-view pattern or window pattern", "plugin:window|theme", "mirobe:", "main", "panel-1", 2},
      {"web-view pattern alone", "plugin:window|theme", "mirobe:", "side", "panel-2", 1},
      {"neither pattern", "plugin:window|theme", "mirobe:", "side", "panel-10", 0},
      {"absent key", "plugin:window|close", "mirobe:", "main", "main", 0},
  };
  for (const AccessCase& c : cases) {
    const PageOrigin origin{
        std::string(c.page).starts_with("mirobe:") ? PageOrigin::Kind::local : PageOrigin::Kind::remote, c.page};
    const auto grants = resolve_command_access(table, c.key, c.window, c.webview, origin);
    EXPECT_EQ(grants ? grants->size() : 0u, c.grants) << c.what;
    // An access result is either absent or non-empty, never an empty list.
    EXPECT_TRUE(!grants || !grants->empty()) << c.what;
  }
}

TEST(ResolveCommandAccess, GuardedApplicationCommandsGoThroughTheTable) {
  const PermissionTable table = crafted_table();
  std::vector<std::string> errors;
  RecordingHandlers handlers;
  const PageCall local{"greet", JsonValue::object(), INVOKE_KEY, LOCAL_PAGE, "main", "main"};
  EXPECT_EQ(dispatch_page_call(table, local, settings_for_test(&errors), handlers)->error().description,
            "Command greet not allowed by ACL");
  const PageCall remote{"greet", JsonValue::object(), INVOKE_KEY, "https://app.example.com/x", "main", "main"};
  EXPECT_EQ(dispatch_page_call(table, remote, settings_for_test(&errors), handlers)->error().description,
            "Command greet not found");
}

// The window global scope holds the single value 42. A second request returns the same cached
// object without converting again, and APP_SCOPE_NAME, which the table lacks, gives empty lists.
TEST(ScopeAccess, GlobalScopesAreConvertedOnceAndCached) {
  const PermissionTable table = crafted_table();
  const std::vector<CommandGrant> none;
  int conversions = 0;
  const ScopeConverter<int> to_int = [&](const JsonValue& v) -> Result<int> {
    ++conversions;
    if (!v.is_number_integer()) return make_error("not a number");
    return v.get<int>();
  };
  const ScopeAccess access(table, "window", none);
  auto first = access.global_scope(to_int);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)->allowed, std::vector<int>{42});
  auto second = access.global_scope(to_int);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(conversions, 1);
  auto absent = ScopeAccess(table, std::string(APP_SCOPE_NAME), none).global_scope(to_int);
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE((*absent)->allowed.empty() && (*absent)->denied.empty());
}

// A failed conversion is reported with the prefix "error deserializing scope: " and nothing is
// cached, so each request converts again.
TEST(ScopeAccess, AValueThatDoesNotConvertFailsAndIsNotCached) {
  const PermissionTable table = crafted_table();
  const std::vector<CommandGrant> none;
  int attempts = 0;
  const ScopeConverter<std::string> to_text = [&](const JsonValue& v) -> Result<std::string> {
    ++attempts;
    if (!v.is_string()) return make_error("expected a text");
    return v.get<std::string>();
  };
  const ScopeAccess access(table, "window", none);
  for (int i = 0; i < 2; ++i) {
    auto scope = access.global_scope(to_text);
    ASSERT_FALSE(scope.ok());
    EXPECT_EQ(scope.error().description, "error deserializing scope: expected a text");
  }
  EXPECT_EQ(attempts, 2);
}

// Only the panel-1 grant carries scope id 7, so exactly one command scope comes back, holding /a
// as allowed and /b as denied.
TEST(ScopeAccess, CommandScopesComeFromTheGrantsScopeIds) {
  const PermissionTable table = crafted_table();
  const PageOrigin local{PageOrigin::Kind::local, LOCAL_PAGE};
  const auto grants = resolve_command_access(table, "plugin:window|theme", "main", "panel-1", local);
  ASSERT_TRUE(grants.has_value());
  const ScopeAccess access(table, "window", *grants);
  auto scopes = access.command_scopes(as_json());
  ASSERT_TRUE(scopes.ok());
  ASSERT_EQ(scopes->size(), 1u);
  EXPECT_EQ(scopes->front()->allowed, (std::vector<JsonValue>{{{"path", "/a"}}}));
  EXPECT_EQ(scopes->front()->denied, (std::vector<JsonValue>{{{"path", "/b"}}}));
  // The cache entry for id 7 holds the converted lists after the first request, even though the
  // table is const; the second request returns that same object.
  EXPECT_TRUE(table.command_scope_cache.at(7)->holds<ScopeLists<JsonValue>>());
  auto again = access.command_scopes(as_json());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->front().get(), scopes->front().get());
}

struct OriginCase {
  const char* address;
  bool local;
};

// The https form counts as local with no port or its default 443, and not with any other port. A
// custom-scheme host must be a listed name before .localhost with no port. http, other hosts,
// about:blank and the empty text are remote.
TEST(ClassifyPageOrigin, OwnOriginBaseAddressAndCustomSchemeHosts) {
  std::vector<std::string> unused;
  PageBridgeSettings settings = settings_for_test(&unused);
  const OriginCase cases[] = {
      {"mirobe://localhost/index.html", true},
      {"mirobe://localhost", true},
      {"https://mirobe.localhost/", true},
      {"https://mirobe.localhost:8443/", false},
      {"https://mirobe.localhost:443/", true},
      {"https://asset.localhost:8443/", false},
      {"mirobe://localhost:1/", false},
      {"mirobe://asset.localhost:80/a", false},
      {"http://mirobe.localhost/", false},
      {"mirobe://localhost.evil/", false},
      {"mirobe://asset.localhost/a", true},
      {"mirobe://mirobe.localhost/", true},
      {"https://asset.localhost/", true},
      {"mirobe://.localhost/", false},
      {"https://app.ravoquelm.com.br/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const OriginCase& c : cases)
    EXPECT_EQ(classify_page_origin(c.address, settings.own_origin).is_local(), c.local) << c.address;
  // With a base address set, its exact scheme, host and port also count as local; port 1431 does
  // not.
  settings.own_origin.base_address = OriginParts{"http", "127.0.0.1", 1430};
  EXPECT_TRUE(classify_page_origin("http://127.0.0.1:1430/app", settings.own_origin).is_local());
  EXPECT_FALSE(classify_page_origin("http://127.0.0.1:1431/app", settings.own_origin).is_local());
  // A remote result keeps the full address, query and fragment included.
  EXPECT_EQ(classify_page_origin("https://x.example/a?b#c", settings.own_origin).address, "https://x.example/a?b#c");
}

}  // namespace
}  // namespace mirobe::acl
