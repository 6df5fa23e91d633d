#include "context/permissions/permissions.h"

#include <set>
#include <stdexcept>
#include <string>

#include "context/permissions/catalogue.h"

namespace mirobe::context {

namespace {

using acl::JsonValue;
using acl::PermissionEntry;
using acl::PermissionManifest;

constexpr std::string_view CORE_PREFIX = "core:";

std::string hyphenated(std::string_view command) {
  std::string text(command);
  for (char& c : text)
    if (c == '_') c = '-';
  return text;
}

PermissionEntry rule_entry(std::string_view prefix, std::string_view command, bool allows) {
  PermissionEntry entry;
  entry.identifier = std::string(prefix) + hyphenated(command);
  (allows ? entry.allowed_commands : entry.denied_commands).emplace_back(command);
  return entry;
}

PermissionEntry scope_only_entry(const ScopeOnlyEntry& source) {
  PermissionEntry entry;
  entry.identifier = std::string(source.identifier);
  entry.scope_allowed.emplace();
  entry.scope_allowed->reserve(source.allowed_urls.size());
  for (std::string_view url : source.allowed_urls) {
    JsonValue value = JsonValue::object();
    value["url"] = std::string(url);
    entry.scope_allowed->push_back(std::move(value));
  }
  return entry;
}

PermissionManifest build_manifest(const NamespaceCatalogue& catalogue) {
  PermissionManifest manifest;
  manifest.default_set =
      acl::PermissionGroup{"default", "", {catalogue.default_set.begin(), catalogue.default_set.end()}};
  for (const ScopeOnlyEntry& source : catalogue.scope_entries) {
    PermissionEntry entry = scope_only_entry(source);
    std::string key = entry.identifier;
    (void)acl::ordered_map_insert(manifest.permission_entries, std::move(key), std::move(entry));
  }
  for (bool allows : {true, false}) {
    for (std::string_view command : catalogue.commands) {
      PermissionEntry entry = rule_entry(allows ? "allow-" : "deny-", command, allows);
      std::string key = entry.identifier;
      (void)acl::ordered_map_insert(manifest.permission_entries, std::move(key), std::move(entry));
    }
  }
  return manifest;
}

std::string facility_name(std::string_view name_space) {
  return std::string(name_space.starts_with(CORE_PREFIX) ? name_space.substr(CORE_PREFIX.size()) : name_space);
}

// What the default sets grant: command keys in byte order, and scope values per facility in order.
struct DefaultGrants {
  std::set<std::string, acl::ByteOrder> command_keys;
  acl::TextMap<acl::GlobalScopeEntry> scopes;
};

void collect_default_set(const acl::TextMap<PermissionManifest>& manifests, std::string_view name_space,
                         std::string_view set_name, DefaultGrants& out) {
  const PermissionManifest* manifest = manifests.find(name_space);
  if (manifest == nullptr || !manifest->default_set || set_name != manifest->default_set->identifier) return;
  const std::string facility = facility_name(name_space);
  for (const std::string& member : manifest->default_set->members) {
    if (const auto colon = member.rfind(':'); colon != std::string::npos) {
      collect_default_set(manifests, std::string_view(member).substr(0, colon),
                          std::string_view(member).substr(colon + 1), out);
      continue;
    }
    const PermissionEntry* entry = manifest->permission_entries.find(member);
    if (entry == nullptr) continue;
    for (const std::string& command : entry->allowed_commands)
      out.command_keys.insert("plugin:" + facility + "|" + command);
    if (!entry->scope_allowed && !entry->scope_denied) continue;
    acl::GlobalScopeEntry* scope = out.scopes.find(facility);
    if (scope == nullptr) {
      (void)out.scopes.insert(facility, {});
      scope = out.scopes.find(facility);
    }
    if (entry->scope_allowed)
      scope->allowed_values.insert(scope->allowed_values.end(), entry->scope_allowed->begin(),
                                   entry->scope_allowed->end());
    if (entry->scope_denied)
      scope->denied_values.insert(scope->denied_values.end(), entry->scope_denied->begin(), entry->scope_denied->end());
  }
}

acl::CommandGrant main_window_grant() {
  auto pattern = acl::compile_glob(MAIN_WINDOW_LABEL);
  if (!pattern)
    throw std::runtime_error("an error result was taken where a value was required: " + pattern.error().description);
  return acl::CommandGrant{std::nullopt, {std::move(*pattern)}, {}, acl::LocalOrigin{}};
}

}  // namespace

acl::TextMap<PermissionManifest> build_permission_manifests() {
  acl::TextMap<PermissionManifest> manifests;
  for (const NamespaceCatalogue& catalogue : permission_catalogues())
    (void)acl::ordered_map_insert(manifests, std::string(catalogue.name), build_manifest(catalogue));
  return manifests;
}

acl::PermissionTable build_permission_table() {
  acl::PermissionTable table;
  table.manifests = build_permission_manifests();
  DefaultGrants grants;
  for (std::string_view name_space : granted_default_namespaces())
    collect_default_set(table.manifests, name_space, "default", grants);
  for (const std::string& key : grants.command_keys)
    (void)acl::ordered_map_insert(table.granted_commands, key, std::vector<acl::CommandGrant>{main_window_grant()});
  for (auto& [facility, scope] : grants.scopes)
    (void)acl::ordered_map_insert(table.global_scopes, facility, std::move(scope));
  acl::finish_permission_table(table, acl::AppCommandGuard::bypass_for_local_pages);
  return table;
}

}  // namespace mirobe::context
