/*
 * Tests the ConvNet model. Loaded files must reproduce PyTorch's output, the block count and
 * history lengths must follow the dilations, batch normalisation and the tanh choice must act as
 * configured, processing must not allocate after Reset, and inconsistent files must be refused
 * with specific messages. Models come either from .nam files through get_dsp or straight from the
 * constructor, and each is Reset for its largest block before run_model feeds it. Tests that
 * change the process-wide fast-tanh switch read it first and turn it back on afterwards if it was
 * on.
 */
#include "nam/convnet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nam/activations.h"
#include "nam/get_dsp.h"
#include "tests/architectures/model_files.h"
#include "tests/support/allocation_counter.h"

namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::BadFileCase;
using gravelhorn::testing::config_with;
using gravelhorn::testing::expect_refused;
using gravelhorn::testing::model_file;
using gravelhorn::testing::read_json;
using gravelhorn::testing::run_model;
using nam::activations::Activation;
using nam::convnet::ConvNet;

// Builds the model through get_dsp with the load option given as false, then Resets it at 48 kHz
// for blocks of up to max_block, so that run_model can feed it blocks of that size.
std::unique_ptr<nam::DSP> load(const nlohmann::json& file, int max_block)
{
  auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
  model->Reset(48000.0, max_block);
  return model;
}

// Models exported from torch.nn.Conv1d (+ BatchNorm1d in eval mode) by tools/reference/convnet_reference.py,
// with the output PyTorch computed for the stored input. Block sizes below, at and above the dilations.
TEST(ConvNet, matchesPyTorchSampleBySample)
{
  // The PyTorch reference uses exact tanh, so the fast approximation is turned off for the
  // comparison.
  const bool was_fast = Activation::using_fast_tanh;
  Activation::disable_fast_tanh();
  for (const std::string name : {"convnet_plain", "convnet_batchnorm_groups"})
  {
    const auto file = read_json("tests/architectures/data/" + name + ".nam");
    const auto reference = read_json("tests/architectures/data/" + name + ".expected.json");
    const auto input = reference.at("input").get<std::vector<std::vector<double>>>();
    const auto expected = reference.at("output").get<std::vector<std::vector<double>>>();
    // Block 1 is below every dilation, 3 and 64 fall between them, and 300 exceeds them, so the
    // history is carried across block edges in each of these ways.
    for (int block : {1, 3, 64, 300})
    {
      auto model = load(file, block);
      // Makes sure get_dsp built a ConvNet and not some other architecture that could match by
      // chance.
      ASSERT_NE(dynamic_cast<ConvNet*>(model.get()), nullptr);
      const auto output = run_model(*model, input, block);
      ASSERT_EQ(output.size(), expected.size());
      for (size_t c = 0; c < expected.size(); ++c)
        for (size_t t = 0; t < expected[c].size(); ++t)
          ASSERT_NEAR(output[c][t], expected[c][t], 1e-5)
              << name << " block " << block << " channel " << c << " t " << t;
    }
  }
  if (was_fast)
    Activation::enable_fast_tanh();
}

// Exposes the input-history length the model asked its base for.
struct ConvNetProbe : ConvNet
{
  using ConvNet::ConvNet;
  // receptive_field is the protected member that ConvNet set for its base, which lets the test
  // read it.
  int history_receptive_field() const { return receptive_field; }
};

TEST(ConvNet, oneBlockPerDilation)
{
  // Kernel size 2 per block: 0.1 on every weight, only the count matters here.
  const std::vector<int> dilations = {1, 2, 4, 8};
  // channels 2, no batchnorm: block 0 has 2*2*1 + 2 weights, the others 2*2*2 + 2; head 2 + 1.
  std::vector<float> weights(6 + 3 * 10 + 3, 0.1f);
  ConvNetProbe model(1, 1, 2, dilations, false,
                     nam::activations::ActivationConfig::simple(nam::activations::ActivationType::Tanh),
                     weights, 48000.0);
  // One block per dilation. The prewarm of 16 is one more than 1+2+4+8 = 15, while the history
  // asked of the base, 8, equals the largest dilation.
  EXPECT_EQ(model.num_blocks(), 4u);
  EXPECT_EQ(model.GetPrewarmSamples(), 16);
  EXPECT_EQ(model.history_receptive_field(), 8);
}

