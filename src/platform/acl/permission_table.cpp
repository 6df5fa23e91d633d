/*
 * Completes a built permission table by giving every command scope an empty cache store, replacing
 * the global cache and setting the guard flag.
 */
#include "platform/acl/permission_table.h"

namespace mirobe::acl {

void finish_permission_table(PermissionTable& table, AppCommandGuard guard) {
  table.command_scope_cache.clear();
  for (const auto& [id, scope] : table.command_scopes)
    table.command_scope_cache.emplace(id, std::make_unique<StateStore>());
  table.global_scope_cache = std::make_unique<StateStore>();
  table.guard_app_commands = guard == AppCommandGuard::through_table;
}

}  // namespace mirobe::acl
