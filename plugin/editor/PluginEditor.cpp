#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/MeterScale.h"
#include "plugin/editor/ProfileDescriptions.h"

#include <cmath>

namespace
{
const juce::Colour cream(243, 238, 225);

// The meters of each side: bars, the clip light over them with its lamps under the printed IN or OUT,
// the scale beside them and the readout below.
const MeterSection::Layout inputMetersLayout{{12, 128, 96, 640},
                                             {{{32, 165, 14, 550}, {52, 165, 14, 550}}},
                                             {{{32, 153, 14, 6}, {52, 153, 14, 6}}},
                                             {26, 132, 46, 30},
                                             70,
                                             true,
                                             {16, 730, 66, 34}};
const MeterSection::Layout outputMetersLayout{{892, 128, 96, 640},
                                              {{{932, 165, 14, 550}, {952, 165, 14, 550}}},
                                              {{{932, 153, 14, 6}, {952, 153, 14, 6}}},
                                              {926, 132, 46, 30},
                                              928,
                                              false,
                                              {918, 730, 66, 34}};
// Each pedal: the mix knob (B's four units higher, its picture level with A's), the lamp beside it,
// the arrows either side of the name display, the selector over the name, the footswitch.
const PedalSection::Layout pedalALayout{{112, 382, 304, 338},
                                        {198, 388, 128, 128},
                                        {0, 0},
                                        {313.05f, 429.45f, 96.9f, 93.1f},
                                        {118, 546, 67, 29},
                                        {334, 546, 68, 29},
                                        {230, 643, 66, 71},
                                        {192, 534, 136, 70},
                                        {182, 526, 156, 78}};
const PedalSection::Layout pedalBLayout{{579, 378, 303, 342},
                                        {672, 384, 128, 128},
                                        {0, 4},
                                        {585.05f, 429.45f, 96.9f, 93.1f},
                                        {592, 546, 67, 29},
                                        {808, 546, 68, 29},
                                        {703, 643, 66, 71},
                                        {666, 534, 136, 70},
                                        {656, 526, 156, 78}};
constexpr float pi = juce::MathConstants<float>::pi;

} // namespace

