/*
 * Holds the editor size as one atomic 64-bit word, with width in the high half and height in the
 * low, and moves it to and from two root properties of the state. fitWidth and heightFor size the
 * window from the design canvas's ratio.
 */
#include "plugin/state/EditorWindowSize.h"

#include "plugin/state/StoredNumber.h"

namespace
{
juce::int64 pack(int width, int height)
{
  // 1200 x 1152 packs as (1200 << 32) | 1152; height passes through uint32 so it never sets the
  // high bits.
  return ((juce::int64)width << 32) | (juce::int64)(juce::uint32)height;
}
} // namespace

void EditorWindowSize::set(int width, int height)
{
  if (width > 0 && height > 0)
    packed.store(pack(width, height));
}

std::optional<juce::Point<int>> EditorWindowSize::get() const
{
  const auto p = packed.load();
  // set stores only positive sizes, so a word of 0 can only mean nothing was set.
  if (p == 0)
    return std::nullopt;
  return juce::Point<int>((int)(p >> 32), (int)(juce::uint32)(p & 0xffffffff));
}

void EditorWindowSize::writeTo(juce::ValueTree& state) const
{
  if (const auto size = get())
  {
    state.setProperty(widthProperty, size->x, nullptr);
    state.setProperty(heightProperty, size->y, nullptr);
  }
}

void EditorWindowSize::readFrom(const juce::ValueTree& state)
{
  const auto w = state.getProperty(widthProperty), h = state.getProperty(heightProperty);
  const auto isNumberLike = [](const juce::var& v)
  { return v.isInt() || v.isInt64() || v.isDouble() || v.isString(); };
  if (!isNumberLike(w) || !isNumberLike(h))
    return;
  const double width = StoredNumber::toDouble(w), height = StoredNumber::toDouble(h);
  // Out-of-range values leave the size as it is; an in-range fraction is truncated, so 1234.7
  // becomes 1234.
  if (!(width >= 1.0 && width <= 100000.0 && height >= 1.0 && height <= 100000.0))
    return;
  set((int)width, (int)height);
}

int EditorWindowSize::fitWidth(int wantedWidth, juce::Rectangle<int> screenArea)
{
  // A title bar and a Standalone's options bar take about 60 pixels; the rest is margin.
  constexpr int chromeHeight = 72, chromeWidth = 16;
  // In whole numbers: a window that fits exactly must not lose a pixel to the ratio's rounding.
  const int byHeight = (screenArea.getHeight() - chromeHeight) * designWidth / designHeight;
  const int byWidth = screenArea.getWidth() - chromeWidth;
  return juce::jlimit(smallestWidth, largestWidth, juce::jmin(wantedWidth, byHeight, byWidth));
}

int EditorWindowSize::heightFor(int width)
{
  // Width 1000 gives 1000 / (1000 / 960) = 960.
  return juce::roundToInt((double)width / aspectRatio());
}
