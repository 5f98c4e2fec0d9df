#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/state/EditorWindowSize.h"

// The editor's design canvas, 1000 x 960 units, scaled uniformly to fit a window and centred in it: the
// one mapping from design units to window pixels that every part of the window takes its rectangles
// from. A rectangle's position and size are rounded apart (halves away from zero), so a rectangle mapped
// relative to another does not land where the two mapped apart put it. A value; any thread.
class DesignCanvas
{
public:
  static constexpr float width = (float)EditorWindowSize::designWidth, height = (float)EditorWindowSize::designHeight;

  // The canvas at its design size, at the window's corner.
  DesignCanvas() = default;
  // The canvas as large as fits a window of this size in pixels, centred in it.
  static DesignCanvas fitting(int windowWidth, int windowHeight);

  // The canvas of a part laid out in units of its own that begin designY units down (the stage under
  // the preset bar): the same scale, its origin a whole number of pixels lower, so that the part's
  // rectangles round as they did before it was moved.
  DesignCanvas below(float designY) const;

  // Pixels per design unit.
  float getScale() const { return scale; }
  // The canvas's top left corner in the window.
  juce::Point<int> getOrigin() const { return origin; }
  // The window pixels of a design rectangle, given by two corners or as a rectangle.
  juce::Rectangle<int> map(float x1, float y1, float x2, float y2) const;
  juce::Rectangle<int> map(juce::Rectangle<float> area) const;
  // The window pixel of a design point: the position of any rectangle with that corner.
  juce::Point<int> map(juce::Point<float> point) const;
  // The canvas's own rectangle in the window.
  juce::Rectangle<int> getBounds() const;
  // A face at a height in design units; the framework's default face when none was loaded.
  juce::Font font(const juce::Typeface::Ptr& typeface, float designHeight) const;

  // A face at a height in pixels; the framework's default face when none was loaded.
  static juce::Font fontAt(const juce::Typeface::Ptr& typeface, float pixelHeight);
  // Rounds half away from zero, in float, as every pixel mapping of the editor does.
  static int roundToPixel(float v);

private:
  float scale = 1.0f;
  juce::Point<int> origin;
};
