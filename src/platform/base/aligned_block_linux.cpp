#include <signal.h>

#include <cstdlib>

#include "aligned_block.h"

namespace mirobe {

void* allocate_aligned_block(std::size_t size, std::size_t alignment) { return std::aligned_alloc(alignment, size); }

void free_aligned_block(void* block) { std::free(block); }

void fail_fast() {
  // The failure has written its own report: the fatal-signal report must not add a second line.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
  std::abort();
}

}  // namespace mirobe
