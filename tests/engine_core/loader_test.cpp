/*
 * Tests the model loader end to end with small architectures that register themselves through
 * ConfigParserHelper during static initialisation. Each test builds a JSON envelope (version,
 * architecture, config, weights, and optionally sample_rate and metadata) and passes it to
 * nam::get_dsp. The tests check the validation order, the exact error texts and the copying of
 * metadata and sample rate. They also check how the JSON, dspData and file-path entry points share
 * or consume the parsed data, and that the prewarm option reaches models loaded inside other
 * models. gScaleParses and the process-wide prewarm default are shared by all tests.
 */
#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace
{
// Incremented by the TestScale parser on every call, so a test can snapshot it and prove that a
// load failed before any parsing happened.
std::atomic<int> gScaleParses{0};

// A model that multiplies its input by the first weight; expects exactly config["weights"] weights.
class ScaleModel : public nam::DSP
{
public:
  // Input and output channel counts are equal, so process can walk one count for both buffers.
  ScaleModel(int channels, float gain, double rate) : nam::DSP(channels, channels, rate), gain(gain) {}
  void process(double** input, double** output, int num_frames) override
  {
    for (int c = 0; c < NumInputChannels(); ++c)
      for (int t = 0; t < num_frames; ++t)
        output[c][t] = gain * input[c][t];
  }
  float gain;
};

// Parsed form of a TestScale config; create rejects weights whose count differs from the config
// and a rate that differs from the one the parser saw.
struct ScaleConfig : nam::ModelConfig
{
  int channels = 1;
  // Taken from config["weights"], which here is the expected number of weights, not the weights
  // themselves.
  size_t weight_count = 1;
  double parsed_rate = 0.0;
  std::unique_ptr<nam::DSP> create(std::vector<float> weights, double expected_sample_rate) override
  {
    if (weights.size() != weight_count)
      throw std::runtime_error("TestScale: wrong weight count");
    // Exact comparison: the loader must hand the same rate to the parser and to create, with no
    // conversion or default substituted in between.
    if (expected_sample_rate != parsed_rate)
      throw std::runtime_error("TestScale: rate changed between parse and create");
    return std::make_unique<ScaleModel>(channels, weights[0], expected_sample_rate);
  }
};

// Holds a nested model file, loaded with the default options like a condition model or a submodel.
class NestedModel : public nam::DSP
{
public:
  // Wraps a model loaded from its own JSON envelope, standing in for a submodel whose loading
  // happens inside the outer create call.
  explicit NestedModel(std::unique_ptr<nam::DSP> inner, double rate)
      : nam::DSP(1, 1, rate), inner(std::move(inner))
  {
  }
  // Forwards the flag so that a setting applied to the outer model after construction also reaches
  // the inner one.
  void SetPrewarmOnReset(bool value) override
  {
    nam::DSP::SetPrewarmOnReset(value);
    inner->SetPrewarmOnReset(value);
  }
  std::unique_ptr<nam::DSP> inner;
  // Declared after inner, so member initialisation order guarantees inner is already set; it
  // records the inner flag before any later SetPrewarmOnReset call can change it.
  bool inner_flag_at_construction = inner->GetPrewarmOnReset();
};

struct NestedConfig : nam::ModelConfig
{
  json inner;
  std::unique_ptr<nam::DSP> create(std::vector<float>, double expected_sample_rate) override
  {
    // The inner load uses get_dsp's default options, so its prewarm flag shows whatever option or
    // default is in force while the outer create runs.
    return std::make_unique<NestedModel>(nam::get_dsp(inner), expected_sample_rate);
  }
};

// A configuration that parses fine but builds no model, used to show that a null result is
// returned rather than thrown.
struct NullModelConfig : nam::ModelConfig
{
  std::unique_ptr<nam::DSP> create(std::vector<float>, double) override { return nullptr; }
};

// Registration happens when this constant is initialised, before main, so every test finds the
// test architectures already registered.
const nam::ConfigParserHelper registerScale("TestScale",
                                            [](const json& config, double rate)
                                            {
                                              ++gScaleParses;
                                              auto parsed = std::make_unique<ScaleConfig>();
                                              parsed->channels = config.value("channels", 1);
                                              parsed->weight_count = config.value("weights", 1);
                                              parsed->parsed_rate = rate;
                                              return parsed;
                                            });
const nam::ConfigParserHelper registerNested("TestNested",
                                             [](const json& config, double)
                                             {
                                               auto parsed = std::make_unique<NestedConfig>();
                                               parsed->inner = config.at("inner");
                                               return parsed;
                                             });
const nam::ConfigParserHelper registerNullModel("TestNullModel", [](const json&, double)
                                                { return std::make_unique<NullModelConfig>(); });
// The parser itself returns an empty pointer, which the loader must report by name instead of
// dereferencing.
const nam::ConfigParserHelper registerNullConfig("TestNullConfig", [](const json&, double)
                                                 { return std::unique_ptr<nam::ModelConfig>(); });

// Minimal valid envelope: the config expects two weights, so create succeeds and the gain is the
// first weight, 0.5; the second weight only satisfies the count.
json scale_file(const std::string& version = "0.7.0")
{
  return json{{"version", version},
              {"architecture", "TestScale"},
              {"config", {{"weights", 2}}},
              {"weights", {0.5, 9.0}}};
}

// Returns the message of any std::exception thrown by f, or "no exception"; other thrown types are
// not caught here.
template <typename F> std::string message_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "no exception";
}

