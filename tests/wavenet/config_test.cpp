/*
 * Tests how WaveNet configurations are parsed, checked and built. Most tests start from a small
 * one-array config, change one field, and compare the exact exception text. That text comes either
 * from the registered "WaveNet" parser or from create with a weight list. Other tests check that
 * bad JSON types raise the JSON library's own exceptions, and that numbers too large for int or
 * float are refused. They also check that the weight list must match in length and that its last
 * weight scales the output. The rest cover defaults for kernels, FiLM, gating and the legacy head,
 * the post-stack head, and registration.
 */
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/model.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;
using nlohmann::json;

// One array of three layers (dilations 1, 2, 5, kernel 3 each), with 3 channels, a bottleneck of
// 3, one input and one condition channel, a head of 1 output with kernel 3 and bias, and no
// gating.
json small_array()
{
  return json::parse(R"({"input_size": 1, "condition_size": 1, "channels": 3, "bottleneck": 3,
    "head": {"out_channels": 1, "kernel_size": 3, "bias": true}, "kernel_size": 3, "dilations": [1, 2, 5],
    "activation": "Tanh", "gating_mode": "none"})");
}

json small_config()
{
  // Every test copies this and changes only what it is about, so each error case differs from a
  // valid config by the one field named in its case.
  return {{"layers", json::array({small_array()})}, {"head_scale", 0.5}};
}

