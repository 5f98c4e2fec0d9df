#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "plugin/editor/DesignCanvas.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/ImageToggleButton.h"
#include "plugin/editor/Knob.h"

// A part of the editor window with controls of its own (a pedal, a pair of meters, the controls around
// the pedals), laid out on the window's design canvas. The section covers a design rectangle; each child
// lands on exactly the window pixels the canvas gives the child's own design rectangle (mapping it
// relative to the section would round differently), and the section draws in window pixels, so that its
// painting gives the pixels the window would give drawing the same things itself.
// Its bare parts let clicks through to the window, and a click on one of its controls that takes no
// keys hands the keyboard to the window, as it would if the control were the window's own child (the
// framework would otherwise pass it to the section's first knob, or leave it on the knob beside).
// Lifecycle: built with the window, mapped by setCanvas on every resize. Message thread only.
class CanvasSection : public juce::Component
{
public:
  explicit CanvasSection(juce::Rectangle<float> designArea);
  ~CanvasSection() override;

  // Takes the window's canvas: sets the section's bounds and places its children.
  void setCanvas(const DesignCanvas& canvas);
  const DesignCanvas& getCanvas() const { return canvas; }

  void paint(juce::Graphics& g) final;
  std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

protected:
  // Places the children, after every change of canvas.
  virtual void placeChildren() = 0;
  // Draws what the section shows under its children, in window pixels (rectangles straight from the
  // canvas); it must stay inside the section's design rectangle.
  virtual void paintOnCanvas(juce::Graphics&) {}

  // Puts a child on the window pixels of a design rectangle.
  void place(juce::Component& child, juce::Rectangle<float> area);
  // Puts a knob on a design rectangle, with its picture moved by a design offset; the offset is
  // measured in pixels from the mapped design centre, so that the rounding of each rectangle does not
  // undo the spacing of the pictures.
  void placeKnob(Knob& knob, juce::Rectangle<float> area, juce::Point<float> pictureOffset);
  // The painted plate the cabinet's panel and the preset bar stand on, with rounded corners of a design
  // radius; the black window of a name display on it.
  void paintPlate(juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius) const;
  void paintDisplayWindow(juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius) const;
  // Repaints the window pixels of a design rectangle.
  void repaintArea(juce::Rectangle<float> area);
  // Gives an image button its pictures: normal, under the mouse and held down (the normal one stands
  // in for a missing one).
  static void setButtonImages(juce::ImageButton& button, const juce::Image& normal, const juce::Image& over,
                              const juce::Image& down);
  // The arrows either side of a name display, with their tooltips; they take no keys.
  void setUpArrows(juce::ImageButton& previous, juce::ImageButton& next, const EditorAssets& assets,
                   const juce::String& previousTip, const juce::String& nextTip);
  // A footswitch or lamp drawn from a strip of two frames, taking no keys.
  static void setUpToggle(ImageToggleButton& toggle, const juce::Image& strip);
  // A selector over a name the section draws itself: no text, no background, no keys (a choice never
  // changes from the keyboard while the player's attention is elsewhere), a faint arrow, and a popup in
  // the editor's colours.
  static void setUpSelector(juce::ComboBox& selector, juce::LookAndFeel& look, const juce::StringArray& items);

private:
  class KeyboardHandOff;

  const juce::Rectangle<float> designArea;
  DesignCanvas canvas;
  std::unique_ptr<KeyboardHandOff> keyboardHandOff;
};
