#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters as hosts and saved states know them: IDs, names, ranges, steps, skews,
// defaults and units. IDs and ranges are what automation and saved projects refer to, so they stay as
// they are. Built once, on the message thread, when the processor is constructed.
class ParameterLayout
{
public:
  static constexpr int defaultPedalAProfile = 2;
  static constexpr int defaultPedalBProfile = 0;

  // The layout, with the two pedals' profile selectors offering profileNames and the cabinet selector
  // cabinetNames (index order).
  static juce::AudioProcessorValueTreeState::ParameterLayout create(const juce::StringArray& profileNames,
                                                                    const juce::StringArray& cabinetNames);

  ParameterLayout() = delete;
};
