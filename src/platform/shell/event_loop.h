// The event loop on the main thread, as the toolkit layer provides it.
#pragma once

#include <functional>

namespace mirobe::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Calls `on_readable` on the main thread whenever the descriptor is readable, until it returns
  // false. Watches come before the loop's ordinary work: a copy waiting on the other end of one is
  // not kept behind what a page keeps the loop busy with.
  virtual void watch_readable(int fd, std::function<bool()> on_readable) = 0;
  // Runs `task` on the main thread soon.
  virtual void post(std::function<void()> task) = 0;
  // Ends the loop; the process then exits with `exit_code`.
  virtual void quit(int exit_code) = 0;
};

}  // namespace mirobe::platform
