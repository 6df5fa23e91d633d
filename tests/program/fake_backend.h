// A toolkit layer that records what the program asks of its windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/backend.h"

namespace mirobe::testing {

// Shared by the backend and by each window it creates, so one log holds the actions of all windows
// in the order they happened.
struct WindowLog {
  std::vector<std::string> actions;  // "navigate <uri>" and "focus", in order
};

class FakeNativeWindow final : public platform::NativeWindow {
 public:
  explicit FakeNativeWindow(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
  Status navigate(const std::string& uri) override;
  Status focus() override;
  // Scripts are ignored and state is a default WindowState, so only navigation and focus leave a
  // trace in the log.
  void evaluate_script(const std::string&) override {}
  platform::WindowState state() const override { return {}; }

 private:
  std::shared_ptr<WindowLog> log_;
};

// Starts at once, reports no user data folder, and hands out FakeNativeWindow objects that all
// append to the log passed to this constructor.
class FakeBackend final : public platform::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
  Status start() override { return {}; }
  platform::EventLoop& event_loop() override;
  Result<int> run(std::function<Status()> on_ready) override;
  Result<std::shared_ptr<platform::NativeWindow>> create_window(platform::NativeWindowSpec spec) override;
  std::optional<std::string> user_data_folder() const override { return std::nullopt; }

  // Every spec given to create_window, in call order; it is public so a test can read what was
  // asked for.
  std::vector<platform::NativeWindowSpec> specs;

 private:
  std::shared_ptr<WindowLog> log_;
};

}  // namespace mirobe::testing
