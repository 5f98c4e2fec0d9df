/*
 * Unit tests for WaveNet building blocks: the gating and blending activations, a single Layer, the
 * parameter checks of Layer, LayerArray and Head, and the fused PlainLayerKernel. The kernel tests
 * build a general Layer and a PlainLayerKernel from the same LayerParams and the same weight
 * vector, feed blocks of varying length, and compare results. The kernel reads and writes
 * per-channel rows spaced a stride apart, where the stride is the largest block plus kSlack. Each
 * kernel is constructed while an InstructionSetLimit is held, so one test repeats over
 * runnable_instruction_sets() and another compares the AVX2 and AVX-512 kernels byte for byte.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "nam/activations.h"
#include "nam/instruction_sets.h"
#include "nam/wavenet/gating_activations.h"
#include "nam/wavenet/head.h"
#include "nam/wavenet/layer.h"
#include "nam/wavenet/layer_array.h"
#include "nam/wavenet/plain_layer_kernel.h"

namespace
{
using nam::activations::Activation;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using nam::gating_activations::BlendingActivation;
using nam::gating_activations::GatingActivation;
using nam::wavenet::GatingMode;

// Builds an activation from a config that names only its type.
std::shared_ptr<Activation> activation(ActivationType type)
{
  return Activation::get_activation(ActivationConfig::simple(type));
}

float sigmoid(float x)
{
  return 1.0f / (1.0f + std::exp(-x));
}

TEST(GatingActivation, multipliesActivatedHalves)
{
  GatingActivation gate(activation(ActivationType::ReLU), activation(ActivationType::Sigmoid), 2);
  Eigen::MatrixXf z(4, 1);
  z << 1, 2, 0, 0;
  // With two channels, the top rows hold the values to activate and the bottom rows the gate
  // inputs. ReLU(1) * sigmoid(0) = 0.5 and ReLU(2) * 0.5 = 1.0 are written into the top rows of z
  // itself.
  gate.apply(z, z.topRows(2));
  EXPECT_FLOAT_EQ(z(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(z(1, 0), 1.0f);
}

TEST(GatingActivation, everyColumnOfALongBlockInPlace)
{
  // More columns than the gate handles per step, written over the top half of its own input.
  const int channels = 3, columns = 70;
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  Eigen::MatrixXf z(2 * channels, columns);
  for (int i = 0; i < z.size(); i++)
    z.data()[i] = normal(rng);
  // A copy is kept because both apply calls overwrite the top rows of their own input.
  const Eigen::MatrixXf original = z;
  GatingActivation gate(activation(ActivationType::Tanh), activation(ActivationType::Sigmoid), channels);
  BlendingActivation blend(activation(ActivationType::Tanh), activation(ActivationType::Sigmoid), channels);
  Eigen::MatrixXf blended = z;
  gate.apply(z, z.topRows(channels));
  blend.apply(blended, blended.topRows(channels));
  for (int t = 0; t < columns; t++)
    for (int c = 0; c < channels; c++)
    {
      // a comes from the top half and b from the sigmoid of the bottom half of the original
      // column. The gated result is tanh(a) * b, and the blended result is b * tanh(a) + (1 - b) *
      // a.
      const float a = original(c, t), b = sigmoid(original(c + channels, t));
      ASSERT_NEAR(z(c, t), std::tanh(a) * b, 1e-6f);
      ASSERT_NEAR(blended(c, t), b * std::tanh(a) + (1 - b) * a, 1e-6f);
    }
}

TEST(BlendingActivation, blendSelectsRawOrActivated)
{
  BlendingActivation blend(activation(ActivationType::ReLU), activation(ActivationType::Sigmoid), 1);
  Eigen::MatrixXf z(2, 2);
  z << -2, -2, //
      -100, 100;
  // Gate inputs of -100 and 100 drive the sigmoid to almost exactly 0 and 1, so each column takes
  // one side of the blend.
  blend.apply(z, z.topRows(1));
  EXPECT_FLOAT_EQ(z(0, 0), -2.0f); // b ~ 0: the value before the activation
  EXPECT_FLOAT_EQ(z(0, 1), 0.0f);  // b ~ 1: ReLU(-2)
}

TEST(GatingActivation, rejectsNoChannels)
{
  try
  {
    // Zero channels must make the constructor throw invalid_argument with this exact message.
    GatingActivation(activation(ActivationType::Tanh), activation(ActivationType::Sigmoid), 0);
    FAIL();
  }
  catch (const std::invalid_argument& e)
  {
    EXPECT_STREQ(e.what(), "GatingActivation: number of input channels must be positive");
  }
}

// These are the base parameters that tests alter one field at a time: condition_size 1, kernel
// size 2, dilation 1, Tanh with a Sigmoid secondary activation, and a head 1x1 as wide as the
// layer. With layer1x1 off, bottleneck must equal channels, as the next test shows.
nam::wavenet::LayerParams layer_params(int channels, int bottleneck, bool layer1x1)
{
  nam::wavenet::LayerParams p;
  p.condition_size = 1;
  p.channels = channels;
  p.bottleneck = bottleneck;
  p.kernel_size = 2;
  p.dilation = 1;
  p.activation = ActivationConfig::simple(ActivationType::Tanh);
  p.secondary_activation = ActivationConfig::simple(ActivationType::Sigmoid);
  p.layer1x1.active = layer1x1;
  p.head1x1.out_channels = channels;
  return p;
}

TEST(Layer, withoutLayer1x1PassesInputThrough)
{
  nam::wavenet::detail::Layer layer(layer_params(3, 3, false));
  // Every weight is 0.3. set_weights_ must consume exactly get_num_weights() values and leave the
  // iterator at the end.
  std::vector<float> weights(layer.get_num_weights(), 0.3f);
  auto it = weights.begin();
  layer.set_weights_(it);
  EXPECT_EQ(it, weights.end());
  layer.SetMaxBufferSize(8);
  Eigen::MatrixXf input = Eigen::MatrixXf::Random(3, 8), condition = Eigen::MatrixXf::Random(1, 8);
  layer.Process(input, condition, 8);
  // With layer1x1 inactive, the layer's output is its input unchanged.
  EXPECT_TRUE(layer.GetOutput().leftCols(8).isApprox(input));
  // The head contribution is the activated sum of convolution and mix-in.
  EXPECT_GT(layer.GetHeadOutput().leftCols(8).cwiseAbs().maxCoeff(), 0.0f);
  // The upper bound of 1 comes from the Tanh activation set in layer_params.
  EXPECT_LE(layer.GetHeadOutput().leftCols(8).cwiseAbs().maxCoeff(), 1.0f);
}

TEST(Layer, rejectsInconsistentSettings)
{
  struct Case
  {
    std::function<void(nam::wavenet::LayerParams&)> change;
    std::string message;
  };
  // Each case starts from a valid 4-channel layer with layer1x1 on and changes some fields; the
  // lambdas use the comma operator to set several at once. The constructor must throw exactly the
  // given message.
  const std::vector<Case> cases = {
      {[](auto& p) { p.bottleneck = 3, p.channels = 4, p.layer1x1.active = false; },
       "When layer1x1.active is false, bottleneck (3) must equal channels (4)"},
      {[](auto& p) { p.layer1x1.active = false, p.layer1x1_post_film.active = true; },
       "layer1x1_post_film cannot be active when layer1x1 is not active"},
      {[](auto& p) { p.head1x1_post_film.active = true; },
       "Do not use post-head 1x1 FiLM if there is no head 1x1"},
      {[](auto& p) { p.head1x1.active = true, p.head1x1.out_channels = 3, p.head1x1.groups = 2; },
       "out_channels (3) must be divisible by numGroups (2)"},
  };
  for (const Case& c : cases)
  {
    auto params = layer_params(4, 4, true);
    c.change(params);
    try
    {
      nam::wavenet::detail::Layer layer(params);
      // ADD_FAILURE rather than FAIL, so a case that wrongly constructs does not skip the cases
      // after it.
      ADD_FAILURE() << c.message;
    }
    catch (const std::exception& e)
    {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// The fifth argument, 16, sits where the make lambda below puts the head kernel size. Every layer
// uses Tanh with no gating.
nam::wavenet::LayerArrayParams builtin_like_array(std::vector<int> kernel_sizes, std::vector<int> dilations)
{
  const size_t n = dilations.size();
  const auto config = ActivationConfig::simple(ActivationType::Tanh);
  return nam::wavenet::LayerArrayParams(1, 1, 1, 1, 16, 3, 3, std::move(kernel_sizes), std::move(dilations),
                                        std::vector<ActivationConfig>(n, config),
                                        std::vector<GatingMode>(n, GatingMode::NONE), true, 1, 1, {true, 1},
                                        {false, 3, 1}, std::vector<ActivationConfig>(n, config));
}

TEST(LayerArray, receptiveFieldSumsLayersAndHead)
{
  const std::vector<int> dilations = {1, 3, 7, 17, 41, 101, 239};
  nam::wavenet::detail::LayerArray array(builtin_like_array(std::vector<int>(7, 6), dilations));
  // Kernel size 6 on every layer adds (6 - 1) times the dilation sum 1+3+7+17+41+101+239 = 409,
  // and the head kernel of 16 adds 15, giving 2045 + 15 = 2060.
  EXPECT_EQ(array.get_receptive_field(), 5 * 409 + 15);
}

TEST(LayerArrayParams, rejectsMismatchedLists)
{
  const auto tanh = ActivationConfig::simple(ActivationType::Tanh);
  // make varies the head kernel, the kernel and dilation lists, and the lengths of the activation,
  // gating and secondary activation lists, and keeps every other argument fixed.
  auto make = [&](int head_kernel, std::vector<int> kernels, std::vector<int> dilations, size_t activations,
                  size_t gates, size_t secondaries)
  {
    nam::wavenet::LayerArrayParams(1, 1, 1, 1, head_kernel, 3, 3, kernels, dilations,
                                   std::vector<ActivationConfig>(activations, tanh),
                                   std::vector<GatingMode>(gates, GatingMode::NONE), true, 1, 1, {true, 1},
                                   {false, 3, 1}, std::vector<ActivationConfig>(secondaries, tanh));
  };
  struct Case
  {
    std::function<void()> build;
    std::string message;
  };
  // Each case has exactly one fault, so its message names that fault. The dilation list is
  // compared in turn with kernel_sizes, the activations, the gating modes and the secondary
  // activations.
  const std::vector<Case> cases = {
      {[&] { make(0, {2}, {1}, 1, 1, 1); }, "LayerArrayParams: head_kernel_size must be >= 1"},
      {[&] { make(1, {}, {}, 0, 0, 0); }, "LayerArrayParams: kernel_sizes must not be empty"},
      {[&] {
         make(1, {2}, {1, 2}, 2, 2, 2);
       },
       "LayerArrayParams: dilations size (2) must match kernel_sizes size (1)"},
      {[&] {
         make(1, {2, 2}, {1, 2}, 1, 2, 2);
       },
       "LayerArrayParams: dilations size (2) must match activation_configs size (1)"},
      {[&] {
         make(1, {2, 2}, {1, 2}, 2, 3, 2);
       },
       "LayerArrayParams: dilations size (2) must match gating_modes size (3)"},
      {[&] {
         make(1, {2, 2}, {1, 2}, 2, 2, 0);
       },
       "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (0)"},
  };
  for (const Case& c : cases)
  {
    try
    {
      c.build();
      ADD_FAILURE() << c.message;
    }
    catch (const std::invalid_argument& e)
    {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(Head, rejectsBadKernelLists)
{
  // The kernel size list {3, 0} contains a 0, which the constructor rejects as a runtime_error.
  nam::wavenet::HeadParams params{2, 3, 1, {3, 0}, ActivationConfig::simple(ActivationType::Tanh)};
  try
  {
    nam::wavenet::detail::Head head(params);
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "WaveNet Head: kernel_sizes entries must be >= 1");
  }
  params.kernel_sizes.clear();
  // An empty kernel list also throws.
  EXPECT_THROW(nam::wavenet::detail::Head{params}, std::runtime_error);
  params.kernel_sizes = {3, 2};
  // With kernels {3, 2} the receptive field is 4, which matches 1 + (3 - 1) + (2 - 1).
  EXPECT_EQ(nam::wavenet::detail::Head(params).receptive_field(), 4);
}
} // namespace

namespace
{
// The fused kernel for plain layers must agree with the general path it replaces, block after block.
TEST(PlainLayerKernel, matchesTheGeneralPath)
{
  struct Case
  {
    int channels, kernel_size, dilation;
    ActivationConfig activation;
  };
  ActivationConfig leaky = ActivationConfig::simple(ActivationType::LeakyReLU);
  leaky.negative_slope = 0.2f;
  // The cases span one to four channels, kernel sizes 2 to 15, dilations 1 to 13, and four
  // activations, one of them a LeakyReLU with a negative slope of 0.2.
  const std::vector<Case> cases = {{3, 6, 7, leaky},
                                   {1, 3, 2, ActivationConfig::simple(ActivationType::Tanh)},
                                   {2, 2, 1, ActivationConfig::simple(ActivationType::SiLU)},
                                   {4, 15, 13, ActivationConfig::simple(ActivationType::LeakyReLU)}};
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 0.5f);
  // The kernel of every instruction set the CPU has.
  for (const nam::detail::InstructionSet set : nam::detail::runnable_instruction_sets())
    for (const Case& c : cases)
    {
      SCOPED_TRACE(nam::detail::instruction_set_name(set));
      // The limit covers only the construction of both layers. reset() lifts it before the weights
      // load and the blocks run.
      std::optional<nam::detail::InstructionSetLimit> limit(set);
      auto params = layer_params(c.channels, c.channels, true);
      params.kernel_size = c.kernel_size;
      params.dilation = c.dilation;
      params.activation = c.activation;
      // The fused kernel must accept these parameters, or the comparison below would mean nothing.
      ASSERT_TRUE(nam::wavenet::detail::PlainLayerKernel::supports(params));
      nam::wavenet::detail::Layer general(params);
      nam::wavenet::detail::PlainLayerKernel fused(params, Activation::get_activation(params.activation));
      limit.reset();
      // One weight vector, sized by the general layer, feeds both. The general layer advances an
      // iterator, while the kernel reads from the start.
      std::vector<float> weights(general.get_num_weights());
      for (float& w : weights)
        w = normal(rng);
      auto it = weights.begin();
      general.set_weights_(it);
      fused.set_weights_(weights.cbegin());
      // Rows are stride floats apart, the block length plus kSlack spare floats, and channel ch
      // begins at ch * stride.
      const int max_block = 37, stride = max_block + nam::wavenet::detail::PlainLayerKernel::kSlack;
      general.SetMaxBufferSize(max_block);
      fused.SetMaxBufferSize(max_block);
      std::vector<float> in_rows(c.channels * stride), out_rows(c.channels * stride),
          head_rows(c.channels * stride);
      for (int block = 0; block < 40; block++)
      {
        // Block lengths go 1, 14, 27, 3, 16 and so on, never above max_block.
        const int n = 1 + (block * 13) % max_block; // odd sizes and several history rewinds
        Eigen::MatrixXf input(c.channels, max_block), condition(1, max_block);
        for (int i = 0; i < input.size(); i++)
          input.data()[i] = normal(rng);
        for (int t = 0; t < max_block; t++)
          condition(0, t) = normal(rng);
        // Only the first n columns of input are processed, although the whole matrix is filled.
        general.Process(input, condition, n);
        // The kernel gets zeroed head rows every block, while out_rows keep whatever the last
        // block wrote.
        std::fill(head_rows.begin(), head_rows.end(), 0.0f);
        for (int ch = 0; ch < c.channels; ch++)
          for (int t = 0; t < n; t++)
            in_rows[ch * stride + t] = input(ch, t);
        // The kernel reads whole vectors, so its condition row carries slack too.
        std::vector<float> condition_row(stride, 0.0f);
        // Only the first n condition values are real; the rest of the row stays zero.
        std::copy_n(condition.data(), n, condition_row.begin());
        fused.ProcessRows(in_rows.data(), condition_row.data(), out_rows.data(), head_rows.data(), stride, n);
        for (int ch = 0; ch < c.channels; ch++)
          for (int t = 0; t < n; t++)
          {
            // Only the first n columns of each row are compared, to within 1e-5.
            ASSERT_NEAR(out_rows[ch * stride + t], general.GetOutput()(ch, t), 1e-5f)
                << c.channels << " " << block;
            ASSERT_NEAR(head_rows[ch * stride + t], general.GetHeadOutput()(ch, t), 1e-5f)
                << c.channels << " " << block;
          }
      }
    }
}

// The 512-bit kernel runs every multiply-add of the 256-bit one in the same order, so a profile sounds the
// same, bit for bit, on CPUs with and without AVX-512.
TEST(PlainLayerKernel, wideKernelsAgreeBitForBit)
{
  using nam::detail::InstructionSet;
  // Without AVX-512 there is no second kernel to compare against, so the test is skipped.
  if (nam::detail::cpu_instruction_set() < InstructionSet::kAvx512)
    GTEST_SKIP() << "the CPU lacks AVX-512";
  ActivationConfig leaky = ActivationConfig::simple(ActivationType::LeakyReLU);
  leaky.negative_slope = 0.01f;
  for (const auto& [channels, kernel_size, dilation] :
       std::vector<std::array<int, 3>>{{3, 6, 17}, {4, 15, 1}, {2, 3, 40}})
  {
    auto params = layer_params(channels, channels, true);
    params.kernel_size = kernel_size;
    params.dilation = dilation;
    params.activation = leaky;
    // Weights are drawn once per case from seed 5 and reused for both instruction sets.
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    // The weight count is taken from a temporary general Layer built from the same parameters.
    std::vector<float> weights(nam::wavenet::detail::Layer(params).get_num_weights());
    for (float& w : weights)
      w = normal(rng);
    const int max_block = 100, stride = max_block + nam::wavenet::detail::PlainLayerKernel::kSlack;
    std::vector<float> in_rows(channels * stride), condition(stride);
    std::vector<std::vector<float>> outputs;
    // AVX2 comes first, then AVX-512, and each pass builds its kernel under its own limit.
    for (const InstructionSet set : {InstructionSet::kAvx2, InstructionSet::kAvx512})
    {
      std::optional<nam::detail::InstructionSetLimit> limit(set);
      nam::wavenet::detail::PlainLayerKernel fused(params, Activation::get_activation(params.activation));
      limit.reset();
      fused.set_weights_(weights.cbegin());
      fused.SetMaxBufferSize(max_block);
      // The signal engine restarts from seed 9 in each pass.
      std::mt19937 signal(9);
      std::vector<float> all, out_rows(channels * stride), head_rows(channels * stride);
      for (int block = 0; block < 30; block++)
      {
        // Block lengths go 1, 38, 75, 12 and so on, up to max_block, which is 100.
        const int n = 1 + (block * 37) % max_block;
        for (float& x : in_rows)
          x = normal(signal);
        for (float& x : condition)
          x = normal(signal);
        // The head rows start at 0.25 in every block, for both passes.
        std::fill(head_rows.begin(), head_rows.end(), 0.25f);
        fused.ProcessRows(in_rows.data(), condition.data(), out_rows.data(), head_rows.data(), stride, n);
        for (int ch = 0; ch < channels; ch++)
        {
          // Only the first n values of each output row and head row are collected, channel by
          // channel, so the slack never enters the comparison.
          all.insert(all.end(), out_rows.begin() + ch * stride, out_rows.begin() + ch * stride + n);
          all.insert(all.end(), head_rows.begin() + ch * stride, head_rows.begin() + ch * stride + n);
        }
      }
      outputs.push_back(all);
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    // memcmp compares raw bytes, so any difference in the floats, even a single low bit, fails.
    EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[1].data(), sizeof(float) * outputs[0].size()))
        << channels << " channels, kernel " << kernel_size << ", dilation " << dilation;
  }
}

TEST(PlainLayerKernel, onlyPlainLayersAreFused)
{
  auto plain = layer_params(3, 3, true);
  EXPECT_TRUE(nam::wavenet::detail::PlainLayerKernel::supports(plain));
  // Each change alone, applied to an otherwise plain 3-channel layer, must make supports() return
  // false. The changes are gating, FiLM after the activation, a head 1x1, a second condition
  // channel, a bottleneck below the channel count, a PReLU activation, and five channels where the
  // cases above use one to four.
  std::vector<std::function<void(nam::wavenet::LayerParams&)>> changes = {
      [](auto& p) { p.gating_mode = GatingMode::GATED; },
      [](auto& p) { p.activation_post_film.active = true; },
      [](auto& p) { p.head1x1.active = true; },
      [](auto& p) { p.condition_size = 2; },
      [](auto& p) { p.bottleneck = 2; },
      [](auto& p) { p.activation = ActivationConfig::simple(ActivationType::PReLU); },
      [](auto& p) { p.channels = p.bottleneck = 5; }};
  for (const auto& change : changes)
  {
    auto params = plain;
    change(params);
    EXPECT_FALSE(nam::wavenet::detail::PlainLayerKernel::supports(params));
  }
}
} // namespace
