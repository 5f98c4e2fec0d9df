// Every shipped profile file, loaded the way the plug-in loads it, must be the built-in network shape and
// reproduce the PyTorch network it was trained as (tools/profiles/make_engine_fixture.py writes the
// expected outputs from the same files).
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "tests/architectures/model_files.h"
#include "tests/support/memory_contract.h"

namespace
{
using namespace gravelhorn::testing;

const std::vector<std::string> kProfiles = {"AXLE", "BRISK", "BURR", "DRUB", "DUNE", "ELK",  "FLUX",
                                            "GRUB", "HOWL",  "HUSK", "KNAR", "MOSS", "QUAD", "RUNE",
                                            "SNAG", "VOLT",  "WOMP", "WREN", "YAWP", "ZING"};
constexpr size_t kFrames = 4096;

std::vector<float> read_floats(const std::string& relative_path)
{
  const std::string path = std::string(GRAVELHORN_SOURCE_DIR) + "/" + relative_path;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file)
    throw std::runtime_error("cannot open " + path);
  std::vector<float> values(static_cast<size_t>(file.tellg()) / sizeof(float));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(float)));
  return values;
}

class ShippedProfile : public ::testing::TestWithParam<size_t>
{
protected:
  std::string name() const { return kProfiles[GetParam()]; }
  nlohmann::json file() const { return read_json("resources/" + name() + ".nam"); }
};

TEST_P(ShippedProfile, hasTheBuiltInShapeAndMetadata)
{
  const nlohmann::json json = file();
  EXPECT_EQ(json.at("version"), "0.7.0");
  EXPECT_EQ(json.at("architecture"), "WaveNet");
  EXPECT_EQ(json.at("sample_rate"), 48000);
  EXPECT_TRUE(json.at("config").at("head").is_null());
  EXPECT_TRUE(json.at("config").at("layers").at(0).at("slimmable").is_null());
  const nlohmann::json& date = json.at("metadata").at("date");
  for (const char* key : {"year", "month", "day", "hour", "minute", "second"})
    EXPECT_TRUE(date.at(key).is_number_integer()) << key;
  EXPECT_TRUE(json.at("metadata").at("gain").is_number());

  nam::dspData data;
  auto model = nam::get_dsp(json, data);
  EXPECT_EQ(data.weights.size(), 1871u);
  EXPECT_EQ(model->GetPrewarmSamples(), 6347);
  EXPECT_EQ(model->NumInputChannels(), 1);
  EXPECT_EQ(model->NumOutputChannels(), 1);
  EXPECT_EQ(model->GetExpectedSampleRate(), 48000.0);
  ASSERT_TRUE(model->HasLoudness());
  // Loudness is the output level on DI-level playing: a quiet or broken model would sit far below.
  EXPECT_GT(model->GetLoudness(), -30.0);
  EXPECT_LT(model->GetLoudness(), -5.0);
}

TEST_P(ShippedProfile, matchesItsTrainingNetworkInEveryBlockSize)
{
  const std::vector<float> input = read_floats("tests/profiles/data/profile_input.f32");
  const std::vector<float> expected_all = read_floats("tests/profiles/data/profile_expected.f32");
  ASSERT_EQ(input.size(), kFrames);
  ASSERT_EQ(expected_all.size(), kFrames * kProfiles.size());
  const float* expected = expected_all.data() + GetParam() * kFrames;

  nam::DspLoadOptions options;
  options.prewarm_on_reset = false;
  auto model = nam::get_dsp(file(), options);
  for (int block : {1, 97, 512, static_cast<int>(kFrames)})
  {
    // The plug-in's path: reset for the block size, then silence for the prewarm length.
    model->Reset(48000.0, block);
    model->prewarm();
    const auto output = run_model(*model, {std::vector<double>(input.begin(), input.end())}, block);
    double peak = 0.0;
    for (size_t t = 0; t < kFrames; ++t)
    {
      ASSERT_NEAR(output[0][t], expected[t], 1e-4) << name() << ", block " << block << ", frame " << t;
      peak = std::max(peak, std::abs(output[0][t]));
    }
    // The fixture drives every pedal hard; a silent output would make the comparison meaningless.
    EXPECT_GT(peak, 0.05) << name();
  }
}

// The silence skip of the plug-in's pedals rests on this: an impulse reaches no further than the memory
// figure, and leaving out a held stretch of input changes no output, at any block cutting.
TEST_P(ShippedProfile, forgetsWhatItsMemoryFigureSays)
{
  const nlohmann::json json = file();
  expectMemoryContract([json] { return nam::get_dsp(json, nam::DspLoadOptions{false}); }, name(), false);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShippedProfile, ::testing::Range<size_t>(0, 20),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kProfiles[info.param]; });
} // namespace
