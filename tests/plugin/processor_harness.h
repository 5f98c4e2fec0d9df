#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"

namespace gravelhorn::testing
{
// One framework instance for the whole test program (parameter trees need the message manager). It is
// never destroyed: shutting the framework down from a static destructor at exit runs after some of the
// framework's own statics are gone, and crashes.
inline void ensureJuceInitialised()
{
  static juce::ScopedJuceInitialiser_GUI* initialiser = new juce::ScopedJuceInitialiser_GUI;
  (void)initialiser;
}

// Sets a parameter by its real value (dB, fraction, index ...), notifying listeners as a host would.
inline void setParameter(MorrowgateAudioProcessor& processor, const char* id, float value)
{
  auto* parameter = processor.parameters.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float rawParameter(MorrowgateAudioProcessor& processor, const char* id)
{
  return processor.parameters.getRawParameterValue(id)->load();
}

inline std::unique_ptr<MorrowgateAudioProcessor> makeProcessor(int channels = 2)
{
  ensureJuceInitialised();
  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
  juce::AudioProcessor::BusesLayout layout;
  layout.inputBuses.add(set);
  layout.outputBuses.add(set);
  processor->setBusesLayout(layout);
  return processor;
}

// A plain stage for filter measurements: both pedals bypassed, gate off.
inline void makeTransparentStage(MorrowgateAudioProcessor& processor)
{
  setParameter(processor, "pedalABypass", 1.0f);
  setParameter(processor, "pedalBBypass", 1.0f);
  setParameter(processor, "gateActive", 0.0f);
}

// Runs `inputs` (one signal per channel; the last one also feeds any further channels) through the
// processor in blocks and returns the output of every channel.
inline std::vector<std::vector<float>>
runChannels(MorrowgateAudioProcessor& processor, const std::vector<std::vector<float>>& inputs, int blockSize)
{
  const int channels = processor.getTotalNumOutputChannels();
  const size_t length = inputs.front().size();
  std::vector<std::vector<float>> output((size_t)channels, std::vector<float>(length));
  juce::AudioBuffer<float> buffer(channels, blockSize);
  juce::MidiBuffer midi;
  for (size_t offset = 0; offset < length; offset += (size_t)blockSize)
  {
    const int n = (int)std::min<size_t>((size_t)blockSize, length - offset);
    buffer.setSize(channels, n, false, false, true);
    for (int c = 0; c < channels; ++c)
    {
      const auto& input = inputs[std::min((size_t)c, inputs.size() - 1)];
      std::copy(input.begin() + (long)offset, input.begin() + (long)offset + n, buffer.getWritePointer(c));
    }
    processor.processBlock(buffer, midi);
    for (int c = 0; c < channels; ++c)
      std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                output[(size_t)c].begin() + (long)offset);
  }
  return output;
}

// Runs `input` (one channel, copied to every channel) through the processor in blocks and returns
// the output of every channel.
inline std::vector<std::vector<float>> runSignal(MorrowgateAudioProcessor& processor,
                                                 const std::vector<float>& input, int blockSize)
{
  return runChannels(processor, {input}, blockSize);
}

inline std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude)
{
  std::vector<float> signal((size_t)numSamples);
  for (int i = 0; i < numSamples; ++i)
    signal[(size_t)i] =
        amplitude * (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
  return signal;
}

// Deterministic guitar-like test signal: a decaying chord with a little noise.
inline std::vector<float> testSignal(int numSamples, double sampleRate, unsigned seed = 1)
{
  juce::Random random((juce::int64)seed);
  std::vector<float> signal((size_t)numSamples);
  for (int i = 0; i < numSamples; ++i)
  {
    const double t = i / sampleRate;
    const double chord = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 164.8 * t) +
                         0.4 * std::sin(2 * M_PI * 220 * t);
    signal[(size_t)i] = (float)(0.3 * chord * std::exp(-2.0 * t) + 0.01 * (random.nextFloat() - 0.5f));
  }
  return signal;
}

inline double rmsOf(const std::vector<float>& signal, size_t from, size_t to)
{
  double sum = 0.0;
  for (size_t i = from; i < to; ++i)
    sum += (double)signal[i] * signal[i];
  return std::sqrt(sum / (double)(to - from));
}
} // namespace gravelhorn::testing
