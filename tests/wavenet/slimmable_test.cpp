/*
 * Tests the slimmable WaveNet: loading it through the parser registry, mapping a size to one
 * channel width per layer array, the breakpoints between those choices, load-time rejection of bad
 * lists and heads, and staging a size that is adopted once a block is processed. Outputs at
 * reduced widths are compared with fixture answers computed by an independent sliced reference.
 * Every loader calls register_slimmable first, because get_dsp can build this architecture only
 * once its parser is in the registry.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/slimmable.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;
using nam::slimmable_wavenet::SlimmableWavenet;
using nlohmann::json;

// Nothing registers "SlimmableWavenet" statically; the plug-in and the CLI do it at start-up, and so do we.
void register_slimmable()
{
  // The has check makes registration idempotent, so every test and helper can call this in any
  // order.
  auto& registry = nam::ConfigParserRegistry::instance();
  if (!registry.has("SlimmableWavenet"))
    registry.registerParser("SlimmableWavenet", nam::slimmable_wavenet::create_config);
}

// Ownership moves from the DSP pointer to a SlimmableWavenet pointer only after the downcast
// succeeds; if it fails, model still owns the object and frees it as the exception leaves.
std::unique_ptr<SlimmableWavenet> load_slimmable(json file)
{
  register_slimmable();
  auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
  auto* slim = dynamic_cast<SlimmableWavenet*>(model.get());
  if (!slim)
    throw std::logic_error("not a slimmable WaveNet");
  model.release();
  return std::unique_ptr<SlimmableWavenet>(slim);
}

// Gives the message of the exception thrown while loading, or an empty string when loading
// succeeds, so tests can compare error texts directly.
std::string load_error(const json& file)
{
  try
  {
    load_slimmable(file);
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}

// The fixture: array 0 (4 channels, gated, FiLMs, allowed [2, 4]) and array 1 (3 channels, default list).
json slim_file()
{
  return wavenet_fixture("slimmable").at("model");
}

TEST(SlimmableWavenet, reducedWidthsMatchIndependentlySlicedReference)
{
  const json fixture = wavenet_fixture("slimmable");
  const Signal input = signal_from_json(fixture.at("input"));
  for (const json& answer : fixture.at("answers"))
  {
    // Each answer carries a size, the per-array widths it must select and the expected output for
    // the fixture input.
    const double size = answer.at("size").get<double>();
    for (bool reset_first : {true, false})
    {
      // A fresh model per order: once sized by Reset before staging, once staged before Reset, and
      // both must give the same answer.
      auto model = load_slimmable(fixture.at("model"));
      // Staging reaches a model that is already sized, and Reset reaches a staged model.
      if (reset_first)
        model->Reset(48000.0, 64);
      model->SetSlimmableSize(size);
      if (!reset_first)
        model->Reset(48000.0, 64);
      const Signal output = run_model(*model, input, 64);
      // The size is streamed into the failure message so a mismatch names the answer it came from.
      EXPECT_EQ(model->GetCurrentChannels(), answer.at("widths").get<std::vector<int>>()) << size;
      expect_close(signal_from_json(answer.at("output")), output, "size " + std::to_string(size));
    }
  }
}

TEST(SlimmableWavenet, waveNetFilesWithASlimmingMethodBecomeSlimmable)
{
  json file = slim_file();
  // Under the plain WaveNet name, a slimmable section with a method still yields a
  // SlimmableWavenet; emptying array 0's method and nulling array 1's section yields a model that
  // is not one.
  file["architecture"] = "WaveNet";
  auto model = nam::get_dsp(file);
  EXPECT_NE(dynamic_cast<SlimmableWavenet*>(model.get()), nullptr);
  file["config"]["layers"][0]["slimmable"]["method"] = "";
  file["config"]["layers"][1]["slimmable"] = nullptr;
  EXPECT_EQ(dynamic_cast<SlimmableWavenet*>(nam::get_dsp(file).get()), nullptr);
}

TEST(SlimmableWavenet, sizesSelectWidthsAndBreakpoints)
{
  json file = slim_file();
  auto& layers = file["config"]["layers"];
  layers[0]["slimmable"]["kwargs"]["allowed_channels"] = {2, 4};
  layers[1].erase("slimmable");
  auto model = load_slimmable(file);
  // With allowed {2, 4} on array 0 and no section on array 1 (held at its 3 channels), sizes below
  // 0.5 pick 2 and sizes from 0.5 up pick 4; 7.0 clamps to full width, while -0.5 and NAN fall to
  // the smallest entry.
  const std::vector<std::pair<double, std::vector<int>>> cases = {
      {0.0, {2, 3}}, {0.49, {2, 3}}, {0.5, {4, 3}}, {1.0, {4, 3}},
      {7.0, {4, 3}}, {-0.5, {2, 3}}, {NAN, {2, 3}}};
  for (const auto& [size, widths] : cases)
    EXPECT_EQ(model->_get_channels_for_slimmable_size(size), widths) << size;
  // Two allowed entries split the size range at 0.5. The unchanged fixture gives [2, 4] on array 0
  // (breakpoint 0.5) and the default 1 to 3 on array 1 (1/3 and 2/3), which is the merged list
  // expected next.
  EXPECT_EQ(model->GetSlimmableSizeBreakpoints(), std::vector<double>{0.5});

  // Without kwargs every width from 1 up is allowed; breakpoints merge across arrays.
  EXPECT_EQ(load_slimmable(slim_file())->GetSlimmableSizeBreakpoints(),
            (std::vector<double>{1.0 / 3.0, 0.5, 2.0 / 3.0}));
  // The 0 in array 1's list is what the expected error reports, even though array 0's list is also
  // changed here.
  layers[0]["slimmable"]["kwargs"]["allowed_channels"] = {1, 2, 4};
  layers[1]["slimmable"] = {{"method", "slice_channels_uniform"},
                            {"kwargs", {{"allowed_channels", {0, 1, 2, 3}}}}};
  EXPECT_EQ(load_error(file), "SlimmableWavenet: allowed_channels entries must be >= 1");
  layers[1]["slimmable"]["kwargs"]["allowed_channels"] = json::array({1, 2, 3});
  layers[0]["slimmable"]["kwargs"]["allowed_channels"] = {1, 2, 3, 4};
  // Four entries on array 0 give 0.25, 0.5 and 0.75; three on array 1 give 1/3 and 2/3; the merged
  // list is sorted and holds each value once.
  EXPECT_EQ(load_slimmable(file)->GetSlimmableSizeBreakpoints(),
            (std::vector<double>{0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75}));
}

TEST(SlimmableWavenet, rejectsBadAllowedLists)
{
  struct Case
  {
    json allowed;
    std::string method;
    std::string message;
  };
  // A descending list and one with a duplicate both fail the sort check, so lists must be strictly
  // ascending; a list ending below array 0's 4 channels fails; any method other than
  // slice_channels_uniform is refused.
  const std::vector<Case> cases = {
      {{4, 2}, "slice_channels_uniform", "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {{2, 2, 4}, "slice_channels_uniform", "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {{2, 3},
       "slice_channels_uniform",
       "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
      {{2, 4}, "slice_channels", "SlimmableWavenet: unsupported slimmable method 'slice_channels'"},
  };
  for (const Case& c : cases)
  {
    json file = slim_file();
    file["config"]["layers"][0]["slimmable"] = {{"method", c.method},
                                                {"kwargs", {{"allowed_channels", c.allowed}}}};
    EXPECT_EQ(load_error(file), c.message);
  }
  json with_head = slim_file();
  // A post-stack head is refused at load time, whatever its shape.
  with_head["config"]["head"] = {
      {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
  EXPECT_EQ(load_error(with_head), "SlimmableWavenet: post-stack head is not supported");
}

TEST(SlimmableWavenet, unsupportedSlicingFailsAtSizeChangeAndKeepsTheModel)
{
  json file = slim_file();
  // Array 1's head goes from kernel size 1 to 2; with 3 input channels and 1 output, that adds 3
  // weights, inserted before the file's last weight so the total count still matches.
  auto& head = file["config"]["layers"][1]["head"];
  head["kernel_size"] = 2;
  file["weights"].insert(file["weights"].end() - 1, 3, 0.1); // one more tap of the 3 -> 1 head
  auto model = load_slimmable(file);
  model->Reset(48000.0, 16);
  try
  {
    // The unsupported head is reported when the size is staged, not later inside process.
    model->SetSlimmableSize(0.0);
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(),
                 "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size "
                 "> 1 is not implemented)");
  }
  // After the failed change the model still processes and keeps its full widths {4, 3}, so the
  // throw left nothing staged.
  run_model(*model, {std::vector<double>(32, 0.1)}, 16);
  EXPECT_EQ(model->GetCurrentChannels(), (std::vector<int>{4, 3}));
}

TEST(SlimmableWavenet, stagingTheRunningWidthCancelsAChange)
{
  const json fixture = wavenet_fixture("slimmable");
  auto model = load_slimmable(fixture.at("model"));
  model->Reset(48000.0, 64);
  // Staging 1.0 after 0.0, before any block runs, replaces the first request; since 1.0 is the
  // running width, nothing changes and the output matches answers[2], the full-width answer.
  model->SetSlimmableSize(0.0);
  model->SetSlimmableSize(1.0);
  const Signal output = run_model(*model, signal_from_json(fixture.at("input")), 64);
  EXPECT_EQ(model->GetCurrentChannels(), (std::vector<int>{4, 3}));
  expect_close(signal_from_json(fixture.at("answers")[2].at("output")), output, "full width");

  // A change that was adopted is undone by staging the old width again.
  model->SetSlimmableSize(0.0);
  // One 8-frame block adopts the staged size 0.0, which gives {2, 1}.
  run_model(*model, {std::vector<double>(8, 0.0)}, 8);
  EXPECT_EQ(model->GetCurrentChannels(), (std::vector<int>{2, 1}));
  // Staging the same width twice must still bring back the full widths after one block.
  model->SetSlimmableSize(1.0);
  model->SetSlimmableSize(1.0);
  run_model(*model, {std::vector<double>(8, 0.0)}, 8);
  EXPECT_EQ(model->GetCurrentChannels(), (std::vector<int>{4, 3}));
}
} // namespace
