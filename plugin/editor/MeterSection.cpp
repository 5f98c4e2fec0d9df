/*
 * Runs one side's meters. Each tick, update takes the peaks from the audio thread's slots, passes
 * them to the clip light and moves the shown peak and RMS through their ballistics; repaintLevels
 * then asks for the levels area to be redrawn. paintOnCanvas draws both bars, the dB scale and the
 * readout from those shown values, mapping design rectangles to pixels through the canvas. The
 * shown values start at -60 dB and are the only state that update and painting share.
 */
#include "plugin/editor/MeterSection.h"

#include <cmath>

#include "plugin/editor/EditorLookAndFeel.h"
#include "plugin/editor/MeterScale.h"

MeterSection::MeterSection(const Layout& l, const Slots& s, juce::Typeface::Ptr face)
    : CanvasSection(l.area), layout(l), slots(s), readoutFace(std::move(face))
{
  clipLight.setTooltip("Clip: lights when a sample reaches 0 dBFS; click to clear");
  addAndMakeVisible(clipLight);
}

MeterSection::~MeterSection() = default;

void MeterSection::placeChildren()
{
  // The light takes clicks over the printed IN or OUT too; its lamps sit over the bars.
  place(clipLight, layout.clipLight);
  const auto& canvas = getCanvas();
  // The lamp areas are given relative to the light's own top-left corner, because the light draws
  // in its own coordinates.
  const auto origin = canvas.map(layout.clipLight).getPosition().toFloat();
  clipLight.setLampAreas(canvas.map(layout.lamps[0]).toFloat() - origin,
                         canvas.map(layout.lamps[1]).toFloat() - origin);
}

void MeterSection::update(double dtSeconds)
{
  for (size_t channel = 0; channel < 2; ++channel)
  {
    // exchange takes the peak and resets the slot to the floor in one step. A tick with no new
    // audio then reads -60, and the shown peak falls.
    const float peak = slots.peaks[channel]->exchange(-60.0f);
    clipLight.notePeak((int)channel, peak);
    shownPeakDb[channel] = nextPeakDb(shownPeakDb[channel], peak);
    shownRmsDb[channel] = nextRmsDb(shownRmsDb[channel], slots.rms[channel]->load(), dtSeconds);
  }
}

void MeterSection::repaintLevels()
{
  repaintArea(layout.levels);
}

void MeterSection::paintOnCanvas(juce::Graphics& g)
{
  const auto& canvas = getCanvas();
  for (size_t channel = 0; channel < 2; ++channel)
    drawBar(g, canvas.map(layout.bars[channel]), shownPeakDb[channel], shownRmsDb[channel]);
  // The scale spans the bars' design height, its ends mapped as points.
  const auto& bar = layout.bars[0];
  const float top = (float)canvas.map(bar.getTopLeft()).y;
  const float bottom = (float)canvas.map(bar.getBottomLeft()).y;
  // Only the x of the mapped point is used; the 0 for y is a placeholder.
  MeterScale::draw(g, (float)canvas.map(juce::Point<float>(layout.scaleX, 0.0f)).x, top, bottom,
                   layout.labelsOnRight, canvas.getScale(), canvas.font(readoutFace, 12.0f));
  drawReadout(g, canvas.map(layout.readout), shownPeakDb[0], shownPeakDb[1]);
}

// Example: -36 dB gives (24 / 48) * 0.5 = 0.25, and -6 dB gives (6 / 12) * 0.5 + 0.5 = 0.75.
// Anything above 0 dB clamps to 1.
float MeterSection::meterFraction(float db)
{
  if (db <= -12.0f)
    return juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 48.0f) * 0.5f;
  return juce::jlimit(0.0f, 1.0f, (db + 12.0f) / 12.0f) * 0.5f + 0.5f;
}

int MeterSection::litSegmentCount(float fraction)
{
  int lit = 0;
  // Keeps the highest segment whose upper edge the fraction reaches. The 0.0001 slack lets a
  // fraction that lands on an edge, such as 0.5 for -12 dB, still light segment 15 of 30 despite
  // rounding.
  for (int i = 1; i <= segments; ++i)
    if (fraction + 0.0001f >= (float)i / (float)segments)
      lit = i;
  return lit;
}

float MeterSection::nextPeakDb(float shownDb, float takenPeakDb)
{
  // Example: shown -10 dB with a new peak of -20 dB gives -11.8 dB. From -59 dB the fall stops at
  // -60.
  if (takenPeakDb >= shownDb)
    return takenPeakDb;
  return juce::jmax(shownDb - 1.8f, -60.0f);
}

float MeterSection::nextRmsDb(float shownDb, float rmsDb, double dtSeconds)
{
  if (rmsDb >= shownDb)
    return rmsDb;
  // With dtSeconds 0.02 the line falls 0.8 dB per tick, and it stops at the current RMS rather
  // than passing below it.
  return juce::jmax(shownDb - 40.0f * (float)dtSeconds, rmsDb);
}