// The process id in the name keeps concurrent test runs from writing to the same temporary file.
std::filesystem::path temp_path(const std::string& name)
{
  return std::filesystem::temp_directory_path() /
         ("gravelhorn_core_" + std::to_string(::getpid()) + "_" + name);
}
} // namespace

TEST(Loader, buildsTheRegisteredArchitectureFromTheEnvelope)
{
  auto model = nam::get_dsp(scale_file());
  ASSERT_NE(model, nullptr);
  // Without a sample_rate key the expected rate is -1.0, and without metadata no loudness or level
  // is reported.
  EXPECT_EQ(model->GetExpectedSampleRate(), -1.0);
  EXPECT_FALSE(model->HasLoudness());
  EXPECT_FALSE(model->HasInputLevel());
  EXPECT_FALSE(model->HasOutputLevel());
  double x = 2.0, y = 0.0;
  double* in[] = {&x};
  double* out[] = {&y};
  // One frame on one channel: 2.0 times the gain 0.5 gives exactly 1.0.
  model->process(in, out, 1);
  EXPECT_EQ(y, 1.0);

  json with_rate = scale_file();
  with_rate["sample_rate"] = 44100;
  EXPECT_EQ(nam::get_dsp(with_rate)->GetExpectedSampleRate(), 44100.0);
}

TEST(Loader, copiesMetadataValuesThatArePresentAndNotNull)
{
  struct Case
  {
    json metadata;
    std::optional<double> loudness, input_level, output_level;
  };
  // Null values count as absent, keys other than the three known ones are ignored, and metadata
  // that is null, an array or a string yields nothing; the output level is compared with 0.1
  // rounded to float, so it is stored at float precision.
  const std::vector<Case> cases = {
      {json{{"loudness", nullptr}}, {}, {}, {}},
      {json{{"loudness", -20.24}}, -20.24, {}, {}},
      {json{{"input_level_dbu", 12}, {"output_level_dbu", 0.1}}, {}, 12.0, static_cast<double>(0.1f)},
      {json{{"loudness", -3}, {"input_level_dbu", nullptr}, {"gain", "ignored"}, {"date", {{"year", 2024}}}},
       -3.0,
       {},
       {}},
      {json(), {}, {}, {}},
      {json::array({1, 2}), {}, {}, {}},
      {json("loudness"), {}, {}, {}},
  };
  for (const auto& c : cases)
  {
    json file = scale_file();
    file["metadata"] = c.metadata;
    auto model = nam::get_dsp(file);
    EXPECT_EQ(model->HasLoudness(), c.loudness.has_value()) << c.metadata;
    if (c.loudness)
    {
      EXPECT_EQ(model->GetLoudness(), *c.loudness) << c.metadata;
    }
    EXPECT_EQ(model->HasInputLevel(), c.input_level.has_value()) << c.metadata;
    // The level getters return 0.0 when the value is absent, so they are checked on every case,
    // not only when present.
    EXPECT_EQ(model->GetInputLevel(), c.input_level.value_or(0.0)) << c.metadata;
    EXPECT_EQ(model->HasOutputLevel(), c.output_level.has_value()) << c.metadata;
    EXPECT_EQ(model->GetOutputLevel(), c.output_level.value_or(0.0)) << c.metadata;
  }
}

