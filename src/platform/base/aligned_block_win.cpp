#include <windows.h>
#include <malloc.h>

#include "aligned_block.h"

namespace mirobe {

// The C runtime here has no aligned_alloc; its aligned blocks need their own free.
void* allocate_aligned_block(std::size_t size, std::size_t alignment) { return _aligned_malloc(size, alignment); }

void free_aligned_block(void* block) { _aligned_free(block); }

void fail_fast() {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): the interrupt that the system reserves for it.
  asm volatile("int $0x29" : : "c"(7));
  TerminateProcess(GetCurrentProcess(), 0xC0000409);
  __builtin_unreachable();
}

}  // namespace mirobe
