// The least a later start can do: connect to the running copy, send the hand-over message for
// the given arguments and wait for the answer. Usage: minimal_client SOCKET ARGUMENT0 [ARGUMENT...]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  char directory[4096];
  const char* working_directory = ::getcwd(directory, sizeof directory) != nullptr ? directory : "";
  std::string message;
  const auto number = [&message](std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) message += static_cast<char>((value >> shift) & 0xFF);
  };
  const auto field = [&](const char* text) {
    number(std::strlen(text));
    message += text;
  };
  number(0x606);
  number(static_cast<std::size_t>(argc - 1));  // the directory, then argument 0 and the rest
  field(working_directory);
  for (int i = 2; i < argc; ++i) field(argv[i]);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return 1;
  char answer = 0;
  return ::recv(fd, &answer, 1, 0) == 1 ? 0 : 1;
}