//==============================================================================
MorrowgateAudioProcessorEditor::MorrowgateAudioProcessorEditor(MorrowgateAudioProcessor& p)
    : juce::AudioProcessorEditor(&p), audioProcessor(p),
      inputMeters(inputMetersLayout, {{&p.inputPeakDbL, &p.inputPeakDbR}, {&p.inputRmsDbL, &p.inputRmsDbR}},
                  assets.readoutFace),
      outputMeters(outputMetersLayout,
                   {{&p.outputPeakDbL, &p.outputPeakDbR}, {&p.outputRmsDbL, &p.outputRmsDbR}},
                   assets.readoutFace),
      pedalA(p, 0, pedalALayout, assets, knobLookAndFeel, profileBoxLookAndFeel, recentModels, nameDisplay),
      pedalB(p, 1, pedalBLayout, assets, knobLookAndFeel, profileBoxLookAndFeel, recentModels, nameDisplay)
{
  setOpaque(true);
  knobLookAndFeel.setImage(assets.knobStrip, 101);
  editorLookAndFeel.setTypeface(assets.readoutFace);
  profileBoxLookAndFeel.setTypeface(assets.readoutFace);
  setLookAndFeel(&editorLookAndFeel);
  // Clicks on anything that takes no keys (the background, switches, arrows, selectors) bring the
  // keyboard focus here, so keys never keep steering a control the user has moved away from.
  setWantsKeyboardFocus(true);

  // The window opens at the size it last had, for this plug-in instance or the restored project.
  const auto remembered = audioProcessor.editorWindowSize.get();
  setSize(1000, 800);
  setResizable(true, true);
  if (auto* constrainer = getConstrainer())
    constrainer->setFixedAspectRatio(1.25);
  setResizeLimits(750, 600, 2000, 1600);
  if (remembered)
  {
    const int width = juce::jlimit(750, 2000, remembered->x);
    setSize(width, juce::roundToInt((float)width / 1.25f));
  }

  for (auto* knob : {&toneKnob, &midKnob, &shapeKnob})
  {
    configureTopKnob(*knob);
    addAndMakeVisible(*knob);
  }
  for (auto* knob : {&inputKnob, &highCutKnob, &tightKnob, &outputKnob})
  {
    configureSlider(*knob);
    addAndMakeVisible(*knob);
  }

  // In the face of the labels printed on the panel.
  gateSwitch.setTypeface(assets.labelFace);
  addAndMakeVisible(gateSwitch);
  configureArrowButton(infoButton, assets.info, assets.info, assets.infoPressed);
  infoButton.setWantsKeyboardFocus(false);
  addAndMakeVisible(infoButton);
  addAndMakeVisible(pedalA);
  addAndMakeVisible(pedalB);

  for (int i = 0; i < 2; ++i)
  {
    const auto profileID = i == 0 ? "pedalAProfile" : "pedalBProfile";
    pedal(i).getPreviousButton().onClick = [this, profileID] { stepChoice(profileID, -1); };
    pedal(i).getNextButton().onClick = [this, profileID] { stepChoice(profileID, +1); };
  }
  infoButton.onClick = [this]
  {
    aboutOverlay.setVisible(!aboutOverlay.isVisible());
    if (aboutOverlay.isVisible())
      aboutOverlay.toFront(false);
  };

  aboutOverlay.setAssets(assets.aboutCard, assets.readoutFace);
  aboutOverlay.setTitleTypeface(assets.nameFace);
  aboutOverlay.setInterceptsMouseClicks(true, true);
  aboutOverlay.setVisible(false);
  aboutOverlay.setBounds(getLocalBounds());
  addChildComponent(aboutOverlay);

  auto& tree = audioProcessor.parameters;
  toneAttachment = std::make_unique<SliderAttachment>(tree, "tone", toneKnob);
  midAttachment = std::make_unique<SliderAttachment>(tree, "mid", midKnob);
  shapeAttachment = std::make_unique<SliderAttachment>(tree, "shape", shapeKnob);
  inputAttachment = std::make_unique<SliderAttachment>(tree, "input", inputKnob);
  pedalAMixAttachment = std::make_unique<SliderAttachment>(tree, "pedalAMix", pedalA.getMixKnob());
  pedalBMixAttachment = std::make_unique<SliderAttachment>(tree, "pedalBMix", pedalB.getMixKnob());
  highCutAttachment = std::make_unique<SliderAttachment>(tree, "highCut", highCutKnob);
  tightAttachment = std::make_unique<SliderAttachment>(tree, "tight", tightKnob);
  outputAttachment = std::make_unique<SliderAttachment>(tree, "output", outputKnob);
  pedalASwitchAttachment = std::make_unique<ButtonAttachment>(tree, "pedalABypass", pedalA.getFootswitch());
  pedalBSwitchAttachment = std::make_unique<ButtonAttachment>(tree, "pedalBBypass", pedalB.getFootswitch());
  pedalALedAttachment = std::make_unique<ButtonAttachment>(tree, "pedalABypass", pedalA.getLamp());
  pedalBLedAttachment = std::make_unique<ButtonAttachment>(tree, "pedalBBypass", pedalB.getLamp());
  gateAttachment = std::make_unique<ButtonAttachment>(tree, "gateActive", gateSwitch);
  pedalAProfileAttachment = std::make_unique<ComboBoxAttachment>(tree, "pedalAProfile", pedalA.getSelector());
  pedalBProfileAttachment = std::make_unique<ComboBoxAttachment>(tree, "pedalBProfile", pedalB.getSelector());

  connectKnob(toneKnob, "tone", "Tone: tilts the sound darker (left) or brighter (right)");
  connectKnob(midKnob, "mid", "Mid: cuts or boosts the middle around 850 Hz");
  connectKnob(shapeKnob, "shape", "Shape: width of the mid band; higher Q is narrower");
  connectKnob(inputKnob, "input", "Input: level into the pedals; more drives them harder");
  connectKnob(highCutKnob, "highCut",
              "Tame: low-pass after the pedals, from off down to 2 kHz, to soften fizz");
  connectKnob(tightKnob, "tight", "Tight: high-pass before the pedals, up to 600 Hz, to firm up the lows");
  connectKnob(outputKnob, "output", "Output: level after the tone controls");
  connectKnob(pedalA.getMixKnob(), "pedalAMix", pedalA.getMixKnob().getTooltip());
  connectKnob(pedalB.getMixKnob(), "pedalBMix", pedalB.getMixKnob().getTooltip());
  gateSwitch.setTooltip("Gate: mutes the hiss between notes, before the pedals; lit while on");
  infoButton.setTooltip("About GRAVELHORN: version and licences");
  pedalA.updateSelectorTooltip();
  pedalB.updateSelectorTooltip();

  addAndMakeVisible(inputMeters);
  addAndMakeVisible(outputMeters);
  valueReadout.setTypeface(assets.readoutFace);
  valueReadout.setTooltip("Double-click to type a value");
  addChildComponent(valueReadout);
  aboutOverlay.toFront(false);

  fitToScreen();
  lastTickMs = juce::Time::getMillisecondCounterHiRes();
  startTimerHz(24);
}

