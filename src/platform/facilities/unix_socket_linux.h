// What both ends of the Linux hand-over do with their Unix socket and its errors.
#pragma once

#include <sys/un.h>

#include <string>

#include "platform/base/result.h"

namespace mirobe::platform::hand_over {

// The socket's address; fails for a path that does not fit or holds a NUL byte.
[[nodiscard]] Result<sockaddr_un> socket_address(const std::string& path);

// Whether the process at the other end of the connected socket runs as this process's user.
bool peer_is_same_user(int fd);

// "<what>: <the text of errno>", for the call that just failed.
Error system_error(std::string what);

}  // namespace mirobe::platform::hand_over
