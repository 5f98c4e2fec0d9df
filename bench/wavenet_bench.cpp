// The built-in profile shape (23 layers, 3 channels, 1871 weights) at 48 kHz, per host block size.
// items_per_second is samples per second; divided by 48000 it is the real-time factor. 70 frames is what
// the model gets per 64-frame block of a 44.1 kHz host (69 or 70).
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "nam/instruction_sets.h"
#include "nam/get_dsp.h"

namespace
{
std::unique_ptr<nam::DSP> load_builtin_shape()
{
  std::ifstream file(std::string(GRAVELHORN_SOURCE_DIR) + "/tests/data/wavenet_builtin_shape.nam");
  return nam::get_dsp(nlohmann::json::parse(file), nam::DspLoadOptions{false});
}

// Args: block size, instruction set (0 portable, 1 AVX2, 2 AVX-512; skipped where the CPU lacks it).
void BM_WaveNetBuiltinShape(benchmark::State& state)
{
  const int block = static_cast<int>(state.range(0));
  const auto set = static_cast<nam::detail::InstructionSet>(state.range(1));
  if (set > nam::detail::cpu_instruction_set())
  {
    state.SkipWithError("the CPU lacks this instruction set");
    return;
  }
  std::unique_ptr<nam::DSP> model;
  {
    nam::detail::InstructionSetLimit limit(set); // kernels are picked when the model is built
    model = load_builtin_shape();
  }
  model->Reset(48000.0, block);
  std::vector<double> in(block), out(block);
  for (int t = 0; t < block; t++)
    in[t] = 0.2 * ((t * 7919) % 200 - 100) / 100.0;
  double* in_ptr = in.data();
  double* out_ptr = out.data();
  for (auto _ : state)
  {
    model->process(&in_ptr, &out_ptr, block);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * block);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveNetBuiltinShape)
    ->ArgNames({"block", "isa"})
    ->ArgsProduct({{16, 64, 70, 128, 512}, {0, 1, 2}});
} // namespace
