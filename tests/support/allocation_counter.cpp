/*
 * Counts heap allocations per thread for tests. The replacement operator new family sends every
 * allocation through allocate(), which adds to the AllocationCounter tally and then calls the
 * __real_ functions directly. The __wrap_ functions catch the C allocation calls, which the linker
 * redirects under the GNU --wrap convention, and add to both tallies. Because operator new skips
 * the wrappers, one new is counted once and never appears in MallocCounter's tally. The counters
 * are scoped objects: each records the running total and the previous on/off flag, then restores
 * the flag when it is destroyed.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

extern "C"
{
  void* __real_malloc(std::size_t size);
  void* __real_calloc(std::size_t count, std::size_t size);
  void* __real_realloc(void* pointer, std::size_t size);
  int __real_posix_memalign(void** pointer, std::size_t alignment, std::size_t size);
  void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
}

namespace
{
// thread_local, so allocations made by other threads are never counted. The totals are never
// reset, and the counters report differences from a starting value.
thread_local std::size_t allocationsOnThisThread = 0;
thread_local bool countingOnThisThread = false;
thread_local std::size_t mallocsOnThisThread = 0;
thread_local bool countingMallocsOnThisThread = false;

void countMalloc()
{
  // Both tallies are checked, so a C allocation counts toward AllocationCounter and MallocCounter
  // whenever each is active.
  if (countingOnThisThread)
    ++allocationsOnThisThread;
  if (countingMallocsOnThisThread)
    ++mallocsOnThisThread;
}

void* allocate(std::size_t size, std::size_t alignment)
{
  if (countingOnThisThread)
    ++allocationsOnThisThread;
  // operator new must return a distinct non-null pointer even for zero bytes, so a zero-byte
  // request asks for one byte.
  if (size == 0)
    size = 1;
  // The real functions, so that one operator new counts once.
  void* p = nullptr;
  // malloc already satisfies max_align_t alignment. A larger alignment, for example 64, goes to
  // posix_memalign instead.
  if (alignment <= alignof(std::max_align_t))
    p = __real_malloc(size);
  else if (__real_posix_memalign(&p, alignment, size) != 0)
    p = nullptr;
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

// The nothrow forms turn bad_alloc into a null return, as the nothrow operator new contract
// requires.
void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept
{
  try
  {
    return allocate(size, alignment);
  }
  catch (...)
  {
    return nullptr;
  }
}
} // namespace

namespace gravelhorn::testing
{
// Saving the previous flag lets counters nest: an inner counter's destructor turns counting back
// on for the outer one.
AllocationCounter::AllocationCounter()
    : startCount(allocationsOnThisThread), wasCounting(countingOnThisThread)
{
  countingOnThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
  countingOnThisThread = wasCounting;
}

// For example, a start total of 5 and a current total of 8 gives a count of 3.
std::size_t AllocationCounter::count() const
{
  return allocationsOnThisThread - startCount;
}

MallocCounter::MallocCounter() : startCount(mallocsOnThisThread), wasCounting(countingMallocsOnThisThread)
{
  countingMallocsOnThisThread = true;
}

MallocCounter::~MallocCounter()
{
  countingMallocsOnThisThread = wasCounting;
}

std::size_t MallocCounter::count() const
{
  return mallocsOnThisThread - startCount;
}

// Goes through countMalloc, so an allocation reported from a library counts toward both kinds of
// counter.
void countLibraryAllocation()
{
  countMalloc();
}
} // namespace gravelhorn::testing

extern "C"
{
  void* __wrap_malloc(std::size_t size)
  {
    countMalloc();
    return __real_malloc(size);
  }

  void* __wrap_calloc(std::size_t count, std::size_t size)
  {
    countMalloc();
    return __real_calloc(count, size);
  }

  void* __wrap_realloc(void* pointer, std::size_t size)
  {
    // Every realloc call counts as one allocation, whether it grows, shrinks or is given a null
    // pointer.
    countMalloc();
    return __real_realloc(pointer, size);
  }

  int __wrap_posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
  {
    countMalloc();
    return __real_posix_memalign(pointer, alignment, size);
  }

  void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
  {
    countMalloc();
    return __real_aligned_alloc(alignment, size);
  }
}

void* operator new(std::size_t size)
{
  return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size)
{
  return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a)
{
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  return allocateNoThrow(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  return allocateNoThrow(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return allocateNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return allocateNoThrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept
{
  // All memory comes from malloc or posix_memalign, and free releases both. free is not wrapped,
  // so releases are never counted.
  std::free(p);
}
void operator delete[](void* p) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}
// Over-aligned blocks came from posix_memalign, so plain free is correct here as well; the
// alignment argument is not needed.
void operator delete(void* p, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}
