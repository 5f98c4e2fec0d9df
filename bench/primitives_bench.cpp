/*
 * Times engine primitives on fixed data: a dilated Conv1D, a Conv1x1 and each activation kind,
 * reporting cost per frame or per element. The convolutions take deterministic weights from
 * small_weights through the iterator given to set_weights_, and are sized with SetMaxBufferSize
 * before processing. Each activation is registered under its own name when static objects are
 * initialised, through the `registered` lambda.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/conv1x1.h"

namespace
{
constexpr double kSampleRate = 48000.0;

std::vector<float> small_weights(long n)
{
  std::vector<float> w(n);
  for (long i = 0; i < n; i++)
    w[i] = 0.02f * (float)((i * 29) % 41) - 0.4f;
  return w;
}

// Per-frame time and the real-time ratio of one 48 kHz stream.
void report_frames(benchmark::State& state, long frames_per_iteration)
{
  const double frames = (double)frames_per_iteration * (double)state.iterations();
  // A rate of frames × 1e-9 per second, inverted, is nanoseconds per frame. For example, 1e6
  // frames in 0.01 s give 10 ns.
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Frames per second divided by 48000 is how many 48 kHz streams one core could run.
  state.counters["x_realtime"] = benchmark::Counter(frames / kSampleRate, benchmark::Counter::kIsRate);
}

// Conv1D of the built-in profiles' widest layer shape: 3 channels, kernel 6, dilation 239.
void BM_Conv1D(benchmark::State& state)
{
  const int in = (int)state.range(0), out = (int)state.range(1), block = (int)state.range(2);
  nam::Conv1D conv(in, out, 6, 1, 239, 1);
  // The count comes from the layer itself, so the vector matches what set_weights_ will consume.
  std::vector<float> weights = small_weights(conv.get_num_weights());
  auto it = weights.begin();
  // set_weights_ reads through the iterator and moves it forward, so it needs a named iterator
  // rather than a temporary.
  conv.set_weights_(it);
  conv.SetMaxBufferSize(block);
  // The same random input is used on every iteration, so only the convolution's work varies.
  const Eigen::MatrixXf input = Eigen::MatrixXf::Random(in, block);
  for (auto _ : state)
  {
    conv.Process(input, block);
    benchmark::DoNotOptimize(conv.GetOutput().data());
    benchmark::ClobberMemory();
  }
  report_frames(state, block);
}
BENCHMARK(BM_Conv1D)
    ->ArgNames({"in", "out", "block"})
    ->Args({3, 3, 64})
    ->Args({3, 3, 512})
    ->Args({16, 16, 64});

void BM_Conv1x1(benchmark::State& state)
{
  const int in = (int)state.range(0), out = (int)state.range(1), block = (int)state.range(2);
  nam::Conv1x1 conv(in, out, true, 1);
  std::vector<float> weights = small_weights(conv.get_num_weights());
  auto it = weights.begin();
  conv.set_weights_(it);
  conv.SetMaxBufferSize(block);
  const Eigen::MatrixXf input = Eigen::MatrixXf::Random(in, block);
  for (auto _ : state)
  {
    // Conv1x1 is driven through process_, while Conv1D above uses Process; each result is read
    // back through GetOutput.
    conv.process_(input, block);
    benchmark::DoNotOptimize(conv.GetOutput().data());
    benchmark::ClobberMemory();
  }
  report_frames(state, block);
}
BENCHMARK(BM_Conv1x1)
    ->ArgNames({"in", "out", "block"})
    ->Args({3, 3, 64})
    ->Args({1, 3, 64})
    ->Args({16, 16, 64});

void BM_Activation(benchmark::State& state, std::shared_ptr<nam::activations::Activation> activation)
{
  constexpr long kElements = 4096;
  // Random values in [-1, 1] times 4 span [-4, 4], which reaches the saturated tails of tanh-like
  // kinds.
  Eigen::MatrixXf data = Eigen::MatrixXf::Random(1, kElements) * 4.0f;
  const Eigen::MatrixXf original = data;
  for (auto _ : state)
  {
    // Restoring the input keeps saturating kinds from settling on constant values; the copy costs
    // a few hundredths of a nanosecond per element and is included.
    data = original;
    // apply works in place on the buffer, which is why the data is restored before each call.
    activation->apply(data.data(), kElements);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_element"] =
      benchmark::Counter((double)kElements * (double)state.iterations() * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs at static initialisation, so these benchmarks are registered before main runs the
// benchmarks.
const bool registered = []
{
  using nam::activations::Activation;
  // Each name is looked up through get_activation and benchmarked under "BM_Activation/" plus that
  // name.
  for (const char* name : {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU", "PReLU", "Sigmoid", "SiLU",
                           "Hardswish", "LeakyHardtanh", "Softsign"})
    benchmark::RegisterBenchmark((std::string("BM_Activation/") + name).c_str(), BM_Activation,
                                 Activation::get_activation(std::string(name)));
  // A 1024-entry table of tanhf over [-4, 4], the same range as the input data, so every input
  // falls inside the table.
  benchmark::RegisterBenchmark(
      "BM_Activation/LUT_Tanh", BM_Activation,
      std::make_shared<nam::activations::FastLUTActivation>(-4.0f, 4.0f, 1024, tanhf));
  return true;
}();
} // namespace
