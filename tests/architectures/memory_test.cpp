// The memory figure of each architecture outside WaveNet (nam::DSP::GetMemorySamples): exact where the
// output is a function of a window of input alone, unbounded where state outlasts any input or where the
// rounding follows the block size.
#include <gtest/gtest.h>

#include <random>

#include "nam/get_dsp.h"
#include "nam/linear.h"
#include "tests/architectures/model_files.h"
#include "tests/support/memory_contract.h"

namespace
{
using namespace gravelhorn::testing;

nlohmann::json linear_file(int taps, bool bias, const char* implementation)
{
  std::mt19937 rng(static_cast<unsigned>(taps));
  std::normal_distribution<float> normal(0.0f, 0.5f);
  std::vector<float> weights(static_cast<size_t>(taps) + (bias ? 1 : 0));
  for (auto& w : weights)
    w = normal(rng);
  return model_file("Linear", {{"receptive_field", taps}, {"bias", bias}, {"implementation", implementation}},
                    weights);
}

ModelFactory from_file(const nlohmann::json& file)
{
  return [file] { return nam::get_dsp(file, nam::DspLoadOptions{false}); };
}

TEST(LinearMemory, isOneShortOfTheKernelWhenSummedDirectly)
{
  struct Case
  {
    int taps;
    bool bias;
  };
  // One tap (no memory), with and without a bias (without one, +0.0 and -0.0 may answer differently),
  // and a kernel longer than the largest block.
  for (const Case c : {Case{1, false}, Case{1, true}, Case{4, false}, Case{37, true}, Case{200, true}})
  {
    const auto factory = from_file(linear_file(c.taps, c.bias, "direct"));
    ASSERT_EQ(factory()->GetMemorySamples(), c.taps - 1);
    expectMemoryContract(factory, std::to_string(c.taps) + " taps" + (c.bias ? " and a bias" : ""));
  }
}

TEST(LinearMemory, isUnboundedWithTheFft)
{
  // Where the FFT's partitions are cut depends on every sample since the reset.
  for (const char* implementation : {"fft", "auto"})
  {
    auto model = nam::get_dsp(linear_file(300, true, implementation));
    ASSERT_EQ(dynamic_cast<nam::Linear&>(*model).GetActiveImplementation(), nam::LinearImplementation::FFT);
    EXPECT_EQ(model->GetMemorySamples(), nam::DSP::kUnboundedMemory) << implementation;
  }
}

TEST(ConvNetAndLSTMMemory, isUnbounded)
{
  // The LSTM's state never ends; the ConvNet's head product rounds by the block size.
  for (const char* name : {"lstm_one_layer", "lstm_two_layers", "convnet_plain", "convnet_batchnorm_groups"})
    EXPECT_EQ(
        nam::get_dsp(read_json(std::string("tests/architectures/data/") + name + ".nam"))->GetMemorySamples(),
        nam::DSP::kUnboundedMemory)
        << name;
}
} // namespace
