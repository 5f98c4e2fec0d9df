#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <optional>

// The editor window's last size, kept by the processor so that a reopened editor comes back at
// that size and a saved project remembers it. It travels as two extra properties on the root of
// the stored state, which older states simply lack and which hosts never see as parameters.
// The editor sets it on the message thread; state saving may read it from any thread.
class EditorWindowSize
{
public:
  static constexpr const char* widthProperty = "editorWidth";
  static constexpr const char* heightProperty = "editorHeight";

  // The editor's design canvas, its size at 100 %, and the widths it may take (70 % to 200 %). The
  // window keeps the canvas's aspect ratio, so the width decides the height. The canvas is the preset
  // bar's strip over the stage's 1000 x 920; at 70 % the window still fits a 768-pixel screen with its
  // title bar and a host's bars, as 75 % did before the bar came.
  static constexpr int designWidth = 1000, presetBarHeight = 40, designHeight = 920 + presetBarHeight;
  static constexpr int smallestWidth = 700, largestWidth = 2000;
  static constexpr double aspectRatio() { return (double)designWidth / (double)designHeight; }
  static int heightFor(int width);

  void set(int width, int height);
  // The size last set or restored; nothing before either happened.
  std::optional<juce::Point<int>> get() const;
  void writeTo(juce::ValueTree& state) const;
  // Takes the size from a restored state; a state without one (or with a non-positive or
  // non-numeric one) leaves the current size as it is.
  void readFrom(const juce::ValueTree& state);

  // The largest editor width up to the one wanted whose window fits a screen's free area (the
  // desktop less its panels), leaving room for the window's title bar and a host's or the
  // Standalone's bars; never below the editor's smallest width nor above its largest.
  static int fitWidth(int wantedWidth, juce::Rectangle<int> screenArea);

private:
  // Both in one word, so a reader never sees the width of one size with the height of another.
  std::atomic<juce::int64> packed{0};
};
