// Threads with a chosen stack size and name (std::thread can set neither).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "result.h"

namespace mirobe {

struct ThreadState;

class ThreadHandle {
 public:
  explicit ThreadHandle(std::unique_ptr<ThreadState> state);
  ThreadHandle(ThreadHandle&&) noexcept;
  ThreadHandle& operator=(ThreadHandle&&) noexcept;
  ~ThreadHandle();
  ThreadState& state() { return *state_; }

 private:
  std::unique_ptr<ThreadState> state_;
};

enum class JobOutcome { completed, failed };

// Starts `job` on a new thread; the error carries the system's description.
Result<ThreadHandle> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> job);

// Waits for the thread; `failed` when the job ended by a fatal error (its report is already written).
JobOutcome join_thread(ThreadHandle handle);

}  // namespace mirobe

namespace mirobe::detail {

// The body every thread runs: names the thread, prepares its overflow report, runs the job and
// releases what it captured. True when the job ended by a fatal error (its report is written).
bool run_thread_job(const std::string& name, std::function<void()>& job);

}  // namespace mirobe::detail
