// The per-platform part of the global allocation functions.
#pragma once

#include <cstddef>

namespace mirobe {

// A block of `size` bytes (a multiple of `alignment`, a power of two), or nullptr.
void* allocate_aligned_block(std::size_t size, std::size_t alignment);
// Frees a block from allocate_aligned_block; nullptr is ignored.
void free_aligned_block(void* block);
// Ends the process at once through the system's fail-fast mechanism.
[[noreturn]] void fail_fast();

}  // namespace mirobe
