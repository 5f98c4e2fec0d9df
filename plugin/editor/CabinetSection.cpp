/*
 * Builds the cabinet panel's children, wires the arrows to CabinetMenu::step with the refusals
 * going to the shared name display, and paints the plate, screws, labels and name window in window
 * pixels. The selector's tooltip follows the loaded file when there is one, else the built-in the
 * selector holds, taken from the cabinet library. The constructor sets the tooltip once, and the
 * selector's changes and each step set it again.
 */
#include "plugin/editor/CabinetSection.h"

#include "plugin/cabinet/CabinetLibrary.h"
#include "plugin/editor/EditorLookAndFeel.h"

namespace
{
// The panel's print, the stage's.
const juce::Colour print(206, 202, 192), screw(120, 118, 112);
} // namespace

CabinetSection::CabinetSection(MorrowgateAudioProcessor& p, const Layout& l, const EditorAssets& assets,
                               FilmStripLookAndFeel& knobLook, ProfileComboLookAndFeel& selectorLook,
                               RecentImpulseFiles& files, CabinetNameDisplay& display)
    : CanvasSection(l.area), processor(p), layout(l), recent(files), nameDisplay(display),
      labelFace(assets.labelFace), selector(p, files),
      nameText(assets.nameFace, assets.readoutFace, MorrowgateAudioProcessor::getCabinetNames(), "USER IR")
{
  levelKnob.setRotaryStyle(knobLook, 250, 0.41f);
  levelKnob.setTooltip("Cabinet level: the cabinet's output, from -24 to +12 dB");
  addAndMakeVisible(levelKnob);

  setUpToggle(footswitch, assets.footswitchStrip);
  setUpToggle(lamp, assets.lampStrip);
  // The strips show a pedal playing in frame 0; the cabinet's switch is on when its parameter is.
  for (auto* toggle : {&footswitch, &lamp})
  {
    toggle->setInverted(true);
    addAndMakeVisible(*toggle);
  }
  // The lamp takes no clicks, on itself or any child; a click on it reaches what lies beneath.
  lamp.setInterceptsMouseClicks(false, false);
  footswitch.setTooltip("Cabinet on or off");
  lamp.setTooltip("Lit while the cabinet is on");

  setUpArrows(previousButton, nextButton, assets, "Previous cabinet (or IR file in the same folder)",
              "Next cabinet (or IR file in the same folder)");
  previousButton.onClick = [this] { step(-1); };
  nextButton.onClick = [this] { step(+1); };

  setUpSelector(selector, selectorLook, MorrowgateAudioProcessor::getCabinetNames());
  selector.onChange = [this] { updateSelectorTooltip(); };
  addAndMakeVisible(selector);
  updateSelectorTooltip();
}

CabinetSection::~CabinetSection()
{
  // The knob and selector drop their looks before the members are destroyed.
  levelKnob.setLookAndFeel(nullptr);
  selector.setLookAndFeel(nullptr);
}

void CabinetSection::step(int direction)
{
  // The time comes from the same high-resolution counter paintOnCanvas uses, so the reasons last
  // errorShowMs from the click.
  nameDisplay.showRefusals(CabinetMenu::step(processor, recent, direction),
                           juce::Time::getMillisecondCounterHiRes());
  // A step may swap the file or the built-in, so the tooltip and the name are refreshed at once,
  // not at the next tick.
  updateSelectorTooltip();
  repaint();
}

void CabinetSection::updateSelectorTooltip()
{
  // A loaded file wins over the built-in the parameter still holds.
  if (const auto file = processor.getCabinetFile())
  {
    selector.setTooltip(file->getDisplayName() + " (IR file " + file->getFileName() + ")");
    return;
  }
  // The selector's own choice: it changes before the parameter's raw value does.
  const auto& entries = CabinetLibrary::entries();
  const int index = selector.getSelectedItemIndex();
  // An index of -1 (nothing selected) or past the library's end gives the fallback text.
  selector.setTooltip(juce::isPositiveAndBelow(index, (int)entries.size())
                          ? entries[(size_t)index].name + ": " + entries[(size_t)index].character
                          : juce::String("Choose a cabinet"));
}

void CabinetSection::placeChildren()
{
  placeKnob(levelKnob, layout.levelKnob, {});
  place(previousButton, layout.previous);
  place(nextButton, layout.next);
  place(footswitch, layout.footswitch);
  place(lamp, layout.lamp);
  place(selector, layout.selector);
  // The name text takes the same canvas as the children, so its fonts scale with the window.
  nameText.setCanvas(getCanvas());
}

void CabinetSection::paintOnCanvas(juce::Graphics& g)
{
  const auto& canvas = getCanvas();
  const float s = canvas.getScale();
  paintPlate(g, layout.panel, 14.0f);
  g.setColour(screw);
  // Screws sit 12 design units in from each corner of the panel and are 7 units across: at scale 2
  // each is a 14-pixel dot.
  for (const auto corner : {juce::Point<float>(12, 12), juce::Point<float>(layout.panel.getWidth() - 12, 12),
                            juce::Point<float>(12, layout.panel.getHeight() - 12),
                            juce::Point<float>(layout.panel.getWidth() - 12, layout.panel.getHeight() - 12)})
  {
    // The corner offsets are relative to the panel, so the panel's position is added before
    // mapping.
    const auto centre = canvas.map(layout.panel.getPosition() + corner).toFloat();
    g.fillEllipse(juce::Rectangle<float>(7.0f * s, 7.0f * s).withCentre(centre));
  }

  g.setColour(print);
  g.setFont(canvas.font(labelFace, 15.0f));
  g.drawFittedText("CABINET", canvas.map(layout.title), juce::Justification::centred, 1);
  g.setFont(canvas.font(labelFace, 13.0f));
  g.drawFittedText("LEVEL", canvas.map(layout.levelLabel), juce::Justification::centredRight, 1);

  paintDisplayWindow(g, layout.display, 6.0f);

  // The current time is passed on each paint, so a refusal gives way to the name on the first
  // repaint after errorShowMs.
  nameText.draw(g, nameDisplay.shown(juce::Time::getMillisecondCounterHiRes()), canvas.map(layout.name));
}
