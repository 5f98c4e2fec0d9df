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
constexpr float pi = juce::MathConstants<float>::pi;

int roundToPixel(float v)
{
  return DesignCanvas::roundToPixel(v);
}

} // namespace

//==============================================================================
MorrowgateAudioProcessorEditor::MorrowgateAudioProcessorEditor(MorrowgateAudioProcessor& p)
    : juce::AudioProcessorEditor(&p), audioProcessor(p),
      inputMeters(inputMetersLayout, {{&p.inputPeakDbL, &p.inputPeakDbR}, {&p.inputRmsDbL, &p.inputRmsDbR}},
                  assets.readoutFace),
      outputMeters(outputMetersLayout,
                   {{&p.outputPeakDbL, &p.outputPeakDbR}, {&p.outputRmsDbL, &p.outputRmsDbR}},
                   assets.readoutFace)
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
  for (auto* knob : {&inputKnob, &highCutKnob, &tightKnob, &outputKnob, &pedalAMixKnob, &pedalBMixKnob})
  {
    configureSlider(*knob);
    addAndMakeVisible(*knob);
  }

  pedalASwitch.setStrip(assets.footswitchStrip, 2);
  pedalBSwitch.setStrip(assets.footswitchStrip, 2);
  pedalALed.setStrip(assets.lampStrip, 2);
  pedalBLed.setStrip(assets.lampStrip, 2);
  for (auto* toggle : {&pedalASwitch, &pedalBSwitch, &pedalALed, &pedalBLed})
  {
    toggle->setButtonText({});
    toggle->setClickingTogglesState(true);
    toggle->setColour(juce::ToggleButton::tickColourId, juce::Colours::transparentBlack);
    toggle->setColour(juce::ToggleButton::textColourId, juce::Colours::transparentBlack);
    toggle->setWantsKeyboardFocus(false);
    addAndMakeVisible(*toggle);
  }
  // In the face of the labels printed on the panel.
  gateSwitch.setTypeface(assets.labelFace);
  addAndMakeVisible(gateSwitch);
  // The footswitch is the only way to toggle a pedal from the window.
  pedalALed.setInterceptsMouseClicks(false, false);
  pedalBLed.setInterceptsMouseClicks(false, false);

  configureArrowButton(pedalAPrevButton, assets.leftArrow, assets.leftArrowHover, assets.leftArrowPressed);
  configureArrowButton(pedalBPrevButton, assets.leftArrow, assets.leftArrowHover, assets.leftArrowPressed);
  configureArrowButton(pedalANextButton, assets.rightArrow, assets.rightArrowHover, assets.rightArrowPressed);
  configureArrowButton(pedalBNextButton, assets.rightArrow, assets.rightArrowHover, assets.rightArrowPressed);
  configureArrowButton(infoButton, assets.info, assets.info, assets.infoPressed);
  for (auto* button :
       {&pedalAPrevButton, &pedalANextButton, &pedalBPrevButton, &pedalBNextButton, &infoButton})
  {
    button->setWantsKeyboardFocus(false);
    addAndMakeVisible(*button);
  }

  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (auto* box : {&pedalAProfileBox, &pedalBProfileBox})
  {
    box->addItemList(names, 1);
    configureComboBox(*box);
    addAndMakeVisible(*box);
  }

  pedalAPrevButton.onClick = [this] { stepChoice("pedalAProfile", -1); };
  pedalANextButton.onClick = [this] { stepChoice("pedalAProfile", +1); };
  pedalBPrevButton.onClick = [this] { stepChoice("pedalBProfile", -1); };
  pedalBNextButton.onClick = [this] { stepChoice("pedalBProfile", +1); };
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
  pedalAMixAttachment = std::make_unique<SliderAttachment>(tree, "pedalAMix", pedalAMixKnob);
  pedalBMixAttachment = std::make_unique<SliderAttachment>(tree, "pedalBMix", pedalBMixKnob);
  highCutAttachment = std::make_unique<SliderAttachment>(tree, "highCut", highCutKnob);
  tightAttachment = std::make_unique<SliderAttachment>(tree, "tight", tightKnob);
  outputAttachment = std::make_unique<SliderAttachment>(tree, "output", outputKnob);
  pedalASwitchAttachment = std::make_unique<ButtonAttachment>(tree, "pedalABypass", pedalASwitch);
  pedalBSwitchAttachment = std::make_unique<ButtonAttachment>(tree, "pedalBBypass", pedalBSwitch);
  pedalALedAttachment = std::make_unique<ButtonAttachment>(tree, "pedalABypass", pedalALed);
  pedalBLedAttachment = std::make_unique<ButtonAttachment>(tree, "pedalBBypass", pedalBLed);
  gateAttachment = std::make_unique<ButtonAttachment>(tree, "gateActive", gateSwitch);
  pedalAProfileAttachment = std::make_unique<ComboBoxAttachment>(tree, "pedalAProfile", pedalAProfileBox);
  pedalBProfileAttachment = std::make_unique<ComboBoxAttachment>(tree, "pedalBProfile", pedalBProfileBox);

  connectKnob(toneKnob, "tone", "Tone: tilts the sound darker (left) or brighter (right)");
  connectKnob(midKnob, "mid", "Mid: cuts or boosts the middle around 850 Hz");
  connectKnob(shapeKnob, "shape", "Shape: width of the mid band; higher Q is narrower");
  connectKnob(inputKnob, "input", "Input: level into the pedals; more drives them harder");
  connectKnob(highCutKnob, "highCut",
              "Tame: low-pass after the pedals, from off down to 2 kHz, to soften fizz");
  connectKnob(tightKnob, "tight", "Tight: high-pass before the pedals, up to 600 Hz, to firm up the lows");
  connectKnob(outputKnob, "output", "Output: level after the tone controls");
  connectKnob(pedalAMixKnob, "pedalAMix", "Pedal A mix: blend of the dry signal and pedal A");
  connectKnob(pedalBMixKnob, "pedalBMix", "Pedal B mix: blend of the dry signal and pedal B");
  pedalASwitch.setTooltip("Pedal A on or bypassed");
  pedalBSwitch.setTooltip("Pedal B on or bypassed");
  pedalALed.setTooltip("Lit while pedal A is on");
  pedalBLed.setTooltip("Lit while pedal B is on");
  gateSwitch.setTooltip("Gate: mutes the hiss between notes, before the pedals; lit while on");
  pedalAPrevButton.setTooltip("Pedal A: previous profile");
  pedalANextButton.setTooltip("Pedal A: next profile");
  pedalBPrevButton.setTooltip("Pedal B: previous profile");
  pedalBNextButton.setTooltip("Pedal B: next profile");
  infoButton.setTooltip("About GRAVELHORN: version and licences");
  pedalAProfileBox.onChange = [this] { updateProfileTooltips(); };
  pedalBProfileBox.onChange = [this] { updateProfileTooltips(); };
  updateProfileTooltips();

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
  for (auto* knob : {&toneKnob, &midKnob, &shapeKnob, &inputKnob, &highCutKnob, &tightKnob, &outputKnob,
                     &pedalAMixKnob, &pedalBMixKnob})
    knob->setLookAndFeel(nullptr);
  pedalAProfileBox.setLookAndFeel(nullptr);
  pedalBProfileBox.setLookAndFeel(nullptr);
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
  placeKnob(pedalAMixKnob, "pedalAMix", 198, 388, 128, 128);
  placeKnob(pedalBMixKnob, "pedalBMix", 672, 384, 128, 128);
  place(pedalAPrevButton, 118, 546, 67, 29);
  place(pedalANextButton, 334, 546, 68, 29);
  place(pedalBPrevButton, 592, 546, 67, 29);
  place(pedalBNextButton, 808, 546, 68, 29);
  place(pedalASwitch, 230, 643, 66, 71);
  place(pedalBSwitch, 703, 643, 66, 71);
  place(pedalALed, 313.05f, 429.45f, 96.9f, 93.1f);
  place(pedalBLed, 585.05f, 429.45f, 96.9f, 93.1f);
  place(infoButton, 144, 150, 32, 32);
  // Bottom left of the stage panel, beside the input knob: the gate sits right after the input.
  place(gateSwitch, 124, 305, 60, 22);
  gateSwitch.setScale(uiScale);
  place(pedalAProfileBox, 192, 534, 136, 70);
  place(pedalBProfileBox, 666, 534, 136, 70);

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
  // at 230, 410.67, 591.33 and 772 leave three equal gaps. Pedal B's mix knob sits 4 units above A's.
  if (id == "highCut")
    return {542.0f / 3.0f + 230.0f - 408.0f, 0.0f};
  if (id == "tight")
    return {2.0f * 542.0f / 3.0f + 230.0f - 598.0f, 0.0f};
  if (id == "output")
    return {0.0f, -1.0f};
  if (id == "pedalBMix")
    return {0.0f, 4.0f};
  return {};
}

