/*
 * Maps design units to window pixels with a single uniform scale and an integer origin. fitting
 * centres the design in a window; below shifts that origin down for a sub-layout; map converts
 * corners, rectangles and points. Every pixel value comes from roundToPixel.
 */
#include "plugin/editor/DesignCanvas.h"

#include <cmath>

DesignCanvas DesignCanvas::fitting(int windowWidth, int windowHeight)
{
  DesignCanvas canvas;
  // The smaller ratio wins so the whole design fits: a 1200 x 960 window gives min(1.2, 1.0) =
  // 1.0.
  canvas.scale = juce::jmin((float)windowWidth / width, (float)windowHeight / height);
  // The leftover space is split evenly by integer division: (1200 - 1000) / 2 puts the origin at x
  // 100.
  canvas.origin = {(windowWidth - roundToPixel(width * canvas.scale)) / 2,
                   (windowHeight - roundToPixel(height * canvas.scale)) / 2};
  return canvas;
}

DesignCanvas DesignCanvas::below(float designY) const
{
  DesignCanvas moved = *this;
  // The offset is rounded once here, so rectangles of the sub-layout round the same way they would
  // at the top of the window.
  moved.origin.y += roundToPixel(scale * designY);
  return moved;
}

juce::Rectangle<int> DesignCanvas::map(float x1, float y1, float x2, float y2) const
{
  // Width is rounded from the size, not from the right edge. At scale 0.5, x1 = 1 and x2 = 4 give
  // x 1 and width 2, so the rectangle ends at 3, while the point 4 on its own maps to 2.
  return {roundToPixel(scale * x1) + origin.x, roundToPixel(scale * y1) + origin.y,
          roundToPixel(scale * (x2 - x1)), roundToPixel(scale * (y2 - y1))};
}

juce::Rectangle<int> DesignCanvas::map(juce::Rectangle<float> area) const
{
  return map(area.getX(), area.getY(), area.getRight(), area.getBottom());
}

juce::Point<int> DesignCanvas::map(juce::Point<float> point) const
{
  return {roundToPixel(scale * point.x) + origin.x, roundToPixel(scale * point.y) + origin.y};
}

juce::Rectangle<int> DesignCanvas::getBounds() const
{
  return map(0.0f, 0.0f, width, height);
}

juce::Font DesignCanvas::font(const juce::Typeface::Ptr& typeface, float designHeight) const
{
  return fontAt(typeface, designHeight * scale);
}

juce::Font DesignCanvas::fontAt(const juce::Typeface::Ptr& typeface, float pixelHeight)
{
  if (typeface != nullptr)
    return juce::Font(typeface).withHeight(pixelHeight);
  return juce::Font(pixelHeight);
}

int DesignCanvas::roundToPixel(float v)
{
  // std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  return (int)std::round(v);
}
