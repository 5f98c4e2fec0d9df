// The capture tool's compiled training passes: one training step's forward and backward pass over
// a 16384-sample segment (plus the receptive field before it), per network width. items_per_second
// is segment samples per second of one core; bench/capture_step.py times the whole Python step
// against PyTorch's own convolutions.
#include <fstream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "pedal_gradient.h"

namespace
{
constexpr long segment = 16384;

// The built-in shape's layers, from the engine's test file of that shape.
struct Shape
{
  std::vector<int> kernelSizes, dilations;
  int headKernel;
  float slope;
};

Shape builtinShape()
{
  std::ifstream file(std::string(GRAVELHORN_SOURCE_DIR) + "/tests/data/wavenet_builtin_shape.nam");
  const auto layer = nlohmann::json::parse(file)["config"]["layers"][0];
  return {layer["kernel_sizes"].get<std::vector<int>>(), layer["dilations"].get<std::vector<int>>(),
          layer["head"]["kernel_size"].get<int>(), layer["activation"]["negative_slope"].get<float>()};
}

// Arg: channels (3 standard, 6 large).
void BM_PedalGradientStep(benchmark::State& state)
{
  const int channels = static_cast<int>(state.range(0));
  const Shape shape = builtinShape();
  long receptiveField = shape.headKernel - 1;
  for (size_t i = 0; i < shape.kernelSizes.size(); i++)
    receptiveField += static_cast<long>(shape.dilations[i]) * (shape.kernelSizes[i] - 1);
  const long n = segment + receptiveField;
  gh_pedal* pedal =
      gh_pedal_create(channels, static_cast<int>(shape.kernelSizes.size()), shape.kernelSizes.data(),
                      shape.dilations.data(), shape.headKernel, shape.slope, n);
  if (pedal == nullptr)
  {
    state.SkipWithError("the library refused the shape");
    return;
  }
  std::mt19937 rng(1);
  std::normal_distribution<float> normal(0.0f, 0.3f);
  std::vector<float> w(gh_pedal_num_weights(pedal)), gw(w.size()), x(n), y(segment), gy(segment);
  for (float& v : w)
    v = 0.5f * normal(rng);
  for (float& v : x)
    v = normal(rng);
  for (float& v : gy)
    v = normal(rng);
  for (auto _ : state)
  {
    gh_pedal_forward(pedal, w.data(), x.data(), n, y.data());
    gh_pedal_backward(pedal, w.data(), gy.data(), gw.data());
    benchmark::DoNotOptimize(gw.data());
  }
  state.SetItemsProcessed(state.iterations() * segment);
  gh_pedal_destroy(pedal);
}
} // namespace

BENCHMARK(BM_PedalGradientStep)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
