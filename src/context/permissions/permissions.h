// The program's permission table: twelve catalogues, the page grants of the window "main" and the
// external opener's global scope.
#pragma once

#include "context/names.h"
#include "platform/acl/permission_table.h"

namespace mirobe::context {

// The twelve manifests in namespace order, each built by the catalogue rule from its command list,
// with its default set in the given order.
acl::TextMap<acl::PermissionManifest> build_permission_manifests();

// The finished table, built in the order manifests, granted commands, global scopes, caches.
// Throws std::runtime_error only if a built-in window pattern failed to compile (cannot happen).
acl::PermissionTable build_permission_table();

}  // namespace mirobe::context
