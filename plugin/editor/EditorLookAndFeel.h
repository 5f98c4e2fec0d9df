#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's own drawing of the framework pieces it shows on top of the artwork: popup menus
// (dark plate, cream text, orange highlight), tooltips and text fields, in the readout typeface.
// Menus keep a fixed pixel size: 18-pixel items, 4-pixel separators, at least 96 pixels wide.
class EditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
  static const juce::Colour plate, rim, text, highlight;

  EditorLookAndFeel();
  ~EditorLookAndFeel() override;

  void setTypeface(juce::Typeface::Ptr face);
  juce::Font textFont(float height) const;

  juce::Font getPopupMenuFont() override;
  void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                 int& idealWidth, int& idealHeight) override;
  void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
  void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                         bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                         const juce::String& shortcutKeyText, const juce::Drawable* icon,
                         const juce::Colour* textColour) override;
  int getPopupMenuBorderSize() override;

  juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                        juce::Rectangle<int> parentArea) override;
  void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

private:
  juce::Typeface::Ptr typeface;
};
