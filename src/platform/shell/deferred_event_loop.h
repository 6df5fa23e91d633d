// Stands in for the toolkit's event loop until it exists: facilities initialise before the
// toolkit is loaded, so a copy that hands over never loads it.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/shell/event_loop.h"

namespace mirobe::platform {

class DeferredEventLoop final : public EventLoop {
 public:
  void watch_readable(int fd, std::function<bool()> on_readable) override;
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;

  // Hands what was asked so far to the real loop and forwards everything after.
  void attach(EventLoop& loop);

 private:
  EventLoop* target_ = nullptr;
  std::vector<std::pair<int, std::function<bool()>>> watches_;
  std::vector<std::function<void()>> tasks_;
  std::optional<int> quit_code_;
};

}  // namespace mirobe::platform
