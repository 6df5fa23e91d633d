// The single-instance guard on Linux: the lock decides which copy runs; a later copy hands over
// through the running copy's socket. Both live in the user's private runtime folder, so no other
// user can take their place, and are named after the login session, so each session has its copy.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base/process.h"
#include "platform/facilities/hand_over_linux.h"
#include "platform/facilities/single_instance.h"
#include "platform/facilities/unix_socket_linux.h"

namespace mirobe::platform {

namespace hand_over {
namespace {

using Clock = std::chrono::steady_clock;

// Gives a reason why the folder cannot hold the lock and socket, or nothing when it can. The
// folder must be a real directory, owned by the effective user, closed to group and others, and
// writable and searchable by its owner. lstat makes a symbolic link count as refused rather than
// followed. Example: mode 0750 fails the 077 check; mode 0500 passes it but fails the 0300 check.
std::optional<std::string> folder_unusable_because(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path + " cannot be used: " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return path + " is not a directory";
  if (info.st_uid != ::geteuid()) return path + " belongs to another user";
  if ((info.st_mode & 077) != 0) return path + " is open to other users";
  // The owner's bits, not access(): they say the same for every user, root included.
  if ((info.st_mode & 0300) != 0300) return path + " is not writable";
  return std::nullopt;
}

// What the running copy can use at a path besides nothing: the lock opens only a plain file; the
// socket's path is cleared of anything but a directory.
enum class Usable { plain_file, all_but_a_directory };

// What stands at the path where it cannot serve: nothing when it can.
std::optional<std::string> path_taken_because(const std::string& path, Usable usable) {
  struct stat info {};
  // Nothing at the path, or any lstat failure, counts as free.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return path + " is taken by a directory";
  // For the socket path only a directory blocks; any other kind of entry passes here.
  if (usable == Usable::plain_file && !S_ISREG(info.st_mode)) {
    return path + " is taken by something other than a file";
  }
  return std::nullopt;
}

// The time left until the deadline as a socket time-out; at least a microsecond, as 0 means none.
timeval time_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  // A deadline already past is clamped to 1 µs. Example: 2.5 s left gives tv_sec 2 and tv_usec
  // 500000.
  const long long micro = std::max<long long>(left.count(), 1);
  timeval value{};
  value.tv_sec = static_cast<time_t>(micro / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(micro % 1'000'000);
  return value;
}

// Sets the given time-out option to the time still left, so it is called again before each
// blocking call and the wait shrinks as the deadline nears; false when setsockopt fails.
bool limit_wait(int fd, int option, Clock::time_point deadline) {
  const timeval left = time_left(deadline);
  return ::setsockopt(fd, SOL_SOCKET, option, &left, sizeof left) == 0;
}

// A blocking socket call whose time-out expires fails with EAGAIN or EWOULDBLOCK; a timed-out
// connect fails with EINPROGRESS.
bool timed_out(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

// Example: 2000 ms reads "2 s", while 1500 ms reads "1500 ms".
std::string duration_text(std::chrono::milliseconds bound) {
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

Error late(std::chrono::milliseconds bound) {
  return make_error("the running copy did not take the hand-over within " + duration_text(bound));
}

}  // namespace

// The self check keeps a self-move from closing the descriptor it would keep. Any descriptor held
// before is closed before the other's is taken.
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

// Gives up ownership without closing; -1 is left behind, which the destructor and move assignment
// treat as holding nothing.
int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// Writes the value as four bytes, least significant first, whatever the host's byte order.
// Example: 0x606 becomes 06 06 00 00.
void append_number(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A field is its byte length as a 4-byte number followed by its bytes, so a "|" or a NUL inside
// needs no escaping.
void append_field(std::string& out, std::string_view field) {
  append_number(out, static_cast<std::uint32_t>(field.size()));
  out.append(field);
}

}  // namespace

// The message is the tag, the field count (working directory plus arguments), then each field.
// Example: directory "/h" with arguments ["app"] gives the tag, 2, length 2 with "/h", then length
// 3 with "app".
std::string frame_message(std::string_view working_directory, const std::vector<std::string>& arguments) {
  std::string framed;
  append_number(framed, kHandOverTag);
  append_number(framed, static_cast<std::uint32_t>(1 + arguments.size()));
  append_field(framed, working_directory);
  for (const std::string& argument : arguments) append_field(framed, argument);
  return framed;
}

// The checks run in order and the first reason found is returned: the folder itself, whether the
// socket path fits a socket address, the lock path, then the socket path.
std::optional<std::string> unusable_because(const std::string& folder, std::string_view name) {
  if (auto why = folder_unusable_because(folder)) return why;
  const std::string socket_path = folder + "/" + hand_over_window_name(name);
  if (!socket_address(socket_path)) return folder + " is too deep for the hand-over socket " + socket_path;
  if (auto why = path_taken_because(folder + "/" + hand_over_lock_name(name), Usable::plain_file)) return why;
  return path_taken_because(socket_path, Usable::all_but_a_directory);
}

// The runtime folder is used when it is set, absolute and usable. Otherwise a per-user folder is
// used under TMPDIR when that is absolute, or else under /tmp. notice tells why the runtime folder
// was passed over, and that later starts meet elsewhere, so the caller can print it.
Result<MeetingPlace> meeting_place(std::string_view identifier, std::string_view name) {
  MeetingPlace place;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') {
    // A missing folder is made as the session would have made it: the toolkit's own processes
    // make it otherwise, and copies started before and after would then meet in different places.
    std::string made;
    // mkdir succeeds only when the folder was missing, so the made-notice is set just then; an
    // existing folder makes mkdir fail and is left as it is.
    if (runtime[0] == '/' && ::mkdir(runtime, 0700) == 0) {
      made = "the runtime folder " + std::string(runtime) + " was missing; it was made with mode 0700";
    }
    // A relative runtime path is refused without being checked.
    const auto why = runtime[0] == '/' ? unusable_because(runtime, name)
                                       : std::optional<std::string>(std::string(runtime) + " is not an absolute path");
    if (!why) return MeetingPlace{runtime, made};
    place.notice = "the runtime folder cannot serve: " + *why;
  }
  // A per-user folder in the temporary folder, refused when someone else made it first.
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  // Example: identifier "app" with effective user id 1000 and no TMPDIR gives "/tmp/app-1000".
  place.folder = base + "/" + std::string(identifier) + "-" + std::to_string(::geteuid());
  // An existing folder is accepted here, because unusable_because then checks its owner and mode
  // and refuses one made by another user.
  if (::mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error(place.notice + (place.notice.empty() ? "" : "; ") + "cannot create " + place.folder + ": " +
                      std::strerror(errno));
  }
  if (auto why = unusable_because(place.folder, name)) {
    return make_error(place.notice + (place.notice.empty() ? "" : "; ") + *why);
  }
  if (!place.notice.empty()) place.notice += "; later starts meet in " + place.folder;
  return place;
}

// Takes the first source that is set and non-empty: the Wayland display, then the X display, then
// the session id. Returns empty when none is set, and session_name then uses the identifier alone.
std::string session_key(const char* wayland_display, const char* x_display, const char* session_id) {
  const auto given = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  if (given(wayland_display)) return std::string("wayland:") + wayland_display;
  if (given(x_display)) {
    // ":0" and ":0.0" name the same display: the screen after the display number is dropped.
    std::string display = x_display;
    // The dot is looked for only after the last colon, so a host name keeps its dots. Example:
    // "host.lan:0.1" becomes "host.lan:0".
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

// Gives the identifier alone when the key is empty, or else the identifier, "@" and the escaped
// key. Letters, digits and ". : _ -" stay as they are, and any other byte becomes %XX. Example:
// key "x11:host/0" gives "app@x11:host%2F0".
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
      // Three characters and the terminating NUL fill the four-byte buffer.
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped.append(code);
    }
  }
  // An escaped key longer than 48 bytes is replaced by "hash:" and 16 hex digits of the FNV-1a
  // hash of the raw, unescaped key, which bounds the name's length.
  if (escaped.size() > kLongestKey) {
    std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    escaped = std::string("hash:") + digits;
  }
  return name + "@" + escaped;
}

// Returns an error when the file cannot be opened or locked, an empty optional when another
// process holds the lock, and otherwise the open, locked descriptor. The lock lasts while that
// descriptor stays open.
Result<std::optional<UniqueFd>> try_lock(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link at the lock path instead of following it.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return system_error("cannot open " + path);
  // LOCK_NB makes flock return at once with EWOULDBLOCK while another holds the lock; EINTR just
  // tries again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
    if (errno != EINTR) return system_error("cannot lock " + path);
  }
  return std::optional<UniqueFd>(std::move(fd));
}

// Connects, checks the peer's user, sends all of framed, then waits for one answer byte, all
// within bound. no_listener means the socket is missing or refused the connection.
// closed_without_answer means the connection ended or failed before a byte came back.
Result<SendOutcome> send_hand_over(const std::string& socket_path, std::string_view framed,
                                   std::chrono::milliseconds bound) {
  auto address = socket_address(socket_path);
  if (!address) return address.error();
  // One deadline covers connect, send and recv together, so the whole exchange stays within bound.
  const auto deadline = Clock::now() + bound;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return system_error("cannot create a socket");
  // A stopped running copy leaves a full queue, a full buffer or no answer: every wait is bounded.
  if (!limit_wait(fd.get(), SO_SNDTIMEO, deadline)) return system_error("cannot bound the hand-over");
  // An interrupted connect is retried only while time is left; after the deadline EINTR counts as
  // late.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == EINTR && Clock::now() < deadline) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return SendOutcome::no_listener;
    if (timed_out(errno) || errno == EINTR) return late(bound);
    return system_error("cannot reach " + socket_path);
  }
  // The arguments are never sent to a listener running as another user.
  if (!peer_is_same_user(fd.get())) return make_error(socket_path + " is served by another user");
  // send may take only part of the buffer; the rest goes in later rounds, each with its time-out
  // recomputed.
  while (!framed.empty()) {
    if (!limit_wait(fd.get(), SO_SNDTIMEO, deadline)) return system_error("cannot bound the hand-over");
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    const ssize_t sent = ::send(fd.get(), framed.data(), framed.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      framed.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (timed_out(errno) || errno == EINTR) && Clock::now() >= deadline) return late(bound);
    if (sent < 0 && (timed_out(errno) || errno == EINTR)) continue;
    // Reached when send returns 0 or fails with any other error, such as EPIPE from a peer that
    // closed.
    return SendOutcome::closed_without_answer;
  }
  // The byte's value is never examined; any byte counts as the hand-over taken.
  std::uint8_t answer = 0;
  for (;;) {
    if (!limit_wait(fd.get(), SO_RCVTIMEO, deadline)) return system_error("cannot bound the hand-over");
    const ssize_t received = ::recv(fd.get(), &answer, 1, 0);
    if (received == 1) return SendOutcome::answered;
    // A return of 0 is an orderly close by the peer.
    if (received == 0 || !(timed_out(errno) || errno == EINTR)) return SendOutcome::closed_without_answer;
    if (Clock::now() >= deadline) return late(bound);
  }
}

