/*
 * Builds Unix socket addresses for the Linux hand-over, checks that a connected peer runs as this
 * process's user, and formats errno into error messages.
 */
#include "platform/facilities/unix_socket_linux.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirobe::platform::hand_over {

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= leaves room for the terminating NUL; an embedded NUL would cut the path short.
  if (path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
    return make_error("hand-over socket path is too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // If the peer's credentials cannot be read, the peer is treated as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::geteuid();
}

// Must run right after the failing call, before anything else can change errno.
Error system_error(std::string what) { return make_error(std::move(what) + ": " + std::strerror(errno)); }

}  // namespace mirobe::platform::hand_over
