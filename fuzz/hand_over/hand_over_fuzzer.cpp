// Feeds each input as one client's bytes to a running hand-over server. The server must never
// crash or hang, and must answer exactly the inputs that start with a whole message: the tag, a
// field count of at least one, then each field's length and bytes, ending within the size bound.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/facilities/hand_over_linux.h"
#include "poll_event_loop.h"

namespace {

using namespace mirobe::platform;

constexpr std::size_t kMaxMessage = 4096;  // small, so that the fuzzer reaches the bound
// Every client here ends its writing at once, so the server never needs its time-out; a short one
// would only turn a slow moment of a loaded machine into a false finding.
constexpr auto kClientTimeOut = std::chrono::seconds(5);

struct Running {
  std::string folder;
  mirobe::testing::PollEventLoop loop;
  std::unique_ptr<hand_over::Server> server;
  std::thread thread;

  Running() {
    char pattern[] = "/tmp/mirobe-hand-over-fuzz-XXXXXX";
    folder = ::mkdtemp(pattern);
    auto listening = hand_over::Server::listen(
        folder + "/s", loop, [](HandOver) {}, hand_over::ServerLimits{kMaxMessage, kClientTimeOut, 16});
    if (!listening) std::abort();
    server = std::move(*listening);
    thread = std::thread([this] { loop.run(); });
  }
};

Running& running() {
  static Running* shared = [] {
    auto* made = new Running();  // lives until the fuzzer ends the process
    std::atexit([] {
      const std::string folder = running().folder;
      ::unlink((folder + "/s").c_str());
      ::rmdir(folder.c_str());
    });
    return made;
  }();
  return *shared;
}

std::uint64_t number_at(const std::uint8_t* data, std::size_t at) {
  return std::uint64_t{data[at]} | std::uint64_t{data[at + 1]} << 8 | std::uint64_t{data[at + 2]} << 16 |
         std::uint64_t{data[at + 3]} << 24;
}

// `size` is what the server may read of the input: its bound, or less when the input is shorter.
bool is_whole_message(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || std::memcmp(data, "\x06\x06\x00\x00", 4) != 0) return false;
  const std::uint64_t count = number_at(data, 4);
  if (count == 0) return false;
  std::uint64_t end = 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (end + 4 > size) return false;
    end += 4 + number_at(data, static_cast<std::size_t>(end));
    if (end > size) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = running().folder + "/s";
  hand_over::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  std::size_t sent = 0;
  // libFuzzer's time-out alarm interrupts blocking calls: EINTR is retried, not taken for an answer.
  while (sent < size) {
    const ssize_t n = ::send(client.get(), data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // dropped half-way
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(client.get(), SHUT_WR);
  std::uint8_t answer = 0;
  ssize_t got = 0;
  do {
    got = ::recv(client.get(), &answer, 1, 0);
  } while (got < 0 && errno == EINTR);
  const bool answered = got == 1;
  // What follows the message's end does not count towards the bound.
  const bool whole = is_whole_message(data, std::min(size, kMaxMessage));
  if (answered != whole) std::abort();
  return 0;
}