// Each round first tries the lock, so this copy becomes the running copy as soon as a closing one
// lets go. Failing to open or lock the file makes this copy run unguarded rather than fail. While
// the lock is held but nobody answers, it retries every 5 ms until bounds.starting_copy has
// passed, then runs unguarded.
Result<Meeting> meet_running_copy(const std::string& lock_path, const std::string& socket_path, std::string_view framed,
                                  HandOverBounds bounds) {
  using Role = Meeting::Role;
  const auto deadline = Clock::now() + bounds.starting_copy;
  for (;;) {
    auto lock = try_lock(lock_path);
    if (!lock) return Meeting{Role::unguarded, {}, lock.error().description};
    if (*lock) return Meeting{Role::running_copy, std::move(**lock), {}};
    // The size is checked only once the lock is found taken, so oversized arguments fail only when
    // they would have to be handed over.
    if (framed.size() > kMaxMessage) {
      return make_error("the arguments take " + std::to_string(framed.size()) +
                        " bytes to hand over; the running copy takes at most " + std::to_string(kMaxMessage));
    }
    auto sent = send_hand_over(socket_path, framed, bounds.answer);
    if (!sent) return sent.error();
    if (*sent == SendOutcome::answered) return Meeting{Role::handed_over, {}, {}};
    if (*sent == SendOutcome::closed_without_answer) {
      return make_error("the running copy closed the hand-over without taking it");
    }
    if (Clock::now() >= deadline) {
      return Meeting{Role::unguarded,
                     {},
                     "another copy holds " + lock_path + " but has not listened on " + socket_path + " for " +
                         duration_text(bounds.starting_copy)};
    }
    // The copy is between its lock and its socket, or closing: a moment either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hand_over

// lock holds the flock for the life of the running copy. server stays null when this copy runs
// unguarded or when listening failed.
struct SingleInstanceGuard::PlatformData {
  hand_over::UniqueFd lock;
  std::unique_ptr<hand_over::Server> server;
};

// Here rather than in the shared file: both need PlatformData complete.
SingleInstanceGuard::SingleInstanceGuard(Callback callback) : callback_(std::move(callback)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

// A missing meeting place or an unguarded meeting lets this copy run alone with a line on stderr
// and success. Any other failure of the meeting is returned as an error. A taken hand-over ends
// the process with 0 here.
Status SingleInstanceGuard::initialise(Application& app, const nlohmann::json&) {
  platform_ = std::make_unique<PlatformData>();
  const std::string& identifier = app.configuration().identifier;
  // One running copy per login session: two sessions of the user share the runtime folder.
  const std::string name = hand_over::session_name(identifier, hand_over::current_session_key());
  const auto run_alone = [](const std::string& because) {
    write_stderr(because + "; this copy runs on its own and receives no later starts\n");
    return Status();
  };
  auto place = hand_over::meeting_place(identifier, name);
  if (!place) return run_alone(place.error().description);
  if (!place->notice.empty()) write_stderr(place->notice + "\n");
  const std::string socket_path = place->folder + "/" + hand_over_window_name(name);

  // The message is framed once, since the same bytes are sent on every retry.
  const std::string framed = hand_over::frame_message(current_working_directory(), app.arguments());
  auto meeting = hand_over::meet_running_copy(place->folder + "/" + hand_over_lock_name(name), socket_path, framed);
  if (!meeting) return meeting.error();
  switch (meeting->role) {
    case hand_over::Meeting::Role::handed_over:
      exit_process(0);
    case hand_over::Meeting::Role::unguarded:
      return run_alone(meeting->unguarded_because);
    case hand_over::Meeting::Role::running_copy:
      break;
  }
  // The lock is kept even if listening then fails. Later copies still see it held, find no
  // listener, and run unguarded once the wait runs out.
  platform_->lock = std::move(meeting->lock);
  auto server = hand_over::Server::listen(socket_path, app.event_loop(),
                                          [this, &app](HandOver message) { run_hand_over(app, std::move(message)); });
  if (!server) {
    write_stderr(server.error().description + "; later starts run on their own\n");
    // A listening failure is reported but not returned, so start-up goes on.
    return {};
  }
  platform_->server = std::move(*server);
  return {};
}

// Does nothing when initialise never ran. Assigning an empty UniqueFd closes the descriptor, which
// releases the flock.
void SingleInstanceGuard::on_exit(Application&) {
  if (!platform_) return;
  // The socket goes first, while the lock still says it is ours to remove.
  platform_->server.reset();
  platform_->lock = hand_over::UniqueFd();
}

}  // namespace mirobe::platform
