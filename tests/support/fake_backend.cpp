/*
 * Implements a fake toolkit layer in which each created window shares one FakeScreen record with
 * the test. The window writes the scripts and actions it is asked for into that record and reads
 * back the state the test set there. The event loop runs each posted task at once on the caller's
 * stack and ignores watches and quit. run() only calls on_ready and passes on its error.
 */
#include "fake_backend.h"

namespace mirobe::testing {
namespace {

class ImmediateLoop final : public platform::EventLoop {
 public:
  void watch_readable(int, std::function<bool()>) override {}
  // Posted work runs immediately and nested inside the caller, so it never waits for a loop turn.
  void post(std::function<void()> task) override { task(); }
  void quit(int) override {}
};

}  // namespace

void FakeWindow::evaluate_script_in_document(const std::string& document_id, const std::string& script,
                                             std::function<void(bool)> done) {
  // A document in gone_documents records nothing and reports false to done. Any other document has
  // its script recorded and reports true.
  const bool exists = !screen_->gone_documents.contains(document_id);
  if (exists) {
    screen_->scripts.push_back(script);
    screen_->documents.push_back(document_id);
  }
  done(exists);
}

Status FakeWindow::navigate(const std::string& uri) {
  screen_->actions.push_back("navigate " + uri);
  return {};
}

Status FakeWindow::focus() {
  screen_->actions.emplace_back("focus");
  return {};
}

Status FakeWindow::set_visible(bool visible) {
  screen_->actions.emplace_back(visible ? "show" : "hide");
  screen_->state.visible = visible;
  return {};
}

Status FakeWindow::set_maximized(bool maximized) {
  screen_->actions.emplace_back(maximized ? "maximize" : "unmaximize");
  screen_->state.maximized = maximized;
  return {};
}

platform::EventLoop& FakeWindowBackend::event_loop() {
  // A single static loop is shared by every backend and window in the process.
  static ImmediateLoop loop;
  return loop;
}

Result<int> FakeWindowBackend::run(std::function<Status()> on_ready) {
  if (auto ready = on_ready(); !ready) return ready.error();
  return 0;
}

Result<std::shared_ptr<platform::NativeWindow>> FakeWindowBackend::create_window(
    platform::NativeWindowDefinition definition) {
  definitions.push_back(std::move(definition));
  // Screens the test added beforehand are used in order, and a new one is made only when there are
  // more windows than screens. With one preset screen, the second window gets a fresh one.
  if (screens.size() < definitions.size()) screens.push_back(std::make_shared<FakeScreen>());
  return std::shared_ptr<platform::NativeWindow>(std::make_shared<FakeWindow>(screens[definitions.size() - 1]));
}

}  // namespace mirobe::testing
