#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's pictures and typefaces, loaded once as the editor opens: each from the plug-in's
// embedded table, else from a Resources folder beside the program or in the working folder. One found
// nowhere stays empty, and the part that shows it draws without it. Message thread only.
struct EditorAssets
{
  // Loads every picture and face.
  EditorAssets();

  juce::Image background, knobStrip, footswitchStrip, lampStrip;
  juce::Image leftArrow, leftArrowHover, leftArrowPressed, rightArrow, rightArrowHover, rightArrowPressed;
  juce::Image info, infoPressed, aboutCard;
  // Readouts and texts; the pedals' names; the labels printed on the panel.
  juce::Typeface::Ptr readoutFace, nameFace, labelFace;

  // A picture by file name: from the embedded table when it is one of the window's (names match
  // exactly), else from the files; invalid when found nowhere or unreadable.
  static juce::Image loadImage(const juce::String& name);
  // A typeface by file name, from the embedded table or the files; null when found nowhere or empty.
  static juce::Typeface::Ptr loadTypeface(const juce::String& name);
  // The first existing file of that name in the Resources folders searched, or a default File.
  static juce::File findResourceFile(const juce::String& name);
};
