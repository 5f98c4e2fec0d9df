/*
 * Paints a toggle button from one frame of a picture strip. frameIndex chooses the frame from the
 * toggle state, the inverted flag and whether the mouse is down. frameRectangle cuts that frame
 * out of the strip, reading down or across depending on its shape.
 */
#include "plugin/editor/ImageToggleButton.h"

ImageToggleButton::~ImageToggleButton() = default;

void ImageToggleButton::setStrip(juce::Image image, int frames)
{
  strip = std::move(image);
  // Counts below 2 become 1, and frameRectangle then uses the whole picture.
  frameCount = frames >= 2 ? frames : 1;
}

int ImageToggleButton::frameIndex(bool isDown) const
{
  int index = 0;
  // The button reads as "on" when its state differs from inverted, so an inverted switch that is
  // off shows frame 1.
  if (getToggleState() != inverted)
    index = frameCount >= 2 ? 1 : 0;
  if (isDown && frameCount >= 2)
    index = juce::jmin(index + 1, frameCount - 1);
  return index;
}

juce::Rectangle<int> ImageToggleButton::frameRectangle(int index) const
{
  if (frameCount < 2)
    return strip.getBounds();
  // A picture that is exactly square is split left to right.
  if (strip.getWidth() < strip.getHeight())
  {
    const int frameHeight = strip.getHeight() / frameCount;
    return {0, index * frameHeight, strip.getWidth(), frameHeight};
  }
  const int frameWidth = strip.getWidth() / frameCount;
  return {index * frameWidth, 0, frameWidth, strip.getHeight()};
}

void ImageToggleButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
  if (!strip.isValid())
  {
    // Without a strip, the framework's own toggle drawing is used.
    juce::ToggleButton::paintButton(g, highlighted, down);
    return;
  }
  const auto source = frameRectangle(frameIndex(down));
  g.drawImage(strip, 0, 0, getWidth(), getHeight(), source.getX(), source.getY(), source.getWidth(),
              source.getHeight(), false);
}
