// The permission table: which page commands may be called, from which windows and pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/acl/glob.h"
#include "platform/acl/ordered_map.h"
#include "platform/acl/state_store.h"
#include "platform/acl/url_pattern.h"

namespace mirobe::acl {

// JSON values of scopes; objects keep their members ordered by name.
using JsonValue = nlohmann::json;

// ---- catalogue records ----------------------------------------------------------------------

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<JsonValue>> scope_allowed;
  std::optional<std::vector<JsonValue>> scope_denied;
  std::optional<std::string> annotation;
  std::uint64_t revision = 0;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  std::optional<JsonValue> reserved_value;
  TextMap<PermissionEntry> permission_entries;
  TextMap<PermissionGroup> permission_groups;
};

// ---- grants and scopes ------------------------------------------------------------------------

struct LocalOrigin {};

struct RemoteOrigin {
  std::string pattern_text;
  std::shared_ptr<const UrlPattern> pattern;  // shared by every copy of the grant
};

// The pages a grant is for.
using ExecutionOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  std::optional<std::uint64_t> scope_ref;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  ExecutionOrigin origin;
};

// One facility's (or one grant's) scope values, in the order given.
struct GlobalScopeEntry {
  std::vector<JsonValue> allowed_values;
  std::vector<JsonValue> denied_values;
};

using ScopeId = std::uint64_t;

struct PermissionTable {
  TextMap<PermissionManifest> manifests;
  TextMap<std::vector<CommandGrant>> granted_commands;
  TextMap<std::vector<CommandGrant>> refused_commands;
  OrderedMap<ScopeId, GlobalScopeEntry> command_scopes;
  TextMap<GlobalScopeEntry> global_scopes;
  // One store per key of command_scopes; stores hold their own locks, so a const table may fill them.
  std::map<ScopeId, std::unique_ptr<StateStore>> command_scope_cache;
  std::unique_ptr<StateStore> global_scope_cache = std::make_unique<StateStore>();
  bool guard_app_commands = false;
};

enum class AppCommandGuard { through_table, bypass_for_local_pages };

// Makes command_scope_cache from the keys of command_scopes (one empty store each), an empty
// global_scope_cache, and sets guard_app_commands; the last step of building a table.
void finish_permission_table(PermissionTable& table, AppCommandGuard guard);

}  // namespace mirobe::acl