// Builds through the registered parser; returns the exception text, or "" when the model was built.
std::string load_error(const json& config, std::vector<float> weights = {}, double rate = 48000.0)
{
  try
  {
    // Config errors are thrown by parse and weight-count errors by create, so one string covers
    // both. With the default empty weight list, a valid config still fails here with the "provided
    // 0 weights" message.
    nam::ConfigParserRegistry::instance().parse("WaveNet", config, rate)->create(std::move(weights), rate);
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}

// The model's weight count, read from the message for a list that is far too long.
long weight_count(const json& config)
{
  // 100000 weights is more than any config here needs, so create fails with "assigned N weights,
  // but 100000 were provided", and N is the model's own count.
  const std::string error = load_error(config, std::vector<float>(100000, 0.1f));
  const std::string prefix = "Weight mismatch: assigned ";
  // rfind at position 0 only matches at the start, so this checks that the message begins with the
  // prefix.
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  // stol reads the leading digits after the prefix and stops at the space that follows them.
  return std::stol(error.substr(prefix.size()));
}

// name labels a failure, change edits a fresh copy of small_config, and message is the exact text
// expected from load_error.
struct ErrorCase
{
  const char* name;
  std::function<void(json&)> change;
  std::string message;
};

TEST(WaveNetConfig, rejectsBadConfigurationsWithTheirMessages)
{
  // Reused by the three condition-model cases below, each of which breaks one of its relations to
  // the WaveNet (rate, width, inputs).
  json condition_file = read_json("tests/wavenet/fixtures/condition_model.json")
                            .at("model")
                            .at("config")
                            .at("condition_dsp"); // 1 in, 2 out, 48000 Hz
  const std::vector<ErrorCase> cases = {
      {"unknown gating name", [](json& c) { c["layers"][0]["gating_mode"] = "gates"; },
       "Invalid gating_mode: gates"},
      {"both kernel forms",
       [](json& c) {
         // kernel_size 3 from small_array is still present, so both forms are given at once.
         c["layers"][0]["kernel_sizes"] = {3, 3, 3};
       },
       "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
      {"no kernel form", [](json& c) { c["layers"][0].erase("kernel_size"); },
       "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
      {"kernel_sizes not an array",
       [](json& c)
       {
         c["layers"][0].erase("kernel_size");
         c["layers"][0]["kernel_sizes"] = 3;
       },
       "Layer array 0: kernel_sizes must be an array"},
      {"kernel_sizes too short",
       [](json& c)
       {
         c["layers"][0].erase("kernel_size");
         c["layers"][0]["kernel_sizes"] = {3, 3};
       },
       "Layer array 0: kernel_sizes array size (2) must match dilations size (3)"},
      {"activation array too short",
       [](json& c) {
         c["layers"][0]["activation"] = {"Tanh", "ReLU"};
       },
       "Layer array 0: activation array size (2) must match dilations size (3)"},
      {"gating array too short", [](json& c) { c["layers"][0]["gating_mode"] = {"none"}; },
       "Layer array 0: gating_mode array size (1) must match dilations size (3)"},
      {"secondary array misses a gated layer",
       [](json& c)
       {
         c["layers"][0]["gating_mode"] = {"none", "gated", "none"};
         c["layers"][0]["secondary_activation"] = {"Tanh"};
       },
       "Layer array 0: secondary_activation array size must be at least 2"},
      {"secondary array of the wrong length",
       [](json& c)
       {
         c["layers"][0]["gating_mode"] = {"none", "gated", "none"};
         // One gated layer needs at least two entries, so two passes the first check and fails
         // only the length check against three dilations.
         c["layers"][0]["secondary_activation"] = {"Tanh", "Tanh"};
       },
       "Layer array 0: secondary_activation array size (2) must match dilations size (3)"},
      {"head not an object", [](json& c) { c["layers"][0]["head"] = 3; },
       "Layer array 0: 'head' must be a JSON object"},
      {"head kernel 0", [](json& c) { c["layers"][0]["head"]["kernel_size"] = 0; },
       "Layer array 0: head.kernel_size must be >= 1"},
      {"no head at all", [](json& c) { c["layers"][0].erase("head"); },
       "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy "
       "'head_size' and "
       "'head_bias'"},
      {"layer1x1 FiLM without layer1x1",
       [](json& c)
       {
         c["layers"][0]["layer1x1"] = {{"active", false}, {"groups", 1}};
         c["layers"][0]["layer1x1_post_film"] = json::object();
       },
       "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
      {"no layer arrays", [](json& c) { c["layers"] = json::array(); },
       "WaveNet config requires at least one layer array"},
      {"post-stack head without kernels",
       [](json& c)
       {
         c["head"] = {
             {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", json::array()}, {"activation", "Tanh"}};
       },
       "WaveNet config: head.kernel_sizes must be non-empty"},
      {"post-stack head of the wrong width",
       [](json& c)
       {
         c["head"] = {{"in_channels", 5},
                      {"channels", 2},
                      {"out_channels", 1},
                      {"kernel_sizes", {1}},
                      {"activation", "Tanh"}};
       },
       "WaveNet config: head.in_channels (5) must equal last layer's head_size (1)"},
      {"post-stack head kernel 0",
       [](json& c) {
         c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {3, 0}}, {"activation", "Tanh"}};
       },
       "WaveNet Head: kernel_sizes entries must be >= 1"},
      {"unknown slimming method",
       [](json& c) {
         c["layers"][0]["slimmable"] = {{"method", "slice_channels"}};
       },
       "SlimmableWavenet: unsupported slimmable method 'slice_channels'"},
      {"bottleneck without layer1x1",
       [](json& c)
       {
         c["layers"][0]["bottleneck"] = 2;
         c["layers"][0]["layer1x1"] = {{"active", false}, {"groups", 1}};
       },
       "When layer1x1.active is false, bottleneck (2) must equal channels (3)"},
      {"groups that do not divide", [](json& c) { c["layers"][0]["groups_input"] = 2; },
       "in_channels (3) must be divisible by numGroups (2)"},
      {"second array wider than the first's head",
       [](json& c)
       {
         json second = small_array();
         second["input_size"] = 3;
         second["channels"] = 2;
         second["bottleneck"] = 2;
         // The first array's head gives 1 channel, but this second array declares 2 channels,
         // which is the mismatch the message names.
         c["layers"].push_back(second);
       },
       "channels of layer 1 (2) doesn't match head_size of preceding layer (1!\n"},
      {"condition model at another rate",
       [&](json& c)
       {
         c["condition_dsp"] = condition_file;
         // load_error builds at 48000 Hz, so a condition model at 44100 Hz is refused.
         c["condition_dsp"]["sample_rate"] = 44100;
       },
       "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000!\n"},
      {"condition model of another width", [&](json& c) { c["condition_dsp"] = condition_file; },
       "condition_size of layer 0 (1) doesn't match output channels of condition DSP (2!\n"},
      {"condition model with other inputs",
       [&](json& c)
       {
         c["condition_dsp"] = condition_file;
         c["in_channels"] = 2;
       },
       "input channels of WaveNet (2) don't match input channels of condition DSP (1!\n"},
      // Relations the engine depends on; a file that breaks them would make it read out of bounds.
      {"first input wider than the model input", [](json& c) { c["layers"][0]["input_size"] = 2; },
       "WaveNet: input_size of layer 0 (2) must equal in_channels (1)"},
      {"condition wider than the model input", [](json& c) { c["layers"][0]["condition_size"] = 2; },
       "WaveNet: condition_size of layer 0 (2) must equal the condition width (1)"},
      {"second array fed the wrong width",
       [](json& c)
       {
         // The first head now gives 2 channels, so the head relation holds. The second array's
         // default input_size of 1 then differs from the first array's 3 channels.
         c["layers"][0]["head"]["out_channels"] = 2;
         json second = small_array();
         second["channels"] = 2;
         second["bottleneck"] = 2;
         c["layers"].push_back(second);
       },
       "WaveNet: input_size of layer 1 (1) must equal channels of the preceding layer (3)"},
      {"second array's head sum of the wrong width",
       [](json& c)
       {
         // input_size 3 now matches, and with a bottleneck of 1 the second array's head input
         // width is reported as 1, against the first head's 2.
         c["layers"][0]["head"]["out_channels"] = 2;
         json second = small_array();
         second["input_size"] = 3;
         second["channels"] = 2;
         second["bottleneck"] = 1;
         c["layers"].push_back(second);
       },
       "WaveNet: head input width of layer 1 (1) must equal head_size of the preceding layer (2)"},
      {"zero dilation",
       [](json& c) {
         // One zero among the dilations is enough to fail the whole array.
         c["layers"][0]["dilations"] = {1, 0, 5};
       },
       "WaveNet layer: dilation must be >= 1 and dilation x (kernel_size - 1) at most 4194304"},
      {"zero groups", [](json& c) { c["layers"][0]["groups_input_mixin"] = 0; },
       "WaveNet layer: group counts must be >= 1"},
      {"negative channels",
       [](json& c)
       {
         // Both are set to -3 so that bottleneck still equals channels and only the range check
         // can refuse them.
         c["layers"][0]["channels"] = -3;
         c["layers"][0]["bottleneck"] = -3;
       },
       "LayerArray: input_size, channels, bottleneck, head_size and head kernel_size must be between 1 and "
       "65536"},
      {"huge kernel", [](json& c) { c["layers"][0]["kernel_size"] = 100000; },
       "WaveNet layer: channels, bottleneck, condition_size, kernel_size and head1x1.out_channels must be "
       "between "
       "1 and 65536"},
  };
  for (const ErrorCase& c : cases)
  {
    json config = small_config();
    c.change(config);
    // Each case must be caught before the weight count is checked, or the empty weight list would
    // give a weight-mismatch message instead.
    EXPECT_EQ(load_error(config), c.message) << c.name;
  }
}

TEST(WaveNetConfig, badJsonTypesRaiseTheReadersErrors)
{
  for (auto change :
       std::vector<std::function<void(json&)>>{
           [](json& c) { c["layers"][0]["channels"] = "three"; }, [](json& c) { c["layers"] = {1}; },
           [](json& c) { c.erase("head_scale"); }, [](json& c) { c["layers"][0]["dilations"] = 3; }})
  {
    json config = small_config();
    change(config);
    bool threw_json_error = false;
    try
    {
      // Called directly rather than through load_error, so that only the JSON library's exception
      // type counts; a message from the model's own checks would fail the test.
      nam::wavenet::parse_config_json(config, 48000.0);
    }
    catch (const json::exception&)
    {
      threw_json_error = true;
    }
    EXPECT_TRUE(threw_json_error) << config.dump();
  }
}

// A plain conversion of such numbers to int or float is undefined behaviour, so they must be refused
// before any size is built from them.
TEST(WaveNetConfig, numbersThatDoNotFitAreRefused)
{
  const std::vector<ErrorCase> cases = {
      {"huge kernel size", [](json& c) { c["layers"][0]["kernel_size"] = 3.4e95; },
       "WaveNet: kernel_size is out of range"},
      {"huge dilation",
       [](json& c) {
         // 6.7e81 is a valid JSON number that no int can hold, and the other dilations are valid,
         // so only the range check can refuse this one.
         c["layers"][0]["dilations"] = {1, 6.7e81, 5};
       },
       "WaveNet: dilations is out of range"},
      {"huge integer condition size",
       [](json& c) { c["layers"][0]["condition_size"] = 13333333333333333333ull; },
       "WaveNet: condition_size is out of range"},
      {"not-a-number channels", [](json& c) { c["layers"][0]["channels"] = std::nan(""); },
       "WaveNet: channels is out of range"},
      {"head scale beyond float", [](json& c) { c["head_scale"] = 1e300; },
       "WaveNet: head_scale is out of range"},
      {"leaky slope beyond float",
       [](json& c) {
         c["layers"][0]["activation"] = {{"type", "LeakyReLU"}, {"negative_slope", -1e300}};
       },
       "Activation: negative_slope is out of range"},
  };
  for (const ErrorCase& c : cases)
  {
    json config = small_config();
    c.change(config);
    EXPECT_EQ(load_error(config), c.message) << c.name;
  }
}

TEST(WaveNetConfig, weightBeyondFloatRangeIsRefusedByTheLoader)
{
  // 1e39 is larger than the largest float (about 3.4e38), while the config itself is valid.
  const json file = {{"version", "0.7.0"},
                     {"architecture", "WaveNet"},
                     {"config", small_config()},
                     {"weights", {0.5, 1e39}}};
  try
  {
    nam::get_dsp(file, nam::DspLoadOptions{});
    // Reaching the next line means the model loaded, so it counts as a failure. Any exception that
    // is not a runtime_error escapes the catch and fails the test as well.
    FAIL() << "loaded";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Corrupted model file: a weight is out of range");
  }
}

TEST(WaveNetConfig, weightListMustMatchExactly)
{
  json file = read_json("tests/data/wavenet_builtin_shape.nam");
  // The built-in shape takes 1871 weights: one fewer gives "provided 1870", and one more gives
  // "assigned 1871 ... 1872 were provided".
  auto weights = file.at("weights").get<std::vector<float>>();
  const json config = file.at("config");
  auto shorter = weights;
  shorter.pop_back();
  EXPECT_EQ(load_error(config, shorter),
            "Weight mismatch: provided 1870 weights, but the model expects more.");
  auto longer = weights;
  longer.push_back(1.0f);
  EXPECT_EQ(load_error(config, longer), "Weight mismatch: assigned 1871 weights, but 1872 were provided.");
  EXPECT_EQ(load_error(config, {}), "Weight mismatch: provided 0 weights, but the model expects more.");
  // The exact list builds, and an empty string means no exception.
  EXPECT_EQ(load_error(config, weights), "");
}

TEST(WaveNetConfig, lastWeightIsTheOutputScale)
{
  json file = wavenet_fixture("none_leaky").at("model");
  const Signal input = signal_from_json(wavenet_fixture("none_leaky").at("input"));
  auto run_with_scale = [&](float scale)
  {
    json changed = file;
    // Replacing only the final weight with 1 and then 2 must double every output sample exactly,
    // which pins the output scale to that weight.
    changed["weights"].back() = scale;
    changed["config"]["head_scale"] = 0.5; // ignored: the weight list carries the scale
    auto model = nam::get_dsp(changed, nam::DspLoadOptions{false});
    model->Reset(48000.0, 64);
    return run_model(*model, input, 64)[0];
  };
  const auto once = run_with_scale(1.0f), twice = run_with_scale(2.0f);
  for (size_t t = 0; t < once.size(); t++)
    ASSERT_DOUBLE_EQ(twice[t], 2.0 * once[t]);
}

TEST(WaveNetConfig, singleValuesApplyToEveryLayer)
{
  json config = small_config();
  config["layers"][0]["dilations"] = {1, 2, 4, 8};
  // kernel 3 everywhere: prewarm = 1 + 2 x (1 + 2 + 4 + 8) + head (3 - 1)
  auto model = nam::wavenet::parse_config_json(config, 48000.0);
  // A single kernel_size is spread to one entry per dilation, four here.
  ASSERT_EQ(model.layer_array_params[0].kernel_sizes, (std::vector<int>{3, 3, 3, 3}));
  // Weights of 0.1 in exactly the count create expects, read from weight_count.
  auto dsp = model.create(std::vector<float>(weight_count(config), 0.1f), 48000.0);
  // With dilations 1, 2, 4, 8 and kernel 3 everywhere, this is 1 + 30 + 2 = 33.
  EXPECT_EQ(dsp->GetPrewarmSamples(), 1 + 2 * 15 + 2);
}

TEST(WaveNetConfig, filmFalseIsAbsentAndEmptyObjectIsActiveWithShift)
{
  json absent = small_config(), off = small_config(), empty = small_config();
  // false turns FiLM off and must cost no weights, exactly as when the key is absent.
  off["layers"][0]["conv_pre_film"] = false;
  // An empty object turns FiLM on with its defaults: shift on and one group.
  empty["layers"][0]["conv_pre_film"] = json::object();
  const auto parsed = nam::wavenet::parse_config_json(empty, 48000.0).layer_array_params[0].conv_pre_film;
  EXPECT_TRUE(parsed.active);
  EXPECT_TRUE(parsed.shift);
  EXPECT_EQ(parsed.groups, 1);
  EXPECT_FALSE(nam::wavenet::parse_config_json(off, 48000.0).layer_array_params[0].conv_pre_film.active);
  const long base = weight_count(absent);
  EXPECT_EQ(weight_count(off), base);
  // Per layer: a 1 -> 2 x 3 modulation with bias.
  EXPECT_EQ(weight_count(empty), base + 3 * (6 + 6));
}

TEST(WaveNetConfig, gatedLayersDefaultToSigmoidGate)
{
  json fixture = wavenet_fixture("gated");
  json implicit = fixture.at("model");
  // With secondary_activation removed, the default gate must reproduce the output recorded in the
  // fixture.
  implicit["config"]["layers"][0].erase("secondary_activation");
  json legacy = implicit;
  legacy["config"]["layers"][0].erase("gating_mode");
  // The older boolean "gated" in place of gating_mode must give the same output.
  legacy["config"]["layers"][0]["gated"] = true;
  for (const json& file : {implicit, legacy})
  {
    auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
    model->Reset(48000.0, 64);
    expect_close(signal_from_json(fixture.at("output")),
                 run_model(*model, signal_from_json(fixture.at("input")), 64), "default gate");
  }
}

TEST(WaveNetConfig, legacyHeadHasKernelOneAndOptionalBias)
{
  json config = small_config();
  config["layers"][0].erase("head");
  // A null head counts as no head object, so the legacy head_size and head_bias keys are read
  // instead.
  config["layers"][0]["head"] = nullptr;
  config["layers"][0]["head_size"] = 2;
  config["layers"][0]["head_bias"] = false;
  json with_object = small_config();
  with_object["layers"][0]["head"] = {{"out_channels", 2}, {"kernel_size", 1}, {"bias", false}};
  // The legacy form must cost as many weights as a head object with 2 outputs, kernel 1 and no
  // bias.
  EXPECT_EQ(weight_count(config), weight_count(with_object));
  const auto params = nam::wavenet::parse_config_json(config, 48000.0).layer_array_params[0];
  EXPECT_EQ(params.head_kernel_size, 1);
  EXPECT_EQ(params.head_dilation, 1);
  EXPECT_FALSE(params.head_bias);
  EXPECT_EQ(params.head_size, 2);
}

TEST(WaveNetConfig, postStackHeadSetsOutputChannels)
{
  json config = small_config();
  // The post-stack head's out_channels, not the last array's head, sets the model's output width.
  config["head"] = {{"channels", 4}, {"out_channels", 2}, {"kernel_sizes", {1, 2}}, {"activation", "ReLU"}};
  auto model = nam::wavenet::parse_config_json(config, 48000.0);
  EXPECT_TRUE(model.with_head);
  auto dsp = model.create(std::vector<float>(weight_count(config), 0.1f), 48000.0);
  EXPECT_EQ(dsp->NumOutputChannels(), 2);
}

TEST(WaveNetConfig, waveNetAndContainerRegisterThemselves)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  // Both are found without this test registering anything, unlike SlimmableWavenet in the
  // allocation tests.
  EXPECT_TRUE(registry.has("WaveNet"));
  EXPECT_TRUE(registry.has("SlimmableContainer"));
}
} // namespace
