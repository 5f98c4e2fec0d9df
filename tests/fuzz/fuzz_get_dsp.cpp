// Feeds arbitrary bytes to the model loader: anything that parses as JSON goes through get_dsp, and a
// model that builds is reset and run for a few short blocks. Only exceptions derived from
// std::exception are acceptable outcomes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace
{
// Models needing more warm-up than this are built but not run, to keep each input fast.
constexpr int kLargestRunnablePrewarm = 1 << 16;
constexpr int kBlock = 32;

void run_briefly(nam::DSP& model)
{
  model.Reset(48000.0, kBlock);
  if (model.GetPrewarmSamples() <= kLargestRunnablePrewarm)
    model.prewarm();
  std::vector<std::vector<double>> inputs(model.NumInputChannels(), std::vector<double>(kBlock));
  std::vector<std::vector<double>> outputs(model.NumOutputChannels(), std::vector<double>(kBlock));
  std::vector<double*> in, out;
  for (auto& channel : inputs)
    in.push_back(channel.data());
  for (auto& channel : outputs)
    out.push_back(channel.data());
  for (int block = 0; block < 3; ++block)
  {
    for (auto& channel : inputs)
      for (int t = 0; t < kBlock; ++t)
        channel[t] = 0.25 * ((block * kBlock + t) % 7) - 0.75;
    model.process(in.data(), out.data(), block == 1 ? kBlock / 2 : kBlock);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const nlohmann::json file = nlohmann::json::parse(data, data + size, nullptr, false);
  if (file.is_discarded())
    return 0;
  try
  {
    auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
    if (model)
      run_briefly(*model);
  }
  catch (const std::exception&)
  {
  }
  return 0;
}
