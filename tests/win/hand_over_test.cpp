/*
 * Tests the single-instance hand-over. The running copy owns a named mutex and a hidden window
 * whose names come from an identifier. A later copy sends its text to that window by WM_COPYDATA
 * and reports handed_over. Tests cover the window's styles and what it accepts, a mutex held with
 * no window, a window that never reads its messages, and two real processes through the peer
 * executable. Every identifier carries the process ID, so concurrent runs do not share names.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/hand_over_window.h"
#include "test_support.h"

namespace mirobe::platform::win {
namespace {

using Role = SingleInstanceHold::Role;

// The process ID suffix keeps separate test processes from finding each other's mutex or window.
std::string unique_identifier(const char* what) {
  return std::string("com.ravoquelm.mirobe.test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// Copies each char to a wchar_t, so only ASCII text keeps its meaning.
std::wstring wide(const std::string& text) { return {text.begin(), text.end()}; }

// Separators at the ends give empty pieces: "a|b|" splits into "a", "b" and "", and empty text
// gives one empty piece.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t bar = text.find(at); bar != std::string::npos; bar = text.find(at, start)) {
    pieces.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

LRESULT send_copy_data(HWND window, ULONG_PTR tag, const void* data, DWORD size) {
  // The fields are the tag, the byte count and the data pointer, in that order.
  COPYDATASTRUCT record{tag, size, const_cast<void*>(data)};
  // SendMessageW returns only after the window procedure has handled the message, so the receiver
  // has already run when the result is checked.
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

TEST(HandOverNames, AreBuiltFromTheIdentifier) {
  const HandOverNames names = hand_over_names("com.ravoquelm.mirobe");
  EXPECT_EQ(names.mutex, L"com.ravoquelm.mirobe-sim");
  EXPECT_EQ(names.window_class, L"com.ravoquelm.mirobe-sic");
  EXPECT_EQ(names.window_name, L"com.ravoquelm.mirobe-siw");
}

TEST(RunningCopy, OwnsAHiddenWindowThatReceivesHandOvers) {
  const std::string identifier = unique_identifier("window");
  const HandOverNames names = hand_over_names(identifier);
  std::vector<std::string> received;
  // alive is captured by value in the receiver, so its use count shows whether something still
  // holds the receiver: 2 while the window exists, 1 after release.
  auto alive = std::make_shared<int>(0);
  auto hold = start_single_instance(
      identifier, std::string("unused\0", 7),
      [&received, alive](std::span<const std::uint8_t> bytes) { received.emplace_back(bytes.begin(), bytes.end()); });
  ASSERT_TRUE(hold.ok()) << hold.error().description;
  ASSERT_EQ((*hold)->role(), Role::running_copy);
  HWND window = FindWindowW(names.window_class.c_str(), names.window_name.c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window, (*hold)->window());
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) &
                (WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW),
            static_cast<DWORD>(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW));
  // The system itself adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS),
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE));

  const char text[] = "C:\\work|a.exe|x";
  // The window answers 1 for every send, including the one with an unknown tag, which never
  // reaches the receiver.
  EXPECT_EQ(send_copy_data(window, kHandOverData, text, sizeof text), 1);
  EXPECT_EQ(send_copy_data(window, 0x607, text, sizeof text), 1);  // another tag: ignored
  // The receiver gets only the text before the first NUL, "d|a". The unterminated bytes arrive
  // whole, "d|b".
  const char cut[] = {'d', '|', 'a', '\0', 'l', 'o', 's', 't', '\0'};
  EXPECT_EQ(send_copy_data(window, kHandOverData, cut, sizeof cut), 1);
  const char unterminated[] = {'d', '|', 'b'};
  EXPECT_EQ(send_copy_data(window, kHandOverData, unterminated, sizeof unterminated), 1);
  EXPECT_EQ(received, (std::vector<std::string>{"C:\\work|a.exe|x", "d|a", "d|b"}));

  // A second guard in this process finds the name taken and the window, and hands over to it.
  auto later = start_single_instance(identifier, std::string("later|b.exe\0", 12), [](auto) {});
  ASSERT_TRUE(later.ok());
  EXPECT_EQ((*later)->role(), Role::handed_over);
  // The hand-over is a synchronous send, so the text has been received before
  // start_single_instance returns.
  EXPECT_EQ(received.back(), "later|b.exe");
  (*later)->release();

  EXPECT_EQ(alive.use_count(), 2);
  (*hold)->release();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(alive.use_count(), 1);  // the window released its receiver
  // Creating the mutex again without ERROR_ALREADY_EXISTS shows that releasing the running copy
  // closed its handle.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
}

TEST(LaterCopy, WaitsForAWindowThenRunsUnguardedAndSaysWhy) {
  const std::string identifier = unique_identifier("nowindow");
  // Created owned by this thread, so the worker thread finds the mutex held by someone else.
  HANDLE taken = CreateMutexW(nullptr, TRUE, hand_over_names(identifier).mutex.c_str());
  bool called = false;
  // The mutex is this thread's, so it is held by another thread for the later copy.
  std::unique_ptr<SingleInstanceHold> held;
  std::thread later([&] {
    auto hold = start_single_instance(
        identifier, std::string("x\0", 2), [&](auto) { called = true; },
        HandOverBounds{std::chrono::milliseconds(300), std::chrono::seconds(10)});
    ASSERT_TRUE(hold.ok());
    // The hold is moved out so its role is checked after the join. A failed ASSERT inside the
    // thread only returns from the lambda and leaves held null.
    held = std::move(*hold);
  });
  later.join();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->role(), Role::unguarded);
  EXPECT_EQ(held->window(), nullptr);
  EXPECT_EQ(held->unguarded_because(),
            "another copy holds the single-instance mutex but made no hand-over window within 300 ms");
  // No copy ever answered, so the receiver was never called.
  EXPECT_FALSE(called);
  held->release();
  CloseHandle(taken);
}

// A thread that owns the mutex and a window of the hand-over names that never reads its messages.
struct UnresponsiveCopy {
  HandOverNames names;
  // Manual-reset events that start unset; once set, they stay set for every wait.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;

  explicit UnresponsiveCopy(const std::string& identifier) : names(hand_over_names(identifier)) {
    thread = std::thread([this] {
      HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = names.window_class.c_str();
      RegisterClassExW(&window_class);
      HWND window = CreateWindowExW(0, names.window_class.c_str(), names.window_name.c_str(), 0, 0, 0, 0, 0, nullptr,
                                    nullptr, window_class.hInstance, nullptr);
      // Set only after the mutex and the window exist, so the constructor returns with both in
      // place.
      SetEvent(ready);
      // The thread blocks here without pumping messages, so a WM_COPYDATA sent to its window gets
      // no answer.
      WaitForSingleObject(done, INFINITE);
      DestroyWindow(window);
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    WaitForSingleObject(ready, INFINITE);
  }
  // done is set first so the thread destroys its window and releases the mutex itself. Mutex
  // ownership belongs to a thread, so ReleaseMutex must run on the thread that took it.
  ~UnresponsiveCopy() {
    SetEvent(done);
    thread.join();
    CloseHandle(done);
    CloseHandle(ready);
  }
};

TEST(LaterCopy, FailsWhenTheRunningCopyDoesNotTakeTheTextInTime) {
  const std::string identifier = unique_identifier("unresponsive");
  UnresponsiveCopy running(identifier);
  // Five seconds to find the window, which exists at once, but only 1000 ms for the send, which
  // never completes.
  auto hold = start_single_instance(
      identifier, std::string("x\0", 2), [](auto) {},
      HandOverBounds{std::chrono::seconds(5), std::chrono::milliseconds(1000)});
  ASSERT_FALSE(hold.ok());
  EXPECT_EQ(hold.error().description, "the running copy did not take the hand-over within 1 s");
}

class TwoProcesses : public testing::Test {
 protected:
  void SetUp() override {
    identifier_ = unique_identifier("processes");
    folder_ = test::make_temporary_folder(L"mirobe-hand-over-");
    output_ = folder_ + L"\\received.txt";
    DeleteFileW(output_.c_str());
    peer_ = test::sibling_executable(L"hand_over_peer.exe");
  }

  // Starts the running copy, which ends after `count` hand-overs, and waits for its window.
  void start_running_copy(int count) {
    // Runs on its own thread because run_child waits for the child to end, and the child ends only
    // after count hand-overs.
    server_ = std::thread([this, count] {
      server_outcome_ = test::run_child(test::quote_argument(peer_) + L" serve " + wide(identifier_) + L" " +
                                        test::quote_argument(output_) + L" " + std::to_wstring(count));
    });
    const HandOverNames names = hand_over_names(identifier_);
    // Polls every 20 ms for up to 30 s. Reaching the deadline is not checked here; the later
    // copies would then fail instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FindWindowW(names.window_class.c_str(), names.window_name.c_str()) == nullptr &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  test::ChildOutcome start_later_copy(const std::vector<std::wstring>& arguments, const std::wstring& directory) {
    std::wstring line = test::quote_argument(peer_) + L" start " + wide(identifier_);
    for (const auto& argument : arguments) line += L" " + test::quote_argument(argument);
    return test::run_child(line, directory);
  }

  std::vector<std::string> received_lines() {
    // Joining waits for the server to finish, so every hand-over has been appended to the file
    // before it is read.
    server_.join();
    EXPECT_FALSE(server_outcome_.timed_out);
    EXPECT_EQ(server_outcome_.exit_code, 0u) << server_outcome_.error_output;
    const auto bytes = test::read_file(output_);
    auto lines = split(std::string(bytes.begin(), bytes.end()), '\n');
    // The peer writes '\n' after each text, so the split ends with an empty piece, which is
    // dropped.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  std::string identifier_;
  std::wstring folder_, output_, peer_;
  std::thread server_;
  test::ChildOutcome server_outcome_;
};

TEST_F(TwoProcesses, ACopyThatEndsBeforeMakingItsWindowLeavesTheWaitingOneRunning) {
  // The peer takes the mutex and ends without a window while this later copy waits for one.
  test::ChildOutcome holder;
  // The peer holds the mutex without a window for 2000 ms and then releases it.
  std::thread hold(
      [&] { holder = test::run_child(test::quote_argument(peer_) + L" hold " + wide(identifier_) + L" 2000"); });
  const HandOverNames names = hand_over_names(identifier_);
  // Spins until the peer has created the mutex, so start_single_instance finds it taken and waits
  // for a window.
  for (;;) {
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str());
    if (probe != nullptr) {
      CloseHandle(probe);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Uses the default bounds. The test expects it to become the running copy once the holder
  // releases the mutex without ever making a window.
  auto waiting = start_single_instance(identifier_, std::string("x\0", 2), [](auto) {});
  hold.join();
  ASSERT_TRUE(waiting.ok()) << waiting.error().description;
  EXPECT_EQ((*waiting)->role(), Role::running_copy);
  EXPECT_NE((*waiting)->window(), nullptr);
  EXPECT_EQ(holder.exit_code, 0u);
  (*waiting)->release();
}

TEST_F(TwoProcesses, LaterCopyHandsOverDirectoryAndArgumentsAndExitsZero) {
  start_running_copy(2);
  // The arguments hold a bar, quotes and a non-ASCII letter, checking quoting on the command line
  // and UTF-8 in the received text.
  const auto first = start_later_copy({L"ravoquelm-mirobe://auth?codigo=a|b", L"two \"quoted\" ol\u00E1"}, folder_);
  EXPECT_EQ(first.exit_code, 0u) << first.error_output;
  const auto second = start_later_copy({}, folder_);
  EXPECT_EQ(second.exit_code, 0u) << second.error_output;

  const auto lines = received_lines();
  ASSERT_EQ(lines.size(), 2u);
  const auto pieces = split(lines[0], '|');
  // Five pieces: directory, executable, the first argument split in two at its bar, and the second
  // argument.
  ASSERT_EQ(pieces.size(), 5u) << lines[0];
  // Wine names the folder by its long path; compare without regard to case.
  EXPECT_EQ(CompareStringOrdinal(wide(pieces[0]).c_str(), -1, folder_.c_str(), -1, TRUE), CSTR_EQUAL) << pieces[0];
  EXPECT_NE(pieces[1].find("hand_over_peer"), std::string::npos) << pieces[1];
  // The peer escapes nothing: a bar splits the argument.
  EXPECT_EQ(pieces[2], "ravoquelm-mirobe://auth?codigo=a");
  EXPECT_EQ(pieces[3], "b");
  EXPECT_EQ(pieces[4], "two \"quoted\" ol\xC3\xA1");
  // With no arguments, only the directory and the executable are sent.
  EXPECT_EQ(split(lines[1], '|').size(), 2u) << lines[1];
}

}  // namespace
}  // namespace mirobe::platform::win
