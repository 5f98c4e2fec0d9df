#pragma once

#include <array>

#include "plugin/editor/CanvasSection.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/FilmStripLookAndFeel.h"
#include "plugin/editor/GateSwitch.h"
#include "plugin/editor/OutlineKnobLookAndFeel.h"

// The controls around the pedals: the tone knobs (TONE, MID, SHAPE) in the black panel at the top and,
// in the stage panel, the IN, TAME, TIGHT and OUT knobs, the gate switch and the info button. The
// section holds no parameter state: the window attaches the knobs and the switch to the processor's
// parameters and opens the about card from the button.
// Lifecycle: built with the window (the looks outlive it). Message thread only.
class MasterSection : public CanvasSection
{
public:
  // The knobs' parameters, in the order the layout places them.
  static constexpr int numKnobs = 7;
  static constexpr const char* knobIDs[numKnobs] = {"tone",    "mid",   "shape", "input",
                                                    "highCut", "tight", "output"};

  // A knob's design rectangle, and how far its picture is moved from the rectangle's centre.
  struct KnobPlace
  {
    juce::Rectangle<float> area;
    juce::Point<float> pictureOffset;
  };
  // Design rectangles; the area holds all the others.
  struct Layout
  {
    juce::Rectangle<float> area;
    std::array<KnobPlace, numKnobs> knobs;
    juce::Rectangle<float> gate, info;
  };

  MasterSection(const Layout& layout, const EditorAssets& assets, OutlineKnobLookAndFeel& toneLook,
                FilmStripLookAndFeel& stageLook);
  ~MasterSection() override;

  // The knob of one of knobIDs, or null for another parameter.
  Knob* findKnob(const juce::String& parameterID);
  GateSwitch& getGateSwitch() { return gateSwitch; }
  juce::ImageButton& getInfoButton() { return infoButton; }

private:
  void placeChildren() override;

  const Layout layout;
  std::array<Knob, numKnobs> knobs;
  GateSwitch gateSwitch;
  juce::ImageButton infoButton;
};
