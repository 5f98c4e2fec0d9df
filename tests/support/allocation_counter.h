#pragma once

#include <cstddef>

namespace gravelhorn::testing
{
// Counts heap allocations made by the calling thread while an instance is alive: the test program
// replaces the global operator new family and is linked with malloc, calloc, realloc,
// posix_memalign and aligned_alloc wrapped, so std::vector, std::function, Eigen (which allocates
// with malloc) and our own code are all seen. Allocations inside shared libraries and plug-ins that
// call malloc directly are seen only by programs that also link library_allocations.cpp.
class AllocationCounter
{
public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since construction.
  std::size_t count() const;

private:
  std::size_t startCount;
  bool wasCounting;
};

// Counts only the C allocation functions (malloc and friends) called by the calling thread; lets a
// test show that it sees heap use that never goes through operator new.
class MallocCounter
{
public:
  MallocCounter();
  ~MallocCounter();
  MallocCounter(const MallocCounter&) = delete;
  MallocCounter& operator=(const MallocCounter&) = delete;

  std::size_t count() const;

private:
  std::size_t startCount;
  bool wasCounting;
};

// Counts one allocation for the calling thread's counters; for library_allocations.cpp, which sees the
// C allocation calls of shared libraries.
void countLibraryAllocation();
} // namespace gravelhorn::testing
