/*
 * Counts heap allocations made through the C allocation functions by standing in for them under
 * the linker's --wrap option. Each __wrap_ function bumps a per-thread count while counting is on,
 * then forwards to the real function. MallocCounter objects switch counting on and report how much
 * the count has grown since they were built.
 */
#include "malloc_counter.h"

#include <cstdlib>

namespace
{
// Per thread, so allocations on other threads never count toward a test.
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;
} // namespace

extern "C"
{
  void* __real_malloc(std::size_t size);
  void* __real_calloc(std::size_t count, std::size_t size);
  void* __real_realloc(void* pointer, std::size_t size);

  void* __wrap_malloc(std::size_t size)
  {
    if (tCounting)
      ++tCount;
    return __real_malloc(size);
  }

  void* __wrap_calloc(std::size_t count, std::size_t size)
  {
    if (tCounting)
      ++tCount;
    return __real_calloc(count, size);
  }

  void* __wrap_realloc(void* pointer, std::size_t size)
  {
    if (tCounting)
      ++tCount;
    return __real_realloc(pointer, size);
  }
}

namespace gravelhorn::testing
{
// Saves the previous flag so that nested counters put it back on destruction; the shared count
// keeps running and each counter subtracts its own start.
MallocCounter::MallocCounter() : startCount(tCount), wasCounting(tCounting)
{
  tCounting = true;
}

MallocCounter::~MallocCounter()
{
  tCounting = wasCounting;
}

std::size_t MallocCounter::count() const
{
  return tCount - startCount;
}
} // namespace gravelhorn::testing
