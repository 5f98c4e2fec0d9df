#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/noise_gate.h"
#include "plugin/audio/ResamplingNAM.h"

namespace
{
// Costs nothing, so the figures are the wrapper's own.
class IdentityModel : public nam::DSP
{
public:
  IdentityModel() : nam::DSP(1, 1, 48000.0) {}
  void process(double** input, double** output, int n) override
  {
    for (int i = 0; i < n; ++i)
      output[0][i] = input[0][i];
  }
};

std::vector<double> noise(size_t n)
{
  std::vector<double> v(n);
  unsigned state = 12345;
  for (auto& x : v)
  {
    state = state * 1664525u + 1013904223u;
    x = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.5;
  }
  return v;
}

// Reported as "x_realtime": seconds of audio processed per second.
void setRealTimeCounter(benchmark::State& state, double rate, int block)
{
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

void BM_ResamplingWrapper(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  ResamplingNAM wrapper(std::make_unique<IdentityModel>(), rate);
  wrapper.Reset(rate, block);
  auto input = noise(static_cast<size_t>(block));
  std::vector<double> output(static_cast<size_t>(block));
  for (auto _ : state)
  {
    wrapper.process(input.data(), output.data(), block);
    benchmark::DoNotOptimize(output.data());
  }
  setRealTimeCounter(state, rate, block);
}
BENCHMARK(BM_ResamplingWrapper)
    ->Args({44100, 512})
    ->Args({96000, 512})
    ->Args({48000, 512})
    ->Args({44100, 64});

// Both channels of a stereo pedal, the way the processor runs them; seconds of stereo audio.
void BM_ResamplingWrapperPair(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  ResamplingNAM left(std::make_unique<IdentityModel>(), rate), right(std::make_unique<IdentityModel>(), rate);
  left.Reset(rate, block);
  right.Reset(rate, block);
  auto leftInput = noise(static_cast<size_t>(block)), rightInput = noise(static_cast<size_t>(block));
  std::vector<double> leftOutput(static_cast<size_t>(block)), rightOutput(static_cast<size_t>(block));
  for (auto _ : state)
  {
    ResamplingNAM::processPair(left, leftInput.data(), leftOutput.data(), right, rightInput.data(),
                               rightOutput.data(), block);
    benchmark::DoNotOptimize(leftOutput.data());
    benchmark::DoNotOptimize(rightOutput.data());
  }
  setRealTimeCounter(state, rate, block);
}
BENCHMARK(BM_ResamplingWrapperPair)
    ->Args({44100, 512})
    ->Args({96000, 512})
    ->Args({44100, 64})
    ->Args({96000, 64});

void BM_NoiseGateStereo(benchmark::State& state)
{
  const int block = static_cast<int>(state.range(0));
  dsp::noise_gate::Trigger trigger;
  dsp::noise_gate::Gain gain;
  dsp::noise_gate::TriggerParams params;
  params.time = 0.01;
  params.threshold = -70.0;
  params.ratio = 0.1;
  params.openTime = 0.005;
  params.holdTime = 0.01;
  params.closeTime = 0.05;
  trigger.SetParams(params);
  trigger.SetSampleRate(48000.0);
  trigger.Prepare(2, static_cast<size_t>(block));
  gain.Prepare(2, static_cast<size_t>(block));
  auto left = noise(static_cast<size_t>(block)), right = noise(static_cast<size_t>(block));
  double* channels[] = {left.data(), right.data()};
  for (auto _ : state)
  {
    trigger.Process(channels, 2, static_cast<size_t>(block));
    gain.SetGainReductionDB(trigger.GetGainReductionDB());
    benchmark::DoNotOptimize(gain.Process(channels, 2, static_cast<size_t>(block)));
  }
  setRealTimeCounter(state, 48000.0, block);
}
BENCHMARK(BM_NoiseGateStereo)->Arg(512);
} // namespace
