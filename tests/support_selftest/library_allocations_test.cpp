#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using gravelhorn::testing::AllocationCounter;

// The C library's own calls to malloc stand for those of a plug-in loaded at run time: both come from
// outside the program, out of reach of its wrapping of malloc.
TEST(LibraryAllocations, seesTheHeapCallsOfSharedLibraries)
{
  const char text[] = "a copy made inside the C library";
  AllocationCounter counter;
  char* volatile copy = strdup(text);
  EXPECT_EQ(counter.count(), 1u);
  std::free(copy);
  EXPECT_EQ(counter.count(), 1u);
}

TEST(LibraryAllocations, countsTheProgramsOwnCallsOnce)
{
  AllocationCounter counter;
  void* volatile p = std::malloc(64);
  std::free(p);
  EXPECT_EQ(counter.count(), 1u);
  auto q = std::make_unique<int>(3);
  EXPECT_EQ(counter.count(), 2u);
  void* aligned = nullptr;
  ASSERT_EQ(posix_memalign(&aligned, 64, 256), 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
  std::free(aligned);
  EXPECT_EQ(counter.count(), 3u);
}