void MeterSection::drawBar(juce::Graphics& g, juce::Rectangle<int> area, float peakDb, float rmsDb) const
{
  const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
  // Empty or inverted areas draw nothing.
  if (w <= 0 || h <= 0)
    return;
  const float s = getCanvas().getScale();
  const float bottom = (float)(y + h);
  const float f = meterFraction(peakDb);

  g.setColour(juce::Colours::black.withAlpha(0.78f));
  // The frame extends 3 pixels beyond the bar on each side, whatever the scale.
  g.fillRoundedRectangle((float)x - 3.0f, (float)y - 3.0f, (float)w + 6.0f, (float)h + 6.0f, 3.0f);
  g.setColour(juce::Colour(96, 96, 96));
  g.drawRoundedRectangle((float)x - 2.5f, (float)y - 2.5f, juce::jmax((float)w + 5.0f, 0.0f),
                         juce::jmax((float)h + 5.0f, 0.0f), 3.0f, 1.0f);

  const float midX = (float)(x + w / 2);
  g.setGradientFill(juce::ColourGradient(juce::Colour(184, 184, 184), midX, (float)y,
                                         juce::Colour(112, 112, 112), midX, bottom, false));
  g.fillRect(area);

  // Each segment gets h / 30 of the height, less a gap of at least 1 pixel. For example, h 300 at
  // scale 1 gives pitch 10 and segments 8.65 high.
  const float pitch = (float)h / (float)segments;
  const float gap = juce::jmax(1.35f * s, 1.0f);
  const int lit = litSegmentCount(f);
  for (int i = 1; i <= segments; ++i)
  {
    // Segment 1 is at the bottom: its top is bottom - pitch, moved down by half a gap so the gaps
    // split evenly.
    const juce::Rectangle<float> segment((float)x, bottom - (float)i * pitch + gap / 2.0f, (float)w,
                                         juce::jmax(pitch - gap, 1.0f));
    if (i <= lit)
    {
      g.setColour(MeterScale::segmentColour(i, segments));
      g.fillRoundedRectangle(segment, 0.8f);
    }
    else
    {
      g.setColour(juce::Colours::black.withAlpha(0.22f));
      g.fillRect(segment);
    }
  }

  const float rf = meterFraction(rmsDb);
  // The RMS line overhangs the bar by twice the scale, truncated, or by 1 pixel when that is below
  // 2. For example, scale 1.5 gives 3.
  const int twice = (int)(2.0f * s);
  const float overhang = (float)(twice >= 2 ? twice : 1);
  const float rmsY = bottom - rf * (float)h;
  g.setColour(juce::Colours::white.withAlpha(0.72f));
  g.drawLine((float)x - overhang, rmsY, (float)(x + w) + overhang, rmsY, juce::jmax(s, 1.0f));

  // At -60 dB or below the fraction is 0, and no peak line is drawn.
  if (f > 0.0f)
  {
    const float levelY = bottom - f * (float)h;
    g.setColour(EditorLookAndFeel::text);
    g.drawLine((float)x, levelY, (float)(x + w), levelY, juce::jmax(1.4f * s, 1.0f));
  }
}

juce::String MeterSection::formatReadout(float a, float b)
{
  // Example: -3.24 and -7 give -3.2, shown as "-3.2 dB"; 2.06 gives "+2.1 dB".
  const float v = juce::jmax(a, b);
  // Levels that would round to -60.0 or lower read as the floor, with no decimal.
  if (v <= -59.95f)
    return "-60 dB";
  // Rounded first, so that -0.04 reads 0.0 and not -0.0; a positive level carries its sign.
  const float r = std::round(v * 10.0f) / 10.0f;
  if (r == 0.0f)
    return "0.0 dB";
  const auto text = juce::String(r, 1);
  return (r > 0.0f ? "+" + text : text) + " dB";
}

void MeterSection::drawReadout(juce::Graphics& g, juce::Rectangle<int> area, float a, float b) const
{
  const float s = getCanvas().getScale();
  const auto outer = area.toFloat();
  // The box is inset by one scaled unit at the sides and four at the top and bottom, and never has
  // a negative size.
  const juce::Rectangle<float> box(outer.getX() + s, outer.getY() + 4.0f * s,
                                   juce::jmax(outer.getWidth() - 2.0f * s, 0.0f),
                                   juce::jmax(outer.getHeight() - 8.0f * s, 0.0f));
  g.setColour(juce::Colours::black.withAlpha(0.68f));
  g.fillRoundedRectangle(box, 4.0f * s);
  g.setColour(juce::Colour(112, 112, 112).withAlpha(0.72f));
  g.drawRoundedRectangle(box, 4.0f * s, juce::jmax(s, 1.0f));

  g.setColour(juce::Colours::white.withAlpha(0.94f));
  g.setFont(getCanvas().font(readoutFace, 15.0f));
  // The text is centred in the full area, not in the inset box, and shrinks to fit on one line.
  g.drawFittedText(formatReadout(a, b), area, juce::Justification::centred, 1);
}
