/*
 * Tests the Linear (FIR) model. It checks which implementation, Direct or partitioned FFT, a
 * kernel length and request select, and the partition sizes it picks. Both implementations are
 * compared with a double-precision FIR sum for many kernels and block sizes. The tests also cover
 * bias placement, channel mapping, freedom from allocation after Reset, the weight-count check,
 * implementation name parsing, loading from a file and refusal of bad configurations. Models are
 * built directly through make_linear, or from JSON through get_dsp, and are Reset before run_model
 * drives them block by block.
 */
#include "nam/linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "nam/get_dsp.h"
#include "tests/architectures/model_files.h"
#include "tests/support/allocation_counter.h"

namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::model_file;
using gravelhorn::testing::run_model;
using nam::Linear;
using nam::LinearImplementation;

// A standard deviation of 1/sqrt(taps) keeps the output about as large as the input whatever the
// length. With 100 taps the deviation is 0.1. A fixed seed makes every run see the same kernel.
std::vector<float> random_kernel(int taps, unsigned seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(taps)));
  std::vector<float> kernel(taps);
  for (auto& w : kernel)
    w = normal(rng);
  return kernel;
}

std::vector<double> random_signal(size_t frames, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> signal(frames);
  for (auto& x : signal)
    x = static_cast<float>(uniform(rng)); // the model works in float; keep the input exact
  return signal;
}

// The FIR sum in double precision, straight from its definition.
std::vector<double> reference_fir(const std::vector<float>& kernel, float bias, const std::vector<double>& x)
{
  // The sum is kept in double, so it serves as the reference that both float implementations are
  // measured against.
  std::vector<double> y(x.size());
  for (size_t t = 0; t < x.size(); ++t)
  {
    double sum = bias;
    // k <= t treats samples before the start as zero, matching a model that starts from silence.
    // At t = 0 only kernel[0] * x[0] contributes.
    for (size_t k = 0; k < kernel.size() && k <= t; ++k)
      sum += static_cast<double>(kernel[k]) * x[t - k];
    y[t] = sum;
  }
  return y;
}

// Weights are the taps followed by the bias when bias is true. Reset sizes the buffers for
// max_block at 48 kHz before any process call.
std::unique_ptr<Linear> make_linear(int taps, LinearImplementation implementation, int max_block,
                                    const std::vector<float>& weights, bool bias = false, int in = 1,
                                    int out = 1)
{
  auto model = std::make_unique<Linear>(in, out, taps, bias, weights, 48000.0, implementation);
  model->Reset(48000.0, max_block);
  return model;
}

// The request, the implementation expected to be active, and the FFT partition sizes expected for
// one kernel length.
struct SizingCase
{
  int taps;
  LinearImplementation requested;
  LinearImplementation active;
  int block_size, head_length, partitions;
};

TEST(Linear, choosesImplementationAndPartitionSizes)
{
  // Auto stays Direct up to 256 taps. The block size is 256 up to 2048 taps, 512 up to 8192 and
  // 1024 beyond. The head takes the first min(taps, block) taps and the rest are split into
  // ceil((taps - head) / block) partitions. For 3000 taps: (3000 - 512) / 512 = 4.86, so 5
  // partitions. For 100 taps with FFT forced, the head holds everything and there are 0
  // partitions.
  const SizingCase cases[] = {
      {256, LinearImplementation::Auto, LinearImplementation::Direct, 0, 0, 0},
      {257, LinearImplementation::Auto, LinearImplementation::FFT, 256, 256, 1},
      {100, LinearImplementation::FFT, LinearImplementation::FFT, 256, 100, 0},
      {9000, LinearImplementation::Direct, LinearImplementation::Direct, 0, 0, 0},
      {2048, LinearImplementation::Auto, LinearImplementation::FFT, 256, 256, 7},
      {2049, LinearImplementation::Auto, LinearImplementation::FFT, 512, 512, 4},
      {3000, LinearImplementation::FFT, LinearImplementation::FFT, 512, 512, 5},
      {8192, LinearImplementation::Auto, LinearImplementation::FFT, 512, 512, 15},
      {8193, LinearImplementation::Auto, LinearImplementation::FFT, 1024, 1024, 8},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE("taps " + std::to_string(c.taps));
    // All-zero weights with no bias: only the sizes matter here, so the weight count equals the
    // tap count.
    Linear model(1, 1, c.taps, false, std::vector<float>(c.taps, 0.0f), 48000.0, c.requested);
    EXPECT_EQ(model.GetActiveImplementation(), c.active);
    EXPECT_EQ(model.GetRequestedImplementation(), c.requested);
    const nam::LinearFFTState* state = model.GetFFTState();
    // The FFT state must exist exactly when FFT is active. Direct models have none.
    ASSERT_EQ(state != nullptr, c.active == LinearImplementation::FFT);
    if (state == nullptr)
      continue;
    EXPECT_EQ(state->block_size, c.block_size);
    EXPECT_EQ(state->fft_size, 2 * c.block_size);
    EXPECT_EQ(state->head_length, c.head_length);
    EXPECT_EQ(state->num_partitions, c.partitions);
    // Besides the fields in the table, the FFT size and ring length are fixed multiples of the
    // block size: 2 and 4 times. Neither implementation asks for prewarming.
    EXPECT_EQ(state->ring_length, 4 * c.block_size);
    EXPECT_EQ(model.GetPrewarmSamples(), 0);
  }
}

