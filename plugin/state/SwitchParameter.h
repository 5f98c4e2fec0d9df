#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// An on/off parameter whose value, as hosts and the editor read it, is always exactly 0 or 1.
// The framework's boolean keeps whatever raw value it was last given (0.66 switches it on but reads
// back as 0.66), so a host that compares values after restoring a state saw numbers the state never
// held. Any value of 0.5 or more is on, as before.
class SwitchParameter : public juce::AudioParameterBool
{
public:
  using juce::AudioParameterBool::AudioParameterBool;

private:
  float getValue() const override { return get() ? 1.0f : 0.0f; }
};
