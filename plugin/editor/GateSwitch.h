#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The noise gate's switch: a small dark plate with a lamp and the word GATE, drawn in code in the
// colours of the pedals' lamps (orange while on, dark red while off). A click toggles it; it takes
// no keys, like the footswitches. Message thread only.
class GateSwitch : public juce::ToggleButton
{
public:
  GateSwitch();
  ~GateSwitch() override;

  void setTypeface(juce::Typeface::Ptr face);
  // Pixels per design unit, for the lamp's glow and the lettering.
  void setScale(float pixelsPerUnit);
  // The lamp's circle in local pixels.
  juce::Rectangle<float> lampArea() const;

  void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                   bool shouldDrawButtonAsDown) override;

private:
  juce::Typeface::Ptr typeface;
  float scale = 1.0f;
};
