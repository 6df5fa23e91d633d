/*
 * Runs the main thread's Win32 message loop and feeds tasks into it. post queues a task under the
 * mutex and posts a thread message that makes run drain the queue. post_after goes through a
 * thread timer first. pump_until dispatches messages for nested waits but holds the task messages
 * back for the outer loop.
 */
#include "platform/webview2/message_loop.h"

#include "platform/base/process.h"

namespace mirobe::platform::webview2 {
namespace {

constexpr UINT kRunPostedTasks = WM_APP + 1;

bool is_posted_tasks(const MSG& message) { return message.hwnd == nullptr && message.message == kRunPostedTasks; }

}  // namespace

Win32EventLoop::Win32EventLoop() : thread_id_(GetCurrentThreadId()) {
  // A fatal stop ends the loop with exit code 101.
  set_fatal_loop_stop([] { PostQuitMessage(101); });
  MSG message;
  // Without a queue, PostThreadMessageW from post or quit would fail until this thread touched its
  // queue.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the thread's message queue
}

void Win32EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  PostThreadMessageW(thread_id_, kRunPostedTasks, 0, 0);
}

void Win32EventLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (delay.count() <= 0) {
    post(std::move(task));
    return;
  }
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), on_timer);
  if (timer == 0) {
    post(std::move(task));  // no timer left: sooner rather than never
    return;
  }
  // Keyed by timer id, because on_timer gets no context pointer; the entry supplies both the loop
  // and the task.
  timed_[timer] = {this, std::move(task)};
}

// Fires inside any message dispatch, a nested wait's included: the task joins the posted ones.
void CALLBACK Win32EventLoop::on_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  // Thread timers repeat, so killing the timer first makes each task run once.
  KillTimer(nullptr, timer);
  const auto found = timed_.find(timer);
  if (found == timed_.end()) return;
  auto [loop, task] = std::move(found->second);
  timed_.erase(found);
  loop->post(std::move(task));
}

void Win32EventLoop::quit(int exit_code) { PostThreadMessageW(thread_id_, WM_QUIT, static_cast<WPARAM>(exit_code), 0); }

void Win32EventLoop::run_posted_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock lets tasks post new tasks, which then run on the next
    // kRunPostedTasks message.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    guard_callback(
        [&] {
          task();
          return true;
        },
        false);
  }
}

int Win32EventLoop::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (is_posted_tasks(message)) {
      run_posted_tasks();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // After GetMessageW returns 0 for WM_QUIT, wParam holds the exit code from quit or
  // PostQuitMessage.
  return static_cast<int>(message.wParam);
}

Status Win32EventLoop::pump_until(const std::function<bool()>& done, const char* waiting_for) {
  bool tasks_waiting = false;
  Status outcome;
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      PostThreadMessageW(thread_id_, WM_QUIT, message.wParam, 0);  // the outer loop ends too
      outcome = make_error(std::string("the event loop ended while waiting for ") + waiting_for);
      break;
    }
    if (is_posted_tasks(message)) {
      tasks_waiting = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // One message stands for all the swallowed ones, since run_posted_tasks drains the whole queue
  // at once.
  if (tasks_waiting) PostThreadMessageW(thread_id_, kRunPostedTasks, 0, 0);
  return outcome;
}

}  // namespace mirobe::platform::webview2
