// The running copy's reader of hand-over messages. Every descriptor is non-blocking and closed
// only by its own watch (or by stop), so a watch never outlives its descriptor's number.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/base/utf8.h"
#include "platform/facilities/hand_over_linux.h"
#include "platform/facilities/unix_socket_linux.h"

namespace mirobe::platform::hand_over {

using Clock = std::chrono::steady_clock;

namespace {

struct Connection {
  UniqueFd fd;
  std::string buffer;
  Clock::time_point deadline;
  bool expired = false;
};

// The little-endian number at `at`, when the bytes reach that far.
std::optional<std::uint32_t> number_at(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Both directions closed by the other end: it sent its message and left without the answer
// (a sender that only ended its writing still waits).
bool sender_gone(int fd) {
  pollfd peer{fd, POLLOUT, 0};
  return ::poll(&peer, 1, 0) == 1 && (peer.revents & POLLHUP) != 0;
}

}  // namespace

ReadMessage read_message(std::string_view received, std::size_t max_message) {
  const auto malformed = [] { return ReadMessage{ReadState::malformed, {}}; };
  const auto tag = number_at(received, 0);
  if (!tag) return {};
  if (*tag != kHandOverTag) return malformed();
  const auto count = number_at(received, 4);
  if (!count) return {};
  // Every field takes its length at least, so the count alone can show that the bound is passed.
  if (*count == 0 || 8 + 4 * std::uint64_t{*count} > max_message) return malformed();
  std::vector<std::string_view> fields;
  std::size_t at = 8;
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (at + 4 > max_message) return malformed();
    const auto length = number_at(received, at);
    if (!length) return {};
    if (*length > max_message - at - 4) return malformed();
    at += 4;
    if (received.size() < at + *length) return {};
    fields.push_back(received.substr(at, *length));
    at += *length;
  }
  ReadMessage message{ReadState::complete, {}};
  message.hand_over.working_directory = replace_invalid_utf8(fields.front());
  for (std::size_t i = 1; i < fields.size(); ++i)
    message.hand_over.arguments.push_back(replace_invalid_utf8(fields[i]));
  return message;
}

struct Server::State : std::enable_shared_from_this<Server::State> {
  EventLoop& loop;
  MessageHandler handler;
  ServerLimits limits;
  std::string path;
  UniqueFd listener;
  UniqueFd timer;
  UniqueFd spare;  // given up for a moment when the process runs out of descriptors
  std::map<int, Connection> connections;
  std::size_t buffered = 0;  // by all connections together
  bool stopped = false;

  State(EventLoop& event_loop, MessageHandler on_message, ServerLimits server_limits, std::string socket_path)
      : loop(event_loop), handler(std::move(on_message)), limits(server_limits), path(std::move(socket_path)) {}

