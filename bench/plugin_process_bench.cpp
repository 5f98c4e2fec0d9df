#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"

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

void runStage(benchmark::State& state, MorrowgateAudioProcessor& processor, double rate, int block)
{

  // One second of input, cycled through block by block; copying it costs little next to the stage.
  std::vector<float> signal((size_t)rate);
  for (size_t i = 0; i < signal.size(); ++i)
    signal[i] = 0.3f * (float)std::sin(2.0 * M_PI * 110.0 * (double)i / rate);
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

void processStage(benchmark::State& state)
{
  const double rate = (double)state.range(0);
  const int block = (int)state.range(1);

  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  setParameter(*processor, "pedalBBypass", 0.0f);
  setParameter(*processor, "gateActive", 1.0f);
  processor->prepareToPlay(rate, block);
  if (!processor->arePedalAModelsLoaded() || !processor->arePedalBModelsLoaded())
  {
    state.SkipWithError("profiles did not load");
    return;
  }
  runStage(state, *processor, rate, block);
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
  runStage(state, *processor, rate, block);
}
} // namespace

BENCHMARK(processStage)
    ->ArgsProduct({{44100, 48000, 96000}, {64, 512}})
    ->ArgNames({"rate", "block"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(processStageWithUserModels)
    ->ArgsProduct({{48000}, {64, 512}})
    ->ArgNames({"rate", "block"})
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
