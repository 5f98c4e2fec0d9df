#pragma once

#include <cstddef>

namespace gravelhorn::testing
{
// Counts malloc / calloc / realloc calls made by the calling thread from code linked into this test
// program (the program is linked with --wrap for those symbols). Complements AllocationCounter,
// which sees operator new only.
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
} // namespace gravelhorn::testing