MorrowgateAudioProcessorEditor::~MorrowgateAudioProcessorEditor()
{
  stopTimer();
  setLookAndFeel(nullptr);
  for (auto* knob : {&toneKnob, &midKnob, &shapeKnob, &inputKnob, &highCutKnob, &tightKnob, &outputKnob})
    knob->setLookAndFeel(nullptr);
}

//==============================================================================
juce::Rectangle<int> MorrowgateAudioProcessorEditor::scaledRect(float x1, float y1, float x2, float y2) const
{
  return canvas.map(x1, y1, x2, y2);
}

void MorrowgateAudioProcessorEditor::resized()
{
  canvas = DesignCanvas::fitting(getWidth(), getHeight());
  const float uiScale = canvas.getScale();

  const auto place = [this](juce::Component& c, float x, float y, float w, float h)
  { c.setBounds(scaledRect(x, y, x + w, y + h)); };
  // A knob's picture offset is measured in pixels from its mapped design centre, so that the
  // rounding of each rectangle does not undo the spacing of the pictures.
  const auto placeKnob = [this, &place](Knob& knob, const char* id, float x, float y, float w, float h)
  {
    place(knob, x, y, w, h);
    const auto centre = juce::Point<float>(x + w / 2.0f, y + h / 2.0f) + knobPictureOffset(id);
    knob.setPictureOffset(centre * canvas.getScale() + getPanelOrigin().toFloat() -
                          knob.getBounds().toFloat().getCentre());
  };
  placeKnob(toneKnob, "tone", 369, 67, 56, 56);
  placeKnob(midKnob, "mid", 472, 67, 56, 56);
  placeKnob(shapeKnob, "shape", 568, 67, 56, 56);
  placeKnob(inputKnob, "input", 166, 174, 128, 128);
  placeKnob(highCutKnob, "highCut", 344, 174, 128, 128);
  placeKnob(tightKnob, "tight", 534, 174, 128, 128);
  placeKnob(outputKnob, "output", 708, 175, 128, 128);
  place(infoButton, 144, 150, 32, 32);
  // Bottom left of the stage panel, beside the input knob: the gate sits right after the input.
  place(gateSwitch, 124, 305, 60, 22);
  gateSwitch.setScale(uiScale);
  pedalA.setCanvas(canvas);
  pedalB.setCanvas(canvas);

  inputMeters.setCanvas(canvas);
  outputMeters.setCanvas(canvas);
  // Under the tone knobs their black panel ends too soon for a plate, and the stage panel begins just
  // below it: their plates cover the knob's printed name instead, inside the panel.
  for (auto* knob : {&toneKnob, &midKnob, &shapeKnob})
    valueReadout.setPlateTop(*knob, (float)scaledRect(0.0f, 46.0f, 1.0f, 47.0f).getY());
  valueReadout.setScale(uiScale);
  audioProcessor.editorWindowSize.set(getWidth(), getHeight());

  aboutOverlay.setBounds(getLocalBounds());
  if (aboutOverlay.isVisible())
    aboutOverlay.toFront(false);
}

