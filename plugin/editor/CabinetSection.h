#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/editor/CabinetMenu.h"
#include "plugin/editor/CanvasSection.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/FilmStripLookAndFeel.h"
#include "plugin/editor/ImageToggleButton.h"
#include "plugin/editor/PedalNameText.h"
#include "plugin/editor/ProfileComboLookAndFeel.h"

// The cabinet, in a panel of its own under the stage: its footswitch and lamp, the arrows either side of
// its name display with the selector (the CabinetMenu) over the name, and the level knob. The panel and
// its labels are drawn here, the stage's background picture ending above it. The section holds no
// parameter state: the window attaches the switch, lamp, knob and selector to the processor's
// parameters; the arrows step with CabinetMenu::step and show what they passed over in the display.
// Lifecycle: built with the window (the looks, the recent files and the name display outlive it); the
// window's timer repaints the name and calls updateSelectorTooltip when the display changed.
// Message thread only.
class CabinetSection : public CanvasSection
{
public:
  // Design rectangles; the area holds all the others.
  struct Layout
  {
    juce::Rectangle<float> area, panel, title, footswitch, lamp, previous, next, display, selector, name,
        levelLabel, levelKnob;
  };

  CabinetSection(MorrowgateAudioProcessor& processor, const Layout& layout, const EditorAssets& assets,
                 FilmStripLookAndFeel& knobLook, ProfileComboLookAndFeel& selectorLook,
                 RecentImpulseFiles& recent, CabinetNameDisplay& nameDisplay);
  ~CabinetSection() override;

  Knob& getLevelKnob() { return levelKnob; }
  ImageToggleButton& getFootswitch() { return footswitch; }
  ImageToggleButton& getLamp() { return lamp; }
  juce::ImageButton& getPreviousButton() { return previousButton; }
  juce::ImageButton& getNextButton() { return nextButton; }
  CabinetSelector& getSelector() { return selector; }
  // The window pixels of the name display, which a tick repaints.
  juce::Rectangle<int> getNameArea() const { return getCanvas().map(layout.display); }

  // One step of the arrows (-1 or +1).
  void step(int direction);
  // The selector's tooltip: the built-in's character, or the file's whole name.
  void updateSelectorTooltip();

private:
  void placeChildren() override;
  void paintOnCanvas(juce::Graphics& g) override;

  MorrowgateAudioProcessor& processor;
  const Layout layout;
  RecentImpulseFiles& recent;
  CabinetNameDisplay& nameDisplay;
  const juce::Typeface::Ptr labelFace;
  Knob levelKnob;
  ImageToggleButton footswitch, lamp;
  juce::ImageButton previousButton, nextButton;
  CabinetSelector selector;
  PedalNameText nameText;
};
