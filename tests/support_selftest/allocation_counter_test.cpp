#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using gravelhorn::testing::AllocationCounter;

TEST(AllocationCounter, seesVectorGrowthAndNothingElse)
{
  std::vector<float> v;
  v.reserve(16);
  AllocationCounter counter;
  for (int i = 0; i < 16; ++i)
    v.push_back(1.0f); // fits the reservation
  EXPECT_EQ(counter.count(), 0u);
  v.push_back(2.0f); // must grow
  EXPECT_EQ(counter.count(), 1u);
  auto p = std::make_unique<double>(1.0);
  EXPECT_EQ(counter.count(), 2u);
}

TEST(AllocationCounter, ignoresOtherThreads)
{
  AllocationCounter counter;
  std::thread t([] { std::vector<int> v(1000); });
  const auto afterThreadStart = counter.count(); // std::thread itself allocates on this thread
  t.join();
  EXPECT_EQ(counter.count(), afterThreadStart);
}

TEST(AllocationCounter, seesMallocAsEigenUsesIt)
{
  gravelhorn::testing::MallocCounter mallocs;
  AllocationCounter all;
  void* volatile p = std::malloc(64); // volatile: the pair must not be optimised away
  std::free(p);
  EXPECT_EQ(mallocs.count(), 1u);
  EXPECT_EQ(all.count(), 1u);
  auto q = std::make_unique<int>(3); // operator new counts once, not once more as a malloc
  EXPECT_EQ(mallocs.count(), 1u);
  EXPECT_EQ(all.count(), 2u);
}
