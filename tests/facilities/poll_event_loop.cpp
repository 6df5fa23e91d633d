/*
 * Implements the event loop with poll(2) and an eventfd that wakes it. post and quit may come from
 * other threads. They queue work or set the quit flag under the lock or atomics, then write to the
 * eventfd so a blocked poll returns. Each round of run polls the wake descriptor followed by every
 * watched descriptor. It runs the posted tasks and then calls each readable watch in id order. A
 * watch is dropped when its callback returns false or its descriptor is invalid.
 */
#include "poll_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace mirobe::testing {

PollEventLoop::PollEventLoop() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollEventLoop::~PollEventLoop() { ::close(wake_fd_); }

void PollEventLoop::watch_readable(int fd, std::function<bool()> on_readable) {
  // Ids only grow, so map order is registration order and an id is never reused.
  watches_.emplace(next_id_++, Watch{fd, std::move(on_readable)});
}

void PollEventLoop::post(std::function<void()> task) {
  {
    const std::lock_guard hold(posted_lock_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void PollEventLoop::quit(int exit_code) {
  exit_code_ = exit_code;
  quitting_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void PollEventLoop::run_posted() {
  std::uint64_t count = 0;
  // One read resets the eventfd counter to zero, so several posts cost one wakeup. Because the
  // descriptor is non-blocking, an empty counter does not stall the read.
  [[maybe_unused]] const ssize_t drained = ::read(wake_fd_, &count, sizeof count);
  std::vector<std::function<void()>> tasks;
  {
    const std::lock_guard hold(posted_lock_);
    // Tasks run after the lock is released, so a task may post again; such a task waits for the
    // next round.
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
}

int PollEventLoop::run() {
  while (!quitting_) {
    // The wake descriptor sits at index 0 and watch ids[i] at i + 1.
    std::vector<pollfd> polled{{wake_fd_, POLLIN, 0}};
    std::vector<std::size_t> ids;
    for (const auto& [id, watch] : watches_) {
      polled.push_back({watch.fd, POLLIN, 0});
      ids.push_back(id);
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (polled[0].revents != 0) run_posted();
    for (std::size_t i = 0; i < ids.size() && !quitting_; ++i) {
      if (polled[i + 1].revents == 0) continue;
      const auto found = watches_.find(ids[i]);
      if (found == watches_.end()) continue;
      // Moved out for the call: the callback may add watches, which must not invalidate it.
      std::function<bool()> callback = std::move(found->second.callback);
      // With POLLNVAL, the callback is not called, because of the short-circuit, and the watch is
      // erased.
      const bool keep = (polled[i + 1].revents & POLLNVAL) == 0 && callback();
      if (keep) {
        watches_.at(ids[i]).callback = std::move(callback);
      } else {
        watches_.erase(ids[i]);
      }
    }
  }
  return exit_code_;
}

}  // namespace mirobe::testing