// Both implementations against the double-precision definition, and against each other, from the very
// first sample, for kernels around every partitioning boundary and block sizes that do and do not divide
// the partition size.
TEST(Linear, directAndFftAgreeWithTheDefinitionForEveryBlockSize)
{
  for (int taps : {1, 100, 256, 257, 3000, 9000})
  {
    const auto kernel = random_kernel(taps, 1000 + taps);
    // At twice the kernel length plus 5000 samples, the output runs well past the point where the
    // whole kernel overlaps real input.
    const auto x = random_signal(2 * taps + 5000, 7);
    const auto expected = reference_fir(kernel, 0.0f, x);
    double kernel_l1 = 0.0;
    for (float w : kernel)
      kernel_l1 += std::abs(w);
    // Float rounding of a sum of up to R products of magnitude <= |w| (inputs are within [-1, 1]).
    const double tolerance = 1e-6 * (1.0 + kernel_l1);
    // Block 1 is the smallest possible, 64 divides every partition size, and 4096 is larger than
    // all of them.
    for (int block : {1, 64, 4096})
    {
      auto direct = make_linear(taps, LinearImplementation::Direct, block, kernel);
      auto fft = make_linear(taps, LinearImplementation::FFT, block, kernel);
      const auto y_direct = run_model(*direct, {x}, block)[0];
      const auto y_fft = run_model(*fft, {x}, block)[0];
      for (size_t t = 0; t < x.size(); ++t)
      {
        ASSERT_NEAR(y_direct[t], expected[t], tolerance)
            << "direct, taps " << taps << " block " << block << " t " << t;
        ASSERT_NEAR(y_fft[t], expected[t], tolerance)
            << "fft, taps " << taps << " block " << block << " t " << t;
        // Comparing the two implementations directly as well catches a shared error that happens
        // to stay within tolerance of the reference.
        ASSERT_NEAR(y_fft[t], y_direct[t], tolerance) << "taps " << taps << " block " << block << " t " << t;
      }
    }
  }
}

TEST(Linear, biasFollowsTheKernelInTheWeights)
{
  const std::vector<float> weights = {0.5f, -0.25f, 0.125f, 2.0f, 0.75f}; // 4 taps, then the bias
  std::vector<double> impulse(8, 0.0);
  impulse[0] = 1.0;
  for (auto implementation : {LinearImplementation::Direct, LinearImplementation::FFT})
  {
    auto model = make_linear(4, implementation, 8, weights, true);
    const auto y = run_model(*model, {impulse}, 8)[0];
    // The impulse at t = 0 reads out each tap plus the 0.75 bias: 0.5 + 0.75 = 1.25, -0.25 + 0.75
    // = 0.5, 0.125 + 0.75 = 0.875, 2 + 0.75 = 2.75. After the fourth tap only the bias remains.
    const std::vector<double> expected = {1.25, 0.5, 0.875, 2.75, 0.75, 0.75, 0.75, 0.75};
    for (size_t t = 0; t < y.size(); ++t)
      EXPECT_NEAR(y[t], expected[t], 1e-7) << t;
  }
}

