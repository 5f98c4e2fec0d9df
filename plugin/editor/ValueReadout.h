#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/Knob.h"

#include <utility>
#include <vector>

// The value of the knob being hovered, turned or stepped, in a small plate drawn under the knob in
// the editor's colours. Double-clicking the plate (or asking through beginTyping) swaps it for a
// text field: Return or a click elsewhere applies the typed value, Escape keeps the old one.
// The plate hides itself a moment after the knob goes quiet. Message thread only.
class ValueReadout : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
  // How long the plate stays after the knob goes quiet.
  static constexpr int lingerMs = 1200;

  ValueReadout();
  ~ValueReadout() override;

  void setTypeface(juce::Typeface::Ptr typeface);
  // Pixels per design unit, for the plate's size and text.
  void setScale(float pixelsPerUnit);

  // For a knob whose plate would cross the edge of the panel it sits on: the plate's top in the
  // parent's pixels instead, clear of that panel.
  void setPlateTop(const Knob& knob, float top);
  // Shows the value of a knob bound to a parameter, placed under the knob's picture. The knob may sit
  // anywhere inside the plate's parent.
  void showFor(Knob& knob, const juce::String& parameterID);
  // Starts the lingering countdown for the knob shown (after its activity ended).
  void knobWentQuiet();
  // Replaces the plate by a text field holding the current value.
  void beginTyping();
  bool isTyping() const { return field.isVisible(); }
  // Applies a typed text to the knob; false (and nothing changed) when it holds no value.
  bool applyTyped(const juce::String& text);
  void cancelTyping();

  // The value shown, followed after a typed value by what was typed when the parameter could not
  // hold it exactly: "Tame 3.1 kHz (nearest to 3.0 kHz)".
  juce::String getText() const { return text + note; }
  Knob* getTarget() const { return target.getComponent(); }
  juce::TextEditor& getField() { return field; }

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;

private:
  void timerCallback() override;
  void placeUnder(const Knob& knob);
  juce::Font font() const;

  juce::Component::SafePointer<Knob> target;
  juce::String parameterID, text, note;
  juce::Typeface::Ptr typeface;
  float scale = 1.0f;
  double quietSinceMs = -1.0;
  juce::TextEditor field;
  std::vector<std::pair<const Knob*, float>> plateTops;
};
