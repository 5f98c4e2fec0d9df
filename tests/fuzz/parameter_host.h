#pragma once

// Stands in for the processor in the fuzz targets that read its parameters (saved states, presets): its
// real parameter layout in a value tree state, and nothing else, so that no audio chain is built.

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/cabinet/CabinetLibrary.h"
#include "plugin/models/ProfileLibrary.h"
#include "plugin/state/ParameterLayout.h"

namespace gravelhorn::fuzz
{
class ParameterHost : public juce::AudioProcessor
{
public:
  ParameterHost()
      : parameters(*this, nullptr, "PARAMS",
                   ParameterLayout::create(ProfileLibrary::getNames(), CabinetLibrary::names()))
  {
  }

  const juce::String getName() const override { return "fuzz"; }
  void prepareToPlay(double, int) override {}
  void releaseResources() override {}
  void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return false; }
  bool producesMidi() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
  bool hasEditor() const override { return false; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String&) override {}
  void getStateInformation(juce::MemoryBlock&) override {}
  void setStateInformation(const void*, int) override {}

  juce::AudioProcessorValueTreeState parameters;
};
} // namespace gravelhorn::fuzz
