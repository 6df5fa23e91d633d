/*
 * Records watches, tasks and a quit request until attach is given a real loop, then replays them
 * into it in that order and forwards every later call straight to it.
 */
#include "deferred_event_loop.h"

namespace mirobe::platform {

void DeferredEventLoop::watch_readable(int fd, std::function<bool()> on_readable) {
  if (target_ != nullptr) return target_->watch_readable(fd, std::move(on_readable));
  watches_.emplace_back(fd, std::move(on_readable));
}

void DeferredEventLoop::post(std::function<void()> task) {
  if (target_ != nullptr) return target_->post(std::move(task));
  tasks_.push_back(std::move(task));
}

void DeferredEventLoop::quit(int exit_code) {
  if (target_ != nullptr) return target_->quit(exit_code);
  quit_code_ = exit_code;
}

void DeferredEventLoop::attach(EventLoop& loop) {
  target_ = &loop;
  for (auto& [fd, callback] : watches_) loop.watch_readable(fd, std::move(callback));
  for (auto& task : tasks_) loop.post(std::move(task));
  watches_.clear();
  tasks_.clear();
  // Of several quits before attach, only the last code is kept, and it reaches the loop after the
  // recorded watches and tasks.
  if (quit_code_) loop.quit(*quit_code_);
}

}  // namespace mirobe::platform
