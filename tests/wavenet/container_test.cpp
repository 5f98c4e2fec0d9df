/*
 * Tests loading of slimmable containers. container_file builds a JSON model file in which each
 * submodel pairs a max_value with a fixture WaveNet. load_container passes that file through
 * get_dsp and downcasts the result, and load_error turns a failed load into its message. The tests
 * check how a size picks a submodel, that switching resets and runs the chosen one, which submodel
 * lists are refused and with which messages, and the limit on nesting depth.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "nam/container.h"
#include "nam/get_dsp.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;
using nlohmann::json;

// Three different single-channel WaveNets, so the output tells which one runs.
const char* kSubmodels[] = {"none_leaky", "gated", "blended"};

// Submodel i gets bounds[i] as its max_value and the fixture kSubmodels[i % 3], so a list longer
// than three repeats fixtures. The container itself has an empty weights array.
json container_file(const std::vector<double>& bounds, double rate = 48000)
{
  json submodels = json::array();
  for (size_t i = 0; i < bounds.size(); i++)
    submodels.push_back(
        {{"max_value", bounds[i]}, {"model", wavenet_fixture(kSubmodels[i % 3]).at("model")}});
  return {{"version", "0.7.0"},
          {"architecture", "SlimmableContainer"},
          {"config", {{"submodels", submodels}}},
          {"weights", json::array()},
          {"sample_rate", rate}};
}

std::unique_ptr<nam::container::ContainerModel> load_container(const json& file)
{
  auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
  auto* container = dynamic_cast<nam::container::ContainerModel*>(model.get());
  if (!container)
    throw std::logic_error("not a container");
  // release() runs only after the cast succeeded, which hands ownership to the returned pointer.
  // If the cast fails, model still owns the object and frees it as the exception leaves.
  model.release();
  return std::unique_ptr<nam::container::ContainerModel>(container);
}

// Returns the thrown message, or an empty string when the file loads. A loaded container is
// discarded at once.
std::string load_error(const json& file)
{
  try
  {
    load_container(file);
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}

TEST(ContainerModel, sizeSelectsFirstSubmodelAboveIt)
{
  auto container = load_container(container_file({0.3, 0.7, 1.0}));
  EXPECT_EQ(container->GetActiveIndex(), 2u); // built with the largest active
  // With max_values 0.3, 0.7 and 1.0, a size picks the first submodel whose max_value is strictly
  // above it, so 0.3 maps to index 1, not 0. Sizes past the last bound stay on the last submodel,
  // and negative sizes stay on the first.
  const std::vector<std::pair<double, size_t>> cases = {{0.0, 0}, {0.29, 0}, {0.3, 1}, {0.69, 1},
                                                        {0.7, 2}, {1.0, 2},  {1.5, 2}, {-1.0, 0}};
  for (const auto& [size, index] : cases)
    EXPECT_EQ(container->_get_index_for_slimmable_size(size), index) << size;
  // Breakpoints are every max_value but the last, so a single submodel gives none.
  EXPECT_EQ(container->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.3, 0.7}));

  auto single = load_container(container_file({1.0}));
  EXPECT_TRUE(single->GetSlimmableSizeBreakpoints().empty());
  EXPECT_EQ(single->_get_index_for_slimmable_size(0.0), 0u);
}

TEST(ContainerModel, switchResetsTheNewSubmodelWhichThenRuns)
{
  auto container = load_container(container_file({0.3, 0.7, 1.0}));
  // Reset comes before the switch, and its buffer size of 512 reaches the newly chosen submodel.
  container->Reset(48000.0, 512);
  container->SetSlimmableSize(0.0);
  EXPECT_EQ(container->GetActiveIndex(), 0u);
  EXPECT_EQ(container->GetSubmodel(0).GetMaxBufferSize(), 512);
  const json fixture = wavenet_fixture(kSubmodels[0]);
  // Index 0 holds the none_leaky fixture, whose recorded output the container must reproduce.
  expect_close(signal_from_json(fixture.at("output")),
               run_model(*container, signal_from_json(fixture.at("input")), 512), "first submodel");
  EXPECT_EQ(container->GetPrewarmSamples(), container->GetSubmodel(0).GetPrewarmSamples());
}

TEST(ContainerModel, rejectsBadSubmodelLists)
{
  json empty = container_file({1.0});
  empty["config"]["submodels"] = json::array();
  json not_array = container_file({1.0});
  not_array["config"]["submodels"] = {{"max_value", 1.0}};
  json other_rate = container_file({0.5, 1.0});
  other_rate["config"]["submodels"][1]["model"]["sample_rate"] = 44100;
  json mono_only = container_file({0.5, 1.0});
  mono_only["config"]["submodels"][0]["model"] = wavenet_fixture("grouped").at("model"); // two outputs
  // Each file breaks one rule: equal max_values fail the ascending check, a last bound of 0.9 is
  // below 1.0, the list is empty or not an array, a 44100 Hz submodel clashes with the container's
  // 48000, or the grouped fixture has two outputs.
  const std::vector<std::pair<json, std::string>> cases = {
      {container_file({0.5, 0.5}), "ContainerModel: submodels must be sorted by ascending max_value"},
      {container_file({0.3, 0.9}), "ContainerModel: last submodel max_value must be >= 1.0"},
      {empty, "SlimmableContainer: 'submodels' must be a non-empty array"},
      {not_array, "SlimmableContainer: 'submodels' must be a non-empty array"},
      {other_rate, "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
      {mono_only, "ContainerModel: submodels must have 1 input and 1 output channel"},
  };
  for (const auto& [file, message] : cases)
    EXPECT_EQ(load_error(file), message);

  // A submodel with no sample_rate is accepted rather than treated as a mismatch.
  json unknown_rate = container_file({0.5, 1.0});
  unknown_rate["config"]["submodels"][1]["model"].erase("sample_rate");
  EXPECT_EQ(load_error(unknown_rate), "");
}
} // namespace

namespace
{
TEST(ContainerModel, refusesFilesNestedTooDeeply)
{
  json file = wavenet_fixture("none_leaky").at("model");
  // Twenty containers are wrapped around one WaveNet, which is past the limit of 16 named in the
  // expected message.
  for (int depth = 0; depth < 20; depth++)
    file = {{"version", "0.7.0"},
            {"architecture", "SlimmableContainer"},
            {"config", {{"submodels", {{{"max_value", 1.0}, {"model", file}}}}}},
            {"weights", json::array()}};
  try
  {
    nam::get_dsp(file);
    // Reached only if get_dsp returned without throwing.
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "SlimmableContainer: model files nested more than 16 deep");
  }
  // Shallower nesting loads.
  for (int depth = 0; depth < 20 - 8; depth++)
    file = file.at("config").at("submodels")[0].at("model");
  // Twelve levels have been unwrapped, which leaves eight nested containers, within the limit.
  EXPECT_NO_THROW(nam::get_dsp(file));
}
} // namespace
