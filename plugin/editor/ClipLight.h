#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Two clip lamps over a meter pair (left and right channel). A lamp latches once its channel
// reaches 0 dBFS and stays lit until the user clicks anywhere on the light. Message thread only.
class ClipLight : public juce::Component, public juce::SettableTooltipClient
{
public:
  static constexpr float clipDb = 0.0f;

  // Latches the lamp of a channel (0 left, 1 right) when its peak reached 0 dBFS.
  void notePeak(int channel, float peakDb);
  bool isLatched(int channel) const { return latched[(size_t)juce::jlimit(0, 1, channel)]; }
  void clear();
  // Where the two lamps are drawn, in local pixels.
  void setLampAreas(juce::Rectangle<float> left, juce::Rectangle<float> right);

  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& e) override;

private:
  std::array<bool, 2> latched{false, false};
  std::array<juce::Rectangle<float>, 2> lamps;
};
