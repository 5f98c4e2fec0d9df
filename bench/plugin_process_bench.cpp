#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"
#include "synthetic_impulse.h"

// processBlock on stereo with both pedals engaged and the gate on. The counter "x_realtime" is how
// many times faster than real time one core runs the whole stage, from the thread's CPU time (like the
// engine benchmarks): on a shared machine, wall time also counts the time other programs hold the core.
namespace
{
void setParameter(MorrowgateAudioProcessor& processor, const char* id, float value)
{
  auto* parameter = processor.parameters.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// One second of a 110 Hz tone.
std::vector<float> tone(double rate)
{
  std::vector<float> signal((size_t)rate);
  for (size_t i = 0; i < signal.size(); ++i)
    signal[i] = 0.3f * (float)std::sin(2.0 * M_PI * 110.0 * (double)i / rate);
  return signal;
}

// Two seconds of the tests' guitar-like signal (tests/data/make_test_signal.py: plucked strings
// re-plucked every half second over a quiet sweep), its peak at peakDb dBFS.
std::vector<float> guitarLike(double rate, double peakDb)
{
  std::vector<double> signal((size_t)(2.0 * rate));
  double peak = 0.0;
  for (size_t n = 0; n < signal.size(); ++n)
  {
    const double t = (double)n / rate;
    const double sincePluck = std::fmod(t, 0.5);
    const double fundamental = std::array<double, 4>{110.0, 146.83, 196.0, 82.41}[(size_t)(t / 0.5) % 4];
    double pluck = 0.0;
    for (int k = 1; k < 6; ++k)
      pluck += std::sin(2.0 * M_PI * fundamental * k * t) / k;
    pluck *= 0.5 * std::exp(-6.0 * sincePluck);
    signal[n] = pluck + 0.05 * std::sin(2.0 * M_PI * (40.0 * t + 0.5 * 2000.0 * t * t));
    peak = std::max(peak, std::abs(signal[n]));
  }
  const double gain = std::pow(10.0, peakDb / 20.0) / peak;
  std::vector<float> scaled(signal.size());
  for (size_t n = 0; n < signal.size(); ++n)
    scaled[n] = (float)(gain * signal[n]);
  return scaled;
}

void runStage(benchmark::State& state, MorrowgateAudioProcessor& processor, double rate, int block,
              const std::vector<float>& signal)
{
  // The input is cycled through block by block; copying it costs little next to the stage.
  juce::AudioBuffer<float> buffer(2, block);
  juce::MidiBuffer midi;
  size_t offset = 0;
  for (auto _ : state)
  {
    if (offset + (size_t)block > signal.size())
      offset = 0;
    for (int c = 0; c < 2; ++c)
      std::copy(signal.begin() + (long)offset, signal.begin() + (long)offset + block,
                buffer.getWritePointer(c));
    offset += (size_t)block;
    processor.processBlock(buffer, midi);
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
  }
  const double audioSeconds = (double)state.iterations() * block / rate;
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

// A processor with pedal B on and the given parameters set, prepared; null (and the benchmark marked
// skipped) when the built-in profiles did not load.
std::unique_ptr<MorrowgateAudioProcessor>
preparedWithBothPedals(benchmark::State& state, double rate, int block,
                       std::initializer_list<std::pair<const char*, float>> settings = {})
{
  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  setParameter(*processor, "pedalBBypass", 0.0f);
  for (const auto& [id, value] : settings)
    setParameter(*processor, id, value);
  processor->prepareToPlay(rate, block);
  if (!processor->arePedalAModelsLoaded() || !processor->arePedalBModelsLoaded())
  {
    state.SkipWithError("profiles did not load");
    return nullptr;
  }
  return processor;
}

void processStage(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const int block = (int)state.range(1);

  const auto processor = preparedWithBothPedals(state, rate, block, {{"gateActive", 1.0f}});
  if (processor == nullptr)
    return;
  runStage(state, *processor, rate, block, tone(rate));
}

// The same stage with default settings and both pedals on, fed digital silence (input 0), the
// guitar-like signal 120 dB down (input 1) or at its own level, peaking at -6 dBFS (input 2). Silence
// should cost a small part of playing, as the models are left out; near-silence no more than playing.
void processStageQuietAndLoud(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const int block = (int)state.range(1);
  const auto input = state.range(2);

  const auto processor = preparedWithBothPedals(state, rate, block);
  if (processor == nullptr)
    return;
  const auto signal =
      input == 0 ? std::vector<float>((size_t)rate, 0.0f) : guitarLike(rate, input == 1 ? -120.0 : -6.0);
  runStage(state, *processor, rate, block, signal);
}

// What the stage costs when playing resumes: the first three 64-frame blocks of the guitar-like signal
// after 0.6 s of digital silence (resume 1), where the pedals' models were left out and pedal B's must
// first catch up the part of its period it missed, against the same three blocks after 0.6 s of
// playing (resume 0). Only the three blocks are timed. The tight filter is set steep (0.12, its tail
// ends within the silence; at its default setting it rings on and the models never rest).
void processStageResumingAfterSilence(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const bool afterSilence = state.range(1) != 0;
  constexpr int block = 64, timedBlocks = 3;

  const auto processor = preparedWithBothPedals(state, rate, block, {{"tight", 0.12f}});
  if (processor == nullptr)
    return;
  const auto guitar = guitarLike(rate, -6.0);
  const int leadBlocks = (int)(0.6 * rate) / block;
  juce::AudioBuffer<float> buffer(2, block);
  juce::MidiBuffer midi;
  const auto play = [&](size_t offset)
  {
    for (int c = 0; c < 2; ++c)
      std::copy(guitar.begin() + (long)offset, guitar.begin() + (long)offset + block, buffer.getWritePointer(c));
    processor->processBlock(buffer, midi);
  };
  for (auto _ : state)
  {
    state.PauseTiming();
    for (int b = 0; b < leadBlocks; ++b)
    {
      if (afterSilence)
      {
        buffer.clear();
        processor->processBlock(buffer, midi);
      }
      else
        play(guitar.size() / 2 + (size_t)(b * block));
    }
    state.ResumeTiming();
    for (int b = 0; b < timedBlocks; ++b)
      play((size_t)(b * block));
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
  }
}

// The same stage with both pedals on a player's 44.1 kHz WaveNet of the built-in profiles' shape, so
// each pedal resamples to and from its model's rate.
void processStageWithUserModels(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const int block = (int)state.range(1);

  auto text = juce::File(GRAVELHORN_SOURCE_DIR)
                  .getChildFile("tests/data/wavenet_builtin_shape.nam")
                  .loadFileAsString();
  text = text.replace("\"sample_rate\":48000", "\"sample_rate\":44100");
  juce::TemporaryFile file(".nam");
  file.getFile().replaceWithText(text);

  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  setParameter(*processor, "pedalBBypass", 0.0f);
  setParameter(*processor, "gateActive", 1.0f);
  processor->loadUserModel(0, file.getFile());
  processor->loadUserModel(1, file.getFile());
  processor->prepareToPlay(rate, block);
  const auto model = processor->getPedalUserModel(0);
  if (model == nullptr || processor->getPedalUserModel(1) == nullptr || model->getSampleRate() != 44100.0)
  {
    state.SkipWithError("the user model did not load at 44.1 kHz");
    return;
  }
  runStage(state, *processor, rate, block, tone(rate));
}
// A 1 s player's IR written as a 48 kHz float WAV, as the cabinet loader reads from disk.
juce::File writeImpulseFile(const juce::TemporaryFile& temporary)
{
  const auto channels = decayingStereoNoise(48000.0, 1.0);
  juce::AudioBuffer<float> buffer(2, (int)channels[0].size());
  for (int c = 0; c < 2; ++c)
    buffer.copyFrom(c, 0, channels[(size_t)c].data(), buffer.getNumSamples());
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(new juce::FileOutputStream(temporary.getFile()), 48000.0, 2, 32, {}, 0));
  if (writer == nullptr || !writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
    return {};
  return temporary.getFile();
}

// processStage with the cabinet after the EQ: off (cabinet 0, the reference for the cabinet's added
// cost, measured in the same run), the default built-in (1), the longest built-in, the room (2), or a
// player's 1 s stereo IR (3), which the loader brings to the host's rate and loudness.
void processStageWithCabinet(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const int block = (int)state.range(1);
  const auto cabinet = state.range(2);

  juce::TemporaryFile temporary(".wav");
  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  setParameter(*processor, "pedalBBypass", 0.0f);
  setParameter(*processor, "gateActive", 1.0f);
  setParameter(*processor, "cabActive", cabinet > 0 ? 1.0f : 0.0f);
  if (cabinet == 2)
    processor->selectBuiltInCabinet(MorrowgateAudioProcessor::getCabinetNames().indexOf("LOFT 2x12 ROOM"));
  if (cabinet == 3)
    processor->loadCabinetFile(writeImpulseFile(temporary));
  processor->prepareToPlay(rate, block);
  if (!processor->waitForCabinet(60000) || (cabinet == 3 && processor->getCabinetFile() == nullptr))
  {
    state.SkipWithError("the cabinet did not load");
    return;
  }
  if (!processor->arePedalAModelsLoaded() || !processor->arePedalBModelsLoaded())
  {
    state.SkipWithError("profiles did not load");
    return;
  }
  runStage(state, *processor, rate, block, tone(rate));
}
} // namespace

BENCHMARK(processStage)
    ->ArgsProduct({{44100, 48000, 96000}, {64, 512}})
    ->ArgNames({"rate", "block"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(processStageQuietAndLoud)
    ->ArgsProduct({{44100, 48000}, {64}, {0, 1, 2}})
    ->ArgNames({"rate", "block", "input"})
    ->Unit(benchmark::kMicrosecond);

// A few hundred resumptions: each costs 0.6 s of audio untimed.
BENCHMARK(processStageResumingAfterSilence)
    ->ArgsProduct({{44100, 48000}, {0, 1}})
    ->ArgNames({"rate", "resume"})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(processStageWithUserModels)
    ->ArgsProduct({{48000}, {64, 512}})
    ->ArgNames({"rate", "block"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(processStageWithCabinet)
    ->ArgsProduct({{44100, 48000}, {64, 512}, {0, 1, 2, 3}})
    ->ArgNames({"rate", "block", "cabinet"})
    ->Unit(benchmark::kMicrosecond);

// The framework lives for main's duration: set up as a static it would be shut down after the
// framework's own list of objects to delete at shutdown had gone, and the program crashed on exit.
int main(int argc, char** argv)
{
  juce::ScopedJuceInitialiser_GUI framework;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
