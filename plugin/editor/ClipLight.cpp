/*
 * A pair of latching clip lamps. notePeak lights a channel's lamp the first time its peak reaches
 * clipDb, and the lamp stays lit until clear() runs or the light is clicked. paint draws each lamp
 * inside the rectangle last given to setLampAreas.
 */
#include "plugin/editor/ClipLight.h"

void ClipLight::notePeak(int channel, float peakDb)
{
  // Channels outside 0..1 are clamped, so any negative channel counts as left and any channel
  // above 1 counts as right.
  auto& lamp = latched[(size_t)juce::jlimit(0, 1, channel)];
  // An already lit lamp skips the repaint, so a run of peaks at or above clipDb repaints only
  // once.
  if (!lamp && peakDb >= clipDb)
  {
    lamp = true;
    repaint();
  }
}

void ClipLight::clear()
{
  latched = {false, false};
  repaint();
}

void ClipLight::setLampAreas(juce::Rectangle<float> left, juce::Rectangle<float> right)
{
  lamps = {left, right};
  repaint();
}

void ClipLight::paint(juce::Graphics& g)
{
  for (size_t i = 0; i < 2; ++i)
  {
    const auto r = lamps[i];
    // The corner radius follows the lamp's shorter side: a 20 x 8 lamp gets a radius of 2.8.
    const float corner = juce::jmin(r.getHeight(), r.getWidth()) * 0.35f;
    if (latched[i])
    {
      g.setColour(juce::Colour(236, 64, 40).withAlpha(0.35f));
      // The halo grows by 40% of the lamp's height on every side, with twice the lamp's corner
      // radius.
      g.fillRoundedRectangle(r.expanded(r.getHeight() * 0.4f), corner * 2.0f);
      g.setColour(juce::Colour(255, 80, 52));
      g.fillRoundedRectangle(r, corner);
    }
    else
    {
      g.setColour(juce::Colour(60, 18, 14));
      g.fillRoundedRectangle(r, corner);
    }
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawRoundedRectangle(r, corner, 1.0f);
  }
}

void ClipLight::mouseDown(const juce::MouseEvent&)
{
  // A click anywhere on the component, not only on a lamp, puts out both lamps.
  clear();
}