void MorrowgateAudioProcessorEditor::parentHierarchyChanged()
{
  if (getPeer() != nullptr)
    fitToScreen();
}

void MorrowgateAudioProcessorEditor::fitToScreen()
{
  // Before the editor has a window, the screen is the one the pointer is on, where hosts and the
  // Standalone open new windows.
  const auto& displays = juce::Desktop::getInstance().getDisplays();
  const auto* display = getPeer() != nullptr
                            ? displays.getDisplayForRect(getTopLevelComponent()->getScreenBounds())
                            : displays.getDisplayForPoint(juce::Desktop::getMousePosition());
  if (display == nullptr)
    display = displays.getPrimaryDisplay();
  if (display == nullptr || display->userArea.isEmpty())
    return;
  const int largest = EditorWindowSize::fitWidth(2000, display->userArea);
  setResizeLimits(750, 600, largest, juce::roundToInt((float)largest / 1.25f));
  const int width = EditorWindowSize::fitWidth(getWidth(), display->userArea);
  if (width != getWidth())
    setSize(width, juce::roundToInt((float)width / 1.25f));
}

namespace
{
// A 270-degree knob from the lower left to the lower right, dragged up or right to turn it up.
void configureRotary(Knob& knob, int dragPixels, float focusRingRadius, juce::LookAndFeel& look)
{
  knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
  knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
  knob.setRotaryParameters(1.25f * pi, 2.75f * pi, true);
  knob.setDragPixelsForFullRange(dragPixels);
  knob.setFocusRingRadius(focusRingRadius);
  knob.setLookAndFeel(&look);
}
} // namespace

void MorrowgateAudioProcessorEditor::configureTopKnob(Knob& knob)
{
  // The ring runs just outside the value arc.
  configureRotary(knob, 180, 0.5f, eqKnobLookAndFeel);
}

void MorrowgateAudioProcessorEditor::configureSlider(Knob& knob)
{
  // The ring runs between the knob's skirt and the printed scale.
  configureRotary(knob, 250, 0.41f, knobLookAndFeel);
}

void MorrowgateAudioProcessorEditor::connectKnob(Knob& knob, const char* parameterID,
                                                 const juce::String& tooltip)
{
  knob.setTooltip(tooltip);
  const juce::String id(parameterID);
  knob.onActivity = [this, &knob, id] { valueReadout.showFor(knob, id); };
  knob.onActivityEnd = [this, &knob]
  {
    if (valueReadout.getTarget() == &knob)
      valueReadout.knobWentQuiet();
  };
  knob.onTypeRequest = [this, &knob, id]
  {
    valueReadout.showFor(knob, id);
    valueReadout.beginTyping();
  };
}

juce::Point<float> MorrowgateAudioProcessorEditor::knobPictureOffset(const juce::String& id)
{
  // Stage knob rectangles are centred at x 230, 408, 598 and 772 (OUT one unit lower); pictures
  // at 230, 410.67, 591.33 and 772 leave three equal gaps.
  if (id == "highCut")
    return {542.0f / 3.0f + 230.0f - 408.0f, 0.0f};
  if (id == "tight")
    return {2.0f * 542.0f / 3.0f + 230.0f - 598.0f, 0.0f};
  if (id == "output")
    return {0.0f, -1.0f};
  return {};
}

