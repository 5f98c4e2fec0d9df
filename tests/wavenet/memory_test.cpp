// The memory figure of WaveNets (nam::DSP::GetMemorySamples) on every fixture's features: gates, blends,
// FiLMs, groups, several arrays, a post-stack head and a condition model; and the models built around
// WaveNets that do not give one.
#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/model.h"
#include "nam/wavenet/slimmable.h"
#include "tests/support/memory_contract.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;

ModelFactory from_file(const nlohmann::json& file)
{
  return [file] { return nam::get_dsp(file, nam::DspLoadOptions{false}); };
}

TEST(WaveNetMemory, isHowFarAnImpulseReachesForEveryFixture)
{
  struct Case
  {
    const char* name;
    bool exactReach;
  };
  // In film_everywhere an impulse shows at most 17 of the 19 samples the taps add up to: the last two
  // may carry too little to change a float, and no wiring we could find leaves them out.
  for (const Case c : {Case{"none_leaky", true}, Case{"gated", true}, Case{"blended", true},
                       Case{"legacy_gated", true}, Case{"film_everywhere", false}, Case{"grouped", true},
                       Case{"no_layer1x1", true}, Case{"two_arrays", true}, Case{"condition_model", true},
                       Case{"post_stack_head", true}, Case{"plain_arrays", true}})
    expectMemoryContract(from_file(wavenet_fixture(c.name).at("model")), c.name, c.exactReach);
}

TEST(WaveNetMemory, ofTheBuiltInShapeIsItsReceptiveFieldLessOne)
{
  const auto factory = from_file(read_json("tests/data/wavenet_builtin_shape.nam"));
  // Three stacks of six-tap layers dilated 1 ... 239, two fifteen-tap layers, a sixteen-tap head. Over
  // 23 layers the far end of the longest path falls below a float's rounding, so an impulse shows less.
  EXPECT_EQ(factory()->GetMemorySamples(), 3 * 5 * 409 + 14 * 14 + 15);
  expectMemoryContract(factory, "built-in shape", false);
}

TEST(WaveNetMemory, isUnboundedWithAConditionModelThatIs)
{
  nlohmann::json file = read_json("tests/data/wavenet_builtin_shape.nam");
  file.at("config")["condition_dsp"] = read_json("tests/architectures/data/lstm_one_layer.nam");
  EXPECT_EQ(nam::get_dsp(file)->GetMemorySamples(), nam::DSP::kUnboundedMemory);
}

TEST(WaveNetMemory, isUnboundedWhereAConvolutionIsAGeneralMatrixProduct)
{
  // Five channels: no column-by-column kernel and no fused layers take them.
  nlohmann::json file = read_json("tests/data/wavenet_builtin_shape.nam");
  file.at("config").at("layers").at(0)["channels"] = 5;
  file.at("config").at("layers").at(0)["bottleneck"] = 5;
  const auto config = nam::wavenet::parse_config_json(file.at("config"), 48000.0);
  long weights = 1;
  for (const auto& array : config.layer_array_params)
    weights += nam::wavenet::detail::LayerArray::count_weights(array);
  file["weights"] = std::vector<float>((size_t)weights, 0.01f);
  EXPECT_EQ(nam::get_dsp(file)->GetMemorySamples(), nam::DSP::kUnboundedMemory);
}

TEST(WaveNetMemory, isUnboundedForModelsThatSwitchBetweenNetworks)
{
  // A switch can come at any time and restarts the history.
  auto& registry = nam::ConfigParserRegistry::instance();
  if (!registry.has("SlimmableWavenet"))
    registry.registerParser("SlimmableWavenet", nam::slimmable_wavenet::create_config);
  EXPECT_EQ(nam::get_dsp(wavenet_fixture("slimmable").at("model"))->GetMemorySamples(),
            nam::DSP::kUnboundedMemory);
  EXPECT_EQ(nam::get_dsp(read_json("tests/data/container_two_gains.nam"))->GetMemorySamples(),
            nam::DSP::kUnboundedMemory);
}
} // namespace