  bool on_listener_readable();
  bool on_connection_readable(int fd);
  // Reads what the connection has; false once it is finished (handled, dropped or closed).
  bool read_connection(std::map<int, Connection>::iterator found);
  bool on_timer();
  void admit(UniqueFd fd);
  void finish(std::map<int, Connection>::iterator connection);
  void rearm_timer();
  void stop();
};

void Server::State::admit(UniqueFd fd) {
  if (!peer_is_same_user(fd.get()) || connections.size() >= limits.max_connections) return;
  const int number = fd.get();
  const auto found = connections.emplace(number, Connection{std::move(fd), {}, Clock::now() + limits.time_out}).first;
  // A later copy writes its message right after connecting: it is usually there already, and is
  // then handled now rather than a turn of the loop later. Only a connection still open is watched.
  if (!read_connection(found)) return;
  loop.watch_readable(number, [self = shared_from_this(), number] { return self->on_connection_readable(number); });
  rearm_timer();
}

bool Server::State::on_listener_readable() {
  if (stopped) return false;
  for (;;) {
    const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      admit(UniqueFd(fd));
      if (stopped) return false;  // the hand-over it ran may have ended the program
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if ((errno == EMFILE || errno == ENFILE) && spare) {
      // Take the waiting connection off the queue, or the listener stays readable for ever.
      spare = UniqueFd();
      UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      spare = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      continue;
    }
    return true;
  }
}

void Server::State::finish(std::map<int, Connection>::iterator connection) {
  buffered -= connection->second.buffer.size();
  connections.erase(connection);
  rearm_timer();
}

bool Server::State::on_connection_readable(int fd) {
  if (stopped) return false;
  const auto found = connections.find(fd);
  if (found == connections.end()) return false;
  return read_connection(found);
}

bool Server::State::read_connection(std::map<int, Connection>::iterator found) {
  Connection& connection = found->second;
  const int fd = found->first;
  char chunk[4096];
  while (!connection.expired) {
    const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (received <= 0) break;  // cut short, or an error
    if (buffered + static_cast<std::size_t>(received) > limits.max_buffered) break;
    connection.buffer.append(chunk, static_cast<std::size_t>(received));
    buffered += static_cast<std::size_t>(received);
    ReadMessage read = read_message(connection.buffer, limits.max_message);
    if (read.state == ReadState::malformed) break;
    if (read.state == ReadState::incomplete) {
      if (connection.buffer.size() >= limits.max_message) break;
      continue;
    }
    UniqueFd peer = std::move(connection.fd);
    finish(found);
    // A later copy that gave up waiting has told its user so: its message is not acted on.
    if (sender_gone(peer.get())) return false;
    handler(std::move(read.hand_over));
    const std::uint8_t answer = kAnswerHandled;
    [[maybe_unused]] const ssize_t sent = ::send(peer.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
  }
  finish(found);
  return false;
}

bool Server::State::on_timer() {
  if (stopped) return false;
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t drained = ::read(timer.get(), &expirations, sizeof expirations);
  const auto now = Clock::now();
  for (auto& [fd, connection] : connections) {
    if (connection.expired || connection.deadline > now) continue;
    // The connection's own watch then sees the end and closes it.
    connection.expired = true;
    ::shutdown(fd, SHUT_RDWR);
  }
  rearm_timer();
  return true;
}

void Server::State::rearm_timer() {
  itimerspec when{};
  std::optional<Clock::time_point> earliest;
  for (const auto& [fd, connection] : connections) {
    if (!connection.expired && (!earliest || connection.deadline < *earliest)) earliest = connection.deadline;
  }
  if (earliest) {
    const auto wait = std::max<Clock::duration>(*earliest - Clock::now(), std::chrono::nanoseconds(1));
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  }
  ::timerfd_settime(timer.get(), 0, &when, nullptr);
}

void Server::State::stop() {
  if (stopped) return;
  stopped = true;
  ::unlink(path.c_str());
  connections.clear();
  buffered = 0;
  listener = UniqueFd();
  timer = UniqueFd();
  spare = UniqueFd();
}

Result<std::unique_ptr<Server>> Server::listen(const std::string& socket_path, EventLoop& loop, MessageHandler handler,
                                               ServerLimits limits) {
  auto address = socket_address(socket_path);
  if (!address) return address.error();
  auto state = std::make_shared<State>(loop, std::move(handler), limits, socket_path);
  state->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!state->listener) return system_error("cannot create the hand-over socket");
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return system_error("cannot remove " + socket_path);
  if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return system_error("cannot bind " + socket_path);
  }
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(state->listener.get(), SOMAXCONN) != 0) {
    const Error failed = system_error("cannot listen on " + socket_path);
    ::unlink(socket_path.c_str());
    return failed;
  }
  state->timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  state->spare = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!state->timer) {
    const Error failed = system_error("cannot create the hand-over timer");
    ::unlink(socket_path.c_str());
    return failed;
  }
  loop.watch_readable(state->listener.get(), [state] { return state->on_listener_readable(); });
  loop.watch_readable(state->timer.get(), [state] { return state->on_timer(); });
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

Server::Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() { stop(); }

void Server::stop() { state_->stop(); }

std::size_t Server::open_connections_for_testing() const { return state_->connections.size(); }

}  // namespace mirobe::platform::hand_over
