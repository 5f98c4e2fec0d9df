// Lets the allocation counter see the heap use of shared libraries and plug-ins loaded at run time,
// which call the C allocation functions directly (the framework's heap blocks and arrays do), out of
// reach of the program's own wrapping of malloc. The program that links this file defines those
// functions for the whole process; each call counts for the calling thread's AllocationCounter unless
// it comes from the program itself, whose calls the wrapping counts already (they arrive here as its
// __real_ functions), and goes on to the C library's own.

#include <cerrno>
#include <cstddef>

#include "tests/support/allocation_counter.h"

extern "C"
{
  void* __libc_malloc(std::size_t size);
  void* __libc_calloc(std::size_t count, std::size_t size);
  void* __libc_realloc(void* pointer, std::size_t size);
  void* __libc_memalign(std::size_t alignment, std::size_t size);

  // The program's own image, from the linker.
  extern const char __executable_start[];
  extern const char _end[];
}

namespace
{
void count(const void* caller)
{
  if (caller < static_cast<const void*>(__executable_start) || caller >= static_cast<const void*>(_end))
    gravelhorn::testing::countLibraryAllocation();
}
} // namespace

extern "C"
{
  void* malloc(std::size_t size)
  {
    count(__builtin_return_address(0));
    return __libc_malloc(size);
  }

  void* calloc(std::size_t number, std::size_t size)
  {
    count(__builtin_return_address(0));
    return __libc_calloc(number, size);
  }

  void* realloc(void* pointer, std::size_t size)
  {
    count(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
  }

  void* memalign(std::size_t alignment, std::size_t size)
  {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
  }

  void* aligned_alloc(std::size_t alignment, std::size_t size)
  {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
  }

  int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
  {
    count(__builtin_return_address(0));
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
      return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
      return ENOMEM;
    *pointer = p;
    return 0;
  }
}
