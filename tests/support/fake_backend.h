// A toolkit layer whose windows report a state the test sets and record what they are asked:
// the windows of the shell's and of the program's unit tests.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/backend.h"

namespace mirobe::testing {

struct FakeScreen {
  platform::WindowState state;
  platform::ScreenState screen;
  std::vector<std::string> scripts;      // evaluated in the page, in order
  std::vector<std::string> documents;    // the document each script of evaluate_script_in_document was for
  std::set<std::string> gone_documents;  // documents that no longer exist
  // "navigate <uri>", "focus", "show", "hide", "maximize", "unmaximize", in order
  std::vector<std::string> actions;
};

class FakeWindow final : public platform::NativeWindow {
 public:
  explicit FakeWindow(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {}
  Status navigate(const std::string& uri) override;
  Status focus() override;
  void evaluate_script(const std::string& script) override { screen_->scripts.push_back(script); }
  void evaluate_script_in_document(const std::string& document_id, const std::string& script,
                                   std::function<void(bool)> done) override;
  platform::WindowState state() const override { return screen_->state; }
  platform::ScreenState screen() const override { return screen_->screen; }
  Status set_visible(bool visible) override;
  Status set_maximized(bool maximized) override;

 private:
  std::shared_ptr<FakeScreen> screen_;
};

// Each window created gets the next screen record of `screens` (made on demand).
class FakeWindowBackend final : public platform::Backend {
 public:
  Status start() override { return {}; }
  platform::EventLoop& event_loop() override;
  Result<int> run(std::function<Status()> on_ready) override;
  Result<std::shared_ptr<platform::NativeWindow>> create_window(platform::NativeWindowDefinition definition) override;
  std::optional<std::string> user_data_folder() const override { return std::nullopt; }

  std::vector<std::shared_ptr<FakeScreen>> screens;
  std::vector<platform::NativeWindowDefinition> definitions;
};

}  // namespace mirobe::testing
