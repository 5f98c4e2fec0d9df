#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the small EQ knobs as a track arc, a value arc, a body outline and a pointer.
// Shared by the tone knobs; message thread only.
class OutlineKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
  ~OutlineKnobLookAndFeel() override;
  void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
