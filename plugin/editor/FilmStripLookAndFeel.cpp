/*
 * Draws rotary sliders by picking one frame from a vertical image strip. setImage stores the strip
 * and its frame count. frameIndexFor turns the slider position into a frame, and frameRectangle
 * cuts that frame out for drawRotarySlider.
 */
#include "plugin/editor/FilmStripLookAndFeel.h"

#include <cmath>

#include "plugin/editor/EditorLookAndFeel.h"

FilmStripLookAndFeel::~FilmStripLookAndFeel() = default;

void FilmStripLookAndFeel::setImage(juce::Image image, int frames)
{
  strip = std::move(image);
  // Frame counts of 1, 0 or below all become 1, so the divisions and the frameCount - 1 below
  // never see zero frames.
  frameCount = frames >= 2 ? frames : 1;
}

int FilmStripLookAndFeel::frameIndexFor(double sliderPos) const
{
  // With 101 frames, position 0.5 gives round(100 * 0.5) = 50. Positions outside 0..1 are clamped
  // to the first or last frame.
  const int index = (int)std::round((float)(frameCount - 1) * (float)sliderPos);
  return juce::jlimit(0, frameCount - 1, index);
}

juce::Rectangle<int> FilmStripLookAndFeel::frameRectangle(int index) const
{
  // Integer division: any leftover rows at the bottom of the strip are never shown.
  const int frameHeight = strip.getHeight() / frameCount;
  return {0, index * frameHeight, strip.getWidth(), frameHeight};
}

void FilmStripLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float, float, juce::Slider&)
{
  if (!strip.isValid())
  {
    // Without a strip, the knob becomes a plain disc in the editor's text colour.
    g.setColour(EditorLookAndFeel::text);
    g.fillEllipse((float)x, (float)y, (float)width, (float)height);
    return;
  }
  const auto source = frameRectangle(frameIndexFor(sliderPos));
  g.drawImage(strip, x, y, width, height, source.getX(), source.getY(), source.getWidth(), source.getHeight(),
              false);
}
