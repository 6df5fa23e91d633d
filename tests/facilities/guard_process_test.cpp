// The guard across real processes: a running copy of the test helper and later copies of it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "platform/facilities/hand_over_linux.h"
#include "poll_event_loop.h"
#include "test_folder.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;
using testing::ChildProcess;

constexpr const char* kHelper = MIROBE_HAND_OVER_HELPER;
constexpr const char* kIdentifier = "com.ravoquelm.mirobe.test";

class GuardProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bar in the directory must not move the arguments.
    work_ = runtime_ / "pasta | de trabalho \xC3\xA7";
    std::filesystem::create_directory(work_);
  }

  // Without a display or login session given, every copy of the test shares the user's lock.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments, std::string display = "") {
    arguments.insert(arguments.begin(), kHelper);
    const std::map<std::string, std::string> environment = {
        {"XDG_RUNTIME_DIR", runtime_.path()}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_ID", ""}};
    return std::make_unique<ChildProcess>(kHelper, arguments, environment, work_);
  }

  // Starts the running copy and waits until it serves.
  std::unique_ptr<ChildProcess> start_running(std::vector<std::string> arguments, Json* ready = nullptr) {
    auto running = start(std::move(arguments));
    const auto line = running->read_line();
    EXPECT_TRUE(line.has_value()) << "the running copy did not report";
    if (line && ready != nullptr) *ready = Json::parse(*line);
    return running;
  }

  std::string socket_path() const { return runtime_ / (std::string(kIdentifier) + "-siw"); }

  hand_over::UniqueFd connect_to_running_copy() const {
    hand_over::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return client;
  }
  std::string lock_path() const { return runtime_ / (std::string(kIdentifier) + "-sim"); }

  testing::TestFolder runtime_;
  std::string work_;
};

struct LaterStart {
  const char* name;
  std::vector<std::string> arguments;  // after argument 0
  std::vector<std::string> forwarded;  // after argument 0, as the running copy receives them
  bool link;
};

TEST_F(GuardProcesses, LaterCopiesHandOverAndExitWithZero) {
  Json ready;
  auto running = start_running({"ravoquelm-mirobe://first?codigo=0"}, &ready);
  EXPECT_EQ(ready["current"], Json({"ravoquelm-mirobe://first?codigo=0"})) << "the first start's link is recorded";

  const std::vector<LaterStart> cases = {
      {"no arguments", {}, {}, false},
      {"a link with its code",
       {"ravoquelm-mirobe://back?codigo=a%26b%23c%2Bd+e"},
       {"ravoquelm-mirobe://back?codigo=a%26b%23c%2Bd+e"},
       true},
      {"two arguments",
       {"ravoquelm-mirobe://a", "ravoquelm-mirobe://b"},
       {"ravoquelm-mirobe://a", "ravoquelm-mirobe://b"},
       false},
      {"a bar stays inside the link", {"ravoquelm-mirobe://x?codigo=1|2"}, {"ravoquelm-mirobe://x?codigo=1|2"}, true},
      {"two arguments that would join into a link",
       {"ravoquelm-mirobe://x?codigo=1", "2"},
       {"ravoquelm-mirobe://x?codigo=1", "2"},
       false},
      {"another scheme", {"https://example.com/?codigo=1"}, {"https://example.com/?codigo=1"}, false},
      {"an empty argument", {""}, {""}, false},
  };
  for (const auto& c : cases) {
    auto later = start(c.arguments);
    EXPECT_EQ(later->wait(), 0) << c.name;
    EXPECT_FALSE(later->read_line(std::chrono::milliseconds(0)).has_value()) << c.name << ": a later copy runs nothing";
    if (c.link) {
      const auto link = running->read_line();
      ASSERT_TRUE(link.has_value()) << c.name;
      EXPECT_EQ(Json::parse(*link), Json({{"link", c.forwarded}})) << c.name << ": the link comes before the callback";
    }
    const auto line = running->read_line();
    ASSERT_TRUE(line.has_value()) << c.name;
    std::vector<std::string> arguments = c.forwarded;
    arguments.insert(arguments.begin(), kHelper);
    EXPECT_EQ(Json::parse(*line), Json({{"handover", {{"cwd", work_}, {"args", arguments}}}})) << c.name;
  }

  running->close_input();
  EXPECT_EQ(running->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket_path())) << "the socket goes with the running copy";
  auto lock = hand_over::try_lock(lock_path());
  ASSERT_TRUE(lock.ok());
  EXPECT_TRUE(lock->has_value()) << "the lock is released at exit";
}

