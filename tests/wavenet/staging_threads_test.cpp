// Size changes on one thread while another processes: run under ThreadSanitizer by the test script.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "nam/container.h"
#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/slimmable.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;

// Audio side: processes blocks until told to stop; returns false if any output was not finite.
bool process_until(nam::DSP& model, const std::atomic<bool>& stop)
{
  std::vector<double> in(64), out(64);
  double* in_ptr = in.data();
  double* out_ptr = out.data();
  bool finite = true;
  // The loop runs until stop is set and at least ten blocks have been processed, so some
  // processing happens even if the changes finish early.
  for (int block = 0; !stop.load() || block < 10; block++)
  {
    for (int t = 0; t < 64; t++)
      in[t] = 0.3 * std::sin(0.05 * (block * 64 + t));
    model.process(&in_ptr, &out_ptr, 64);
    for (double v : out)
      finite = finite && std::isfinite(v);
  }
  return finite;
}

void change_sizes_while_processing(nam::DSP& model, int changes)
{
  // The reference dynamic_cast throws std::bad_cast if the model does not implement
  // SlimmableModel.
  auto& slimmable = dynamic_cast<nam::SlimmableModel&>(model);
  model.Reset(48000.0, 64);
  std::atomic<bool> stop{false};
  bool finite = false;
  // finite is written by the audio thread and read only after join, which orders the two accesses.
  std::thread audio([&] { finite = process_until(model, stop); });
  const double sizes[] = {0.0, 0.4, 1.0, 0.7, 0.0, 0.0, 0.5};
  for (int i = 0; i < changes; i++)
  {
    // The sizes cycle through seven values, with 0.0 repeated back to back, while the audio thread
    // keeps processing.
    slimmable.SetSlimmableSize(sizes[i % 7]);
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_TRUE(finite);
}

TEST(SlimmableStaging, sizeChangesWhileProcessingAreClean)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  if (!registry.has("SlimmableWavenet"))
    registry.registerParser("SlimmableWavenet", nam::slimmable_wavenet::create_config);
  auto model = nam::get_dsp(wavenet_fixture("slimmable").at("model"), nam::DspLoadOptions{false});
  change_sizes_while_processing(*model, 60);
  // Whatever was adopted last, staging the full width and one block later the model runs it.
  dynamic_cast<nam::SlimmableModel&>(*model).SetSlimmableSize(1.0);
  run_model(*model, {std::vector<double>(64, 0.0)}, 64);
  EXPECT_EQ(dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet&>(*model).GetCurrentChannels(),
            (std::vector<int>{4, 3}));
}

TEST(ContainerStaging, switchesWhileProcessingAreClean)
{
  nlohmann::json submodels = nlohmann::json::array();
  // The four submodels get max_value 0.25, 0.5, 0.75 and 1.0, so sizes across [0, 1] select each
  // of them in turn.
  double bound = 0.25;
  for (const char* name : {"none_leaky", "gated", "blended", "no_layer1x1"})
  {
    submodels.push_back({{"max_value", bound}, {"model", wavenet_fixture(name).at("model")}});
    bound += 0.25;
  }
  nlohmann::json file = {{"version", "0.7.0"},
                         {"architecture", "SlimmableContainer"},
                         {"config", {{"submodels", submodels}}},
                         {"weights", nlohmann::json::array()}};
  auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
  // More changes than in the slimmable test, each switching to another whole submodel.
  change_sizes_while_processing(*model, 400);
}
} // namespace
