// Replaces the global allocation functions: running out of memory is not handled anywhere,
// it ends the process at once with a one-line report.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "aligned_block.h"
#include "process.h"

namespace {

// Writes a one-line report and ends the process through fail_fast. The 64-byte line fits the
// message even with a twenty-digit size. snprintf's result is used only when positive, so a
// formatting failure writes nothing.
[[noreturn]] void allocation_failed(std::size_t size) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  mirobe::write_stderr(std::string_view(line, length > 0 ? static_cast<std::size_t>(length) : 0));
  mirobe::fail_fast();
}

// A zero-byte request becomes one byte, so that malloc returning nullptr always means failure and
// is never a legitimate zero-size result.
void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* block = std::malloc(size);
  if (block == nullptr) allocation_failed(size);
  return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (size == 0) size = 1;
  // Rounds the size up to a multiple of the alignment, as allocate_aligned_block requires. For
  // example a size of 10 with an alignment of 16 gives (10 + 15) / 16 * 16 = 16.
  const std::size_t rounded = (size + align - 1) / align * align;
  void* block = mirobe::allocate_aligned_block(rounded, align);
  if (block == nullptr) allocation_failed(size);
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms never return nullptr either: allocate ends the process on failure instead of
// returning.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}

// The plain forms pair with malloc. The aligned forms must go to free_aligned_block, because on
// Windows aligned blocks need their own free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { mirobe::free_aligned_block(block); }
void operator delete[](void* block, std::align_val_t) noexcept { mirobe::free_aligned_block(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { mirobe::free_aligned_block(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { mirobe::free_aligned_block(block); }
