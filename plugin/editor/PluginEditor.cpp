#include "plugin/editor/PluginEditor.h"

#include <cmath>

namespace
{
// Where everything sits on the stage, the 1000 x 920 under the preset bar. Each section's area holds all
// its parts.

// The tone knobs in their black panel; the stage knobs, whose rectangles are centred at x 230, 408,
// 598 and 772 (OUT one unit lower), with pictures moved to 230, 410.67, 591.33 and 772 for three equal
// gaps; the gate at the bottom left of the stage panel, right after the IN knob; the info button.
const MasterSection::Layout masterLayout{
    {118, 61, 724, 272},
    {{{{369, 67, 56, 56}, {}},
      {{472, 67, 56, 56}, {}},
      {{568, 67, 56, 56}, {}},
      {{166, 174, 128, 128}, {}},
      {{344, 174, 128, 128}, {542.0f / 3.0f + 230.0f - 408.0f, 0.0f}},
      {{534, 174, 128, 128}, {2.0f * 542.0f / 3.0f + 230.0f - 598.0f, 0.0f}},
      {{708, 175, 128, 128}, {0.0f, -1.0f}}}},
    {124, 305, 60, 22},
    {144, 150, 32, 32}};

// Each pedal: its area, the mix knob (B's four units higher) and the offset that sets its picture level
// with A's, the lamp beside it, the arrows either side of the name display, the footswitch, the
// selector over the name, and the name display.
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

// The meters of each side: its area, the bars, the clip lamps over them under the printed IN or OUT,
// the clip light that takes clicks over the print too, where the scale's ticks start and on which side
// its labels stand, the readout below, and what a tick repaints.
const MeterSection::Layout inputMetersLayout{{12, 128, 96, 648},
                                             {{{32, 165, 14, 550}, {52, 165, 14, 550}}},
                                             {{{32, 153, 14, 6}, {52, 153, 14, 6}}},
                                             {26, 132, 46, 30},
                                             70,
                                             true,
                                             {16, 730, 66, 34},
                                             {16, 158, 66, 610}};
const MeterSection::Layout outputMetersLayout{{892, 128, 96, 648},
                                              {{{932, 165, 14, 550}, {952, 165, 14, 550}}},
                                              {{{932, 153, 14, 6}, {952, 153, 14, 6}}},
                                              {926, 132, 46, 30},
                                              928,
                                              false,
                                              {918, 730, 66, 34},
                                              {918, 158, 66, 610}};

// The cabinet's panel under the stage's picture: the switch and lamp under its title, the arrows either
// side of its name display, and the level knob with its label.
const CabinetSection::Layout cabinetLayout{{104, 790, 792, 126}, {108, 794, 784, 118}, {120, 800, 120, 22},
                                           {150, 825, 60, 65},  {226, 833, 50, 48},   {300, 838, 67, 29},
                                           {633, 838, 67, 29},  {378, 806, 244, 94},  {378, 806, 244, 94},
                                           {384, 810, 232, 86}, {660, 843, 86, 20},   {756, 801, 104, 104}};

// The preset bar, on the window's canvas above the stage: its strip, the panel, the title, the arrows
// either side of the name display (the name inside it clear of its chevron), the A and B buttons and
// the copy button.
const PresetBar::Layout presetBarLayout{{0, 0, 1000, 40},   {8, 4, 984, 33},    {18, 4, 84, 33},
                                        {108, 9, 51, 22},   {645, 9, 51, 22},   {166, 6, 472, 29},
                                        {190, 6, 424, 29},  {736, 9, 34, 22},   {774, 9, 34, 22},
                                        {818, 9, 162, 22}};

// Across both pedals' name displays: the names change without any control changing (a refusal shows
// for a while, a user model comes or goes), so a tick repaints them.
const juce::Rectangle<float> pedalNameStrip{120, 518, 760, 230};

// The stage's height and its background picture's; the cabinet's panel lies below the picture.
constexpr float stageHeight = DesignCanvas::height - (float)EditorWindowSize::presetBarHeight,
                backgroundHeight = 800.0f;

// The tone knobs' value plates stand over their printed names, from here down.
constexpr float tonePlateTop = 46.0f;
} // namespace

