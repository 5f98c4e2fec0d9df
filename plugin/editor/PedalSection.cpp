/*
 * Builds one pedal's controls on its canvas section and paints its name display. The constructor
 * sets looks, tooltips and visibility but attaches nothing to parameters. placeChildren maps each
 * design rectangle and passes the canvas on to the name text. paintOnCanvas asks the shared
 * PedalNameDisplay what to show for the current profile parameter and lets PedalNameText draw it.
 * parametersOf and profileIndex are static, so the window can use them for its attachments and
 * steps.
 */
#include "plugin/editor/PedalSection.h"

#include <cmath>

#include "plugin/editor/ProfileDescriptions.h"

PedalSection::PedalSection(MorrowgateAudioProcessor& p, int pedalIndex, const Layout& l,
                           const EditorAssets& assets, FilmStripLookAndFeel& knobLook,
                           ProfileComboLookAndFeel& selectorLook, RecentModelFiles& recent,
                           const PedalNameDisplay& display)
    : CanvasSection(l.area), processor(p), pedal(pedalIndex), layout(l), nameDisplay(display),
      selector(p, pedalIndex, recent), nameText(assets.nameFace, assets.readoutFace)
{
  // Pedal 0 is A and any other index is B.
  const juce::String letter = pedal == 0 ? "A" : "B";
  // The ring runs between the knob's skirt and the printed scale.
  mixKnob.setRotaryStyle(knobLook, 250, 0.41f);
  mixKnob.setTooltip("Pedal " + letter + " mix: blend of the dry signal and pedal " + letter);
  addAndMakeVisible(mixKnob);

  setUpToggle(footswitch, assets.footswitchStrip);
  setUpToggle(lamp, assets.lampStrip);
  addAndMakeVisible(footswitch);
  addAndMakeVisible(lamp);
  // The footswitch is the only way to toggle a pedal from the window.
  lamp.setInterceptsMouseClicks(false, false);
  footswitch.setTooltip("Pedal " + letter + " on or bypassed");
  lamp.setTooltip("Lit while pedal " + letter + " is on");

  setUpArrows(previousButton, nextButton, assets,
              "Pedal " + letter + ": previous profile (or model file in the same folder)",
              "Pedal " + letter + ": next profile (or model file in the same folder)");

  setUpSelector(selector, selectorLook, MorrowgateAudioProcessor::getProfileNames());
  // The tooltip is refreshed on every selection change so it follows the profile chosen.
  selector.onChange = [this] { updateSelectorTooltip(); };
  addAndMakeVisible(selector);
}

PedalSection::~PedalSection()
{
  // The looks belong to the window, so the knob and selector let go of them before they are
  // destroyed.
  mixKnob.setLookAndFeel(nullptr);
  selector.setLookAndFeel(nullptr);
}

PedalSection::Parameters PedalSection::parametersOf(int pedal)
{
  // Any index other than 0 gets B's IDs.
  if (pedal == 0)
    return {"pedalAMix", "pedalABypass", "pedalAProfile"};
  return {"pedalBMix", "pedalBBypass", "pedalBProfile"};
}

int PedalSection::profileIndex(const MorrowgateAudioProcessor& processor, const char* parameterID)
{
  const int n = MorrowgateAudioProcessor::getProfileNames().size();
  const auto* raw = processor.parameters.getRawParameterValue(parameterID);
  // A missing parameter or an empty profile list gives profile 0.
  if (raw == nullptr || n <= 0)
    return 0;
  // The raw value is the choice index, rounded and clamped. With 20 profiles, 19.6 rounds to 20
  // and is clamped to 19.
  return juce::jlimit(0, n - 1, (int)std::round(raw->load()));
}

void PedalSection::updateSelectorTooltip()
{
  // A loaded user model takes precedence over the profile shown in the selector.
  if (const auto model = processor.getPedalUserModel(pedal))
  {
    // The display may have shrunk or split the name; the tooltip gives it whole.
    selector.setTooltip(model->getDisplayName() + " (user model file " + model->getFileName() + ")");
    return;
  }
  const auto name = selector.getText();
  const auto description = ProfileDescriptions::forName(name);
  // A name without a description, such as an unknown one, falls back to a prompt.
  selector.setTooltip(description.isNotEmpty() ? name + ": " + description
                                               : juce::String("Choose a profile"));
}

void PedalSection::placeChildren()
{
  placeKnob(mixKnob, layout.mixKnob, layout.mixPictureOffset);
  place(previousButton, layout.previous);
  place(nextButton, layout.next);
  place(footswitch, layout.footswitch);
  place(lamp, layout.lamp);
  place(selector, layout.selector);
  // Passed on at every placement so the name's fonts follow the window's scale.
  nameText.setCanvas(getCanvas());
}

void PedalSection::paintOnCanvas(juce::Graphics& g)
{
  // The time is read at each paint, so a refusal stops showing on the first repaint after it
  // expires.
  nameText.draw(g,
                nameDisplay.shown(pedal, profileIndex(processor, parametersOf(pedal).profile),
                                  juce::Time::getMillisecondCounterHiRes()),
                getCanvas().map(layout.name));
}
