/*
 * Restyles popup menus and tooltips. The constructor stores colours under the framework's colour
 * IDs, and the drawing methods read them back through findColour. All text comes from textFont,
 * which uses the face set by setTypeface or the default face while none is set. Tooltip sizing and
 * tooltip drawing lay out the text the same way, so the drawn text fits the bounds that were
 * computed for it.
 */
#include "plugin/editor/EditorLookAndFeel.h"

#include <cmath>

const juce::Colour EditorLookAndFeel::plate(0xf21a1918);
const juce::Colour EditorLookAndFeel::rim(0xff6a6660);
const juce::Colour EditorLookAndFeel::text(243, 238, 225);
const juce::Colour EditorLookAndFeel::highlight(255, 128, 24);

namespace
{
constexpr float menuTextHeight = 14.0f;
constexpr float tooltipTextHeight = 14.0f;
constexpr int tooltipMaxWidth = 320;
} // namespace

EditorLookAndFeel::EditorLookAndFeel()
{
  // These IDs are what drawPopupMenuBackground, drawPopupMenuItem and drawTooltip look up, so
  // changing a colour here changes what they paint.
  setColour(juce::PopupMenu::backgroundColourId, plate);
  setColour(juce::PopupMenu::textColourId, text);
  setColour(juce::PopupMenu::highlightedBackgroundColourId, highlight);
  setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(24, 16, 8));
  setColour(juce::TooltipWindow::backgroundColourId, plate);
  setColour(juce::TooltipWindow::textColourId, text);
  setColour(juce::TooltipWindow::outlineColourId, rim);
}

EditorLookAndFeel::~EditorLookAndFeel() = default;

void EditorLookAndFeel::setTypeface(juce::Typeface::Ptr face)
{
  typeface = std::move(face);
}

juce::Font EditorLookAndFeel::textFont(float height) const
{
  // A null face falls back to the framework's default font at the same height.
  return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
}

juce::Font EditorLookAndFeel::getPopupMenuFont()
{
  return textFont(menuTextHeight);
}

void EditorLookAndFeel::getIdealPopupMenuItemSize(const juce::String& itemText, bool isSeparator, int,
                                                  int& idealWidth, int& idealHeight)
{
  // Room for the tick on the left and a sub-menu arrow on the right, as the framework lays them out.
  idealWidth = juce::jmax(96, juce::roundToInt(textFont(menuTextHeight).getStringWidthFloat(itemText)) + 40);
  idealHeight = isSeparator ? 4 : 18;
}

int EditorLookAndFeel::getPopupMenuBorderSize()
{
  return 3;
}

void EditorLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
  const auto area = juce::Rectangle<int>(width, height).toFloat();
  // The fill is followed by a 1-pixel rim around the menu's full area.
  g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
  g.setColour(rim);
  g.drawRect(area, 1.0f);
}

void EditorLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                          bool hasSubMenu, const juce::String& itemText,
                                          const juce::String& shortcutKeyText, const juce::Drawable*,
                                          const juce::Colour* textColour)
{
  if (isSeparator)
  {
    g.setColour(rim.withAlpha(0.7f));
    // A 1-pixel line centred in the separator row, 12 pixels shorter than the row.
    g.fillRect(area.reduced(6, 0).withSizeKeepingCentre(area.getWidth() - 12, 1));
    return;
  }
  auto r = area.reduced(1, 0);
  // A colour passed in by the caller overrides the theme text colour, but highlighting still
  // replaces it.
  auto ink = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
  // Disabled items are never highlighted, and their ink is dimmed to 45% alpha below.
  if (isHighlighted && isActive)
  {
    g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
    g.fillRoundedRectangle(r.toFloat(), 3.0f);
    ink = findColour(juce::PopupMenu::highlightedTextColourId);
  }
  if (!isActive)
    ink = ink.withMultipliedAlpha(0.45f);
  g.setColour(ink);
  g.setFont(textFont(menuTextHeight));

  // The tick column is a square as wide as the row is tall. In an 18-pixel row, a 32% inset on
  // each side leaves a dot about 6.5 pixels across.
  const int tickWidth = r.getHeight();
  auto tickArea = r.removeFromLeft(tickWidth).toFloat().reduced((float)tickWidth * 0.32f);
  if (isTicked)
    g.fillEllipse(tickArea);
  if (hasSubMenu)
  {
    // The sub-menu arrow takes a matching square from the right and is drawn as a right-pointing
    // triangle.
    const auto arrow = r.removeFromRight(tickWidth).toFloat().reduced((float)tickWidth * 0.3f);
    juce::Path p;
    p.addTriangle(arrow.getX(), arrow.getY(), arrow.getRight(), arrow.getCentreY(), arrow.getX(),
                  arrow.getBottom());
    g.fillPath(p);
  }
  // A 4-pixel margin is kept between the text and the right edge.
  r.removeFromRight(4);
  if (shortcutKeyText.isNotEmpty())
    g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
  g.drawFittedText(itemText, r, juce::Justification::centredLeft, 1);
}

juce::Rectangle<int> EditorLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                         juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
  juce::AttributedString s;
  s.append(tipText, textFont(tooltipTextHeight), text);
  juce::TextLayout layout;
  // The layout width and font match drawTooltip's, so the lines wrap the same way when drawn.
  layout.createLayoutWithBalancedLineLengths(s, (float)tooltipMaxWidth);
  // 16 and 10 pixels of padding match the 8 x 5 inset that drawTooltip uses on each side.
  const int w = (int)std::ceil(layout.getWidth()) + 16, h = (int)std::ceil(layout.getHeight()) + 10;
  // The tip opens toward the middle of the parent area. With the parent spanning 0..1000, a cursor
  // at x 700 and w 200, the tip starts at 700 - 212 = 488; a cursor at x 300 puts it at 324. The
  // result is then pushed inside parentArea.
  return juce::Rectangle<int>(
             screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
             screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
      .constrainedWithin(parentArea);
}

void EditorLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& tipText, int width, int height)
{
  const auto area = juce::Rectangle<int>(width, height).toFloat();
  g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
  g.fillRoundedRectangle(area, 4.0f);
  g.setColour(findColour(juce::TooltipWindow::outlineColourId));
  // The outline is inset half a pixel so the 1-pixel stroke stays inside the bounds.
  g.drawRoundedRectangle(area.reduced(0.5f), 4.0f, 1.0f);
  juce::AttributedString s;
  s.append(tipText, textFont(tooltipTextHeight), findColour(juce::TooltipWindow::textColourId));
  juce::TextLayout layout;
  layout.createLayoutWithBalancedLineLengths(s, (float)tooltipMaxWidth);
  layout.draw(g, area.reduced(8.0f, 5.0f));
}
