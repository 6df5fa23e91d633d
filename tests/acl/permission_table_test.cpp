// The program's permission table against the stated counts, orders and examples.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/permissions/permissions.h"

namespace mirobe::context {
namespace {

using acl::PermissionTable;
using Strings = std::vector<std::string>;

// The function-local static is built once, on the first call, and every test shares it. Tests
// therefore only read it.
const PermissionTable& table() {
  static const PermissionTable built = build_permission_table();
  return built;
}

// Collects the keys of any map whose elements unpack into a key and value, in the map's own
// iteration order.
template <class Map>
Strings keys_of(const Map& map) {
  Strings keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// "core" sorts before "core:app" as a proper prefix, and "deep-link" follows every "core..." key
// because 'd' > 'c'.
TEST(PermissionManifests, TwelveNamespacesInKeyOrder) {
  EXPECT_EQ(keys_of(table().manifests),
            (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                     "core:tray", "core:webview", "core:window", "deep-link", "opener"}));
}

struct ManifestCounts {
  const char* name_space;
  std::size_t entries;
  std::size_t default_members;
};

// Each row gives a namespace, its number of permission entries, and the size of its default set.
// The entry counts add up to 0+30+8+10+44+16+2+24+36+156+8+7 = 341. Every namespace must have a
// default set named "default" with an empty description, no reserved value and no permission
// groups.
TEST(PermissionManifests, EntryAndDefaultSetCountsPerNamespace) {
  const ManifestCounts counts[] = {
      {"core", 0, 9},          {"core:app", 30, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28}, {"deep-link", 8, 1},      {"opener", 7, 3},
  };
  std::size_t total = 0;
  for (const ManifestCounts& c : counts) {
    const auto* manifest = table().manifests.find(c.name_space);
    ASSERT_NE(manifest, nullptr) << c.name_space;
    EXPECT_EQ(manifest->permission_entries.size(), c.entries) << c.name_space;
    ASSERT_TRUE(manifest->default_set.has_value()) << c.name_space;
    EXPECT_EQ(manifest->default_set->identifier, "default");
    EXPECT_EQ(manifest->default_set->description, "");
    EXPECT_EQ(manifest->default_set->members.size(), c.default_members) << c.name_space;
    EXPECT_FALSE(manifest->reserved_value.has_value());
    EXPECT_TRUE(manifest->permission_groups.empty());
    total += manifest->permission_entries.size();
  }
  EXPECT_EQ(total, 341u);
}

// The opener's "allow-default-urls" is the one row outside the rule, so 341 entries minus 1 gives
// 340. That row still passes the common checks before the skip.
TEST(PermissionManifests, EveryEntryButTheTellingRowFollowsTheCatalogueRule) {
  std::size_t rule_entries = 0;
  for (const auto& [name_space, manifest] : table().manifests) {
    for (const auto& [id, entry] : manifest.permission_entries) {
      EXPECT_EQ(entry.identifier, id);
      EXPECT_FALSE(entry.description.has_value());
      EXPECT_FALSE(entry.annotation.has_value());
      EXPECT_EQ(entry.revision, 0u);
      EXPECT_FALSE(entry.scope_denied.has_value());
      if (name_space == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(entry.scope_allowed.has_value()) << id;
      // rfind(prefix, 0) == 0 tests whether the id starts with the prefix.
      const bool allows = id.rfind("allow-", 0) == 0;
      ASSERT_TRUE(allows || id.rfind("deny-", 0) == 0) << id;
      // An "allow-" id carries its one command on the allowed list and a "deny-" id on the denied
      // list. The opposite list must be empty.
      const Strings& commands = allows ? entry.allowed_commands : entry.denied_commands;
      const Strings& other = allows ? entry.denied_commands : entry.allowed_commands;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      // The id must equal the prefix plus the command with '_' turned into '-'. For example,
      // "set_as_windows_menu_for_nsapp" yields "allow-set-as-windows-menu-for-nsapp".
      std::string hyphenated = commands[0];
      for (char& ch : hyphenated)
        if (ch == '_') ch = '-';
      EXPECT_EQ(id, (allows ? "allow-" : "deny-") + hyphenated);
      ++rule_entries;
    }
  }
  EXPECT_EQ(rule_entries, 340u);
}

// Default-set members are a vector in the order they were given, not sorted. The "core" set refers
// to other namespaces' sets as "<namespace>:default".
TEST(PermissionManifests, DefaultSetsKeepTheirGivenOrder) {
  const auto& m = table().manifests;
  const Strings& core = m.at("core").default_set->members;
  EXPECT_EQ(core, (Strings{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                           "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                           "core:tray:default"}));
  EXPECT_EQ(m.at("core:event").default_set->members,
            (Strings{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  const Strings& menu = m.at("core:menu").default_set->members;
  EXPECT_EQ(Strings(menu.begin(), menu.begin() + 2), (Strings{"allow-new", "allow-append"}));
  EXPECT_EQ(m.at("core:path").default_set->members.front(), "allow-resolve-directory");
  const Strings& tray = m.at("core:tray").default_set->members;
  EXPECT_EQ(Strings(tray.begin(), tray.begin() + 2), (Strings{"allow-new", "allow-get-by-id"}));
  EXPECT_EQ(m.at("opener").default_set->members,
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(m.at("deep-link").default_set->members, (Strings{"allow-get-current"}));
}

TEST(PermissionManifests, CatalogueExamples) {
  const auto& app = table().manifests.at("core:app").permission_entries;
  EXPECT_EQ(app.at("deny-version").denied_commands, (Strings{"version"}));
  EXPECT_TRUE(app.at("deny-version").allowed_commands.empty());
  EXPECT_EQ(app.at("allow-version").allowed_commands, (Strings{"version"}));
  // "allow-app-hide" exists as an entry, but the check below shows it is not in the default set,
  // so it is never granted.
  EXPECT_NE(app.find("allow-app-hide"), nullptr);
  const Strings& app_default = table().manifests.at("core:app").default_set->members;
  EXPECT_NE(std::find(app_default.begin(), app_default.end(), "allow-identifier"), app_default.end());
  EXPECT_EQ(std::find(app_default.begin(), app_default.end(), "allow-app-hide"), app_default.end());

  EXPECT_EQ(table().manifests.at("core:image").permission_entries.at("allow-new").allowed_commands, Strings{"new"});
  EXPECT_EQ(
      table().manifests.at("core:menu").permission_entries.at("allow-set-as-windows-menu-for-nsapp").allowed_commands,
      Strings{"set_as_windows_menu_for_nsapp"});
  const auto& window = table().manifests.at("core:window").permission_entries;
  // The first and last keys of the largest namespace pin down where iteration starts and ends.
  EXPECT_EQ(window.begin()->first, "allow-activity-name");
  EXPECT_EQ(std::prev(window.end())->first, "deny-unminimize");
  // A spelling that differs only in '_' versus '-' or in case is a different key.
  for (const char* absent : {"allow_set_title", "Allow-set-title", "allow-set_title"})
    EXPECT_EQ(window.find(absent), nullptr);
}

TEST(PermissionManifests, ProperPrefixesSortFirst) {
  // The lambda keeps the map's iteration order and filters it down to the listed ids. The ids must
  // therefore be listed in the order they are expected to appear.
  auto order_of = [](const char* name_space, Strings ids) {
    const auto& entries = table().manifests.at(name_space).permission_entries;
    Strings seen;
    for (const auto& [id, entry] : entries)
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) seen.push_back(id);
    EXPECT_EQ(seen, ids) << name_space;
  };
  order_of("core:path", {"allow-resolve", "allow-resolve-directory"});
  order_of("core:webview", {"allow-create-webview", "allow-create-webview-window"});
  order_of("core:tray", {"allow-set-icon", "allow-set-icon-as-template", "allow-set-icon-with-as-template"});
  order_of("core:window", {"allow-set-size", "allow-set-size-constraints", "allow-set-skip-taskbar"});
}

// This row grants no command and carries only an allowed scope. The scope holds four one-key
// objects, whose order is kept as given.
TEST(PermissionManifests, TheTellingRowOfTheOpener) {
  const auto& opener = table().manifests.at("opener").permission_entries;
  EXPECT_EQ(keys_of(opener),
            (Strings{"allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
                     "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"}));
  const auto& row = opener.at("allow-default-urls");
  EXPECT_EQ(row.identifier, "allow-default-urls");
  EXPECT_TRUE(row.allowed_commands.empty());
  EXPECT_TRUE(row.denied_commands.empty());
  EXPECT_FALSE(row.scope_denied.has_value());
  ASSERT_TRUE(row.scope_allowed.has_value());
  const std::vector<acl::JsonValue> expected{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*row.scope_allowed, expected);
  for (const auto& value : *row.scope_allowed) {
    EXPECT_TRUE(value.is_object());
    EXPECT_EQ(value.size(), 1u);
  }
}

// The granted keys as the table's rows state them, by facility.
const std::map<std::string, Strings>& expected_grants() {
  // std::map iterates the facilities in sorted order, and each command list is written sorted.
  // Concatenating them therefore gives the keys in the order the granted map is expected to yield.
  static const std::map<std::string, Strings> grants{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "toolkit_version", "version"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return grants;
}

// Each key has the form "plugin:<facility>|<command>". The per-facility counts add up to
// 8+1+4+5+22+2+8+1+12+4+28 = 95.
TEST(GrantedCommands, NinetyFiveKeysInByteOrderWithThePerFacilityCounts) {
  Strings expected;
  for (const auto& [facility, commands] : expected_grants())
    for (const std::string& command : commands) expected.push_back("plugin:" + facility + "|" + command);
  EXPECT_EQ(expected.size(), 95u);
  EXPECT_EQ(keys_of(table().granted_commands), expected);
  std::map<std::string, std::size_t> per_facility;
  // 7 is the length of "plugin:". For "plugin:deep-link|get_current", '|' is at index 16, so
  // substr(7, 9) gives "deep-link".
  for (const auto& [key, grants] : table().granted_commands) ++per_facility[key.substr(7, key.find('|') - 7)];
  const std::map<std::string, std::size_t> counts{{"app", 8},   {"deep-link", 1}, {"event", 4},  {"image", 5},
                                                  {"menu", 22}, {"opener", 2},    {"path", 8},   {"resources", 1},
                                                  {"tray", 12}, {"webview", 4},   {"window", 28}};
  EXPECT_EQ(per_facility, counts);
  // These are commands missing from every default set, plus a facility name in the wrong case.
  for (const char* absent : {"plugin:app|app_hide", "plugin:deep-link|register", "plugin:window|set_title",
                             "plugin:opener|open_path", "plugin:App|version"})
    EXPECT_FALSE(table().granted_commands.contains(std::string(absent))) << absent;
}

// Every granted key has a single grant. Its only window pattern is "main", and it has no webview
// patterns, no scope reference and a local origin.
TEST(GrantedCommands, EachKeyHasOneLocalGrantForTheWindowMain) {
  for (const auto& [key, grants] : table().granted_commands) {
    ASSERT_EQ(grants.size(), 1u) << key;
    const acl::CommandGrant& grant = grants.front();
    EXPECT_FALSE(grant.scope_ref.has_value());
    ASSERT_EQ(grant.window_patterns.size(), 1u);
    EXPECT_EQ(grant.window_patterns.front().text(), "main");
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_TRUE(std::holds_alternative<acl::LocalOrigin>(grant.origin));
  }
}

TEST(GrantedCommands, ScopesCachesAndGuard) {
  EXPECT_TRUE(table().refused_commands.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().command_scope_cache.empty());
  // The cache pointer must be set on the shared table. Its emptiness is checked on a newly built
  // table instead of the shared static one.
  ASSERT_NE(table().global_scope_cache, nullptr);
  EXPECT_TRUE(build_permission_table().global_scope_cache->empty());
  EXPECT_FALSE(table().guard_app_commands);
  // The opener facility is the only one with a global scope, and it comes from the
  // allow-default-urls row.
  EXPECT_EQ(keys_of(table().global_scopes), Strings{"opener"});
  const auto& opener = table().global_scopes.at("opener");
  const std::vector<acl::JsonValue> expected{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener.allowed_values, expected);
  EXPECT_TRUE(opener.denied_values.empty());
}

// The union rule computed here from the manifests alone, independently of how the table was built.
void expand_default_set(const PermissionTable& t, const std::string& name_space, std::set<std::string>& keys,
                        std::map<std::string, std::vector<acl::JsonValue>>& scopes) {
  const auto& manifest = t.manifests.at(name_space);
  // The "core:" prefix is stripped to get the facility: "core:path" gives "path", while
  // "deep-link" stays as it is.
  const std::string facility = name_space.rfind("core:", 0) == 0 ? name_space.substr(5) : name_space;
  for (const std::string& member : manifest.default_set->members) {
    if (member.size() > 8 && member.compare(member.size() - 8, 8, ":default") == 0) {
      expand_default_set(t, member.substr(0, member.size() - 8), keys, scopes);
      continue;
    }
    const auto* entry = manifest.permission_entries.find(member);
    ASSERT_NE(entry, nullptr) << name_space << " " << member;
    EXPECT_TRUE(entry->denied_commands.empty());
    for (const std::string& command : entry->allowed_commands) keys.insert("plugin:" + facility + "|" + command);
    if (entry->scope_allowed)
      scopes[facility].insert(scopes[facility].end(), entry->scope_allowed->begin(), entry->scope_allowed->end());
  }
}

TEST(GrantedCommands, AreTheUnionOfTheDefaultSetsOfCoreDeepLinkAndOpener) {
  std::set<std::string> keys;
  std::map<std::string, std::vector<acl::JsonValue>> scopes;
  for (const char* name_space : {"core", "deep-link", "opener"}) expand_default_set(table(), name_space, keys, scopes);
  const auto granted = keys_of(table().granted_commands);
  // keys is a std::set, so it is in byte order. The comparison checks both the contents and the
  // iteration order of granted_commands.
  EXPECT_EQ(Strings(keys.begin(), keys.end()), granted);
  ASSERT_EQ(scopes.size(), table().global_scopes.size());
  for (const auto& [facility, values] : scopes) {
    const auto* entry = table().global_scopes.find(facility);
    ASSERT_NE(entry, nullptr) << facility;
    // Scope values are compared in order, so both the union and the table must append them in the
    // same sequence.
    EXPECT_EQ(entry->allowed_values, values);
  }
}

// Two builds must yield the same key sequences for grants and manifests.
TEST(PermissionTable, BuildingTwiceGivesEqualContents) {
  const PermissionTable again = build_permission_table();
  EXPECT_EQ(keys_of(again.granted_commands), keys_of(table().granted_commands));
  EXPECT_EQ(keys_of(again.manifests), keys_of(table().manifests));
}

}  // namespace
}  // namespace mirobe::context
