/*
 * Checks that the engine's convolution, FiLM and activation primitives make no heap allocation
 * while processing once their buffers are sized. Each test builds a primitive, fills its weights
 * from ramp and sizes it. It creates a HeapCounter only after that setup, so only allocations made
 * inside the processing calls are counted. The first test proves both counters really fire, since
 * a silent counter would let every other test pass.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/film.h"
#include "tests/support/allocation_counter.h"

namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::MallocCounter;

// Both counters: operator new, and malloc as Eigen uses it.
struct HeapCounter
{
  AllocationCounter news;
  MallocCounter mallocs;
  // Sum of both counters since this object was built; either kind of allocation makes a test fail.
  std::size_t count() const { return news.count() + mallocs.count(); }
};

// Deterministic weights in [-0.5, 0.5]: index 3 gives (111 % 101) = 10, so 0.1 - 0.5 = -0.4. Since
// 37 and 101 share no factor, each run of 101 consecutive indices gives 101 different values.
std::vector<float> ramp(long n)
{
  std::vector<float> v(n);
  for (long i = 0; i < n; i++)
    v[i] = 0.01f * (float)((i * 37) % 101) - 0.5f;
  return v;
}

TEST(NoAllocation, CountersSeeBothKindsOfHeapUse)
{
  {
    MallocCounter mallocs;
    Eigen::MatrixXf m(7, 9); // Eigen allocates with malloc, which operator new counters miss
    EXPECT_EQ(mallocs.count(), 1u);
  }
  AllocationCounter news;
  // One operator new call, so the second counter is shown to fire as well.
  auto v = std::make_unique<int>(3);
  EXPECT_EQ(news.count(), 1u);
}

TEST(NoAllocation, Conv1DProcess)
{
  struct Shape
  {
    int in, out, kernel, dilation, groups;
    bool bias;
  };
  // Fixed-size kernels, depthwise, grouped and general products, small and wide.
  const Shape shapes[] = {{3, 3, 6, 239, 1, true},  {3, 1, 16, 1, 1, true},  {1, 3, 2, 1, 1, false},
                          {4, 4, 3, 7, 4, true},    {10, 5, 2, 3, 5, true},  {5, 7, 3, 2, 1, true},
                          {16, 16, 3, 13, 1, true}, {32, 64, 3, 2, 1, true}, {3, 3, 0, 1, 1, true}};
  for (const Shape& s : shapes)
  {
    // A small and a large block bound, since the history storage is sized from the bound.
    for (int max_block : {64, 4096})
    {
      nam::Conv1D conv(s.in, s.out, s.kernel, s.bias, s.dilation, s.groups);
      std::vector<float> weights = ramp(conv.get_num_weights());
      auto it = weights.begin();
      conv.set_weights_(it);
      // Sizing happens here, before the counter exists, so its allocations are not counted.
      conv.SetMaxBufferSize(max_block);
      Eigen::MatrixXf input = Eigen::MatrixXf::Random(s.in, max_block);
      // Block sizes are max_block when b is a multiple of 3 and (7b mod max_block) + 1 otherwise,
      // e.g. 8 and 15 for b = 1 and 2, so every size stays between 1 and max_block.
      HeapCounter counter;
      // Enough blocks of mixed sizes to pass several history rewinds.
      for (int b = 0; b < 40; b++)
        conv.Process(input, b % 3 == 0 ? max_block : (b * 7) % max_block + 1);
      // The message names the shape so a failure points at the case that allocated.
      EXPECT_EQ(counter.count(), 0u) << s.in << "->" << s.out << " k" << s.kernel << " g" << s.groups
                                     << ", blocks up to " << max_block;
    }
  }
}

TEST(NoAllocation, Conv1x1ProcessOnMatricesAndViews)
{
  struct Shape
  {
    int in, out, groups;
    bool bias;
  };
  const Shape shapes[] = {{1, 3, 1, false}, {3, 3, 1, true}, {4, 6, 2, false},  {4, 4, 4, true},
                          {9, 6, 3, true},  {5, 7, 1, true}, {16, 16, 1, true}, {64, 64, 1, true}};
  for (const Shape& s : shapes)
  {
    for (int max_block : {64, 4096})
    {
      nam::Conv1x1 conv(s.in, s.out, s.bias, s.groups);
      std::vector<float> weights = ramp(conv.get_num_weights());
      auto it = weights.begin();
      conv.set_weights_(it);
      conv.SetMaxBufferSize(max_block);
      Eigen::MatrixXf tall = Eigen::MatrixXf::Random(s.in + 2, max_block);
      // A dense copy of the top rows, made before counting, so the first call takes a plain matrix
      // and the next two take strided views of tall.
      const Eigen::MatrixXf whole = tall.topRows(s.in);
      HeapCounter counter;
      conv.process_(whole, max_block);
      conv.process_(tall.topRows(s.in), max_block);
      // A view starting at row 1, with a block shorter than the bound.
      conv.process_(tall.middleRows(1, s.in), 17);
      EXPECT_EQ(counter.count(), 0u) << s.in << "->" << s.out << " g" << s.groups << ", blocks of "
                                     << max_block;
    }
  }
}

TEST(NoAllocation, FiLMProcessAndInPlace)
{
  for (bool shift : {false, true})
  {
    // Two condition channels modulating three input channels, with and without the shift half.
    nam::FiLM film(2, 3, shift, 1);
    std::vector<float> weights = ramp(film.get_num_weights());
    auto it = weights.begin();
    film.set_weights_(it);
    film.SetMaxBufferSize(512);
    Eigen::MatrixXf input = Eigen::MatrixXf::Random(3, 512);
    Eigen::MatrixXf condition = Eigen::MatrixXf::Random(2, 512);
    // Taller than the signal, so topRows(3) is a strided view for the in-place call.
    Eigen::MatrixXf z = Eigen::MatrixXf::Random(6, 512);
    HeapCounter counter;
    film.Process(input, condition, 512);
    // In-place form on a view, then on a whole matrix with the condition passed as a view.
    film.Process_(z.topRows(3), condition, 64);
    film.Process_(input, condition.topRows(2), 100);
    EXPECT_EQ(counter.count(), 0u) << "shift " << shift;
  }
}

TEST(NoAllocation, EveryActivationInEveryForm)
{
  using nam::activations::Activation;
  // Every activation reachable by name, plus a PReLU with per-channel slopes and a lookup-table
  // activation built directly.
  std::vector<std::shared_ptr<Activation>> all;
  for (const char* name : {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU", "PReLU", "Sigmoid", "SiLU",
                           "Hardswish", "LeakyHardtanh", "Softsign"})
    all.push_back(Activation::get_activation(std::string(name)));
  all.push_back(std::make_shared<nam::activations::ActivationPReLU>(std::vector<float>{0.1f, 0.2f, 0.3f}));
  all.push_back(std::make_shared<nam::activations::FastLUTActivation>(-3.0f, 3.0f, 256, tanhf));
  Eigen::MatrixXf m = Eigen::MatrixXf::Random(3, 256);
  for (const auto& activation : all)
  {
    // Stops this test at a null lookup instead of calling through it.
    ASSERT_NE(activation, nullptr);
    HeapCounter counter;
    // m is rewritten in place by each call and carried on to the next activation; only allocation
    // is checked, not values. The calls cover a whole matrix, column and row blocks, an inner
    // block, and a raw pointer with a length.
    activation->apply(m);
    activation->apply(m.leftCols(64));
    activation->apply(m.topRows(2));
    activation->apply(m.block(1, 3, 2, 50));
    activation->apply(m.data(), (long)m.size());
    EXPECT_EQ(counter.count(), 0u);
  }
}
} // namespace
