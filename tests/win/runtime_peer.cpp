// Start-up paths of the runtime entry, one per mode, for the runtime tests; what it finds out
// goes to standard error.
#include <windows.h>

#include <string>

#include "platform/base/process.h"
#include "platform/base/runtime.h"
#include "platform/base/thread.h"
#include "platform/base/wide_win.h"

namespace {

// Stack size given to the spawned thread in the fatal-on-thread, deep-stack and names modes;
// deep-stack's 6 MiB use fits in it.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Set from argv[1] in main before runtime_entry runs program_main. With no argument it is empty,
// so no branch matches and the peer simply returns.
std::string mode;

// Uses about `bytes` of stack, so a small stack overflows and a large one does not.
[[gnu::noinline]] int use_stack(std::size_t bytes) {
  // Volatile keeps the 16 KiB array in every frame. Example: use_stack(6u << 20) recurses 384
  // levels, since 6 MiB / 16 KiB = 384.
  volatile char frame[16 * 1024];
  frame[0] = static_cast<char>(bytes & 0x7F);
  if (bytes <= sizeof frame) return frame[0];
  // Adding frame[0] after the call means this is not a tail call, so every level's frame stays
  // live until the deepest call returns.
  return use_stack(bytes - sizeof frame) + frame[0];
}

std::string thread_description() {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time rather than linked, so a system without the function gets a marker text
  // instead of a load failure.
  const auto get = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return "<no GetThreadDescription>";
  PWSTR description = nullptr;
  if (FAILED(get(GetCurrentThread(), &description))) return "<failed>";
  std::string text = mirobe::to_utf8(description);
  // The system allocates the description, so it is freed with LocalFree once it has been
  // converted.
  LocalFree(description);
  return text;
}

// Runs the job on a thread named generated-context-builder with the given stack and waits for it.
// The process exits with 101 if the thread cannot be spawned or the job ends as failed.
void run_on_thread(std::size_t stack, std::function<void()> job) {
  auto thread = mirobe::spawn_thread("generated-context-builder", stack, std::move(job));
  if (!thread) {
    mirobe::write_stderr("unable to create thread with 8MiB stack: " + thread.error().description + "\n");
    mirobe::exit_process(101);
  }
  if (mirobe::join_thread(std::move(*thread)) == mirobe::JobOutcome::failed) {
    mirobe::write_stderr("the generated application context failed during its creation\n");
    mirobe::exit_process(101);
  }
}

void program_main() {
  if (mode == "fatal-in-main") mirobe::fatal("the event loop cannot be created");
  if (mode == "fatal-on-thread") run_on_thread(kContextStack, [] { mirobe::fatal("bad context"); });
  if (mode == "deep-stack") {
    run_on_thread(kContextStack, [] { mirobe::write_stderr("used " + std::to_string(use_stack(6u << 20)) + "\n"); });
  }
  // A 1 MiB stack asked for 64 MiB of use, so the thread must overflow.
  if (mode == "overflow") run_on_thread(1u << 20, [] { use_stack(64u << 20); });
  if (mode == "out-of-memory") {
    // Too large for any allocator; the replaced operator new reports and fails fast.
    volatile std::size_t huge = std::size_t{1} << 62;
    char* block = new char[huge];
    block[0] = 1;
    mirobe::write_stderr("allocated\n");
  }
  if (mode == "names") {
    mirobe::write_stderr("main: " + mirobe::current_thread_name() + " / " + thread_description() +
                         (mirobe::is_main_thread() ? " / is main\n" : " / not main\n"));
    run_on_thread(kContextStack, [] {
      mirobe::write_stderr("thread: " + mirobe::current_thread_name() + " / " + thread_description() +
                           (mirobe::is_main_thread() ? " / is main\n" : " / not main\n"));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  mode = argc > 1 ? argv[1] : "";
  // program_main runs inside runtime_entry, and the peer's exit code is runtime_entry's result.
  return mirobe::runtime_entry(program_main);
}