MorrowgateAudioProcessorEditor::MorrowgateAudioProcessorEditor(MorrowgateAudioProcessor& p)
    : juce::AudioProcessorEditor(&p), audioProcessor(p),
      master(masterLayout, assets, eqKnobLookAndFeel, knobLookAndFeel),
      pedalA(p, 0, pedalALayout, assets, knobLookAndFeel, profileBoxLookAndFeel, recentModels, nameDisplay),
      pedalB(p, 1, pedalBLayout, assets, knobLookAndFeel, profileBoxLookAndFeel, recentModels, nameDisplay),
      inputMeters(inputMetersLayout, {{&p.inputPeakDbL, &p.inputPeakDbR}, {&p.inputRmsDbL, &p.inputRmsDbR}},
                  assets.readoutFace),
      outputMeters(outputMetersLayout,
                   {{&p.outputPeakDbL, &p.outputPeakDbR}, {&p.outputRmsDbL, &p.outputRmsDbR}},
                   assets.readoutFace),
      cabinet(p, cabinetLayout, assets, knobLookAndFeel, profileBoxLookAndFeel, recentImpulses, cabinetDisplay),
      presetBar(p, presetBarLayout, assets)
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
  using Size = EditorWindowSize;
  setSize(Size::designWidth, Size::designHeight);
  setResizable(true, true);
  if (auto* constrainer = getConstrainer())
    constrainer->setFixedAspectRatio(Size::aspectRatio());
  setResizeLimits(Size::smallestWidth, Size::heightFor(Size::smallestWidth), Size::largestWidth,
                  Size::heightFor(Size::largestWidth));
  // The width carries the scale: a size saved before the window grew its cabinet panel comes back at
  // the scale it had.
  if (remembered)
    setSize(juce::jlimit(Size::smallestWidth, Size::largestWidth, remembered->x),
            Size::heightFor(juce::jlimit(Size::smallestWidth, Size::largestWidth, remembered->x)));

  for (auto* section : sections())
    addAndMakeVisible(section);
  addAndMakeVisible(presetBar);
  valueReadout.setTypeface(assets.readoutFace);
  valueReadout.setTooltip("Double-click to type a value");
  addChildComponent(valueReadout);
  aboutOverlay.setAssets(assets.aboutCard, assets.readoutFace);
  aboutOverlay.setTitleTypeface(assets.nameFace);
  aboutOverlay.setInterceptsMouseClicks(true, true);
  aboutOverlay.setBounds(getLocalBounds());
  addChildComponent(aboutOverlay);

  master.getInfoButton().onClick = [this]
  {
    aboutOverlay.setVisible(!aboutOverlay.isVisible());
    if (aboutOverlay.isVisible())
      aboutOverlay.toFront(false);
  };

  auto& tree = audioProcessor.parameters;
  for (const char* id : MasterSection::knobIDs)
  {
    auto& knob = *master.findKnob(id);
    knobAttachments.push_back(std::make_unique<SliderAttachment>(tree, id, knob));
    connectKnob(knob, id);
  }
  switchAttachments.push_back(std::make_unique<ButtonAttachment>(tree, "gateActive", getGateSwitch()));
  for (int index = 0; index < 2; ++index)
  {
    auto& section = pedal(index);
    const auto parameters = PedalSection::parametersOf(index);
    knobAttachments.push_back(std::make_unique<SliderAttachment>(tree, parameters.mix, section.getMixKnob()));
    connectKnob(section.getMixKnob(), parameters.mix);
    // The lamp shows the bypass the footswitch sets.
    for (auto* toggle : {&section.getFootswitch(), &section.getLamp()})
      switchAttachments.push_back(std::make_unique<ButtonAttachment>(tree, parameters.bypass, *toggle));
    selectorAttachments.push_back(
        std::make_unique<ComboBoxAttachment>(tree, parameters.profile, section.getSelector()));
    section.getPreviousButton().onClick = [this, index] { stepPedal(index, -1); };
    section.getNextButton().onClick = [this, index] { stepPedal(index, +1); };
    section.updateSelectorTooltip();
  }
  for (auto* toggle : {&cabinet.getFootswitch(), &cabinet.getLamp()})
    switchAttachments.push_back(std::make_unique<ButtonAttachment>(tree, "cabActive", *toggle));
  knobAttachments.push_back(std::make_unique<SliderAttachment>(tree, "cabLevel", cabinet.getLevelKnob()));
  connectKnob(cabinet.getLevelKnob(), "cabLevel");
  selectorAttachments.push_back(std::make_unique<ComboBoxAttachment>(tree, "cabinet", cabinet.getSelector()));
  cabinet.updateSelectorTooltip();

  fitToScreen();
  lastTickMs = juce::Time::getMillisecondCounterHiRes();
  startTimerHz(24);
}

MorrowgateAudioProcessorEditor::~MorrowgateAudioProcessorEditor()
{
  stopTimer();
  setLookAndFeel(nullptr);
}

//==============================================================================
juce::Rectangle<int> MorrowgateAudioProcessorEditor::scaledRect(float x1, float y1, float x2, float y2) const
{
  return stage.map(x1, y1, x2, y2);
}

