/*
 * Times plugin building blocks on their own: the resampling wrapper around a model that costs
 * nothing, a stereo pair of such wrappers, the two-part noise gate, and the cabinet convolution
 * set against the framework's. Each benchmark builds and prepares its objects before the timed
 * loop and feeds the same noise block on every iteration. Because `noise` always starts from one
 * seed, every call returns the same sequence. Each benchmark reports x_realtime through
 * setRealTimeCounter.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/noise_gate.h"
#include "plugin/audio/PartitionedConvolver.h"
#include "plugin/audio/ResamplingNAM.h"
#include "plugin/cabinet/CabinetLibrary.h"
#include "synthetic_impulse.h"

namespace
{
// Costs nothing, so the figures are the wrapper's own.
class IdentityModel : public nam::DSP
{
public:
  // The wrapped model runs at 48 kHz, which the host rates in the benchmarks below are compared
  // against.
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
  // The fixed seed makes every call return the same sequence, which the stereo cabinet input has
  // to work around.
  unsigned state = 12345;
  for (auto& x : v)
  {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so overflow is defined.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 fall in [0, 1); minus 0.5 and times 0.5 give [-0.25, 0.25).
    x = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.5;
  }
  return v;
}

// Reported as "x_realtime": seconds of audio processed per second.
void setRealTimeCounter(benchmark::State& state, double rate, int block)
{
  // kIsRate divides the audio seconds by the elapsed time. For example, 1000 iterations of 512
  // frames at 48000 Hz are 10.67 s of audio; run in 0.1 s, that reports 106.7.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

void BM_ResamplingWrapper(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  ResamplingNAM wrapper(std::make_unique<IdentityModel>(), rate);
  // Prepares the wrapper for the host rate and block before the timed loop, so setup is not
  // counted.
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
  // Two separate wrappers, each owning its own identity model, as the two channels would.
  ResamplingNAM left(std::make_unique<IdentityModel>(), rate), right(std::make_unique<IdentityModel>(), rate);
  left.Reset(rate, block);
  right.Reset(rate, block);
  auto leftInput = noise(static_cast<size_t>(block)), rightInput = noise(static_cast<size_t>(block));
  std::vector<double> leftOutput(static_cast<size_t>(block)), rightOutput(static_cast<size_t>(block));
  for (auto _ : state)
  {
    // Both channels go through one call, which is the path being measured here rather than two
    // single process calls.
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
  // The trigger measures the level and computes the gain reduction; the gain then applies it. Both
  // must be prepared for 2 channels and the block size before processing.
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
    // The order matters: the gain reduction read here is the one the trigger computed from this
    // same block.
    gain.SetGainReductionDB(trigger.GetGainReductionDB());
    // The result of gain.Process is what is kept alive, so the applied gain cannot be optimised
    // away.
    benchmark::DoNotOptimize(gain.Process(channels, 2, static_cast<size_t>(block)));
  }
  setRealTimeCounter(state, 48000.0, block);
}
BENCHMARK(BM_NoiseGateStereo)->Arg(512);

// The cabinet's responses at 48 kHz: the default built-in (0), the longest built-in, the room (1), and
// a player's 1 s stereo IR (2).
std::vector<std::vector<float>> cabinetImpulse(int which)
{
  if (which == 2)
    return decayingStereoNoise(48000.0, 1.0);
  // Index 0 is the default built-in; any other value looks up the room by name.
  const int index = which == 0 ? 0 : CabinetLibrary::indexOf("LOFT 2x12 ROOM");
  return CabinetLibrary::load(index)->getImpulse().channels;
}

// The cabinet's convolution on stereo blocks at 48 kHz: ours (engine 0) beside the framework's
// zero-latency juce::dsp::Convolution, uniformly partitioned at the block size (engine 1) or
// non-uniformly with a 64-sample head (engine 2), on the same responses. Seconds of stereo audio.
void BM_CabinetConvolution(benchmark::State& state)
{
  constexpr double rate = 48000.0;
  const int block = static_cast<int>(state.range(0));
  const auto impulse = cabinetImpulse(static_cast<int>(state.range(1)));
  const auto engine = state.range(2);
  const int length = static_cast<int>(impulse[0].size());

  juce::AudioBuffer<float> buffer(2, block);
  // `noise` repeats the same sequence, so the right channel is made one sample longer and read one
  // sample later. The two channels then differ, shifted by a sample.
  const auto left = noise(static_cast<size_t>(block)), right = noise(static_cast<size_t>(block) + 1);
  // Refilling before each iteration gives every engine fresh, identical input, rather than the
  // previous block's output.
  const auto refill = [&]
  {
    for (int i = 0; i < block; ++i)
    {
      buffer.setSample(0, i, static_cast<float>(left[static_cast<size_t>(i)]));
      buffer.setSample(1, i, static_cast<float>(right[static_cast<size_t>(i) + 1]));
    }
  };

  if (engine == 0)
  {
    // Built from the impulse before the timed loop.
    PartitionedConvolver convolver(impulse);
    for (auto _ : state)
    {
      refill();
      convolver.process(buffer.getWritePointer(0), buffer.getWritePointer(1), block);
      benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
  }
  else
  {
    std::unique_ptr<juce::dsp::Convolution> convolution =
        engine == 1 ? std::make_unique<juce::dsp::Convolution>(juce::dsp::Convolution::Latency{0})
                    : std::make_unique<juce::dsp::Convolution>(juce::dsp::Convolution::NonUniform{64});
    // One channel per impulse channel, each `length` samples long.
    juce::AudioBuffer<float> response(static_cast<int>(impulse.size()), length);
    for (int c = 0; c < response.getNumChannels(); ++c)
      response.copyFrom(c, 0, impulse[static_cast<size_t>(c)].data(), length);
    // With Trim::no, the response keeps `length` samples, which the wait loop below compares
    // against. Stereo is used only when the response has two channels.
    convolution->loadImpulseResponse(std::move(response), rate,
                                     impulse.size() == 2 ? juce::dsp::Convolution::Stereo::yes
                                                         : juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    // Prepared for stereo blocks of at most `block` frames at 48 kHz.
    convolution->prepare({rate, static_cast<juce::uint32>(block), 2});
    // The block views `buffer` without copying, so what refill writes is what the convolution
    // processes.
    juce::dsp::AudioBlock<float> audio(buffer);
    // The response is built on the framework's loader thread and crossfaded in: timing starts once it
    // plays alone.
    for (int waited = 0; convolution->getCurrentIRSize() != length && waited < 5000; ++waited)
    {
      convolution->process(juce::dsp::ProcessContextReplacing<float>(audio));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // If the size still differs after the wait, the response never took effect, and timing would
    // measure something else.
    if (convolution->getCurrentIRSize() != length)
    {
      state.SkipWithError("the framework's convolution did not take the response");
      return;
    }
    // A further second of audio is processed untimed, for example 48000 / 64 = 750 blocks, before
    // the timed loop starts.
    for (int i = 0; i < static_cast<int>(rate) / block; ++i)
      convolution->process(juce::dsp::ProcessContextReplacing<float>(audio));
    for (auto _ : state)
    {
      refill();
      convolution->process(juce::dsp::ProcessContextReplacing<float>(audio));
      benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
  }
  setRealTimeCounter(state, rate, block);
  // Records the response length, so runs on different responses can be compared by tap count.
  state.counters["taps"] = length;
}
BENCHMARK(BM_CabinetConvolution)
    ->ArgsProduct({{64, 512}, {0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"block", "ir", "engine"});
} // namespace
