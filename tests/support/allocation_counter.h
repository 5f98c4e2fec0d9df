#pragma once

#include <cstddef>

namespace gravelhorn::testing
{
// Counts heap allocations made by the calling thread while an instance is alive.
// The test program replaces the global operator new family, so every allocation through
// new, std::vector, Eigen or std::function is seen; malloc called directly is not.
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
} // namespace gravelhorn::testing
