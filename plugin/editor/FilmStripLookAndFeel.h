#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider from a vertical film strip of equally tall frames; the strip carries
// the rotation, so the rotary angles are ignored.
// Shared by every knob drawn from the strip; message thread only.
class FilmStripLookAndFeel : public juce::LookAndFeel_V4
{
public:
  ~FilmStripLookAndFeel() override;
  // A count below 2 makes the whole picture one frame.
  void setImage(juce::Image image, int frames);
  int getFrameCount() const { return frameCount; }
  // Frame shown at a slider position (0 .. 1).
  int frameIndexFor(double sliderPos) const;
  // Source rectangle of a frame inside the strip.
  juce::Rectangle<int> frameRectangle(int index) const;
  void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
  juce::Image strip;
  int frameCount = 1;
};
