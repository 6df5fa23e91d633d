/*
 * Gives the platform layer a backend that opens no real window. Each window it creates writes its
 * navigate and focus calls as text lines into one shared WindowLog. The backend keeps every spec
 * it was asked for. Its event loop runs posted work at once, so a test can check the order of
 * window actions without running a loop.
 */
#include "fake_backend.h"

namespace mirobe::testing {
namespace {

class NoLoop final : public platform::EventLoop {
 public:
  void watch_readable(int, std::function<bool()>) override {}
  // Runs the task inline on the caller's thread instead of queueing it, so posted work is finished
  // before post returns.
  void post(std::function<void()> task) override { task(); }
  void quit(int) override {}
};

}  // namespace

Status FakeNativeWindow::navigate(const std::string& uri) {
  log_->actions.push_back("navigate " + uri);
  return {};
}

Status FakeNativeWindow::focus() {
  log_->actions.emplace_back("focus");
  return {};
}

platform::EventLoop& FakeBackend::event_loop() {
  static NoLoop loop;
  return loop;
}

Result<int> FakeBackend::run(std::function<Status()> on_ready) {
  // An error from on_ready becomes the run's error; otherwise the run ends at once with code 0.
  if (auto ready = on_ready(); !ready) return ready.error();
  return 0;
}

Result<std::shared_ptr<platform::NativeWindow>> FakeBackend::create_window(platform::NativeWindowSpec spec) {
  specs.push_back(std::move(spec));
  return std::shared_ptr<platform::NativeWindow>(std::make_shared<FakeNativeWindow>(log_));
}

}  // namespace mirobe::testing
