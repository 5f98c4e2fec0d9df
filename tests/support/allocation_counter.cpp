#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;
thread_local bool countingOnThisThread = false;

void* allocate(std::size_t size, std::size_t alignment)
{
  if (countingOnThisThread)
    ++allocationsOnThisThread;
  if (size == 0)
    size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t))
    p = std::malloc(size);
  else if (posix_memalign(&p, alignment, size) != 0)
    p = nullptr;
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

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
AllocationCounter::AllocationCounter() : startCount(allocationsOnThisThread), wasCounting(countingOnThisThread)
{
  countingOnThisThread = true;
}

AllocationCounter::~AllocationCounter() { countingOnThisThread = wasCounting; }

std::size_t AllocationCounter::count() const { return allocationsOnThisThread - startCount; }
} // namespace gravelhorn::testing

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