TEST_F(GuardProcesses, EachLoginSessionHasItsOwnRunningCopy) {
  auto first = start({}, ":71");
  ASSERT_TRUE(first->read_line().has_value());
  auto second = start({}, ":72.0");
  const auto ready = second->read_line();
  ASSERT_TRUE(ready.has_value()) << "the copy of the other session handed over instead of running";
  EXPECT_TRUE(Json::parse(*ready)["ready"].get<bool>());

  // A later start reaches the copy of its own session only (":72" and ":72.0" are one display).
  auto later = start({"for-the-second"}, ":72");
  EXPECT_EQ(later->wait(), 0);
  const auto line = second->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(Json::parse(*line)["handover"]["args"][1], "for-the-second");
  EXPECT_FALSE(first->read_line(std::chrono::milliseconds(200)).has_value());
  for (auto* copy : {first.get(), second.get()}) {
    copy->close_input();
    EXPECT_EQ(copy->wait(), 0);
  }
}

TEST_F(GuardProcesses, ManyLaterCopiesAtOnceAreAllHandled) {
  auto running = start_running({});
  constexpr int kCopies = 200;
  std::vector<std::unique_ptr<ChildProcess>> later;
  for (int i = 0; i < kCopies; ++i) later.push_back(start({"copy-" + std::to_string(i)}));
  std::set<std::string> seen;
  for (int i = 0; i < kCopies; ++i) {
    const auto line = running->read_line();
    ASSERT_TRUE(line.has_value()) << "after " << i << " hand-overs";
    seen.insert(Json::parse(*line)["handover"]["args"][1].get<std::string>());
  }
  for (auto& copy : later) EXPECT_EQ(copy->wait(), 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCopies));
  running->close_input();
  EXPECT_EQ(running->wait(), 0);
}

// True once the process sleeps in the guard's wait for a copy that is starting: nothing else in a
// copy sleeps before the guard has decided.
bool sleeping_in_wait(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  call >> number;
  return number == std::to_string(SYS_clock_nanosleep) || number == std::to_string(SYS_nanosleep);
}

