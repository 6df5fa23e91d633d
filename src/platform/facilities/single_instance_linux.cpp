// The single-instance guard on Linux: the lock decides which copy runs; a later copy hands over
// through the running copy's socket. Both live in the user's private runtime folder, so no other
// user can take their place, and are named after the login session, so each session has its copy.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/process.h"
#include "platform/facilities/hand_over_linux.h"
#include "platform/facilities/single_instance.h"
#include "platform/facilities/unix_socket_linux.h"

namespace mirobe::platform {

namespace hand_over {
namespace {

Status check_private_folder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return system_error("cannot inspect " + path);
  if (!S_ISDIR(info.st_mode)) return make_error(path + " is not a directory");
  if (info.st_uid != ::geteuid()) return make_error(path + " belongs to another user");
  if ((info.st_mode & 077) != 0) return make_error(path + " is open to other users");
  return {};
}

Status send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return system_error("cannot send the hand-over");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

void append_number(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void append_field(std::string& out, std::string_view field) {
  append_number(out, static_cast<std::uint32_t>(field.size()));
  out.append(field);
}

}  // namespace

std::string frame_message(std::string_view working_directory, const std::vector<std::string>& arguments) {
  std::string framed;
  append_number(framed, kHandOverTag);
  append_number(framed, static_cast<std::uint32_t>(1 + arguments.size()));
  append_field(framed, working_directory);
  for (const std::string& argument : arguments) append_field(framed, argument);
  return framed;
}

Result<std::string> runtime_folder(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    if (auto checked = check_private_folder(runtime); !checked) return checked.error();
    return std::string(runtime);
  }
  // Without a runtime folder: a per-user folder in the temporary folder, refused when someone
  // else made it first.
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  const std::string folder = base + "/" + std::string(identifier) + "-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_error("cannot create " + folder);
  if (auto checked = check_private_folder(folder); !checked) return checked.error();
  return folder;
}

std::string session_key(const char* wayland_display, const char* x_display, const char* session_id) {
  const auto given = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  if (given(wayland_display)) return std::string("wayland:") + wayland_display;
  if (given(x_display)) {
    // ":0" and ":0.0" name the same display: the screen after the display number is dropped.
    std::string display = x_display;
    const std::size_t colon = display.rfind(':');
    const std::size_t dot = colon == std::string::npos ? std::string::npos : display.find('.', colon);
    if (dot != std::string::npos) display.resize(dot);
    return "x11:" + display;
  }
  if (given(session_id)) return std::string("session:") + session_id;
  return {};
}

std::string current_session_key() {
  return session_key(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("XDG_SESSION_ID"));
}

std::string session_name(std::string_view identifier, std::string_view key) {
  constexpr std::size_t kLongestKey = 48;
  std::string name(identifier);
  if (key.empty()) return name;
  std::string escaped;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '.' || c == ':' || c == '_' || c == '-') {
      escaped.push_back(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped.append(code);
    }
  }
  if (escaped.size() > kLongestKey) {
    std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    escaped = std::string("hash:") + digits;
  }
  return name + "@" + escaped;
}

Result<std::optional<UniqueFd>> try_lock(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return system_error("cannot open " + path);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
    if (errno != EINTR) return system_error("cannot lock " + path);
  }
  return std::optional<UniqueFd>(std::move(fd));
}

Result<SendOutcome> send_hand_over(const std::string& socket_path, std::string_view framed) {
  auto address = socket_address(socket_path);
  if (!address) return address.error();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return system_error("cannot create a socket");
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return SendOutcome::no_listener;
    return system_error("cannot reach " + socket_path);
  }
  if (!peer_is_same_user(fd.get())) return make_error(socket_path + " is served by another user");
  if (!send_all(fd.get(), framed)) return SendOutcome::closed_without_answer;
  std::uint8_t answer = 0;
  for (;;) {
    const ssize_t received = ::recv(fd.get(), &answer, 1, 0);
    if (received < 0 && errno == EINTR) continue;
    return received == 1 ? SendOutcome::answered : SendOutcome::closed_without_answer;
  }
}

}  // namespace hand_over

struct SingleInstanceGuard::PlatformData {
  hand_over::UniqueFd lock;
  std::unique_ptr<hand_over::Server> server;
};

// Here rather than in the shared file: both need PlatformData complete.
SingleInstanceGuard::SingleInstanceGuard(Callback callback) : callback_(std::move(callback)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

Status SingleInstanceGuard::initialise(Application& app, const nlohmann::json&) {
  platform_ = std::make_unique<PlatformData>();
  const std::string& identifier = app.configuration().identifier;
  // Without a private folder or a lock there is no guard: this copy simply runs on its own.
  auto folder = hand_over::runtime_folder(identifier);
  if (!folder) return {};
  // One running copy per login session: two sessions of the user share the runtime folder.
  const std::string name = hand_over::session_name(identifier, hand_over::current_session_key());
  auto lock = hand_over::try_lock(*folder + "/" + hand_over_lock_name(name));
  if (!lock) return {};
  const std::string socket_path = *folder + "/" + hand_over_window_name(name);

  if (!*lock) {
    const std::string framed = hand_over::frame_message(current_working_directory(), app.arguments());
    auto sent = hand_over::send_hand_over(socket_path, framed);
    if (sent && *sent != hand_over::SendOutcome::no_listener) exit_process(0);
    // The running copy is still starting or already closing: run as an ordinary copy.
    return {};
  }

  platform_->lock = std::move(**lock);
  auto server = hand_over::Server::listen(socket_path, app.event_loop(),
                                          [this, &app](HandOver message) { run_hand_over(app, std::move(message)); });
  if (server) platform_->server = std::move(*server);
  return {};
}

void SingleInstanceGuard::on_exit(Application&) {
  if (!platform_) return;
  // The socket goes first, while the lock still says it is ours to remove.
  platform_->server.reset();
  platform_->lock = hand_over::UniqueFd();
}

}  // namespace mirobe::platform