void MorrowgateAudioProcessorEditor::updateProfileTooltips()
{
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    auto* box = &getProfileBox(pedal);
    if (const auto model = audioProcessor.getPedalUserModel(pedal))
    {
      // The display may have shrunk or split the name; the tooltip gives it whole.
      box->setTooltip(model->getDisplayName() + " (user model file " + model->getFileName() + ")");
      continue;
    }
    const auto name = box->getText();
    const auto description = ProfileDescriptions::forName(name);
    box->setTooltip(description.isNotEmpty() ? name + ": " + description : juce::String("Choose a profile"));
  }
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

void MorrowgateAudioProcessorEditor::configureComboBox(juce::ComboBox& box)
{
  const auto clear = juce::Colours::transparentBlack;
  box.setLookAndFeel(&profileBoxLookAndFeel);
  box.setJustificationType(juce::Justification::centred);
  box.setTextWhenNothingSelected({});
  box.setScrollWheelEnabled(false);
  // The selectors show no focus, so they take no keys: a profile never changes from the keyboard
  // while the user's attention is elsewhere.
  box.setWantsKeyboardFocus(false);
  box.setColour(juce::ComboBox::backgroundColourId, clear);
  box.setColour(juce::ComboBox::textColourId, clear);
  box.setColour(juce::ComboBox::outlineColourId, clear);
  box.setColour(juce::ComboBox::buttonColourId, clear);
  box.setColour(juce::ComboBox::arrowColourId, cream.withAlpha(0.75f));
  box.setColour(juce::PopupMenu::backgroundColourId, EditorLookAndFeel::plate);
  box.setColour(juce::PopupMenu::textColourId, EditorLookAndFeel::text);
  box.setColour(juce::PopupMenu::highlightedBackgroundColourId, EditorLookAndFeel::highlight);
  box.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(24, 16, 8));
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
    return pedalAMixKnob;
  jassert(id == "pedalBMix");
  return pedalBMixKnob;
}

