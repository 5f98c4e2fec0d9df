// Known answers from tests/wavenet/reference_wavenet.py (see make_fixtures.py), checked for every block size:
// the same input in blocks of 1, 7, 64 and 512 frames must give the reference's output.
#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;

// One parameter set: the stem of a JSON file under tests/wavenet/fixtures and the number of frames
// handed to each process call.
struct Case
{
  const char* fixture;
  int block_size;
};

class WaveNetKnownAnswer : public ::testing::TestWithParam<Case>
{
};

// Prewarm on reset is switched off, so Reset does not run the model ahead of the compared input
// and the fixture output can be matched from its first frame.
std::unique_ptr<nam::DSP> load_without_prewarm(const nlohmann::json& model_file)
{
  nam::DspLoadOptions options;
  options.prewarm_on_reset = false;
  return nam::get_dsp(model_file, options);
}

TEST_P(WaveNetKnownAnswer, matchesReferenceInAnyBlockSize)
{
  // The structured binding copies both fields out of the parameter; name is only the fixture stem,
  // and it also labels any failure message.
  const auto [name, block_size] = GetParam();
  const nlohmann::json fixture = wavenet_fixture(name);
  auto model = load_without_prewarm(fixture.at("model"));
  // Reset gets the same block size that run_model uses next, so no process call is longer than the
  // size the model was prepared for.
  model->Reset(48000.0, block_size);
  expect_close(signal_from_json(fixture.at("output")),
               run_model(*model, signal_from_json(fixture.at("input")), block_size), name);
}

// Eleven fixtures times four block sizes give 44 test instances, each a fresh model.
std::vector<Case> all_cases()
{
  std::vector<Case> cases;
  for (const char* name : {"none_leaky", "gated", "blended", "legacy_gated", "film_everywhere", "grouped",
                           "no_layer1x1", "two_arrays", "condition_model", "post_stack_head", "plain_arrays"})
    for (int block : {1, 7, 64, 512})
      cases.push_back({name, block});
  return cases;
}

// The generator turns each case into a test name such as gated_block64, built only from the
// fixture stem, an underscore and digits.
INSTANTIATE_TEST_SUITE_P(Fixtures, WaveNetKnownAnswer, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.fixture) + "_block" +
                                  std::to_string(info.param.block_size);
                         });

TEST(WaveNetBuiltinShape, matchesReferenceInAnyBlockSize)
{
  const nlohmann::json file = read_json("tests/data/wavenet_builtin_shape.nam");
  const nlohmann::json fixture = wavenet_fixture("builtin_shape");
  // A new model for each block size, so no history from one size leaks into the next.
  for (int block : {1, 7, 64, 512})
  {
    auto model = load_without_prewarm(file);
    model->Reset(48000.0, block);
    expect_close(signal_from_json(fixture.at("output")),
                 run_model(*model, signal_from_json(fixture.at("input")), block),
                 "block " + std::to_string(block));
  }
}

TEST(WaveNetBuiltinShape, reportsItsShape)
{
  nam::dspData data;
  // This overload also fills data with the parsed file contents, so the weight count can be
  // checked alongside the loaded model.
  auto model = nam::get_dsp(read_json("tests/data/wavenet_builtin_shape.nam"), data);
  EXPECT_EQ(data.weights.size(), 1871u);
  EXPECT_EQ(model->GetPrewarmSamples(), 6347);
  EXPECT_EQ(model->NumInputChannels(), 1);
  EXPECT_EQ(model->NumOutputChannels(), 1);
  EXPECT_EQ(model->GetExpectedSampleRate(), 48000.0);
  EXPECT_DOUBLE_EQ(model->GetLoudness(), -18.5);
}

TEST(WaveNetBuiltinShape, processesInPlace)
{
  const nlohmann::json fixture = wavenet_fixture("builtin_shape");
  auto model = load_without_prewarm(read_json("tests/data/wavenet_builtin_shape.nam"));
  model->Reset(48000.0, 64);
  std::vector<double> buffer = signal_from_json(fixture.at("input"))[0];
  // Only whole 64-frame blocks are processed, each with one pointer serving as both input and
  // output; a trailing partial block stays untouched.
  for (size_t start = 0; start + 64 <= buffer.size(); start += 64)
  {
    double* channel = buffer.data() + start;
    model->process(&channel, &channel, 64);
  }
  const auto expected = signal_from_json(fixture.at("output"))[0];
  // Integer division rounds down to the frames that were processed; for 1000 input frames, 960 are
  // compared and the last 40 are ignored.
  const size_t whole = buffer.size() / 64 * 64;
  expect_close({std::vector<double>(expected.begin(), expected.begin() + whole)},
               {std::vector<double>(buffer.begin(), buffer.begin() + whole)}, "in place");
}

TEST(WaveNetBuiltinShape, resetForgetsHistory)
{
  const nlohmann::json fixture = wavenet_fixture("builtin_shape");
  auto model = load_without_prewarm(read_json("tests/data/wavenet_builtin_shape.nam"));
  model->Reset(48000.0, 64);
  const Signal input = signal_from_json(fixture.at("input"));
  // The output of this first run is thrown away; it only fills the model's history so the second
  // Reset has something to clear.
  run_model(*model, input, 64);
  model->Reset(48000.0, 64);
  expect_close(signal_from_json(fixture.at("output")), run_model(*model, input, 64), "after a second Reset");
}
} // namespace