juce::Font MorrowgateAudioProcessorEditor::getFont(juce::Typeface::Ptr typeface, float designHeight) const
{
  return canvas.font(typeface, designHeight);
}

void MorrowgateAudioProcessorEditor::paint(juce::Graphics& g)
{
  g.fillAll(juce::Colours::black);
  if (assets.background.isValid())
  {
    g.drawImage(assets.background, stage.map(0.0f, 0.0f, DesignCanvas::width, backgroundHeight).toFloat(),
                juce::RectanglePlacement::stretchToFit, false);
    // The picture's own near-black along its bottom edge, on under the cabinet's panel.
    g.setColour(juce::Colour(12, 11, 11));
    g.fillRect(stage.map(0.0f, backgroundHeight, DesignCanvas::width, stageHeight));
  }
  else
    g.fillAll(juce::Colour(24, 23, 22));
}

void MorrowgateAudioProcessorEditor::resized()
{
  canvas = DesignCanvas::fitting(getWidth(), getHeight());
  stage = canvas.below((float)EditorWindowSize::presetBarHeight);
  for (auto* section : sections())
    section->setCanvas(stage);
  presetBar.setCanvas(canvas);

  // Under the tone knobs their black panel ends too soon for a plate, and the stage panel begins just
  // below it: their plates cover the knob's printed name instead, inside the panel.
  for (const char* id : {"tone", "mid", "shape"})
    valueReadout.setPlateTop(getKnob(id), (float)stage.map(juce::Point<float>(0.0f, tonePlateTop)).y);
  valueReadout.setScale(canvas.getScale());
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
  using Size = EditorWindowSize;
  const int largest = Size::fitWidth(Size::largestWidth, display->userArea);
  setResizeLimits(Size::smallestWidth, Size::heightFor(Size::smallestWidth), largest, Size::heightFor(largest));
  const int width = Size::fitWidth(getWidth(), display->userArea);
  if (width != getWidth())
    setSize(width, Size::heightFor(width));
}

bool MorrowgateAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
  if (key == juce::KeyPress::escapeKey && aboutOverlay.isVisible())
  {
    aboutOverlay.close();
    return true;
  }
  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac). Knobs pass these keys on to the window; a
  // value being typed keeps them for its own text.
  const auto mods = key.getModifiers();
  if (!mods.isCommandDown() || mods.isAltDown())
    return false;
  const auto letter = juce::CharacterFunctions::toUpperCase((juce::juce_wchar)key.getKeyCode());
  auto& history = audioProcessor.getEditHistory();
  if (letter == 'Z' && !mods.isShiftDown())
    history.undo();
  else if ((letter == 'Z' && mods.isShiftDown()) || (letter == 'Y' && !mods.isShiftDown()))
    history.redo();
  else
    return false;
  return true;
}

//==============================================================================
void MorrowgateAudioProcessorEditor::connectKnob(Knob& knob, const char* parameterID)
{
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

Knob& MorrowgateAudioProcessorEditor::getKnob(const juce::String& id)
{
  if (auto* knob = master.findKnob(id))
    return *knob;
  if (id == "cabLevel")
    return cabinet.getLevelKnob();
  if (id == PedalSection::parametersOf(0).mix)
    return pedalA.getMixKnob();
  jassert(id == PedalSection::parametersOf(1).mix);
  return pedalB.getMixKnob();
}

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

void MorrowgateAudioProcessorEditor::stepPedal(int index, int direction)
{
  const auto refusals = PedalModelMenu::stepFolder(audioProcessor, index, recentModels, direction);
  if (!refusals)
  {
    stepChoice(PedalSection::parametersOf(index).profile, direction);
    return;
  }
  nameDisplay.showRefusals(index, *refusals, juce::Time::getMillisecondCounterHiRes());
  pedal(index).updateSelectorTooltip();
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
  repaint(stage.map(pedalNameStrip));
  if (nameDisplay.update(now))
  {
    pedalA.updateSelectorTooltip();
    pedalB.updateSelectorTooltip();
  }
  repaint(cabinet.getNameArea());
  if (cabinetDisplay.update(now))
    cabinet.updateSelectorTooltip();
  presetBar.update(now);
}

bool MorrowgateAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
  for (const auto& file : files)
    if (PedalModelMenu::isModelFileName(file) || CabinetMenu::isImpulseFileName(file))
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
    else if (CabinetMenu::isImpulseFileName(file))
    {
      CabinetMenu::loadFile(audioProcessor, recentImpulses, juce::File(file));
      return;
    }
}
