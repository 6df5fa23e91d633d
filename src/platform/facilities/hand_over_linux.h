// The Linux hand-over between copies: a flock'ed lock file and a Unix stream socket in the
// user's runtime folder. A message is the tag 0x606, the number of fields, then each field (the
// working directory, then the arguments, argument 0 first) as its length and its bytes; every
// number is 4 bytes, little-endian. Nothing in a field is special, so "|" and NUL arrive as sent.
// The running copy answers one byte once it has handled the message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/facilities/single_instance.h"
#include "platform/shell/event_loop.h"

namespace mirobe::platform::hand_over {

inline constexpr std::uint8_t kAnswerHandled = 1;
// The largest message, tag included: several times the longest argument the system passes
// (128 KiB), with the working directory beside it.
inline constexpr std::size_t kMaxMessage = 1024 * 1024;

// Owns a descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The whole message for the working directory and the arguments.
std::string frame_message(std::string_view working_directory, const std::vector<std::string>& arguments);

enum class ReadState { incomplete, malformed, complete };

struct ReadMessage {
  ReadState state = ReadState::incomplete;
  HandOver hand_over;  // when complete; invalid UTF-8 in a field is replaced
};

// Reads a message from the start of the bytes received so far; bytes after its end are not its.
// Malformed: another tag, no field, or a message that does not end within `max_message` bytes.
ReadMessage read_message(std::string_view received, std::size_t max_message);

// Why the folder cannot hold the lock and the socket of copies named `name`, or nothing when it
// can: it must be a directory of this user, not reached through a link, with no access for others
// and writable, shallow enough for the socket's path, and neither path may hold what the running
// copy cannot replace (a directory at either, anything but a plain file at the lock).
std::optional<std::string> unusable_because(const std::string& folder, std::string_view name);

struct MeetingPlace {
  std::string folder;
  std::string notice;  // why $XDG_RUNTIME_DIR was passed over, or that it was made
};

// Where the copies named `name` meet: $XDG_RUNTIME_DIR when it is usable (made with mode 0700 when
// it is missing and its parent exists); otherwise, and without
// the variable, "<tmp>/<identifier>-<uid>", created with mode 0700 and checked the same way.
// An error says why neither serves.
[[nodiscard]] Result<MeetingPlace> meeting_place(std::string_view identifier, std::string_view name);

// The login session a copy belongs to, as its environment tells it: the Wayland display, else the
// X display (without its screen), else the login session's id; empty when none is set, and the
// copy then shares the user's lock and socket. Empty values count as unset.
std::string session_key(const char* wayland_display, const char* x_display, const char* session_id);
std::string current_session_key();

// The identifier, then "@" and the key when there is one, so that each session has a lock and a
// socket of its own. Bytes other than letters, digits and ".:_-" are escaped as %XX; a long key is
// replaced by its hash, which keeps the socket's path within its bound.
std::string session_name(std::string_view identifier, std::string_view key);

// The exclusive lock on the file, or nullopt when another process holds it.
[[nodiscard]] Result<std::optional<UniqueFd>> try_lock(const std::string& path);

enum class SendOutcome { answered, closed_without_answer, no_listener };

// Connects to the running copy's socket, sends the framed text and waits for its answer, all
// within `bound`. no_listener when nothing of this user listens there; an error when the bound passes.
[[nodiscard]] Result<SendOutcome> send_hand_over(const std::string& socket_path, std::string_view framed,
                                                 std::chrono::milliseconds bound = std::chrono::seconds(10));

struct HandOverBounds {
  std::chrono::milliseconds starting_copy{5000};  // for the socket of a copy that holds the lock
  std::chrono::milliseconds answer{10000};        // for the running copy to take the message
};

struct Meeting {
  enum class Role { running_copy, handed_over, unguarded } role;
  UniqueFd lock;                  // the running copy's
  std::string unguarded_because;  // why an unguarded copy runs on its own
};

// Takes the lock and makes this the running copy, or hands the framed message over to the copy
// that holds it. A copy that holds the lock but does not listen yet (it is starting, or closing)
// is waited for up to the bound; unguarded when it passes. An error when the message is too long
// or the running copy does not take it.
[[nodiscard]] Result<Meeting> meet_running_copy(const std::string& lock_path, const std::string& socket_path,
                                                std::string_view framed, HandOverBounds bounds = {});

struct ServerLimits {
  std::size_t max_message = kMaxMessage;     // tag included
  std::chrono::milliseconds time_out{5000};  // from accept to the message's end
  std::size_t max_connections = 256;
  std::size_t max_buffered = 16 * kMaxMessage;  // by all unfinished connections together
};

using MessageHandler = std::function<void(HandOver)>;

// The running copy's end: accepts on the loop, reads each connection without blocking, runs the
// handler on the loop's thread for each whole message of this user and answers it. Malformed,
// oversized, cut or late messages, messages whose sender has gone and other users' connections
// are dropped.
class Server {
 public:
  // Binds a fresh socket at the path (a stale file there is removed first: the caller holds the lock).
  [[nodiscard]] static Result<std::unique_ptr<Server>> listen(const std::string& socket_path, EventLoop& loop,
                                                              MessageHandler handler, ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Closes every descriptor and removes the socket file; the loop's watches then end on their own.
  void stop();
  std::size_t open_connections_for_testing() const;

  struct State;

 private:
  explicit Server(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace mirobe::platform::hand_over
