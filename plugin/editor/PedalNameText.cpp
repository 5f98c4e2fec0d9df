/*
 * Lays out and draws a pedal's name display in design sizes that the canvas given by setCanvas
 * maps to pixels, so setCanvas must come before draw. draw picks one of three styles from the
 * Shown kind: a refusal in readout type, a user model's name fitted by layoutUserModelName under
 * its tag, or a profile name at the shared size from nameDisplaySize. It then strokes the chevron
 * at the bottom of the area. Both sizing methods build on fitProfileNameSize, which shrinks from
 * 50 one step at a time.
 */
#include "plugin/editor/PedalNameText.h"

#include "plugin/PluginProcessor.h"
#include "plugin/editor/EditorLookAndFeel.h"

PedalNameText::PedalNameText(juce::Typeface::Ptr name, juce::Typeface::Ptr readout, juce::StringArray names,
                             juce::String tag)
    : nameFace(std::move(name)), readoutFace(std::move(readout)),
      builtInNames(names.isEmpty() ? MorrowgateAudioProcessor::getProfileNames() : std::move(names)),
      userTag(std::move(tag))
{
}

void PedalNameText::setCanvas(const DesignCanvas& newCanvas)
{
  canvas = newCanvas;
}

int PedalNameText::fitProfileNameSize(const juce::String& text, int areaWidth) const
{
  int size = 50;
  auto font = canvas.font(nameFace, (float)size);
  const float limit = 0.95f * (float)areaWidth;
  // The search stops at 18 even when the text is still too wide. For example, a width of 200 gives
  // a limit of 190, so a name 240 wide at size 50 shrinks until it is no wider than 190.
  while (font.getStringWidthFloat(text) > limit && size > 18)
  {
    --size;
    font = canvas.font(nameFace, (float)size);
  }
  return size;
}

PedalNameText::NameLayout PedalNameText::layoutUserModelName(const juce::String& text,
                                                             juce::Rectangle<int> area) const
{
  const float limit = 0.95f * (float)area.getWidth();
  const auto widthAt = [this](const juce::String& line, int size)
  { return canvas.font(nameFace, (float)size).getStringWidthFloat(line); };

  const int single = fitProfileNameSize(text, area.getWidth());
  const auto words = juce::StringArray::fromTokens(text.trim(), " ", "");
  // One line is kept when the text fits at its single-line size, or when it has a single word with
  // no space to split at. Such a word keeps the size fitProfileNameSize reached.
  if (widthAt(text, single) <= limit || words.size() < 2)
    return {juce::StringArray(text), single};

  // Of the splits at a space, the one whose longer line is shortest.
  juce::StringArray best;
  float bestWidth = 0.0f;
  // The splits are only ranked, so a fixed size of 50 serves. For "Big Fuzz Drive", split 1 gives
  // "Big" / "Fuzz Drive" and split 2 gives "Big Fuzz" / "Drive". The one with the shorter longer
  // line wins, and a tie keeps the earlier split.
  for (int split = 1; split < words.size(); ++split)
  {
    const auto first = words.joinIntoString(" ", 0, split), second = words.joinIntoString(" ", split);
    const float width = juce::jmax(widthAt(first, 50), widthAt(second, 50));
    if (best.isEmpty() || width < bestWidth)
    {
      best = juce::StringArray(first, second);
      bestWidth = width;
    }
  }
  int size = 50;
  const auto fits = [&](int s)
  {
    const auto font = canvas.font(nameFace, (float)s);
    // Two lines need twice the font height within the box and each line within 95 % of its width.
    return 2.0f * font.getHeight() <= (float)area.getHeight() && widthAt(best[0], s) <= limit &&
           widthAt(best[1], s) <= limit;
  };
  // The size bottoms out at 10 even when nothing fits there.
  while (size > 10 && !fits(size))
    --size;
  return {best, size};
}

int PedalNameText::nameDisplaySize(int areaWidth) const
{
  if (areaWidth == cachedNameWidth)
    return cachedNameSize;
  // A margin of 9 % of the width on each side keeps the widest name clear of the window's rim.
  const int innerWidth = juce::roundToInt((float)areaWidth * 0.82f / 0.95f);
  int size = 50;
  for (const auto& name : builtInNames)
    size = juce::jmin(size, fitProfileNameSize(name, innerWidth));
  cachedNameWidth = areaWidth;
  cachedNameSize = size;
  return size;
}

void PedalNameText::draw(juce::Graphics& g, const PedalNameDisplay::Shown& shown,
                         juce::Rectangle<int> area) const
{
  if (shown.kind == PedalNameDisplay::Kind::error)
  {
    g.setColour(juce::Colour(232, 120, 96));
    g.setFont(canvas.font(readoutFace, 13.0f));
    g.drawFittedText(shown.text, area.reduced(juce::roundToInt(4.0f * canvas.getScale())),
                     juce::Justification::centred, 4);
    return;
  }
  if (shown.kind == PedalNameDisplay::Kind::userModel)
  {
    // A user model is marked above its name so it never passes for a built-in profile.
    const auto tag = area.removeFromTop(juce::roundToInt(16.0f * canvas.getScale()));
    g.setColour(EditorLookAndFeel::text.withAlpha(0.7f));
    g.setFont(canvas.font(readoutFace, 12.0f));
    g.drawFittedText(userTag, tag, juce::Justification::centredBottom, 1);
  }
  const float s = canvas.getScale();
  if (shown.kind == PedalNameDisplay::Kind::userModel)
  {
    // A user model's name is fitted to the box on its own, over two lines if it must; the chevron keeps
    // its strip at the bottom.
    g.setColour(juce::Colour(240, 200, 120));
    const auto text = area.withTrimmedBottom(juce::roundToInt(7.0f * s));
    const auto layout = layoutUserModelName(shown.text, text);
    g.setFont(canvas.font(nameFace, (float)layout.size));
    // A single line is drawn in the area below the tag. Two lines use the box trimmed for the
    // chevron and may be squeezed to 0.6 of their width.
    if (layout.lines.size() == 1)
      g.drawFittedText(shown.text, area, juce::Justification::centred, 1);
    else
      g.drawFittedText(layout.lines.joinIntoString("\n"), text, juce::Justification::centred, 2, 0.6f);
  }
  else
  {
    g.setColour(EditorLookAndFeel::text);
    g.setFont(canvas.font(nameFace, (float)nameDisplaySize(area.getWidth())));
    g.drawFittedText(shown.text, area, juce::Justification::centred, 1);
  }

  const float cx = (float)(area.getX() + area.getWidth() / 2);
  // Each chevron measure has a floor: half-width 6, tip 4 above the bottom, 5 tall. At a scale of
  // 0.5 the floors 4, 2 and 3 apply, so the mark stays visible.
  const float hw = juce::jmax(6.0f * s, 4.0f);
  const float tipY = (float)area.getBottom() - juce::jmax(4.0f * s, 2.0f);
  const float topY = tipY - juce::jmax(5.0f * s, 3.0f);
  juce::Path chevron;
  chevron.startNewSubPath(cx - hw, topY);
  chevron.lineTo(cx, tipY);
  chevron.lineTo(cx + hw, topY);
  g.strokePath(chevron, juce::PathStrokeType(juce::jmax(1.5f * s, 1.0f), juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}
