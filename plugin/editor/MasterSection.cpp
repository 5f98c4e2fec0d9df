/*
 * Builds the controls around the pedals and places them on the canvas. The constructor styles each
 * knob by its index, with the tone look for the first three and the stage look for the rest, then
 * gives it a tooltip and shows it; the gate switch and the info button follow. placeChildren later
 * sets their positions from the stored layout. findKnob maps a parameter ID to a knob by its
 * position in knobIDs, so knobIDs, the tooltip table and the layout's knobs must keep the same
 * order.
 */
#include "plugin/editor/MasterSection.h"

namespace
{
// Indexed like knobIDs: entry i is the tooltip of knobs[i].
const char* const knobTooltips[MasterSection::numKnobs] = {
    "Tone: tilts the sound darker (left) or brighter (right)",
    "Mid: cuts or boosts the middle around 850 Hz",
    "Shape: width of the mid band; higher Q is narrower",
    "Input: level into the pedals; more drives them harder",
    "Tame: low-pass after the pedals, from off down to 2 kHz, to soften fizz",
    "Tight: high-pass before the pedals, up to 600 Hz, to firm up the lows",
    "Output: level after the tone controls"};
// Knobs below this index get the tone look. For example, index 3 (input) is the first stage knob.
constexpr int numToneKnobs = 3;
} // namespace

MasterSection::MasterSection(const Layout& l, const EditorAssets& assets, OutlineKnobLookAndFeel& toneLook,
                             FilmStripLookAndFeel& stageLook)
    : CanvasSection(l.area), layout(l)
{
  for (int i = 0; i < numKnobs; ++i)
  {
    auto& knob = knobs[(size_t)i];
    // A tone knob's ring runs just outside its value arc; a stage knob's between its skirt and the
    // printed scale.
    if (i < numToneKnobs)
      knob.setRotaryStyle(toneLook, 180, 0.5f);
    else
      knob.setRotaryStyle(stageLook, 250, 0.41f);
    knob.setTooltip(knobTooltips[i]);
    addAndMakeVisible(knob);
  }

  // In the face of the labels printed on the panel.
  gateSwitch.setTypeface(assets.labelFace);
  gateSwitch.setTooltip("Gate: mutes the hiss between notes, before the pedals; lit while on");
  addAndMakeVisible(gateSwitch);

  setButtonImages(infoButton, assets.info, assets.info, assets.infoPressed);
  infoButton.setTooltip("About GRAVELHORN: version and licences");
  infoButton.setWantsKeyboardFocus(false);
  addAndMakeVisible(infoButton);
}

MasterSection::~MasterSection()
{
  // The looks are shared and outlive the section, so each knob drops its reference to its look
  // before the knobs are destroyed.
  for (auto& knob : knobs)
    knob.setLookAndFeel(nullptr);
}

// Linear search; the knob returned sits at the same index as the matching ID.
Knob* MasterSection::findKnob(const juce::String& parameterID)
{
  for (int i = 0; i < numKnobs; ++i)
    if (parameterID == knobIDs[i])
      return &knobs[(size_t)i];
  return nullptr;
}

void MasterSection::placeChildren()
{
  for (size_t i = 0; i < knobs.size(); ++i)
    placeKnob(knobs[i], layout.knobs[i].area, layout.knobs[i].pictureOffset);
  place(infoButton, layout.info);
  place(gateSwitch, layout.gate);
  // The switch draws at the canvas's scale, so it is given the current scale each time the
  // children are placed.
  gateSwitch.setScale(getCanvas().getScale());
}
