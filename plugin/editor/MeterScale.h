#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dB scale printed beside a pair of level meters and the colour zones of their segments:
// cream up to -12 dB, amber up to -3 dB, red above. The scale's marks sit where the meters' own
// mapping (two linear halves, -60 .. -12 and -12 .. 0 dB) puts those levels.
struct MeterScale
{
  static constexpr float zoneAmberDb = -12.0f, zoneRedDb = -3.0f;
  static constexpr int markCount = 10;
  static constexpr float marksDb[markCount] = {0.0f,   -3.0f,  -6.0f,  -9.0f,  -12.0f,
                                               -18.0f, -24.0f, -36.0f, -48.0f, -60.0f};

  // Level in dB at the upper edge of segment i (1 at the bottom .. count at the top).
  static float segmentTopDb(int i, int count);
  // Colour of a lit segment: its zone, shaded a little brighter towards the top of the zone.
  static juce::Colour segmentColour(int i, int count);
  // "0", "-3" ... as printed.
  static juce::String markText(float db);
  // Prints the marks beside a meter pair whose bars span [top, bottom] in pixels. Labels go to the
  // right of x when labelsOnRight, else to the left of it; scale is pixels per design unit.
  static void draw(juce::Graphics& g, float x, float top, float bottom, bool labelsOnRight, float scale,
                   const juce::Font& font);
};
