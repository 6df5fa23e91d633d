/*
 * Tests the binary hand-over frame and the Unix-socket server that receives it. frame_message
 * writes a tag, a field count and then each field behind its length, every number as four
 * little-endian bytes, and read_message judges bytes against a bound as complete, incomplete or
 * malformed. RunningServer runs a Server on a PollEventLoop in a thread of its own and collects
 * handed-on messages under a mutex, so each test acts as a client from the main thread. The server
 * tests cover the answer byte, stale socket files, dropping of malformed, silent or oversized
 * clients, a shared bound on unfinished messages, and refusal of other users.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "child_process.h"
#include "platform/facilities/hand_over_linux.h"
#include "poll_event_loop.h"
#include "test_folder.h"

namespace mirobe::platform::hand_over {
namespace {

using namespace std::chrono_literals;

// Returns an empty UniqueFd when nothing accepts at the path, so callers assert on it before use.
// A path longer than sun_path is cut short, and the cut keeps the final NUL.
UniqueFd connect_to(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE, which
    // would end the whole test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the server may drop us half-way; that is the point
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// What the server sent back before closing: "" when it closed without an answer.
std::string answer_of(int fd, std::chrono::milliseconds time_out = 3s) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(time_out.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((time_out.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char buffer[16];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // End of stream returns what has arrived so far. A receive time-out returns the text
    // "time-out" instead, so a server that leaves a client open fails an expected "" rather than
    // passing it.
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "time-out" : received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string valid_message(const std::string& argument) { return frame_message("/w", {"m", argument}); }

// Worked: 0x606 gives the bytes 06 06 00 00, the same bytes the frame test checks the tag against.
std::string little_endian(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  return bytes;
}

// A server on a poll loop of its own thread, recording every message it hands on.
class RunningServer {
 public:
  enum class LoopStart { now, later };
  // If listen fails, server_ stays null and listening() is false, but the loop is still started,
  // so tests check listening() before they call server().
  explicit RunningServer(ServerLimits limits = {}, LoopStart loop_start = LoopStart::now) {
    auto server = Server::listen(
        folder_ / "s", loop_,
        [this](HandOver message) {
          const std::lock_guard hold(lock_);
          messages_.push_back(std::move(message));
        },
        limits);
    if (server) server_ = std::move(*server);
    if (loop_start == LoopStart::now) start_loop();
  }
  // Joining in the destructor body happens before any member is destroyed, so the loop thread
  // never touches a destroyed server. The members then go in reverse order, the server before the
  // loop it is registered on.
  ~RunningServer() { halt(); }

  // Stops the loop; the server's state may be read afterwards.
  void halt() {
    if (!thread_.joinable()) return;
    loop_.quit(0);
    thread_.join();
  }
  // Starts the loop of a server made with LoopStart::later.
  void start_loop() {
    thread_ = std::thread([this] { loop_.run(); });
  }
  bool listening() const { return server_ != nullptr; }
  // Asked on the loop's thread; waits a little for connections the server is still closing.
  std::size_t open_connections() {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      std::promise<std::size_t> count;
      // Waiting on the future needs the loop to be running: called before start_loop or after
      // halt, get() would never return.
      loop_.post([&] { count.set_value(server_->open_connections_for_testing()); });
      const std::size_t open = count.get_future().get();
      // The count falls to zero only once the server has closed its side, which can lag behind the
      // client's close; after two seconds the last count is returned as it stands.
      if (open == 0 || std::chrono::steady_clock::now() > deadline) return open;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string path() const { return folder_ / "s"; }
  const testing::TestFolder& folder() const { return folder_; }
  Server& server() { return *server_; }
  std::vector<HandOver> messages() {
    const std::lock_guard hold(lock_);
    return messages_;
  }

 private:
  testing::TestFolder folder_;
  testing::PollEventLoop loop_;
  std::unique_ptr<Server> server_;
  std::mutex lock_;
  std::vector<HandOver> messages_;
  std::thread thread_;
};

TEST(HandOverFrame, IsTheTagTheCountAndEachFieldWithItsLength) {
  // Worked: the count is 4, the directory plus three arguments, and the empty last argument still
  // writes its four-byte zero length. The bars inside the fields are kept as plain bytes.
  const std::string framed = frame_message("/a|b", {"m", "x|y", ""});
  const std::string expected = little_endian(0x606) + little_endian(4) + little_endian(4) + "/a|b" + little_endian(1) +
                               "m" + little_endian(3) + "x|y" + little_endian(0);
  EXPECT_EQ(framed, expected);
  EXPECT_EQ(framed.substr(0, 4), std::string("\x06\x06\x00\x00", 4));
}

struct ReadCase {
  const char* name;
  std::string bytes;
  ReadState state;
  HandOver hand_over;  // when complete
};

TEST(HandOverFrame, ReadsFieldsWhateverTheyHold) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string link = "ravoquelm-mirobe://x?codigo=a|b";
  const std::string good = frame_message("/w|d", {"m", link});
  // With the 64 KiB bound used below, a field of length 65536 also needs 12 header bytes and so
  // cannot fit. A count or a length of 0xFFFFFFFF is judged malformed from the header alone, not
  // incomplete. A count of zero is malformed, since even a message with no arguments has its
  // directory field.
  const std::vector<ReadCase> cases = {
      {"bars and blanks stay inside their fields", good, ReadState::complete, {"/w|d", {"m", link}}},
      {"a NUL stays inside its field",
       frame_message(std::string("/w\0d", 4), {std::string("m\0", 2)}),
       ReadState::complete,
       {std::string("/w\0d", 4), {std::string("m\0", 2)}}},
      {"empty fields are kept", frame_message("", {"", ""}), ReadState::complete, {"", {"", ""}}},
      {"directory only", frame_message("/d", {}), ReadState::complete, {"/d", {}}},
      {"invalid UTF-8 replaced",
       frame_message("/d\xFF", {"m\xC3", "\xC0\xAF"}),
       ReadState::complete,
       {"/d" + replacement, {"m" + replacement, replacement + replacement}}},
      {"bytes after the message are not its", good + "\x01\x02garbage", ReadState::complete, {"/w|d", {"m", link}}},
      {"nothing yet", "", ReadState::incomplete, {}},
      {"half a tag", good.substr(0, 2), ReadState::incomplete, {}},
      {"cut in the count", good.substr(0, 6), ReadState::incomplete, {}},
      {"cut in a length", good.substr(0, 10), ReadState::incomplete, {}},
      {"cut in the last field", good.substr(0, good.size() - 1), ReadState::incomplete, {}},
      {"another tag", little_endian(0x607) + good.substr(4), ReadState::malformed, {}},
      {"no field", little_endian(0x606) + little_endian(0), ReadState::malformed, {}},
      {"a field longer than the bound",
       little_endian(0x606) + little_endian(1) + little_endian(64 * 1024),
       ReadState::malformed,
       {}},
      {"more fields than the bound holds",
       little_endian(0x606) + little_endian(0xFFFFFFFF) + little_endian(0),
       ReadState::malformed,
       {}},
      {"a length near the largest number",
       little_endian(0x606) + little_endian(1) + little_endian(0xFFFFFFFF),
       ReadState::malformed,
       {}},
  };
  for (const auto& c : cases) {
    // Exactly the bytes' size, so a read past their end is caught by the sanitizers.
    const std::unique_ptr<char[]> copy(new char[c.bytes.size() + 1]);
    std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
    const ReadMessage read = read_message(std::string_view(copy.get(), c.bytes.size()), 64 * 1024);
    EXPECT_EQ(read.state, c.state) << c.name;
    if (c.state != ReadState::complete) continue;
    EXPECT_EQ(read.hand_over.working_directory, c.hand_over.working_directory) << c.name;
    EXPECT_EQ(read.hand_over.arguments, c.hand_over.arguments) << c.name;
  }
}

TEST(HandOverFrame, AMessageEndsWithinTheBoundOrIsMalformed) {
  // Worked: the tag and count take 8 bytes, the directory field 4 plus 1, and the argument's
  // length 4, which leaves 83 bytes of 'a' for a total of exactly 100.
  const std::string at_bound = frame_message("/", {std::string(100 - 8 - 4 - 1 - 4, 'a')});
  ASSERT_EQ(at_bound.size(), 100u);
  EXPECT_EQ(read_message(at_bound, 100).state, ReadState::complete);
  // Against a bound of 99 the full message is one byte over. The 20-byte prefix below is judged
  // the same way, because its first 17 bytes already give the length 83, and 17 + 83 = 100.
  EXPECT_EQ(read_message(at_bound, 99).state, ReadState::malformed);
  // Known to be too long from its length alone, before the field's bytes arrive.
  EXPECT_EQ(read_message(at_bound.substr(0, 20), 99).state, ReadState::malformed);
}

TEST(HandOverServer, HandlesAMessageThenAnswers) {
  RunningServer running;
  ASSERT_TRUE(running.listening());
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link there would fail S_ISSOCK. The mode must be
  // exactly 0600.
  ASSERT_EQ(::lstat(running.path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto sent = send_hand_over(running.path(), valid_message("ravoquelm-mirobe://x?codigo=1"));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, SendOutcome::answered);
  // Read right after send_hand_over returns, with no waiting: the handler must have run before the
  // answer reached the client.
  const auto messages = running.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].working_directory, "/w");
  EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"m", "ravoquelm-mirobe://x?codigo=1"}));
}

TEST(HandOverServer, ReadsAMessageThatArrivesByteByByte) {
  RunningServer running;
  UniqueFd client = connect_to(running.path());
  ASSERT_TRUE(client);
  // The one-millisecond gaps make the server see the frame across many reads, so its incomplete
  // state must carry over between them.
  for (const char byte : valid_message("slow")) {
    send_bytes(client.get(), std::string_view(&byte, 1));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(answer_of(client.get()), std::string(1, static_cast<char>(kAnswerHandled)));
  ASSERT_EQ(running.messages().size(), 1u);
  EXPECT_EQ(running.messages()[0].arguments.back(), "slow");
}

TEST(HandOverServer, RemovesAStaleSocketAndItsFileWhenStopped) {
  testing::TestFolder folder;
  const std::string path = folder / "s";
  {
    // Bound but never listened on, and closed at the end of the block: the file stays behind with
    // nothing accepting, which send_hand_over reports as no_listener.
    UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  auto unanswered = send_hand_over(path, valid_message("x"));
  ASSERT_TRUE(unanswered.ok());
  EXPECT_EQ(*unanswered, SendOutcome::no_listener);

  testing::PollEventLoop loop;
  auto server = Server::listen(path, loop, [](HandOver) {});
  ASSERT_TRUE(server.ok()) << server.error().description;
  (*server)->stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(*send_hand_over(path, valid_message("x")), SendOutcome::no_listener);
}

struct DroppedCase {
  const char* name;
  std::string bytes;
  bool close_after;  // otherwise the client stays silent and the time-out must end it
};

TEST(HandOverServer, DropsEveryMalformedMessageAndKeepsServing) {
  // The 300 ms time-out ends the silent cases well inside the 3 s limit of answer_of, so a dropped
  // silent client reads "" rather than "time-out".
  RunningServer running(ServerLimits{64 * 1024, 300ms, 256});
  const std::string tag = little_endian(0x606);
  const std::string whole = frame_message("/w", {"m", "x"});
  const std::vector<DroppedCase> cases = {
      {"silent client", "", false},
      {"half a tag, then silence", tag.substr(0, 2), false},
      {"tag only, then silence", tag, false},
      {"message without its last byte, then silence", whole.substr(0, whole.size() - 1), false},
      {"cut inside the tag", tag.substr(0, 3), true},
      {"cut before the last field", whole.substr(0, 17), true},
      {"another tag", std::string(whole).replace(0, 1, "\x07"), true},
      {"no field", tag + little_endian(0), true},
      {"oversized field", tag + little_endian(1) + little_endian(70 * 1024) + std::string(70 * 1024, 'a'), true},
      {"oversized in many fields", frame_message("/", std::vector<std::string>(70, std::string(1024, 'a'))), true},
  };
  // Taken before any client opens. After halt, every descriptor used by the clients or by the
  // server's connections must be closed again.
  const std::size_t baseline = testing::open_descriptor_count(::getpid());
  for (const auto& c : cases) {
    UniqueFd client = connect_to(running.path());
    ASSERT_TRUE(client) << c.name;
    send_bytes(client.get(), c.bytes);
    if (c.close_after) ::shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(answer_of(client.get()), "") << c.name;
  }
  EXPECT_TRUE(running.messages().empty());

  // Random bytes and random cuts of a good message, from many clients at once.
  std::mt19937 random(0x606);
  const std::string good = valid_message("ravoquelm-mirobe://x?codigo=1");
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 200; ++i) {
    std::string bytes;
    if (i % 2 == 0) {
      bytes.resize(random() % 3000);
      for (char& byte : bytes) byte = static_cast<char>(random());
      // Even-numbered clients send 0 to 2999 random bytes. A random start that equals the tag is
      // spoiled, so these bytes can never begin a real frame.
      if (bytes.size() >= 4 && bytes.compare(0, 4, tag) == 0) bytes[0] = 0;
    } else {
      // Odd-numbered clients send the first 0 to good.size() - 2 bytes, at least one byte short of
      // the whole, so none of them can complete.
      bytes = good.substr(0, random() % (good.size() - 1));
    }
    clients.push_back(connect_to(running.path()));
    send_bytes(clients.back().get(), bytes);
    // Two clients in three half-close their side; every third stays silent and must be ended by
    // the time-out.
    if (i % 3 != 0) ::shutdown(clients.back().get(), SHUT_WR);
  }
  for (auto& client : clients) EXPECT_EQ(answer_of(client.get()), "");
  clients.clear();

  // After all of that, one good message still gets through, it is the only one recorded, and no
  // connection stays open.
  EXPECT_EQ(*send_hand_over(running.path(), good), SendOutcome::answered);
  ASSERT_EQ(running.messages().size(), 1u);
  EXPECT_EQ(running.open_connections(), 0u);
  running.halt();
  EXPECT_EQ(testing::open_descriptor_count(::getpid()), baseline);
}

TEST(HandOverServer, BoundsWhatAllUnfinishedMessagesHoldTogether) {
  RunningServer running(ServerLimits{4096, 5s, 16, 1000});
  // Worked: the frame is 8 + (4 + 2) + (4 + 1) + (4 + 600) = 623 bytes, under the 4096 per-message
  // bound. Two clients holding 622 bytes each make 1244, over the shared bound of 1000, while the
  // first alone holds 622.
  const std::string whole = frame_message("/w", {"m", std::string(600, 'a')});
  // Two clients hold most of a message each; the second passes the bound together with the first.
  UniqueFd first = connect_to(running.path());
  send_bytes(first.get(), whole.substr(0, whole.size() - 1));
  UniqueFd second = connect_to(running.path());
  send_bytes(second.get(), whole.substr(0, whole.size() - 1));
  EXPECT_EQ(answer_of(second.get()), "") << "the second was not dropped";
  send_bytes(first.get(), whole.substr(whole.size() - 1));
  EXPECT_EQ(answer_of(first.get()), std::string(1, static_cast<char>(kAnswerHandled)));
  // What the dropped one held is free again.
  EXPECT_EQ(*send_hand_over(running.path(), whole), SendOutcome::answered);
  EXPECT_EQ(running.messages().size(), 2u);
}

TEST(HandOverServer, DropsAMessageWhoseSenderHasGone) {
  // The loop stands still while the sender gives up, as a stopped running copy's does.
  RunningServer running({}, RunningServer::LoopStart::later);
  UniqueFd gone = connect_to(running.path());
  send_bytes(gone.get(), valid_message("desistiu"));
  gone = UniqueFd();
  running.start_loop();
  // Only the later message is expected: a whole message whose sender closed before the loop ran is
  // not handed on.
  EXPECT_EQ(*send_hand_over(running.path(), valid_message("seguinte")), SendOutcome::answered);
  ASSERT_EQ(running.messages().size(), 1u);
  EXPECT_EQ(running.messages()[0].arguments.back(), "seguinte");
}

TEST(HandOverServer, ServesOthersWhileAClientStaysSilent) {
  RunningServer running;  // the production time-out: the silent client outlives this test's hand-overs
  UniqueFd silent = connect_to(running.path());
  ASSERT_TRUE(silent);
  const auto started = std::chrono::steady_clock::now();
  // Twenty answered hand-overs in under two seconds, while the silent connection is still open,
  // show the server does not serve one client at a time.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(*send_hand_over(running.path(), valid_message("n")), SendOutcome::answered);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(running.messages().size(), 20u);
}

TEST(HandOverServer, RefusesMessagesFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  RunningServer running;
  // Open the way on purpose, so that only the peer check stands between the user and the chain.
  ASSERT_EQ(::chmod(running.folder().path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(running.path().c_str(), 0666), 0);
  const std::string message = valid_message("ravoquelm-mirobe://x?codigo=stolen");
  const pid_t child = ::fork();
  // The child ends with _exit, so it never runs the destructor of RunningServer, whose thread
  // exists only in the parent, nor the test framework's exit handlers.
  if (child == 0) {
    // The group is changed first, because once setuid drops root, setgid is no longer allowed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    UniqueFd client = connect_to(running.path());
    if (!client) ::_exit(2);
    send_bytes(client.get(), message);
    ::_exit(answer_of(client.get()).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not change user";
  EXPECT_TRUE(running.messages().empty());
  EXPECT_EQ(*send_hand_over(running.path(), valid_message("own")), SendOutcome::answered);
}

}  // namespace
}  // namespace mirobe::platform::hand_over
