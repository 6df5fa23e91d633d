#include "platform/shell/context.h"

#include "platform/acl/permission_table.h"

namespace mirobe::platform {

// Out of line: the permission table is only declared in the header.
ApplicationContext::ApplicationContext() = default;
ApplicationContext::ApplicationContext(ApplicationContext&&) noexcept = default;
ApplicationContext& ApplicationContext::operator=(ApplicationContext&&) noexcept = default;
ApplicationContext::~ApplicationContext() = default;

}  // namespace mirobe::platform
