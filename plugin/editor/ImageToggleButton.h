#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle drawn from a strip of frames: frame 0 while off, frame 1 while on or held down.
// Strips narrower than tall are read top to bottom, others left to right.
// Message thread only.
class ImageToggleButton : public juce::ToggleButton
{
public:
  ~ImageToggleButton() override;
  // A count below 2 makes the whole picture one frame.
  void setStrip(juce::Image image, int frames);
  int getFrameCount() const { return frameCount; }
  // Off shows frame 1 and on frame 0: for a switch whose parameter means the opposite of the strip's
  // pictures (the strips show a pedal bypassed in frame 1; the cabinet's parameter is "on").
  void setInverted(bool shouldInvert) { inverted = shouldInvert; }
  // Frame shown for the current toggle state, with or without the mouse held on the button.
  int frameIndex(bool isDown) const;
  // Source rectangle of a frame inside the strip.
  juce::Rectangle<int> frameRectangle(int index) const;
  void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                   bool shouldDrawButtonAsDown) override;

private:
  juce::Image strip;
  int frameCount = 1;
  bool inverted = false;
};
