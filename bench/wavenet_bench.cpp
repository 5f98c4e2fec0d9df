// The built-in profile shape (23 layers, 3 channels, 1871 weights) at 48 kHz, per host block size.
// items_per_second is samples per second; divided by 48000 it is the real-time factor.
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "nam/fixed_size_dispatch.h"
#include "nam/get_dsp.h"

namespace
{
std::unique_ptr<nam::DSP> load_builtin_shape()
{
  std::ifstream file(std::string(GRAVELHORN_SOURCE_DIR) + "/tests/data/wavenet_builtin_shape.nam");
  return nam::get_dsp(nlohmann::json::parse(file), nam::DspLoadOptions{false});
}

// avx2: whether the kernels may use AVX2 where the CPU has it.
void run_builtin_shape(benchmark::State& state, bool avx2)
{
  nam::detail::avx2_kernels_allowed() = avx2;
  const int block = static_cast<int>(state.range(0));
  auto model = load_builtin_shape();
  nam::detail::avx2_kernels_allowed() = true;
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

void BM_WaveNetBuiltinShape(benchmark::State& state)
{
  run_builtin_shape(state, true);
}
BENCHMARK(BM_WaveNetBuiltinShape)->Arg(16)->Arg(64)->Arg(128)->Arg(512);

// The same on a CPU without AVX2.
void BM_WaveNetBuiltinShapePortable(benchmark::State& state)
{
  run_builtin_shape(state, false);
}
BENCHMARK(BM_WaveNetBuiltinShapePortable)->Arg(64);
} // namespace
