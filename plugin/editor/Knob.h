#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A rotary knob as a guitarist expects it: dragging up or right turns it up, Shift makes dragging
// and the scroll wheel ten times finer, arrow keys step it while it has keyboard focus (Shift for
// fine steps, Page Up/Down for coarse ones, Home/End for the ends), and focus shows as a ring.
// Ctrl-click (Cmd-click on a Mac) asks for the value to be typed instead of starting a drag.
// Every change made here runs inside a change gesture, so hosts record it as one automation move.
// Message thread only.
class Knob : public juce::Slider
{
public:
  // Steps of the keys, as fractions of the knob's travel.
  static constexpr double keyStep = 0.01, fineKeyStep = 0.001, pageStep = 0.1;
  // Speed of dragging and scrolling while Shift is held, relative to normal.
  static constexpr double fineFactor = 0.1;

  Knob();
  ~Knob() override;

  // The window's style of knob: 270 degrees from the lower left to the lower right, no text box, drawn
  // by a look; dragPixels as for setDragPixelsForFullRange, the ring as for setFocusRingRadius.
  void setRotaryStyle(juce::LookAndFeel& look, int dragPixels, float focusRingRadius);
  // Pixels of drag (up plus right) that sweep the whole travel at normal speed.
  void setDragPixelsForFullRange(int pixels);
  int getDragPixelsForFullRange() const { return dragPixels; }
  // Where the picture is drawn relative to the knob's bounds, in pixels; the bounds (and so the
  // area that takes the mouse) stay where they are.
  void setPictureOffset(juce::Point<float> offset);
  juce::Point<float> getPictureOffset() const { return pictureOffset; }
  // Radius of the focus ring as a fraction of the knob's width.
  void setFocusRingRadius(float fractionOfWidth) { focusRingRadius = fractionOfWidth; }

  // Called while the knob is hovered, dragged, scrolled or stepped, and once more when that ends.
  std::function<void()> onActivity, onActivityEnd;
  // Called on Ctrl-click (Cmd-click on a Mac).
  std::function<void()> onTypeRequest;
  bool isActive() const { return hovered || dragging; }

  void paint(juce::Graphics& g) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
  bool keyPressed(const juce::KeyPress& key) override;
  void focusGained(FocusChangeType cause) override;
  void focusLost(FocusChangeType cause) override;

private:
  void moveBy(double proportionDelta);
  void notifyActivity();

  int dragPixels = 250;
  juce::Point<float> pictureOffset;
  float focusRingRadius = 0.42f;
  bool hovered = false, dragging = false;
  juce::Point<float> lastDragPosition;
  // Travel position of the drag, kept apart from the value so that fine moves smaller than the
  // parameter's step add up instead of snapping back.
  double dragProportion = 0.0;
};
