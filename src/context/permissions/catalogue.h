// The built-in permission catalogues as their source data: per namespace, the default set in its
// given order and the command list in byte order (for the shell's built-in facilities, the names of
// the shell's command tables). Entries and grants are derived from these.
#pragma once

#include <span>
#include <string_view>

namespace mirobe::context {

// An entry that the catalogue rule does not make: allows or denies no command, carries "url" scope values.
struct ScopeOnlyEntry {
  std::string_view identifier;
  std::span<const std::string_view> allowed_urls;
};

struct NamespaceCatalogue {
  std::string_view name;
  std::span<const std::string_view> default_set;
  std::span<const std::string_view> commands;
  std::span<const ScopeOnlyEntry> scope_entries;
};

// The twelve namespaces in key order, "core" first and "opener" last.
std::span<const NamespaceCatalogue> permission_catalogues();

// The catalogues whose default sets make up the page grants of the window "main".
std::span<const std::string_view> granted_default_namespaces();

}  // namespace mirobe::context
