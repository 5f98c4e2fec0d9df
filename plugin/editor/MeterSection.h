#pragma once

#include <array>
#include <atomic>

#include "plugin/editor/CanvasSection.h"
#include "plugin/editor/ClipLight.h"

// One side's level meters, IN or OUT: a bar for the left and one for the right channel, each with its
// peak and RMS line, the clip light over them, the dB scale beside them and the readout of the louder
// peak below. A bar is 30 segments over two linear halves of the height, -60 .. -12 and -12 .. 0 dB.
// Lifecycle: built with the window on the processor's meter slots of its side; the window's timer calls
// update and repaintLevels once a tick. Message thread only.
class MeterSection : public CanvasSection
{
public:
  static constexpr int segments = 30;

  // The processor's slots of one side (dB), written by the audio thread: the peak since the last tick,
  // which a tick takes, and the RMS, which it only reads. Left channel first.
  struct Slots
  {
    std::array<std::atomic<float>*, 2> peaks, rms;
  };
  // Design rectangles; everything drawn stays inside the area.
  struct Layout
  {
    juce::Rectangle<float> area;
    std::array<juce::Rectangle<float>, 2> bars, lamps;
    juce::Rectangle<float> clipLight;
    // Where the scale's ticks start, and on which side of them its labels stand.
    float scaleX;
    bool labelsOnRight;
    juce::Rectangle<float> readout;
    // What a tick repaints: the bars in their frames and the readout.
    juce::Rectangle<float> levels;
  };

  MeterSection(const Layout& layout, const Slots& slots, juce::Typeface::Ptr readoutFace);
  ~MeterSection() override;

  // One tick of the ballistics from the slots; a peak at 0 dBFS latches the clip lamp of its channel.
  void update(double dtSeconds);
  // Repaints what update changes (the layout's levels).
  void repaintLevels();
  float getShownPeakDb(int channel) const { return shownPeakDb[(size_t)channel]; }
  float getShownRmsDb(int channel) const { return shownRmsDb[(size_t)channel]; }
  ClipLight& getClipLight() { return clipLight; }

  // Height fraction (0 .. 1) of a level in dB: -60 .. -12 fills the lower half, -12 .. 0 the upper.
  static float meterFraction(float db);
  // Segments lit for a height fraction; a segment lights once the level reaches its upper edge.
  static int litSegmentCount(float fraction);
  // One tick of the displayed peak: rises at once, falls 1.8 dB per tick down to -60.
  static float nextPeakDb(float shownDb, float takenPeakDb);
  // One tick of the displayed RMS: rises at once, falls 40 dB per second but never below the input.
  static float nextRmsDb(float shownDb, float rmsDb, double dtSeconds);
  // Readout text for the louder of two levels, e.g. "-3.2 dB" or "+2.1 dB".
  static juce::String formatReadout(float a, float b);

  // Draws a bar in pixels, at the canvas's scale.
  void drawBar(juce::Graphics& g, juce::Rectangle<int> area, float peakDb, float rmsDb) const;

private:
  void placeChildren() override;
  void paintOnCanvas(juce::Graphics& g) override;
  void drawReadout(juce::Graphics& g, juce::Rectangle<int> area, float a, float b) const;

  const Layout layout;
  const Slots slots;
  const juce::Typeface::Ptr readoutFace;
  ClipLight clipLight;
  std::array<float, 2> shownPeakDb{-60.0f, -60.0f}, shownRmsDb{-60.0f, -60.0f};
};
