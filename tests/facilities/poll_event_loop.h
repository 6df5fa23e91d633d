// A poll(2) loop standing in for the toolkit's main loop in tests and test helpers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/shell/event_loop.h"

namespace mirobe::testing {

class PollEventLoop final : public platform::EventLoop {
 public:
  PollEventLoop();
  ~PollEventLoop() override;
  PollEventLoop(const PollEventLoop&) = delete;
  PollEventLoop& operator=(const PollEventLoop&) = delete;

  // From the loop's thread, or from any thread before run.
  void watch_readable(int fd, std::function<bool()> on_readable) override;
  // From any thread.
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;

  // Runs until quit; gives its code. A watch whose descriptor was closed is dropped silently.
  int run();
  std::size_t watch_count() const { return watches_.size(); }

 private:
  struct Watch {
    int fd;
    std::function<bool()> callback;
  };

  void run_posted();

  int wake_fd_ = -1;
  std::map<std::size_t, Watch> watches_;
  std::size_t next_id_ = 0;
  std::mutex posted_lock_;
  std::vector<std::function<void()>> posted_;
  std::atomic<bool> quitting_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace mirobe::testing