//==============================================================================
int MorrowgateAudioProcessorEditor::getProfileIndex(const char* parameterID) const
{
  const int n = MorrowgateAudioProcessor::getProfileNames().size();
  const auto* raw = audioProcessor.parameters.getRawParameterValue(parameterID);
  if (raw == nullptr || n <= 0)
    return 0;
  return juce::jlimit(0, n - 1, roundToPixel(raw->load()));
}

void MorrowgateAudioProcessorEditor::stepChoice(const char* parameterID, int delta)
{
  auto* parameter = audioProcessor.parameters.getParameter(parameterID);
  if (parameter == nullptr)
    return;
  const int n = MorrowgateAudioProcessor::getProfileNames().size();
  if (n < 2)
    return; // nothing to step to, and the normalisation below would divide by zero
  const int current = roundToPixel(parameter->getValue() * (float)(n - 1));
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
  repaint(scaledRect(120.0f, 518.0f, 120.0f + 760.0f, 518.0f + 230.0f));
  if (nameDisplay.update(now))
    updateProfileTooltips();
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

  drawProfileName(g, "pedalAProfile", scaledRect(182.0f, 526.0f, 182.0f + 156.0f, 526.0f + 78.0f));
  drawProfileName(g, "pedalBProfile", scaledRect(656.0f, 526.0f, 656.0f + 156.0f, 526.0f + 78.0f));
}

int MorrowgateAudioProcessorEditor::fitProfileNameSize(const juce::String& text, int areaWidth) const
{
  int size = 50;
  auto font = getFont(assets.nameFace, (float)size);
  const float limit = 0.95f * (float)areaWidth;
  while (font.getStringWidthFloat(text) > limit && size > 18)
  {
    --size;
    font = getFont(assets.nameFace, (float)size);
  }
  return size;
}

