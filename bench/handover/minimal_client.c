/* The least a later start can do: connect to the running copy's socket, send the hand-over
   message for the given arguments (the tag, the field count, then the working directory and each
   argument with its length, every number 4 bytes little-endian) and wait for the one-byte answer.
   Plain C, so that it loads nothing but the C library.
   Usage: minimal_client SOCKET ARGUMENT0 [ARGUMENT...] */
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static char message[64 * 1024];
static size_t length;

static int put_number(uint32_t value) {
  if (length + 4 > sizeof message) return 0;
  for (int shift = 0; shift < 32; shift += 8) message[length++] = (char)((value >> shift) & 0xFF);
  return 1;
}

static int put_field(const char* text) {
  const size_t size = strlen(text);
  if (!put_number((uint32_t)size) || length + size > sizeof message) return 0;
  memcpy(message + length, text, size);
  length += size;
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  char directory[4096];
  if (!put_number(0x606) || !put_number((uint32_t)(argc - 1)) ||
      !put_field(getcwd(directory, sizeof directory) != NULL ? directory : "")) {
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (!put_field(argv[i])) return 2;
  }
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) return 1;
  if (send(fd, message, length, MSG_NOSIGNAL) != (ssize_t)length) return 1;
  char answer = 0;
  return recv(fd, &answer, 1, 0) == 1 ? 0 : 1;
}