void wait_until_sleeping_in_wait(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!sleeping_in_wait(pid)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the later copy never waited";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(GuardProcesses, ALockHeldWithoutASocketIsWaitedForThenSaidAndRunAlone) {
  auto held = hand_over::try_lock(lock_path());
  ASSERT_TRUE(held.ok() && held->has_value());
  auto copy = start({"ravoquelm-mirobe://x"});
  ASSERT_TRUE(copy->read_line(std::chrono::seconds(60)).has_value()) << "it runs on after the wait";
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  const std::string said = copy->error_output();
  EXPECT_NE(said.find("another copy holds " + lock_path() + " but has not listened on " + socket_path() + " for 5 s"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("; this copy runs on its own and receives no later starts\n"), std::string::npos) << said;
  copy->close_input();
  EXPECT_EQ(copy->wait(), 0);
}

TEST_F(GuardProcesses, ACopyThatIsStillStartingIsWaitedFor) {
  // The test holds the lock as a copy between its lock and its socket would, while a later copy waits.
  for (const bool then_listens : {true, false}) {
    auto held = hand_over::try_lock(lock_path());
    ASSERT_TRUE(held.ok() && held->has_value());
    auto later = start({"ravoquelm-mirobe://x?codigo=esperou"});
    wait_until_sleeping_in_wait(later->pid());
    if (!then_listens) {
      // The starting copy ended instead: the waiting one becomes the running copy.
      *held = std::nullopt;
      const auto ready = later->read_line(std::chrono::seconds(30));
      ASSERT_TRUE(ready.has_value()) << "the waiting copy did not take over";
      EXPECT_TRUE(Json::parse(*ready)["ready"].get<bool>());
      later->close_input();
      EXPECT_EQ(later->wait(), 0);
      continue;
    }
    testing::PollEventLoop loop;
    std::vector<HandOver> received;
    auto server = hand_over::Server::listen(socket_path(), loop, [&](HandOver message) {
      received.push_back(std::move(message));
      loop.quit(0);
    });
    ASSERT_TRUE(server.ok()) << server.error().description;
    // Bounds the test, not the program: a guard that never hands over fails it instead of hanging.
    hand_over::UniqueFd give_up(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
    const itimerspec minute{{0, 0}, {60, 0}};
    ASSERT_EQ(::timerfd_settime(give_up.get(), 0, &minute, nullptr), 0);
    loop.watch_readable(give_up.get(), [&loop] {
      loop.quit(1);
      return false;
    });
    EXPECT_EQ(loop.run(), 0) << "nothing was handed over";
    EXPECT_EQ(later->wait(), 0) << later->error_output();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments.back(), "ravoquelm-mirobe://x?codigo=esperou");
    EXPECT_EQ(later->error_output(), "") << "a wait that ends in a hand-over says nothing";
    (*server)->stop();
  }
}

TEST_F(GuardProcesses, AStoppedRunningCopyFailsTheLaterOneWithinItsBound) {
  auto running = start_running({});
  ASSERT_EQ(::kill(running->pid(), SIGSTOP), 0);
  auto later = start({"ravoquelm-mirobe://x?codigo=parado"});
  const auto code = later->wait(std::chrono::seconds(60));
  ::kill(running->pid(), SIGCONT);
  ASSERT_TRUE(code.has_value()) << "the later copy hung";
  EXPECT_EQ(*code, 101);
  EXPECT_EQ(later->error_output(), "the running copy did not take the hand-over within 10 s\n");
  // Given up on, its message is not acted on once the running copy goes on: the next one is first.
  auto next = start({"ravoquelm-mirobe://x?codigo=depois"});
  EXPECT_EQ(next->wait(std::chrono::seconds(30)), 0) << next->error_output();
  const auto line = running->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(Json::parse(*line), Json({{"link", {"ravoquelm-mirobe://x?codigo=depois"}}}));
  running->close_input();
  EXPECT_EQ(running->wait(), 0);
}

TEST_F(GuardProcesses, CarriesTheLongestArgumentAndRefusesWhatItCannotCarry) {
  auto running = start_running({});
  // The longest argument the system passes: 32 pages, its NUL included.
  const std::string longest = "ravoquelm-mirobe://x?codigo=" + std::string(128 * 1024 - 1 - 28, 'a');
  auto later = start({longest});
  // Read first: the running copy reports the link before it answers, through a pipe that holds less.
  const auto link = running->read_line(std::chrono::seconds(30));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(Json::parse(*link), Json({{"link", {longest}}}));
  ASSERT_TRUE(running->read_line().has_value());  // its hand-over
  EXPECT_EQ(later->wait(std::chrono::seconds(30)), 0) << later->error_output();

  auto too_long = start(std::vector<std::string>(9, std::string(128 * 1024 - 1, 'b')));
  EXPECT_EQ(too_long->wait(std::chrono::seconds(30)), 101);
  const std::string said = too_long->error_output();
  EXPECT_NE(said.find("bytes to hand over; the running copy takes at most 1048576\n"), std::string::npos) << said;
  auto next = start({"next"});
  EXPECT_EQ(next->wait(), 0);
  const auto line = running->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(Json::parse(*line)["handover"]["args"][1], "next") << "nothing of the refused copy arrived";
  running->close_input();
  EXPECT_EQ(running->wait(), 0);
}

TEST_F(GuardProcesses, AStaleSocketIsReplacedByTheNextRunningCopy) {
  {
    hand_over::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  auto running = start_running({});
  auto later = start({"after-stale"});
  EXPECT_EQ(later->wait(), 0);
  const auto line = running->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(Json::parse(*line)["handover"]["args"][1], "after-stale");
}

TEST_F(GuardProcesses, ASilentClientDoesNotHoldUpLaterCopiesNorLeak) {
  auto running = start_running({});
  const std::size_t serving = testing::open_descriptor_count(running->pid());
  hand_over::UniqueFd silent = connect_to_running_copy();
  ASSERT_TRUE(silent);

  // A later copy's message sent right behind the silent client is answered while the running
  // copy still waits out the silent one; a running copy that served one client at a time would
  // drop the silent client first. The message is sent from here rather than by a started copy, so
  // that the copy's own start-up time (seconds under a sanitizer on a busy machine) cannot reach
  // the silent client's time-out and make the order meaningless.
  hand_over::UniqueFd later = connect_to_running_copy();
  ASSERT_TRUE(later);
  const std::string message = hand_over::frame_message(work_, {kHelper, "past-the-silent-one"});
  ASSERT_EQ(::send(later.get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  pollfd answer{later.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&answer, 1, 60000), 1) << "the later copy's message was not answered";
  char byte = 0;
  EXPECT_EQ(::recv(later.get(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, static_cast<char>(hand_over::kAnswerHandled));
  const ssize_t received = ::recv(silent.get(), &byte, 1, MSG_DONTWAIT);
  const int error = errno;
  EXPECT_TRUE(received == -1 && (error == EAGAIN || error == EWOULDBLOCK)) << "the silent client was dropped first";
  later = hand_over::UniqueFd();
  const auto line = running->read_line(std::chrono::seconds(30));
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(Json::parse(*line)["handover"]["args"][1], "past-the-silent-one");
  silent = hand_over::UniqueFd();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testing::open_descriptor_count(running->pid()) != serving && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(testing::open_descriptor_count(running->pid()), serving);
}

}  // namespace
}  // namespace mirobe::platform