MorrowgateAudioProcessorEditor::NameLayout
MorrowgateAudioProcessorEditor::layoutUserModelName(const juce::String& text, juce::Rectangle<int> area) const
{
  const float limit = 0.95f * (float)area.getWidth();
  const auto widthAt = [this](const juce::String& line, int size)
  { return getFont(assets.nameFace, (float)size).getStringWidthFloat(line); };

  const int single = fitProfileNameSize(text, area.getWidth());
  const auto words = juce::StringArray::fromTokens(text.trim(), " ", "");
  if (widthAt(text, single) <= limit || words.size() < 2)
    return {juce::StringArray(text), single};

  // Of the splits at a space, the one whose longer line is shortest.
  juce::StringArray best;
  float bestWidth = 0.0f;
  for (int split = 1; split < words.size(); ++split)
  {
    const auto first = words.joinIntoString(" ", 0, split), second = words.joinIntoString(" ", split);
    const float width = juce::jmax(widthAt(first, 50), widthAt(second, 50));
    if (best.isEmpty() || width < bestWidth)
    {
      best = juce::StringArray(first, second);
      bestWidth = width;
    }
  }
  int size = 50;
  const auto fits = [&](int s)
  {
    const auto font = getFont(assets.nameFace, (float)s);
    return 2.0f * font.getHeight() <= (float)area.getHeight() && widthAt(best[0], s) <= limit &&
           widthAt(best[1], s) <= limit;
  };
  while (size > 10 && !fits(size))
    --size;
  return {best, size};
}

int MorrowgateAudioProcessorEditor::nameDisplaySize(int areaWidth) const
{
  if (areaWidth == cachedNameWidth)
    return cachedNameSize;
  // A margin of 9 % of the width on each side keeps the widest name clear of the window's rim.
  const int innerWidth = juce::roundToInt((float)areaWidth * 0.82f / 0.95f);
  int size = 50;
  for (const auto& name : MorrowgateAudioProcessor::getProfileNames())
    size = juce::jmin(size, fitProfileNameSize(name, innerWidth));
  cachedNameWidth = areaWidth;
  cachedNameSize = size;
  return size;
}

void MorrowgateAudioProcessorEditor::drawProfileName(juce::Graphics& g, const char* parameterID,
                                                     juce::Rectangle<int> area) const
{
  const int pedal = juce::String(parameterID) == "pedalAProfile" ? 0 : 1;
  const auto shown =
      nameDisplay.shown(pedal, getProfileIndex(parameterID), juce::Time::getMillisecondCounterHiRes());
  if (shown.kind == PedalNameDisplay::Kind::error)
  {
    g.setColour(juce::Colour(232, 120, 96));
    g.setFont(getFont(assets.readoutFace, 13.0f));
    g.drawFittedText(shown.text, area.reduced(juce::roundToInt(4.0f * canvas.getScale())),
                     juce::Justification::centred, 4);
    return;
  }
  if (shown.kind == PedalNameDisplay::Kind::userModel)
  {
    // A user model is marked above its name so it never passes for a built-in profile.
    const auto tag = area.removeFromTop(juce::roundToInt(16.0f * canvas.getScale()));
    g.setColour(cream.withAlpha(0.7f));
    g.setFont(getFont(assets.readoutFace, 12.0f));
    g.drawFittedText("USER MODEL", tag, juce::Justification::centredBottom, 1);
  }
  const float s = canvas.getScale();
  if (shown.kind == PedalNameDisplay::Kind::userModel)
  {
    // A user model's name is fitted to the box on its own, over two lines if it must; the chevron keeps
    // its strip at the bottom.
    g.setColour(juce::Colour(240, 200, 120));
    const auto text = area.withTrimmedBottom(juce::roundToInt(7.0f * s));
    const auto layout = layoutUserModelName(shown.text, text);
    g.setFont(getFont(assets.nameFace, (float)layout.size));
    if (layout.lines.size() == 1)
      g.drawFittedText(shown.text, area, juce::Justification::centred, 1);
    else
      g.drawFittedText(layout.lines.joinIntoString("\n"), text, juce::Justification::centred, 2, 0.6f);
  }
  else
  {
    g.setColour(cream);
    g.setFont(getFont(assets.nameFace, (float)nameDisplaySize(area.getWidth())));
    g.drawFittedText(shown.text, area, juce::Justification::centred, 1);
  }

  const float cx = (float)(area.getX() + area.getWidth() / 2);
  const float hw = juce::jmax(6.0f * s, 4.0f);
  const float tipY = (float)area.getBottom() - juce::jmax(4.0f * s, 2.0f);
  const float topY = tipY - juce::jmax(5.0f * s, 3.0f);
  juce::Path chevron;
  chevron.startNewSubPath(cx - hw, topY);
  chevron.lineTo(cx, tipY);
  chevron.lineTo(cx + hw, topY);
  g.strokePath(chevron, juce::PathStrokeType(juce::jmax(1.5f * s, 1.0f), juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}

//==============================================================================