TEST(Loader, reportsEachBadFileWithItsMessage)
{
  struct Case
  {
    const char* what;
    std::function<void(json&)> spoil;
    std::string message; // empty: the JSON reader's own error
  };
  // Cases with an empty message expect whatever json::exception the JSON library raises for a
  // missing key or wrong type; the others expect that exact text, including the out_of_range text
  // from parsing an oversized patch number.
  const std::vector<Case> cases = {
      {"unsupported version", [](json& f) { f["version"] = "0.8.0"; },
       "Model config is an unsupported version 0.8.0."},
      {"two-part version", [](json& f) { f["version"] = "0.7"; },
       "Model config is an unsupported version 0.7."},
      {"old version", [](json& f) { f["version"] = "0.4.9"; },
       "Model config is an unsupported version 0.4.9."},
      {"huge version", [](json& f) { f["version"] = "0.6.99999999999"; },
       "Version string out of range: 0.6.99999999999"},
      {"no weights", [](json& f) { f.erase("weights"); }, "Corrupted model file is missing weights."},
      {"lower-case architecture", [](json& f) { f["architecture"] = "testscale"; },
       "No config parser registered for architecture: testscale"},
      {"architecture's own error", [](json& f) { f["weights"] = {1.0}; }, "TestScale: wrong weight count"},
      {"parser returns nothing", [](json& f) { f["architecture"] = "TestNullConfig"; },
       "Config parser for architecture TestNullConfig returned no configuration"},
      {"no version", [](json& f) { f.erase("version"); }, ""},
      {"numeric version", [](json& f) { f["version"] = 7; }, ""},
      {"no config", [](json& f) { f.erase("config"); }, ""},
      {"no architecture", [](json& f) { f.erase("architecture"); }, ""},
      {"numeric architecture", [](json& f) { f["architecture"] = 1; }, ""},
      {"weights not an array", [](json& f) { f["weights"] = "1,2"; }, ""},
      {"weights with a string",
       [](json& f) {
         f["weights"] = {1.0, "x"};
       },
       ""},
      {"weights with null",
       [](json& f) {
         f["weights"] = {1.0, nullptr};
       },
       ""},
      {"sample rate as text", [](json& f) { f["sample_rate"] = "48k"; }, ""},
      {"loudness as text",
       [](json& f) {
         f["metadata"] = {{"loudness", "loud"}};
       },
       ""},
      {"output level as bool",
       [](json& f) {
         f["metadata"] = {{"output_level_dbu", true}};
       },
       ""},
      {"file is an array", [](json& f) { f = json::array({scale_file()}); }, ""},
      {"file is a number", [](json& f) { f = 3; }, ""},
  };
  for (const auto& c : cases)
  {
    json file = scale_file();
    c.spoil(file);
    try
    {
      nam::get_dsp(file);
      ADD_FAILURE() << c.what << ": accepted";
    }
    catch (const json::exception& e)
    {
      EXPECT_TRUE(c.message.empty()) << c.what << ": " << e.what();
    }
    catch (const std::exception& e)
    {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(Loader, missingWeightsAreFoundBeforeTheConfigIsParsed)
{
  json file = scale_file();
  file.erase("weights");
  const int parses = gScaleParses;
  EXPECT_EQ(message_of([&] { nam::get_dsp(file); }), "Corrupted model file is missing weights.");
  // Unchanged count proves the weights check runs before the architecture's parser is called.
  EXPECT_EQ(gScaleParses, parses);
  // GetWeights reports the same error for an envelope that is an array rather than an object.
  EXPECT_EQ(message_of([] { nam::GetWeights(json::array()); }), "Corrupted model file is missing weights.");
}

TEST(Loader, partiallySupportedVersionWarnsOncePerCheck)
{
  testing::internal::CaptureStderr();
  EXPECT_NE(nam::get_dsp(scale_file("0.7.3")), nullptr);
  const std::string warning =
      "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n";
  // Loading from JSON prints the partial-support warning twice, while loading from already
  // populated dspData below prints it once.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + warning);

  nam::dspData data;
  nam::populate_dsp_data(scale_file("0.7.3"), data);
  testing::internal::CaptureStderr();
  nam::get_dsp(data);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
}

TEST(Loader, envelopeFormsKeepOrConsumeTheWeights)
{
  json file = scale_file();
  file["sample_rate"] = 48000.0;
  file["metadata"] = {{"loudness", -18.0}};

  nam::dspData out;
  // This overload fills out with every envelope field and still leaves the weights in it after
  // building the model.
  auto model = nam::get_dsp(file, out);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(out.version, "0.7.0");
  EXPECT_EQ(out.architecture, "TestScale");
  EXPECT_EQ(out.config, (json{{"weights", 2}}));
  EXPECT_EQ(out.metadata, file["metadata"]);
  EXPECT_EQ(out.weights, (std::vector<float>{0.5f, 9.0f}));
  EXPECT_EQ(out.expected_sample_rate, 48000.0);

  nam::dspData copy = out;
  // Building from dspData moves the weights out, leaving copy.weights empty, while out, a separate
  // copy, keeps its two weights.
  auto again = nam::get_dsp(copy);
  EXPECT_EQ(again->GetLoudness(), -18.0);
  EXPECT_TRUE(copy.weights.empty());
  EXPECT_EQ(copy.architecture, "TestScale");
  EXPECT_EQ(out.weights.size(), 2u);

  nam::dspData bare;
  nam::populate_dsp_data(scale_file(), bare);
  // A missing metadata key leaves a null JSON value, and a missing sample_rate leaves -1.0.
  EXPECT_TRUE(bare.metadata.is_null());
  EXPECT_EQ(bare.expected_sample_rate, -1.0);
}

TEST(Loader, pathFormsReadFilesAndReportMissingOnes)
{
  // The message includes a trailing newline, so the comparison must include it too.
  EXPECT_EQ(message_of([] { nam::get_dsp(std::filesystem::path("/nonexistent/model.nam")); }),
            "Config file doesn't exist!\n");

  const auto good = temp_path("good.nam");
  std::ofstream(good) << scale_file().dump();
  nam::dspData out;
  EXPECT_NE(nam::get_dsp(good, out), nullptr);
  EXPECT_EQ(out.weights.size(), 2u);
  EXPECT_NE(nam::get_dsp(good), nullptr);

  const auto truncated = temp_path("truncated.nam");
  std::ofstream(truncated) << scale_file().dump().substr(0, 30);
  // A file cut off mid-document fails in the JSON reader with parse_error, and a directory path
  // fails with some std::exception.
  EXPECT_THROW(nam::get_dsp(truncated), json::parse_error);
  EXPECT_THROW(nam::get_dsp(std::filesystem::temp_directory_path()), std::exception);
  std::filesystem::remove(good);
  std::filesystem::remove(truncated);
}

TEST(Loader, prewarmOptionReachesNestedModelsAndLeavesTheDefaultAlone)
{
  // The outer envelope has an empty weights array and embeds a complete TestScale file as its
  // config, so loading it runs a second get_dsp inside NestedConfig::create.
  const json file = {{"version", "0.7.0"},
                     {"architecture", "TestNested"},
                     {"config", {{"inner", scale_file()}}},
                     {"weights", json::array()}};
  {
    // With prewarm off in the options, the inner model already has the flag off at construction,
    // so the option is in force during the nested load and is not only applied afterwards.
    auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
    auto* nested = dynamic_cast<NestedModel*>(model.get());
    ASSERT_NE(nested, nullptr);
    EXPECT_FALSE(nested->GetPrewarmOnReset());
    EXPECT_FALSE(nested->inner_flag_at_construction);
    EXPECT_FALSE(nested->inner->GetPrewarmOnReset());
    // A DSP built after the load still defaults to true, so the option did not leak into the
    // process default.
    EXPECT_TRUE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
  }
  {
    // Lowers the process default for the rest of this block; default-option loads then get false.
    nam::ScopedPrewarmOnResetDefault off(false);
    auto defaulted = nam::get_dsp(file);
    EXPECT_FALSE(defaulted->GetPrewarmOnReset());
    // An explicit true overrides the lowered default for both the outer load and the nested one
    // inside it.
    auto forced = nam::get_dsp(file, nam::DspLoadOptions{true});
    EXPECT_TRUE(forced->GetPrewarmOnReset());
    EXPECT_TRUE(dynamic_cast<NestedModel&>(*forced).inner_flag_at_construction);

    json broken = file;
    // Giving the inner file one weight where two are expected makes the nested create throw, and
    // the error passes through the outer load unchanged.
    broken["config"]["inner"]["weights"] = {1.0};
    EXPECT_EQ(message_of([&] { nam::get_dsp(broken, nam::DspLoadOptions{true}); }),
              "TestScale: wrong weight count");
    // After the throw the default is still false, so the temporary setting made for the forced
    // load is undone even when loading fails.
    EXPECT_FALSE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
  }
}

TEST(Loader, modelLessConfigurationGivesNoModel)
{
  json file = scale_file();
  file["architecture"] = "TestNullModel";
  file["metadata"] = {{"loudness", -1.0}};
  // A configuration that creates nothing yields a null model instead of an exception, even when
  // metadata is present to copy.
  EXPECT_EQ(nam::get_dsp(file, nam::DspLoadOptions{false}), nullptr);
  // create_dsp with a null configuration throws instead of building anything.
  EXPECT_EQ(message_of([] { nam::create_dsp(nullptr, {}, {}); }), "No model configuration to build from");
}

TEST(Registry, namesAreUniqueAndLookedUpExactly)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  // instance returns the same object on every call, so registrations made anywhere are visible
  // everywhere.
  EXPECT_EQ(&registry, &nam::ConfigParserRegistry::instance());
  EXPECT_TRUE(registry.has("TestScale"));
  EXPECT_FALSE(registry.has("testscale"));
  // A second registration under an existing name throws before the null parser could matter.
  EXPECT_EQ(message_of([&] { registry.registerParser("TestScale", nullptr); }),
            "Config parser already registered for: TestScale");
  // Lookup is exact: a trailing space is not trimmed, and case matters as the has checks above
  // show.
  EXPECT_EQ(message_of([] { nam::parse_model_config_json("TestScale ", json::object(), 48000.0); }),
            "No config parser registered for architecture: TestScale ");

  // The rate passed here reaches the parser directly, and channels comes from the config rather
  // than its default of 1.
  auto config = nam::parse_model_config_json("TestScale", json{{"channels", 2}}, 96000.0);
  auto& scale = dynamic_cast<ScaleConfig&>(*config);
  EXPECT_EQ(scale.channels, 2);
  EXPECT_EQ(scale.parsed_rate, 96000.0);
}
