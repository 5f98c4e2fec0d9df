/*
 * Benchmarks two engine architectures, an LSTM and a Linear model, both filled with random weights
 * and timed through the shared `run` helper. `run` resets the model at 48 kHz for the block size,
 * then processes the same sine block on every iteration, so the model's state carries from one
 * block to the next. BM_LSTM fixes the instruction set and the fast-tanh switch before building
 * its model. BM_Linear4096 compares the direct and FFT implementations at two block sizes.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "nam/activations.h"
#include "nam/instruction_sets.h"
#include "nam/linear.h"
#include "nam/lstm.h"

namespace
{
std::vector<float> random_weights(size_t count, float scale)
{
  // The fixed seed gives identical weights on every run, so figures from different runs compare
  // like for like.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float> weights(count);
  for (auto& w : weights)
    w = uniform(rng);
  return weights;
}

// Runs the model on blocks of `block` frames of a sine; reports x_realtime = audio seconds per second.
void run(benchmark::State& state, nam::DSP& model, int block)
{
  // Must come before process: it gives the model the 48 kHz rate and `block` as its largest block.
  model.Reset(48000.0, block);
  std::vector<double> input(block), output(block);
  for (int t = 0; t < block; ++t)
    input[t] = 0.5 * std::sin(0.01 * t);
  double* in = input.data();
  double* out = output.data();
  for (auto _ : state)
  {
    // `&in` acts as a one-channel array of channel pointers, matching the model's mono input and
    // output.
    model.process(&in, &out, block);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
}

// Args: hidden size, fast tanh (0/1), instruction set (0 portable, 1 AVX2, 2 AVX-512: the highest the CPU
// allows). One layer, mono, blocks of 64 frames.
void BM_LSTM(benchmark::State& state)
{
  const int hidden = static_cast<int>(state.range(0));
  const bool fast = state.range(1) != 0;
  const auto set = static_cast<nam::detail::InstructionSet>(state.range(2));
  // The comparison relies on the enum's order (portable below AVX2 below AVX-512), so a set above
  // what the CPU reports is skipped rather than run.
  if (set > nam::detail::cpu_instruction_set())
  {
    state.SkipWithError("the CPU lacks this instruction set");
    return;
  }
  // The limit lasts until the function returns, so it covers both building the model and the timed
  // loop.
  nam::detail::InstructionSetLimit limit(set);
  fast ? nam::activations::Activation::enable_fast_tanh() : nam::activations::Activation::disable_fast_tanh();
  // The weight count comes from the same shape arguments the constructor gets, so the random
  // vector is exactly as long as the model needs.
  const auto count = nam::lstm::LSTM::expected_weight_count(1, 1, hidden, 1);
  nam::lstm::LSTM model(1, 1, 1, 1, hidden, random_weights(count, 0.3f), 48000.0);
  model.SetPrewarmOnReset(false);
  run(state, model, 64);
  // Fast tanh is a global switch; turning it off again keeps later benchmarks from inheriting it.
  nam::activations::Activation::disable_fast_tanh();
}
// The product gives 2 × 2 × 3 = 12 runs.
BENCHMARK(BM_LSTM)->ArgNames({"hidden", "fast_tanh", "isa"})->ArgsProduct({{16, 24}, {0, 1}, {0, 1, 2}});

// Args: implementation (1 direct, 2 FFT), block size. Receptive field 4096.
void BM_Linear4096(benchmark::State& state)
{
  const auto implementation = static_cast<nam::LinearImplementation>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  // 4097 weights are the 4096-sample receptive field plus one.
  nam::Linear model(1, 1, 4096, true, random_weights(4097, 0.02f), 48000.0, implementation);
  run(state, model, block);
}
BENCHMARK(BM_Linear4096)
    ->ArgNames({"impl", "block"})
    ->Args({1, 64})
    ->Args({2, 64})
    ->Args({1, 512})
    ->Args({2, 512});
} // namespace
