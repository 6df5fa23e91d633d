// The Win32 message loop of the main thread, and the nested pumping that waits for the engine's
// asynchronous completions without running the program's posted tasks early.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/callback_guard.h"
#include "platform/base/process.h"
#include "platform/base/result.h"
#include "platform/shell/event_loop.h"

namespace mirobe::platform::webview2 {

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop();
  void watch_readable(int, std::function<bool()>) override {}  // descriptors are not how Windows hands over
  void post(std::function<void()> task) override;
  // Posts `task` once `delay` has passed (a thread timer of the loop's thread; call it there).
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);
  void quit(int exit_code) override;

  // Runs the loop until WM_QUIT; gives its exit code.
  int run();
  // Dispatches messages until `done` holds. Posted tasks wait for the outer loop; a quit request
  // ends the wait with an error and is kept for the outer loop.
  [[nodiscard]] Status pump_until(const std::function<bool()>& done, const char* waiting_for);

  bool on_loop_thread() const { return GetCurrentThreadId() == thread_id_; }

 private:
  void run_posted_tasks();
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD);

  DWORD thread_id_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  // Delayed tasks by their timer; one loop per process runs them.
  static inline std::map<UINT_PTR, std::pair<Win32EventLoop*, std::function<void()>>> timed_;
};

}  // namespace mirobe::platform::webview2