// One block whose convolution passes the current sample straight through, a unit head: the output is
// the activation of the input.
nlohmann::json passthrough_model(const nlohmann::json& activation, bool batchnorm,
                                 std::vector<float> norm = {})
{
  // Dilation 3 with the oldest tap zeroed, so the delayed sample never reaches the output.
  const nlohmann::json config = {
      {"channels", 1}, {"dilations", {3}}, {"batchnorm", batchnorm}, {"activation", activation}};
  std::vector<float> weights = {0.0f, 1.0f}; // taps: oldest, current
  if (!batchnorm)
    weights.push_back(0.0f); // convolution bias
  // With batchnorm the convolution bias is dropped and the normalisation values follow the taps,
  // in the order mean, variance, weight, bias, epsilon.
  weights.insert(weights.end(), norm.begin(), norm.end());
  weights.push_back(1.0f); // head weight
  weights.push_back(0.0f); // head bias
  return model_file("ConvNet", config, weights);
}

TEST(ConvNet, identityBatchNormLeavesValuesUnchanged)
{
  // Amplitude 3 gives both negative and positive values, so ReLU clips some samples and passes
  // others.
  std::vector<double> x(50);
  for (size_t t = 0; t < x.size(); ++t)
    x[t] = std::sin(0.37 * t) * 3.0;
  // mean 0, variance 1, weight 1, bias 0, epsilon 0
  auto with_norm = load(passthrough_model("ReLU", true, {0.0f, 1.0f, 1.0f, 0.0f, 0.0f}), 16);
  auto without = load(passthrough_model("ReLU", false), 16);
  const auto a = run_model(*with_norm, {x}, 16)[0];
  const auto b = run_model(*without, {x}, 16)[0];
  for (size_t t = 0; t < x.size(); ++t)
  {
    EXPECT_EQ(a[t], b[t]) << t;
    // The input is rounded to float first, because that is the precision the model works in; ReLU
    // then clips the negatives.
    EXPECT_EQ(b[t], std::max(0.0, static_cast<double>(static_cast<float>(x[t])))) << t;
  }
  // A real normalisation: (x - mean) / sqrt(var + eps) * weight + bias, before the activation.
  auto scaled = load(passthrough_model("ReLU", true, {0.5f, 3.0f, 2.0f, 0.25f, 1.0f}), 16);
  const auto c = run_model(*scaled, {x}, 16)[0];
  // Mean 0.5, variance 3, weight 2, bias 0.25, epsilon 1: sqrt(3 + 1) = 2. At x = 1.5 this gives
  // (1.5 - 0.5) / 2 * 2 + 0.25 = 1.25, and ReLU keeps it.
  for (size_t t = 0; t < x.size(); ++t)
    EXPECT_NEAR(c[t], std::max(0.0, (static_cast<float>(x[t]) - 0.5) / 2.0 * 2.0 + 0.25), 1e-6) << t;
}

// The switch is read when a model is built. Two models built under different settings must each
// keep their own tanh, even though the switch ends up off for both runs.
TEST(ConvNet, tanhFollowsTheFastTanhSwitchAtBuildTime)
{
  const bool was_fast = Activation::using_fast_tanh;
  std::vector<double> x = {-3.0, -0.7, -0.1, 0.0, 0.2, 0.9, 2.5, 6.0};
  Activation::enable_fast_tanh();
  auto fast = load(passthrough_model("Tanh", false), 8);
  Activation::disable_fast_tanh();
  auto exact = load(passthrough_model("Tanh", false), 8);
  const auto y_fast = run_model(*fast, {x}, 8)[0];
  const auto y_exact = run_model(*exact, {x}, 8)[0];
  bool any_difference = false;
  for (size_t t = 0; t < x.size(); ++t)
  {
    const float xf = static_cast<float>(x[t]);
    // Exact equality: the fast model must run the same fast_tanh function on the same float value.
    EXPECT_EQ(y_fast[t], nam::activations::fast_tanh(xf)) << t;
    float accurate = xf; // the engine's own accurate tanh, within a few ulps of tanhf
    nam::activations::tanh_in_place(&accurate, 1);
    EXPECT_EQ(y_exact[t], accurate) << t;
    any_difference |= y_fast[t] != y_exact[t];
  }
  // Ensures that the two inputs really differ somewhere in the chosen range, so the test can tell
  // the two builds apart.
  EXPECT_TRUE(any_difference);
  if (was_fast)
    Activation::enable_fast_tanh();
}

