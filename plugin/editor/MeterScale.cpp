/*
 * Converts between levels in dB and fractions of meter height, and builds on that to give each
 * segment's top level, the colour of a lit segment and where the printed marks go. dbAtFraction
 * and fractionAtDb are inverse piecewise-linear maps that meet at half height, which is -12 dB.
 * draw places each mark with fractionAtDb, so the marks line up with the segments.
 */
#include "plugin/editor/MeterScale.h"

#include <cmath>

namespace
{
// The meters' mapping, inverted: height fraction to dB.
float dbAtFraction(float f)
{
  // Lower half: f 0.25 gives 0.5 * 48 - 60 = -36 dB. Upper half: f 0.75 gives 0.5 * 12 - 12 = -6
  // dB.
  if (f <= 0.5f)
    return f * 2.0f * 48.0f - 60.0f;
  return (f - 0.5f) * 2.0f * 12.0f - 12.0f;
}

float fractionAtDb(float db)
{
  // Levels outside -60 .. 0 dB are clamped, so -80 dB sits at 0 and +3 dB sits at 1.
  if (db <= -12.0f)
    return juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 48.0f) * 0.5f;
  return juce::jlimit(0.0f, 1.0f, (db + 12.0f) / 12.0f) * 0.5f + 0.5f;
}
} // namespace

float MeterScale::segmentTopDb(int i, int count)
{
  return dbAtFraction((float)i / (float)count);
}

juce::Colour MeterScale::segmentColour(int i, int count)
{
  const float db = segmentTopDb(i, count);
  // Shade offset rises with the index. With 30 segments, segment 1 gets 0 and segment 30 gets
  // floor(44 * 29 / 30) = 42. Amber uses half of it for red.
  const int c = (int)std::floor(44.0f * (float)(i - 1) / (float)count);
  // The small tolerance keeps a segment whose top falls exactly on a zone edge in the lower zone
  // despite float error. For example, segment 15 of 30 tops at -12 dB and stays cream.
  if (db <= zoneAmberDb + 1e-4f)
    return juce::Colour((juce::uint8)(198 + c), (juce::uint8)(193 + c), (juce::uint8)(180 + c));
  if (db <= zoneRedDb + 1e-4f)
    return juce::Colour((juce::uint8)(220 + c / 2), (juce::uint8)(140 + c), (juce::uint8)40);
  return juce::Colour(236, 64, 40);
}

juce::String MeterScale::markText(float db)
{
  return juce::String(juce::roundToInt(db));
}

void MeterScale::draw(juce::Graphics& g, float x, float top, float bottom, bool labelsOnRight, float scale,
                      const juce::Font& font)
{
  // The gap is wider than the tick: both are short dashes, and a label's minus sign right after its
  // tick read as a double dash ("--36").
  const float tick = 3.0f * scale, gap = 5.0f * scale, width = 26.0f * scale;
  const float textHeight = font.getHeight();
  g.setFont(font);
  for (float db : marksDb)
  {
    // y is measured up from bottom, so -12 dB lands halfway between top and bottom.
    const float y = bottom - fractionAtDb(db) * (bottom - top);
    const bool zero = db == 0.0f;
    g.setColour(juce::Colour(243, 238, 225).withAlpha(zero ? 0.95f : 0.7f));
    if (labelsOnRight)
    {
      g.drawLine(x, y, x + tick, y, juce::jmax(1.0f, scale));
      g.drawText(markText(db),
                 juce::Rectangle<float>(x + tick + gap, y - textHeight / 2.0f, width, textHeight),
                 juce::Justification::centredLeft, false);
    }
    else
    {
      g.drawLine(x - tick, y, x, y, juce::jmax(1.0f, scale));
      g.drawText(markText(db),
                 juce::Rectangle<float>(x - tick - gap - width, y - textHeight / 2.0f, width, textHeight),
                 juce::Justification::centredRight, false);
    }
  }
}