TEST(Linear, filtersOnlyChannelsPresentOnBothSides)
{
  // 600 taps, so the FFT model spans several partitions at block 128.
  const auto kernel = random_kernel(600, 3);
  const auto x0 = random_signal(3000, 11);
  const auto x1 = random_signal(3000, 12);
  const auto y0 = reference_fir(kernel, 0.0f, x0);
  const auto y1 = reference_fir(kernel, 0.0f, x1);
  for (auto implementation : {LinearImplementation::Direct, LinearImplementation::FFT})
  {
    SCOPED_TRACE(nam::linear::implementation_to_string(implementation));
    // Two in, one out: channel 1 is ignored.
    auto two_to_one = make_linear(600, implementation, 128, kernel, false, 2, 1);
    const auto a = run_model(*two_to_one, {x0, x1}, 128);
    ASSERT_EQ(a.size(), 1u);
    // One in, two out: the second output is silent.
    auto one_to_two = make_linear(600, implementation, 128, kernel, false, 1, 2);
    const auto b = run_model(*one_to_two, {x0}, 128);
    // Two in, two out: both channels filtered, each with its own history.
    auto two_to_two = make_linear(600, implementation, 128, kernel, false, 2, 2);
    const auto c = run_model(*two_to_two, {x0, x1}, 128);
    for (size_t t = 0; t < x0.size(); ++t)
    {
      ASSERT_NEAR(a[0][t], y0[t], 1e-4) << t;
      ASSERT_NEAR(b[0][t], y0[t], 1e-4) << t;
      // Exact zero: the unused output channel gets nothing, not even rounding noise.
      ASSERT_EQ(b[1][t], 0.0) << t;
      ASSERT_NEAR(c[0][t], y0[t], 1e-4) << t;
      ASSERT_NEAR(c[1][t], y1[t], 1e-4) << t;
    }
  }
}

TEST(Linear, processDoesNotAllocateAfterReset)
{
  for (auto implementation : {LinearImplementation::Direct, LinearImplementation::FFT})
  {
    auto weights = random_kernel(3000, 5);
    weights.push_back(0.25f); // bias
    // 3000 taps with a bias on two in and two out channels. This is the largest sizing here, with
    // several FFT partitions per channel.
    auto model = make_linear(3000, implementation, 256, weights, true, 2, 2);
    std::vector<double> in0(256, 0.5), in1(256, -0.5), out0(256), out1(256);
    double* in[] = {in0.data(), in1.data()};
    double* out[] = {out0.data(), out1.data()};
    // Constructed after Reset, so only allocations made inside process are counted.
    AllocationCounter counter;
    // Enough blocks for FFT partitions to complete and the input history to rewind, plus odd sizes.
    for (int i = 0; i < 400; ++i)
      model->process(in, out, i % 3 == 0 ? 256 : 77);
    EXPECT_EQ(counter.count(), 0u) << nam::linear::implementation_to_string(implementation);
  }
}

