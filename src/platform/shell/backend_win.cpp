// The Win32 side of the toolkit layer: the message loop on the main thread. The WebView2 host is
// not part of this build (no WebView2 SDK is available to it), so building a window fails with an
// error that says so; everything before the window (facilities, hand-over, link registration) runs.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <deque>
#include <mutex>

#include "platform/shell/backend.h"

namespace mirobe::platform {
namespace {

constexpr UINT kRunPostedTasks = WM_APP + 1;

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop() : thread_id_(GetCurrentThreadId()) {}

  void watch_readable(int, std::function<bool()>) override {}  // descriptors are not how Windows hands over

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    PostThreadMessageW(thread_id_, kRunPostedTasks, 0, 0);
  }

  void quit(int exit_code) override { PostThreadMessageW(thread_id_, WM_QUIT, static_cast<WPARAM>(exit_code), 0); }

  void run_posted_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

 private:
  DWORD thread_id_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

class Win32Backend final : public Backend {
 public:
  Status start() override {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the thread's message queue
    return {};
  }

  EventLoop& event_loop() override { return loop_; }

  Result<int> run(std::function<Status()> on_ready) override {
    if (auto ready = on_ready(); !ready) return ready.error();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kRunPostedTasks) {
        loop_.run_posted_tasks();
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  }

  Result<std::shared_ptr<NativeWindow>> create_window(NativeWindowSpec) override {
    return make_error("the WebView2 web-view host is not part of this build");
  }

  // The current user's local application-data folder (FOLDERID_LocalAppData).
  std::optional<std::string> user_data_folder() const override {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
      CoTaskMemFree(path);
      return std::nullopt;
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    std::string folder(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, path, -1, folder.data(), length, nullptr, nullptr);
    CoTaskMemFree(path);
    return folder;
  }

 private:
  Win32EventLoop loop_;
};

}  // namespace

Result<std::unique_ptr<Backend>> create_backend() { return std::unique_ptr<Backend>(new Win32Backend()); }

}  // namespace mirobe::platform
