/*
 * Starts threads through _beginthreadex with a requested stack reservation. spawn_thread puts the
 * name and the job in a heap ThreadState owned by the returned handle, and the state's destructor
 * closes the thread handle. thread_main records the job's outcome in that state, and join_thread
 * waits on the thread before reading it. Because join_thread takes the handle by value, the state
 * and the handle are released only after the thread has finished.
 */
#include <windows.h>
#include <process.h>

#include <exception>

#include "process.h"
#include "runtime.h"
#include "thread.h"
#include "wide_win.h"

namespace mirobe {

struct ThreadState {
  std::string name;
  std::function<void()> job;
  HANDLE thread = nullptr;
  bool failed = false;

  ~ThreadState() {
    if (thread != nullptr) CloseHandle(thread);
  }
};

// These members are defined here, where ThreadState is complete, because unique_ptr needs the
// complete type to destroy it.
ThreadHandle::ThreadHandle(std::unique_ptr<ThreadState> state) : state_(std::move(state)) {}
ThreadHandle::ThreadHandle(ThreadHandle&&) noexcept = default;
ThreadHandle& ThreadHandle::operator=(ThreadHandle&&) noexcept = default;
ThreadHandle::~ThreadHandle() = default;

namespace {

unsigned __stdcall thread_main(void* argument) {
  auto* state = static_cast<ThreadState*>(argument);
  state->failed = detail::run_thread_job(state->name, state->job);
  return 0;
}

}  // namespace

Result<ThreadHandle> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> job) {
  auto state = std::make_unique<ThreadState>();
  state->name = std::move(name);
  state->job = std::move(job);
  // _beginthreadex takes the size as a 32-bit unsigned value, so a larger request is refused with
  // the system's invalid-parameter text rather than being truncated.
  if (stack_size > 0xFFFFFFFFu) return make_error(system_error_text(ERROR_INVALID_PARAMETER));
  // The size is the stack's reservation, not only its first commit.
  const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), thread_main, state.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) return make_error(system_error_text(GetLastError()));
  // The new thread never reads this field, so it can be filled in after the thread has already
  // started.
  state->thread = reinterpret_cast<HANDLE>(thread);
  return ThreadHandle(std::move(state));
}

JobOutcome join_thread(ThreadHandle handle) {
  WaitForSingleObject(handle.state().thread, INFINITE);
  return handle.state().failed ? JobOutcome::failed : JobOutcome::completed;
}

}  // namespace mirobe
