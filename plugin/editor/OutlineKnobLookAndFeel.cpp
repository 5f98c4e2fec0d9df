/*
 * Paints a tone knob from the slider's position: a dark disc, a grey track arc over the full
 * sweep, a value arc from the start to the current angle, a grey body ring and a pointer. Every
 * size scales from r, which is 0.43 of the smaller side, so the drawing fits inside the bounds.
 */
#include "plugin/editor/OutlineKnobLookAndFeel.h"

#include <cmath>

#include "plugin/editor/EditorLookAndFeel.h"

OutlineKnobLookAndFeel::~OutlineKnobLookAndFeel() = default;

void OutlineKnobLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float startAngle, float endAngle,
                                              juce::Slider&)
{
  const float cx = (float)x + (float)width * 0.5f;
  const float cy = (float)y + (float)height * 0.5f;
  const float r = 0.43f * (float)juce::jmin(width, height);
  const juce::Colour grey(166, 166, 166);
  const juce::PathStrokeType arcStroke(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

  g.setColour(juce::Colours::black.withAlpha(0.58f));
  g.fillEllipse(cx - 0.73f * r, cy - 0.73f * r, 1.46f * r, 1.46f * r);

  juce::Path track;
  track.addCentredArc(cx, cy, r, r, 0.0f, startAngle, endAngle, true);
  g.setColour(grey);
  g.strokePath(track, arcStroke);

  // Example: sliderPos 0.5 puts the angle midway between the start and end angles.
  const float angle = startAngle + sliderPos * (endAngle - startAngle);
  juce::Path value;
  value.addCentredArc(cx, cy, r, r, 0.0f, startAngle, angle, true);
  g.setColour(EditorLookAndFeel::text);
  g.strokePath(value, arcStroke);

  g.setColour(grey);
  g.drawEllipse(cx - 0.64f * r, cy - 0.64f * r, 1.28f * r, 1.28f * r, 1.25f);

  // Angles run clockwise from straight up, so in screen coordinates sin gives x and -cos gives y.
  const auto pointAt = [&](float distance)
  { return juce::Point<float>(cx + distance * std::sin(angle), cy - distance * std::cos(angle)); };
  g.setColour(EditorLookAndFeel::text);
  // The pointer runs from 0.18 r out to 0.65 r, reaching the body ring at 0.64 r.
  g.drawLine({pointAt(0.18f * r), pointAt(0.65f * r)}, 2.0f);
}