bool MorrowgateAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
  if (key == juce::KeyPress::escapeKey && aboutOverlay.isVisible())
  {
    aboutOverlay.close();
    return true;
  }
  return false;
}

void MorrowgateAudioProcessorEditor::configureArrowButton(juce::ImageButton& button,
                                                          const juce::Image& normal, const juce::Image& over,
                                                          const juce::Image& down)
{
  const auto clear = juce::Colours::transparentBlack;
  button.setImages(false, true, true, normal, 1.0f, clear, over.isValid() ? over : normal, 1.0f, clear,
                   down.isValid() ? down : normal, 1.0f, clear, 0.0f);
}

Knob& MorrowgateAudioProcessorEditor::getKnob(const juce::String& id)
{
  if (id == "tone")
    return toneKnob;
  if (id == "mid")
    return midKnob;
  if (id == "shape")
    return shapeKnob;
  if (id == "input")
    return inputKnob;
  if (id == "highCut")
    return highCutKnob;
  if (id == "tight")
    return tightKnob;
  if (id == "output")
    return outputKnob;
  if (id == "pedalAMix")
    return pedalA.getMixKnob();
  jassert(id == "pedalBMix");
  return pedalB.getMixKnob();
}

//==============================================================================
void MorrowgateAudioProcessorEditor::stepChoice(const char* parameterID, int delta)
{
  auto* parameter = audioProcessor.parameters.getParameter(parameterID);
  if (parameter == nullptr)
    return;
  const int n = MorrowgateAudioProcessor::getProfileNames().size();
  if (n < 2)
    return; // nothing to step to, and the normalisation below would divide by zero
  const int current = (int)std::round(parameter->getValue() * (float)(n - 1));
  parameter->beginChangeGesture();
  // The extra n keeps the remainder non-negative for any |delta| up to n.
  const int next = ((current + delta) % n + n) % n;
  parameter->setValueNotifyingHost((float)next / (float)(n - 1));
  parameter->endChangeGesture();
  repaint();
}

//==============================================================================
void MorrowgateAudioProcessorEditor::updateMeters(double dtSeconds)
{
  inputMeters.update(dtSeconds);
  outputMeters.update(dtSeconds);
}

void MorrowgateAudioProcessorEditor::timerCallback()
{
  const double now = juce::Time::getMillisecondCounterHiRes();
  const double dt = juce::jlimit(0.0, 0.25, (now - lastTickMs) * 0.001);
  lastTickMs = now;
  updateMeters(dt);
  inputMeters.repaintLevels();
  outputMeters.repaintLevels();
  pedalA.repaintName();
  pedalB.repaintName();
  if (nameDisplay.update(now))
  {
    pedalA.updateSelectorTooltip();
    pedalB.updateSelectorTooltip();
  }
}

bool MorrowgateAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
  for (const auto& file : files)
    if (PedalModelMenu::isModelFileName(file))
      return true;
  return false;
}

void MorrowgateAudioProcessorEditor::filesDropped(const juce::StringArray& files, int x, int)
{
  for (const auto& file : files)
    if (PedalModelMenu::isModelFileName(file))
    {
      PedalModelMenu::loadFile(audioProcessor, x < getWidth() / 2 ? 0 : 1, recentModels, juce::File(file));
      return;
    }
}

//==============================================================================
juce::Font MorrowgateAudioProcessorEditor::getFont(juce::Typeface::Ptr typeface, float designHeight) const
{
  return canvas.font(typeface, designHeight);
}

void MorrowgateAudioProcessorEditor::paint(juce::Graphics& g)
{
  g.fillAll(juce::Colours::black);
  if (assets.background.isValid())
    g.drawImage(assets.background, canvas.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit,
                false);
  else
    g.fillAll(juce::Colour(24, 23, 22));
}

//==============================================================================
