#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/editor/CanvasSection.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/FilmStripLookAndFeel.h"
#include "plugin/editor/ImageToggleButton.h"
#include "plugin/editor/PedalModelMenu.h"
#include "plugin/editor/PedalNameText.h"
#include "plugin/editor/ProfileComboLookAndFeel.h"

// One pedal of the stage, A or B: its mix knob, the lamp lit while it plays, its footswitch, the arrows
// and the selector of its profile, and the name display under the selector (what PedalNameDisplay says
// it shows). The section holds no parameter state: the window attaches its controls to the processor's
// parameters and gives the arrows their steps.
// Lifecycle: built with the window (the looks, the recent files and the name display outlive it); the
// window's timer repaints the name and calls updateSelectorTooltip when the display changed.
// Message thread only.
class PedalSection : public CanvasSection
{
public:
  // Design rectangles; the area holds all the others.
  struct Layout
  {
    juce::Rectangle<float> area, mixKnob;
    juce::Point<float> mixPictureOffset;
    juce::Rectangle<float> lamp, previous, next, footswitch, selector, name;
  };

  // The parameters of a pedal (0 is A, 1 is B).
  struct Parameters
  {
    const char *mix, *bypass, *profile;
  };
  static Parameters parametersOf(int pedal);

  PedalSection(MorrowgateAudioProcessor& processor, int pedal, const Layout& layout,
               const EditorAssets& assets, FilmStripLookAndFeel& knobLook,
               ProfileComboLookAndFeel& selectorLook, RecentModelFiles& recent,
               const PedalNameDisplay& nameDisplay);
  ~PedalSection() override;

  Knob& getMixKnob() { return mixKnob; }
  ImageToggleButton& getFootswitch() { return footswitch; }
  ImageToggleButton& getLamp() { return lamp; }
  juce::ImageButton& getPreviousButton() { return previousButton; }
  juce::ImageButton& getNextButton() { return nextButton; }
  juce::ComboBox& getSelector() { return selector; }
  const PedalNameText& getNameText() const { return nameText; }

  // The profile chosen by a profile parameter, 0 .. 19; 0 for a parameter that does not exist.
  static int profileIndex(const MorrowgateAudioProcessor& processor, const char* parameterID);
  // The selector's tooltip: the profile's character, or a user model's whole name and file.
  void updateSelectorTooltip();

private:
  void placeChildren() override;
  void paintOnCanvas(juce::Graphics& g) override;

  MorrowgateAudioProcessor& processor;
  const int pedal;
  const Layout layout;
  const PedalNameDisplay& nameDisplay;
  Knob mixKnob;
  ImageToggleButton footswitch, lamp;
  juce::ImageButton previousButton, nextButton;
  PedalModelSelector selector;
  PedalNameText nameText;
};
