#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

// One parameter's plain value as the processor reads it on any thread, the audio thread included: a
// lock-free load of the framework's raw value. A host can automate a parameter to NaN; a read then gives
// the parameter's default instead, so that the chain never turns its output into NaN.
struct RawParameter
{
  std::atomic<float>* value = nullptr;
  float fallback = 0.0f;

  float load() const
  {
    const float v = value->load();
    return std::isfinite(v) ? v : fallback;
  }
};

// Every parameter of the layout, looked up once by ID when the processor is constructed (message
// thread); reading them afterwards neither locks nor allocates.
struct RawParameters
{
  explicit RawParameters(juce::AudioProcessorValueTreeState& parameters);

  RawParameter input, pedalAProfile, pedalAMix, pedalABypass, pedalBProfile, pedalBMix, pedalBBypass, highCut,
      gateActive, tight, tone, mid, shape, output, cabActive, cabinet, cabLevel;
};