TEST(ConvNet, processDoesNotAllocateAfterReset)
{
  auto model = load(read_json("tests/architectures/data/convnet_batchnorm_groups.nam"), 256);
  std::vector<double> a(256, 0.25), b(256, -0.5), out0(256), out1(256);
  double* in[] = {a.data(), b.data()};
  double* out[] = {out0.data(), out1.data()};
  // The counter starts only after load and Reset, so those allocations are not counted.
  AllocationCounter counter;
  // Long enough for the input history and the convolution histories to rewind, with odd block sizes.
  for (int i = 0; i < 300; ++i)
    model->process(in, out, i % 4 == 0 ? 256 : 31);
  // Mixes blocks of 256 and 31 frames over 300 calls. Any allocation inside process fails the
  // test.
  EXPECT_EQ(counter.count(), 0u);
}

TEST(ConvNet, refusesInconsistentFiles)
{
  // channels 2, dilations [1, 2], no batchnorm: (4 + 2) + (8 + 2) + (2 + 1) = 19 weights.
  const nlohmann::json good = {
      {"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}};
  // The count 19 must load, so each case below differs from a valid file in exactly one respect.
  ASSERT_NO_THROW(nam::get_dsp(model_file("ConvNet", good, std::vector<float>(19, 0.1f))));

  const auto with = [&](const char* key, const nlohmann::json& value)
  { return config_with(good, key, value); };
  // With batchnorm each block adds 4C + 1 = 9 weights and drops its C = 2 bias, so 19 + 2 * 9 - 2
  // * 2 = 33.
  const BadFileCase cases[] = {
      {"one weight too many", good, 20, "Didn't touch all the weights when initializing ConvNet"},
      {"one weight short", good, 18, "ConvNet: the configuration needs 19 weights, the model has 18"},
      {"no weights", good, 0, "ConvNet: the configuration needs 19 weights"},
      {"batchnorm adds 4C + 1 per block and drops the bias", with("batchnorm", true), 19,
       "ConvNet: the configuration needs 33 weights"},
      {"missing channels", with("channels", nullptr), 19, "ConvNet: \"channels\" is missing"},
      {"missing dilations", with("dilations", nullptr), 19, "ConvNet: \"dilations\" is missing"},
      {"missing batchnorm", with("batchnorm", nullptr), 19, "ConvNet: \"batchnorm\" must be given"},
      {"missing activation", with("activation", nullptr), 19, "ConvNet: \"activation\" is missing"},
      {"dilations not an array", with("dilations", 2), 19, "ConvNet: \"dilations\" must be an array"},
      {"dilation zero", with("dilations", {1, 0}), 19, "ConvNet: \"dilations\" must hold integers from 1"},
      {"fractional dilation", with("dilations", {1, 1.5}), 19,
       "ConvNet: \"dilations\" must hold integers from 1"},
      {"no blocks", with("dilations", nlohmann::json::array()), 3, "ConvNet: dilations must not be empty"},
      {"channels zero", with("channels", 0), 19, "ConvNet: channels must be positive"},
      {"huge dilation", with("dilations", {1, 1 << 30}), 19, "ConvNet: the configuration is too large"},
      {"huge width", with("channels", 1 << 20), 19, "ConvNet: the configuration is too large"},
      {"groups not dividing the input", with("groups", 2), 19,
       "in_channels (1) must be divisible by numGroups (2)"},
      {"unknown activation", with("activation", "Swoosh"), 19, "Unknown activation type: Swoosh"},
  };
  // Each case builds the file from its config and weight count and checks that loading fails with
  // the expected text.
  for (const auto& c : cases)
    expect_refused("ConvNet", c);
}
} // namespace
