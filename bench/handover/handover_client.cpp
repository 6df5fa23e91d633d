// The least a later copy must do: connect to the running copy's socket, send the hand-over
// message (tag 0x606 little-endian, "cwd|arg0|arg1...", NUL) and wait for the one-byte answer.
// Usage: handover_client SOCKET ARG0 [ARG...]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  char cwd[PATH_MAX];
  std::string message("\x06\x06\x00\x00", 4);
  message += getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  for (int i = 2; i < argc; ++i) message += std::string("|") + argv[i];
  message.push_back('\0');
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return 1;
  char answer = 0;
  const bool answered = recv(fd, &answer, 1, 0) == 1;
  close(fd);
  return answered ? 0 : 1;
}
