#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/DesignCanvas.h"
#include "plugin/editor/PedalModelMenu.h"

// How a pedal's name display sets what it shows, in the display face at the window's scale: a profile
// at the one size every profile gets in a display that wide; a user model's name, marked above it, at
// the largest size that fits it, over two lines if it must; a refusal in small readout type; and under
// a name the chevron that says it opens a menu. Message thread only; setCanvas on every resize.
class PedalNameText
{
public:
  // A user model's name in a box: its lines (one or two) and the design size they are drawn at.
  struct NameLayout
  {
    juce::StringArray lines;
    int size = 18;
  };

  // builtInNames: what nameDisplaySize measures (the profiles by default); userTag: the mark over a
  // player's file's name.
  PedalNameText(juce::Typeface::Ptr nameFace, juce::Typeface::Ptr readoutFace, juce::StringArray builtInNames = {},
                juce::String userTag = "USER MODEL");
  void setCanvas(const DesignCanvas& canvas);

  // Design size (50 down to 18) at which a profile name fits 95 % of a pixel width.
  int fitProfileNameSize(const juce::String& text, int areaWidth) const;
  // A user model's name in a box of pixels: one line at the largest design size (50 down to 18) that
  // fits, else two lines split at the space that balances them, at the largest size down to 10 at
  // which both fit the width and together the height. A name that fits nowhere gets the smallest
  // size and is squeezed when drawn.
  NameLayout layoutUserModelName(const juce::String& text, juce::Rectangle<int> area) const;
  // The one design size a name display of a pixel width uses for every built-in name: the largest at
  // which the widest name fits with a margin on both sides.
  int nameDisplaySize(int areaWidth) const;

  // Draws what the display shows in its pixel area.
  void draw(juce::Graphics& g, const PedalNameDisplay::Shown& shown, juce::Rectangle<int> area) const;

private:
  const juce::Typeface::Ptr nameFace, readoutFace;
  const juce::StringArray builtInNames;
  const juce::String userTag;
  DesignCanvas canvas;
  // nameDisplaySize for the last width asked: the widest name is measured once per size.
  mutable int cachedNameWidth = -1, cachedNameSize = 18;
};
