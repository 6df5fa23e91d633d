#include <cstdlib>

#include "aligned_block.h"

namespace mirobe {

void* allocate_aligned_block(std::size_t size, std::size_t alignment) { return std::aligned_alloc(alignment, size); }

void free_aligned_block(void* block) { std::free(block); }

void fail_fast() { std::abort(); }

}  // namespace mirobe