TEST(Linear, rejectsAWeightCountThatDoesNotMatch)
{
  const std::string message = "Params vector does not match expected size based on architecture parameters";
  struct Case
  {
    int taps;
    bool bias;
    size_t weights;
  } cases[] = {{4, false, 5}, {4, true, 4}, {4, false, 3}, {4, true, 6}, {300, false, 0}};
  for (const auto& c : cases)
  {
    try
    {
      Linear model(1, 1, c.taps, c.bias, std::vector<float>(c.weights, 0.0f), 48000.0);
      ADD_FAILURE() << "accepted " << c.weights << " weights for " << c.taps << " taps";
    }
    catch (const std::runtime_error& e)
    {
      // Every mismatch, too many or too few, must throw this same message.
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(Linear, implementationNamesAreCaseInsensitive)
{
  const std::pair<const char*, LinearImplementation> names[] = {
      {"auto", LinearImplementation::Auto},           {"AUTO", LinearImplementation::Auto},
      {"direct", LinearImplementation::Direct},       {"Legacy", LinearImplementation::Direct},
      {"old", LinearImplementation::Direct},          {"fft", LinearImplementation::FFT},
      {"partitioned_fft", LinearImplementation::FFT}, {"Partitioned-FFT", LinearImplementation::FFT},
  };
  for (const auto& [name, expected] : names)
    EXPECT_EQ(nam::linear::parse_implementation(name), expected) << name;

  // A trailing space, an empty string and a space in place of the separator are all rejected. Only
  // whole names with a hyphen or underscore separator match.
  for (const char* bad : {"fast", "FFT ", "", "partitioned fft"})
  {
    try
    {
      nam::linear::parse_implementation(bad);
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(e.what(), std::string("Unsupported Linear implementation: ") + bad);
    }
  }
  EXPECT_EQ(nam::linear::implementation_to_string(LinearImplementation::Auto), "auto");
  EXPECT_EQ(nam::linear::implementation_to_string(LinearImplementation::Direct), "direct");
  EXPECT_EQ(nam::linear::implementation_to_string(LinearImplementation::FFT), "fft");
  try
  {
    // 7 is not one of the enum's values, so the conversion must throw instead of returning a name.
    nam::linear::implementation_to_string(static_cast<LinearImplementation>(7));
    ADD_FAILURE() << "converted an invalid enum value";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Unsupported Linear implementation enum");
  }
}

TEST(Linear, loadsFromAModelFile)
{
  const nlohmann::json config = {{"receptive_field", 3},
                                 {"bias", true},
                                 {"in_channels", 1},
                                 {"out_channels", 2},
                                 {"implementation", "Partitioned-FFT"}};
  // Three taps 1, 2, 3 and then a bias of 0.5, because bias is true.
  auto dsp = nam::get_dsp(model_file("Linear", config, {1.0f, 2.0f, 3.0f, 0.5f}));
  auto* model = dynamic_cast<Linear*>(dsp.get());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetActiveImplementation(), LinearImplementation::FFT);
  EXPECT_EQ(model->NumOutputChannels(), 2);
  model->Reset(48000.0, 4);
  const auto y = run_model(*model, {{1.0, 0.0, 0.0, 0.0}}, 4);
  // An impulse reads back each tap plus the bias, 1 + 0.5, 2 + 0.5, 3 + 0.5, then the bias alone.
  // kernel[0] therefore weights the current sample.
  EXPECT_EQ(y[0], (std::vector<double>{1.5, 2.5, 3.5, 0.5}));
  // The second output has no input channel to filter, so it stays exactly zero and gets no bias.
  EXPECT_EQ(y[1], (std::vector<double>(4, 0.0)));
}

TEST(Linear, refusesBadConfigurations)
{
  const auto load = [](nlohmann::json config, std::vector<float> weights)
  { nam::get_dsp(model_file("Linear", config, weights)); };
  // Missing or mistyped required keys: the JSON reader's own errors.
  EXPECT_THROW(load({{"bias", false}}, {1.0f}), nlohmann::json::exception);
  EXPECT_THROW(load({{"receptive_field", 1}}, {1.0f}), nlohmann::json::exception);
  EXPECT_THROW(load({{"receptive_field", "1"}, {"bias", false}}, {1.0f}), nlohmann::json::exception);
  EXPECT_THROW(load({{"receptive_field", 1}, {"bias", 1}}, {1.0f}), nlohmann::json::exception);
  // Values that cannot size a model.
  EXPECT_THROW(load({{"receptive_field", -1}, {"bias", false}}, {}), std::runtime_error);
  EXPECT_THROW(load({{"receptive_field", 1e12}, {"bias", false}}, {1.0f}), std::runtime_error);
  // 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits; it must be refused, not read
  // as 1.
  EXPECT_THROW(load({{"receptive_field", 4294967297ull}, {"bias", false}}, {1.0f}), std::runtime_error);
  EXPECT_THROW(load({{"receptive_field", 1}, {"bias", false}, {"out_channels", 0}}, {1.0f}),
               std::runtime_error);
  // A channel count of 100 million on either side must be refused, not sized.
  EXPECT_THROW(load({{"receptive_field", 1}, {"bias", false}, {"in_channels", 100000000}}, {1.0f}),
               std::runtime_error);
  EXPECT_THROW(load({{"receptive_field", 1}, {"bias", false}, {"out_channels", 100000000}}, {1.0f}),
               std::runtime_error);
  // A file claiming an enormous kernel without carrying it is refused before anything is sized.
  EXPECT_THROW(load({{"receptive_field", 60000000}, {"bias", false}}, {1.0f}), std::runtime_error);
  EXPECT_THROW(load({{"receptive_field", 1}, {"bias", false}, {"implementation", "fast"}}, {1.0f}),
               std::runtime_error);
}
} // namespace
