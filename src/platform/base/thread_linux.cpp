/*
 * Starts threads through pthreads with a requested stack size. spawn_thread puts the name and the
 * job in a heap ThreadState owned by the returned handle and passes its address to thread_main,
 * which stores the job's outcome there. join_thread waits for the thread before reading that
 * outcome, and because it takes the handle by value, the state is freed only after the thread is
 * done with it.
 */
#include <pthread.h>

#include <cstring>
#include <exception>

#include "process.h"
#include "runtime.h"
#include "thread.h"

namespace mirobe {

struct ThreadState {
  std::string name;
  std::function<void()> job;
  pthread_t thread{};
  bool failed = false;
};

// These members are defined here, where ThreadState is complete, because unique_ptr needs the
// complete type to destroy it.
ThreadHandle::ThreadHandle(std::unique_ptr<ThreadState> state) : state_(std::move(state)) {}
ThreadHandle::ThreadHandle(ThreadHandle&&) noexcept = default;
ThreadHandle& ThreadHandle::operator=(ThreadHandle&&) noexcept = default;
ThreadHandle::~ThreadHandle() = default;

namespace {

void* thread_main(void* argument) {
  auto* state = static_cast<ThreadState*>(argument);
  state->failed = detail::run_thread_job(state->name, state->job);
  return nullptr;
}

}  // namespace

Result<ThreadHandle> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> job) {
  auto state = std::make_unique<ThreadState>();
  state->name = std::move(name);
  state->job = std::move(job);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  if (rc == 0) rc = pthread_create(&state->thread, &attributes, thread_main, state.get());
  pthread_attr_destroy(&attributes);
  // A refused stack size or a failed create yields the strerror text followed by " (os error N)".
  if (rc != 0) return make_error(std::strerror(rc) + std::string(" (os error ") + std::to_string(rc) + ")");
  return ThreadHandle(std::move(state));
}

JobOutcome join_thread(ThreadHandle handle) {
  pthread_join(handle.state().thread, nullptr);
  return handle.state().failed ? JobOutcome::failed : JobOutcome::completed;
}

}  // namespace mirobe
