/*
 * Tests the plugin editor without showing it on screen. They check where every control lands at
 * many window sizes, by mapping design rectangles through the scale and the centring offset, and
 * the window's resize limits. They check that the profile arrows and footswitches act on the
 * processor's parameters, and they cover meter ballistics, readout text, film-strip and toggle
 * frame choice, the about overlay's hit rows and licence pages, and the window-size fit. The
 * EditorTest fixture declares the GUI initialiser, the processor and then the editor, so the
 * editor is destroyed before the processor it was built on. Most checks call the editor's
 * accessors and public helpers directly; overlay clicks are MouseEvents built by hand and passed
 * straight to mouseDown.
 */
#include <gtest/gtest.h>

#include "plugin/editor/AboutCredits.h"
#include "plugin/editor/PluginEditor.h"

#include <cmath>

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

struct EditorTest : ::testing::Test
{
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  // Initialised after the processor member, so the processor already exists when the editor is
  // built on it; being declared last, it is also destroyed first.
  std::unique_ptr<Editor> editor = std::make_unique<Editor>(processor);

  void setProfile(const char* id, int index)
  {
    // Takes a profile index, converts it to the parameter's 0..1 form through the parameter's own
    // range, and sets it with notification so that listeners, such as the selector's attachment,
    // follow the change.
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1((float)index));
  }
  int profile(const char* id) const
  {
    // Adding 0.5 before the cast rounds the raw choice value to the nearest index, so a stored
    // 6.9999 reads as 7; this rounding holds only for indices that are not negative.
    return (int)(processor.parameters.getRawParameterValue(id)->load() + 0.5f);
  }
};

// Design rectangles of every placed control (x, y, width, height).
struct Placement
{
  // Key passed to controlNamed: the names it matches pick a section control, and any other name is
  // looked up as a knob.
  const char* name;
  // Design units on the 1000 x 960 canvas, with y measured from the stage's top rather than the
  // window's.
  float x, y, w, h;
};
// One row for each placed control. The layout tests map every row through the current scale and
// origin and compare the result with the control's actual rectangle.
const Placement designTable[] = {
    {"tone", 369, 67, 56, 56},
    {"mid", 472, 67, 56, 56},
    {"shape", 568, 67, 56, 56},
    {"input", 166, 174, 128, 128},
    {"highCut", 344, 174, 128, 128},
    {"tight", 534, 174, 128, 128},
    {"output", 708, 175, 128, 128},
    {"pedalAMix", 198, 388, 128, 128},
    {"pedalBMix", 672, 384, 128, 128},
    {"prevA", 118, 546, 67, 29},
    {"nextA", 334, 546, 68, 29},
    {"prevB", 592, 546, 67, 29},
    {"nextB", 808, 546, 68, 29},
    {"switchA", 230, 643, 66, 71},
    {"switchB", 703, 643, 66, 71},
    {"ledA", 313.05f, 429.45f, 96.9f, 93.1f},
    {"ledB", 585.05f, 429.45f, 96.9f, 93.1f},
    {"info", 144, 150, 32, 32},
    {"boxA", 192, 534, 136, 70},
    {"boxB", 666, 534, 136, 70},
    {"gate", 124, 305, 60, 22},
    {"clipIn", 26, 132, 46, 30},
    {"clipOut", 926, 132, 46, 30},
    {"cabLevel", 756, 801, 104, 104},
    {"cabPrev", 300, 838, 67, 29},
    {"cabNext", 633, 838, 67, 29},
    {"cabSwitch", 150, 825, 60, 65},
    {"cabLed", 226, 833, 50, 48},
    {"cabBox", 378, 806, 244, 94},
};

juce::Component& controlNamed(Editor& e, const juce::String& name)
{
  // The explicit cabinet names are tested first, so that the prefix tests below cannot catch them.
  auto& cabinet = e.getCabinetSection();
  if (name == "cabPrev")
    return cabinet.getPreviousButton();
  if (name == "cabNext")
    return cabinet.getNextButton();
  if (name == "cabSwitch")
    return cabinet.getFootswitch();
  if (name == "cabLed")
    return cabinet.getLamp();
  if (name == "cabBox")
    return cabinet.getSelector();
  // For the pedal pairs, a trailing "A" selects index 0 and any other ending selects 1. For the
  // clip lights, "In" selects 0.
  if (name == "prevA" || name == "prevB")
    return e.getPrevButton(name.endsWith("A") ? 0 : 1);
  if (name == "nextA" || name == "nextB")
    return e.getNextButton(name.endsWith("A") ? 0 : 1);
  if (name.startsWith("switch"))
    return e.getPedalSwitch(name.endsWith("A") ? 0 : 1);
  if (name.startsWith("led"))
    return e.getPedalLed(name.endsWith("A") ? 0 : 1);
  if (name.startsWith("box"))
    return e.getProfileBox(name.endsWith("A") ? 0 : 1);
  if (name == "info")
    return e.getInfoButton();
  if (name == "gate")
    return e.getGateSwitch();
  if (name.startsWith("clip"))
    return e.getClipLight(name.endsWith("In") ? 0 : 1);
  // Any name not matched above, such as "tone" or "pedalAMix", is treated as a knob parameter ID.
  return e.getKnob(name);
}

// A control's rectangle in the window's pixels, whichever part of the window holds it.
juce::Rectangle<int> inWindow(Editor& e, juce::Component& control)
{
  // Converts from the control's own coordinates to the editor's, so a control nested in a section
  // (the cabinet's, for example) is compared against the same window-pixel numbers as a direct
  // child.
  return e.getLocalArea(&control, control.getLocalBounds());
}

// Expected scale and stage origin for one window size: originX is the horizontal centring offset,
// originY is the canvas top plus the preset bar.
struct WindowCase
{
  int width, height;
  float scale;
  int originX, originY;
};

// At 750 x 720 the scale is 0.75 and the stage starts at 0.75 x 40 = 30. At 1200 x 960 the scale
// is min(1.2, 1.0) = 1.0, so the 1000-wide canvas is centred at (1200 - 1000) / 2 = 100.
TEST_F(EditorTest, controlsSitOnTheScaledCentredCanvasAtEveryWindowSize)
{
  // The origin is the stage's, under the preset bar's 40 units.
  for (const auto& c : {WindowCase{1000, 960, 1.0f, 0, 40}, WindowCase{750, 720, 0.75f, 0, 30},
                        WindowCase{1200, 960, 1.0f, 100, 40}, WindowCase{2000, 1920, 2.0f, 0, 80}})
  {
    SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
    editor->setSize(c.width, c.height);
    EXPECT_FLOAT_EQ(editor->getUiScale(), c.scale);
    EXPECT_EQ(editor->getPanelOrigin(), juce::Point<int>(c.originX, c.originY));
    for (const auto& p : designTable)
    {
      SCOPED_TRACE(p.name);
      // Position and size rounded separately, halves away from zero.
      const juce::Rectangle<int> expected((int)std::round(c.scale * p.x) + c.originX,
                                          (int)std::round(c.scale * p.y) + c.originY,
                                          (int)std::round(c.scale * p.w), (int)std::round(c.scale * p.h));
      EXPECT_EQ(inWindow(*editor, controlNamed(*editor, p.name)), expected);
    }
    // The overlay always covers the whole window, bars included, not only the canvas.
    EXPECT_EQ(editor->getAboutOverlay().getBounds(), editor->getLocalBounds());
  }
}

TEST_F(EditorTest, everyControlLandsOnItsMappedRectangleAtEveryWindowWidth)
{
  // Sweeps all 1301 widths, so a rounding slip that shows up at only one scale is still caught.
  for (int width = 700; width <= 2000; ++width)
  {
    // Keeps the window at the canvas aspect: for example, width 1001 gives height round(960.96) =
    // 961.
    const int height = juce::roundToInt((double)width * 0.96);
    editor->setSize(width, height);
    // The canvas fits the tighter of the two ratios. At 1001 x 961 the scale is min(1.001,
    // 1.00104) = 1.001, so originX = (1001 - 1001) / 2 = 0 and originY = (961 - 961) / 2 +
    // round(40.04) = 40.
    const float scale = juce::jmin((float)width / 1000.0f, (float)height / 960.0f);
    const int originX = (width - (int)std::round(1000.0f * scale)) / 2;
    // The stage's top: the canvas's, then the preset bar's 40 units rounded on their own.
    const int originY = (height - (int)std::round(960.0f * scale)) / 2 + (int)std::round(40.0f * scale);
    for (const auto& p : designTable)
    {
      // The far corner is mapped as the layout gives it, then the size rounded apart from the position.
      const float right = p.x + p.w, bottom = p.y + p.h;
      // The width and height are computed from the far corner minus the position, as the layout
      // computes them, and are rounded apart from the position.
      const juce::Rectangle<int> expected(
          (int)std::round(scale * p.x) + originX, (int)std::round(scale * p.y) + originY,
          (int)std::round(scale * (right - p.x)), (int)std::round(scale * (bottom - p.y)));
      auto& control = controlNamed(*editor, p.name);
      EXPECT_EQ(inWindow(*editor, control), expected) << p.name << " at " << width;
      // Whole: not cut by the part of the window that holds it.
      EXPECT_TRUE(control.getParentComponent()->getLocalBounds().contains(control.getBounds()))
          << p.name << " at " << width;
    }
  }
}

TEST_F(EditorTest, landmarkRectanglesAtTheThreeReferenceSizes)
{
  // The stage lies under the preset bar: 40, 30 and 40 pixels down.
  editor->setSize(1000, 960);
  // At scale 1, ledA's 313.05, 429.45, 96.9 and 93.1 round to 313, 429 + 40 = 469, 97 and 93.
  EXPECT_EQ(inWindow(*editor, editor->getPedalLed(0)), juce::Rectangle<int>(313, 469, 97, 93));
  EXPECT_EQ(inWindow(*editor, editor->getPedalLed(1)), juce::Rectangle<int>(585, 469, 97, 93));
  editor->setSize(750, 720);
  // 128 x 0.75 is exactly 96, so every large knob keeps an equal size at this scale.
  for (const char* id : {"input", "highCut", "tight", "output", "pedalAMix", "pedalBMix"})
    EXPECT_EQ(editor->getKnob(id).getBounds().getWidth(), 96) << id;
  // 166 x 0.75 = 124.5 and 174 x 0.75 = 130.5 both round half away from zero, giving x 125 and y
  // 131 + 30 = 161.
  EXPECT_EQ(inWindow(*editor, editor->getKnob("input")), juce::Rectangle<int>(125, 161, 96, 96));
  EXPECT_EQ(inWindow(*editor, editor->getPedalLed(0)), juce::Rectangle<int>(235, 352, 73, 70));
  editor->setSize(1200, 960);
  // At the same scale the only change from 1000 x 960 is the 100-pixel centring offset: 166 + 100
  // = 266.
  EXPECT_EQ(inWindow(*editor, editor->getKnob("input")), juce::Rectangle<int>(266, 214, 128, 128));
  EXPECT_EQ(inWindow(*editor, editor->getPedalLed(0)), juce::Rectangle<int>(413, 469, 97, 93));
}

TEST_F(EditorTest, snapshotShowsArtworkInsideTheCanvasAndBlackBarsOutside)
{
  for (const auto& c : {WindowCase{1000, 960, 1.0f, 0, 40}, WindowCase{750, 720, 0.75f, 0, 30},
                        WindowCase{1200, 960, 1.0f, 100, 40}})
  {
    SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
    editor->setSize(c.width, c.height);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    ASSERT_EQ(image.getWidth(), c.width);
    ASSERT_EQ(image.getHeight(), c.height);
    // The enclosure face (left of the IN knob) is lit artwork, not the black fill.
    const auto face =
        image.getPixelAt(c.originX + (int)std::round(140 * c.scale), c.originY + (int)std::round(330 * c.scale));
    EXPECT_GT(face.getBrightness(), 0.1f);
    // Only the 1200 x 960 case has side bars. The probes sit halfway into each bar, at x = 50 and
    // x = 1150.
    if (c.originX > 0)
    {
      EXPECT_EQ(image.getPixelAt(c.originX / 2, 400).getARGB(), juce::Colours::black.getARGB());
      EXPECT_EQ(image.getPixelAt(c.width - c.originX / 2, 400).getARGB(), juce::Colours::black.getARGB());
    }
  }
}

TEST_F(EditorTest, editorIsResizableWithTheCanvasAspectAndLimits)
{
  auto* constrainer = editor->getConstrainer();
  ASSERT_NE(constrainer, nullptr);
  // The aspect ratio equals the canvas's. The minimum 700 x 672 and the maximum 2000 x 1920 both
  // keep that same 0.96 height-to-width ratio.
  EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1000.0 / 960.0);
  EXPECT_EQ(constrainer->getMinimumWidth(), 700);
  EXPECT_EQ(constrainer->getMinimumHeight(), 672);
  EXPECT_EQ(constrainer->getMaximumWidth(), 2000);
  EXPECT_EQ(constrainer->getMaximumHeight(), 1920);
  EXPECT_TRUE(editor->isResizable());
  // Must be opaque, because the black bars paint the whole area outside the canvas.
  EXPECT_TRUE(editor->isOpaque());
}

//==============================================================================
TEST_F(EditorTest, arrowsStepTheProfileWithWrapAroundBothWays)
{
  // Index 19 is the last entry here: next from 19 wraps to 0, and prev from 0 wraps back to 19.
  setProfile("pedalAProfile", 19);
  editor->getNextButton(0).onClick();
  EXPECT_EQ(profile("pedalAProfile"), 0);
  editor->getPrevButton(0).onClick();
  EXPECT_EQ(profile("pedalAProfile"), 19);
  editor->getPrevButton(0).onClick();
  EXPECT_EQ(profile("pedalAProfile"), 18);

  setProfile("pedalBProfile", 0);
  editor->getPrevButton(1).onClick();
  EXPECT_EQ(profile("pedalBProfile"), 19);
  editor->getNextButton(1).onClick();
  editor->getNextButton(1).onClick();
  EXPECT_EQ(profile("pedalBProfile"), 1);
  EXPECT_EQ(profile("pedalAProfile"), 18) << "stepping pedal B must leave pedal A alone";
  // The selector follows through its attachment.
  EXPECT_EQ(editor->getProfileBox(1).getSelectedId(), 2);
}

TEST_F(EditorTest, unknownParameterIsIgnoredByStepAndReadsAsProfileZero)
{
  setProfile("pedalAProfile", 7);
  // A step on a parameter ID the processor does not have is ignored, and that ID reads as index 0
  // rather than failing.
  editor->stepChoice("noSuchParameter", 1);
  EXPECT_EQ(profile("pedalAProfile"), 7);
  EXPECT_EQ(editor->getProfileIndex("noSuchParameter"), 0);
  EXPECT_EQ(editor->getProfileIndex("pedalAProfile"), 7);
}

TEST_F(EditorTest, footswitchDrivesBypassAndItsLampWhileTheLampIgnoresTheMouse)
{
  auto& footswitch = editor->getPedalSwitch(0);
  auto& lamp = editor->getPedalLed(0);
  bool selfClicks = true, childClicks = true;
  // The lamp takes no clicks, neither on itself nor on its children.
  lamp.getInterceptsMouseClicks(selfClicks, childClicks);
  EXPECT_FALSE(selfClicks);
  EXPECT_FALSE(childClicks);
  EXPECT_TRUE(footswitch.getClickingTogglesState());

  const bool before = footswitch.getToggleState();
  // Sent synchronously, so the bypass parameter and the lamp have already followed by the time the
  // next line runs.
  footswitch.setToggleState(!before, juce::sendNotificationSync);
  EXPECT_EQ(processor.parameters.getRawParameterValue("pedalABypass")->load() > 0.5f, !before);
  EXPECT_EQ(lamp.getToggleState(), !before);
  // Lit lamp (frame 0) while engaged, dark lamp (frame 1) while bypassed.
  EXPECT_EQ(lamp.frameIndex(false), before ? 0 : 1);
  // Pedal B's lamp mirrors its own bypass value, whatever that value is at start.
  EXPECT_EQ(editor->getPedalLed(1).getToggleState(),
            processor.parameters.getRawParameterValue("pedalBBypass")->load() > 0.5f);
}

TEST_F(EditorTest, profileBoxesListEveryProfileInOrder)
{
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    auto& box = editor->getProfileBox(pedal);
    ASSERT_EQ(box.getNumItems(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
      EXPECT_EQ(box.getItemText(i), names[i]);
      // IDs start at 1 because a JUCE ComboBox treats ID 0 as no selection.
      EXPECT_EQ(box.getItemId(i), i + 1);
    }
  }
}

//==============================================================================
TEST(MeterScale, fractionAndLitSegments)
{
  struct Case
  {
    float db, fraction;
    int lit;
  };
  // The scale is linear in the cases shown, from -60 dB (0) to 0 dB (1), and is clamped at both
  // ends. The lit count is 30 x fraction truncated: 0.25 gives 7.5, so 7 segments; 0.75 gives
  // 22.5, so 22.
  for (const auto& c :
       {Case{-80.0f, 0.0f, 0}, Case{-60.0f, 0.0f, 0}, Case{-36.0f, 0.25f, 7}, Case{-12.0f, 0.5f, 15},
        Case{-6.0f, 0.75f, 22}, Case{0.0f, 1.0f, 30}, Case{6.0f, 1.0f, 30}})
  {
    SCOPED_TRACE(c.db);
    EXPECT_NEAR(Editor::meterFraction(c.db), c.fraction, 1e-6f);
    EXPECT_EQ(Editor::litSegmentCount(Editor::meterFraction(c.db)), c.lit);
  }
}

TEST_F(EditorTest, peakHoldsTheHighestPeakAndFallsToTheFloorIn34Ticks)
{
  // Shown-level slots 0, 1 and 3 read input left, input right and output right. Slot 1 is never
  // fed, so it stays at the -60 dB floor.
  processor.inputPeakDbL.store(0.0f);
  processor.outputPeakDbR.store(-20.0f);
  editor->updateMeters(1.0 / 24.0);
  EXPECT_FLOAT_EQ(editor->getShownLevelDb(0), 0.0f);
  EXPECT_FLOAT_EQ(editor->getShownLevelDb(3), -20.0f);
  EXPECT_FLOAT_EQ(editor->getShownLevelDb(1), -60.0f);
  EXPECT_FLOAT_EQ(processor.inputPeakDbL.load(), -60.0f) << "the peak slot is taken, not just read";

  int ticks = 0;
  // The 100-tick limit stops the loop if the display never falls. The exact count of 34 ticks pins
  // the fall rate at 1/24 s per tick.
  while (editor->getShownLevelDb(0) > -60.0f && ticks < 100)
  {
    editor->updateMeters(1.0 / 24.0);
    ++ticks;
  }
  EXPECT_EQ(ticks, 34);

  // A peak arriving while the display is falling lifts it at once.
  processor.outputPeakDbR.store(-3.0f);
  // A new peak above the falling value replaces it at once, without waiting for the fall to end.
  editor->updateMeters(1.0 / 24.0);
  EXPECT_FLOAT_EQ(editor->getShownLevelDb(3), -3.0f);
}

TEST_F(EditorTest, rmsFallsFortyDbPerSecondButNeverBelowTheCurrentValue)
{
  processor.inputRmsDbR.store(0.0f);
  editor->updateMeters(1.0 / 24.0);
  EXPECT_FLOAT_EQ(editor->getShownRmsDb(1), 0.0f);
  EXPECT_FLOAT_EQ(processor.inputRmsDbR.load(), 0.0f) << "RMS slots are read, not reset";

  processor.inputRmsDbR.store(-60.0f);
  // A fall of 40 dB/s over 0.0417 s is 1.668 dB, so the display shows -1.668 rather than the -60
  // source.
  editor->updateMeters(0.0417);
  EXPECT_NEAR(editor->getShownRmsDb(1), -1.668f, 1e-3f);
  // A further 0.25 s subtracts 10 dB more, giving -11.668.
  editor->updateMeters(0.25);
  EXPECT_NEAR(editor->getShownRmsDb(1), -11.668f, 1e-3f);

  processor.inputRmsDbR.store(-15.0f);
  // The fall would reach -21.668, but the source is -15, so the display stops at the current
  // value.
  editor->updateMeters(0.25);
  EXPECT_FLOAT_EQ(editor->getShownRmsDb(1), -15.0f);
}

TEST(DbReadout, showsTheLouderChannelWithOneDecimalAndASignWhenPositive)
{
  struct Case
  {
    float a, b;
    const char* text;
  };
  // The readout uses the louder of the two channels. Values that round to -60 show without a
  // decimal. Plus and minus 0.04 both show "0.0 dB" with no sign, and 0.06 rounds up to "+0.1 dB",
  // so the plus sign appears only for values that round above zero.
  for (const auto& c :
       {Case{-70.0f, -59.96f, "-60 dB"}, Case{-60.0f, -60.0f, "-60 dB"}, Case{-3.24f, -10.0f, "-3.2 dB"},
        Case{-10.0f, -3.26f, "-3.3 dB"}, Case{2.0f, -1.0f, "+2.0 dB"}, Case{2.14f, -1.0f, "+2.1 dB"},
        Case{-59.9f, -80.0f, "-59.9 dB"}, Case{-0.04f, -9.0f, "0.0 dB"}, Case{0.04f, -9.0f, "0.0 dB"},
        Case{0.06f, -9.0f, "+0.1 dB"}})
    EXPECT_EQ(Editor::formatDbReadout(c.a, c.b), juce::String(c.text)) << c.a << " " << c.b;
}

TEST_F(EditorTest, profileNameSizeIsTheLargestThatFitsBetween18And50)
{
  for (float scale : {1.0f, 0.75f})
  {
    // The cast truncates, so the second pass uses a 750 x 720 window.
    editor->setSize((int)(1000 * scale), (int)(960 * scale));
    // scaledRect takes left, top, right and bottom in design units, so at scale 1 this width is
    // 338 - 182 = 156 and the limit is 0.95 x 156 = 148.2 pixels.
    const int width = editor->scaledRect(182, 526, 338, 604).getWidth();
    const float limit = 0.95f * (float)width;
    const auto widthAt = [&](const juce::String& text, int size)
    { return editor->getFont(editor->getNameTypeface(), (float)size).getStringWidthFloat(text); };
    for (const auto& name : MorrowgateAudioProcessor::getProfileNames())
    {
      SCOPED_TRACE(name);
      // Checks that the chosen size is the largest one from 18 to 50 whose text stays within the
      // limit, by testing that the next size up goes over it.
      const int size = editor->fitProfileNameSize(name, width);
      ASSERT_GE(size, 18);
      ASSERT_LE(size, 50);
      EXPECT_LE(widthAt(name, size), limit);
      if (size < 50)
        EXPECT_GT(widthAt(name, size + 1), limit);
    }
    const juce::String longName = "A PROFILE NAME FAR TOO LONG FOR ITS WINDOW";
    // A name too wide at every size still gets the minimum of 18, even though it then overflows.
    EXPECT_EQ(editor->fitProfileNameSize(longName, width), 18);
    EXPECT_GT(widthAt(longName, 18), limit);
    // A single narrow letter reaches the upper bound of 50.
    EXPECT_EQ(editor->fitProfileNameSize("I", width), 50);
  }
}

TEST_F(EditorTest, embeddedTypefacesAreLoaded)
{
  ASSERT_NE(editor->getReadoutTypeface(), nullptr);
  ASSERT_NE(editor->getNameTypeface(), nullptr);
  // The name face is the wide display face, not the text face.
  EXPECT_NE(editor->getNameTypeface()->getName(), editor->getReadoutTypeface()->getName());
}

//==============================================================================
juce::Image colouredStrip(int width, int height, int frames, bool vertical,
                          std::vector<juce::Colour>& colours)
{
  // Draws frames equal bands of distinct hues and returns the hue of each band in colours. The
  // band size uses integer division, so any remainder rows or columns stay transparent; 64 rows
  // split into 4 frames gives 16 rows per frame.
  juce::Image strip(juce::Image::ARGB, width, height, true);
  juce::Graphics g(strip);
  colours.clear();
  for (int i = 0; i < frames; ++i)
  {
    const auto colour = juce::Colour::fromHSV((float)i / (float)frames, 0.9f, 0.9f, 1.0f);
    colours.push_back(colour);
    g.setColour(colour);
    if (vertical)
      g.fillRect(0, i * (height / frames), width, height / frames);
    else
      g.fillRect(i * (width / frames), 0, width / frames, height);
  }
  return strip;
}

bool sameColour(juce::Colour a, juce::Colour b)
{
  // Allows up to 2 steps of difference on each colour channel, for blending when a frame is
  // scaled; alpha is not compared.
  return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2 &&
         std::abs(a.getBlue() - b.getBlue()) <= 2;
}

TEST(FilmStrip, frameFollowsTheSliderPosition)
{
  Editor::FilmStripLookAndFeel look;
  // 101 frames of 128 x 128 stacked vertically: 101 x 128 = 12928.
  look.setImage(juce::Image(juce::Image::ARGB, 128, 12928, true), 101);
  struct Case
  {
    double position;
    int frame;
  };
  // The frame is position x 100 rounded to the nearest whole: 0.005 gives 0.5, which rounds to
  // frame 1; 0.0049 gives 0.49, which rounds to frame 0.
  for (const auto& c :
       {Case{0.0, 0}, Case{1.0, 100}, Case{0.3, 30}, Case{0.5, 50}, Case{0.005, 1}, Case{0.0049, 0}})
    EXPECT_EQ(look.frameIndexFor(c.position), c.frame) << c.position;
  EXPECT_EQ(look.frameRectangle(100), juce::Rectangle<int>(0, 12800, 128, 128));

  // A declared count of 0 or 1 is treated as a single frame covering the whole image, whatever the
  // position.
  for (int frames : {0, 1})
  {
    look.setImage(juce::Image(juce::Image::ARGB, 40, 90, true), frames);
    EXPECT_EQ(look.getFrameCount(), 1);
    EXPECT_EQ(look.frameRectangle(look.frameIndexFor(0.8)), juce::Rectangle<int>(0, 0, 40, 90));
  }
}

TEST(FilmStrip, drawsTheChosenFrameAndADiscWithoutAStrip)
{
  juce::ScopedJuceInitialiser_GUI gui;
  std::vector<juce::Colour> colours;
  Editor::FilmStripLookAndFeel look;
  look.setImage(colouredStrip(16, 64, 4, true, colours), 4);
  juce::Slider slider;
  for (int frame = 0; frame < 4; ++frame)
  {
    juce::Image canvas(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(canvas);
    // A position of frame / 3 across 4 frames selects that frame; for example, 1/3 maps to frame
    // 1, so the centre pixel shows that band's hue.
    look.drawRotarySlider(g, 0, 0, 32, 32, (float)frame / 3.0f, 0.0f, 1.0f, slider);
    EXPECT_TRUE(sameColour(canvas.getPixelAt(16, 16), colours[(size_t)frame])) << frame;
  }

  Editor::FilmStripLookAndFeel empty;
  juce::Image canvas(juce::Image::ARGB, 32, 32, true);
  juce::Graphics g(canvas);
  // With no strip set, a look-and-feel falls back to a filled disc in the cream colour checked
  // below.
  empty.drawRotarySlider(g, 0, 0, 32, 32, 0.5f, 0.0f, 1.0f, slider);
  EXPECT_TRUE(sameColour(canvas.getPixelAt(16, 16), juce::Colour(243, 238, 225)));
  EXPECT_EQ(canvas.getPixelAt(0, 0).getAlpha(), 0) << "the fallback is a disc, not a square";
}

TEST(ImageToggle, frameChoiceAndStripOrientation)
{
  juce::ScopedJuceInitialiser_GUI gui;
  std::vector<juce::Colour> colours;
  for (bool vertical : {false, true})
  {
    SCOPED_TRACE(vertical ? "stacked" : "side by side");
    Editor::ImageToggleButton button;
    // Two frames across 114 pixels are 57 each, side by side or stacked depending on the
    // orientation.
    button.setStrip(colouredStrip(vertical ? 58 : 114, vertical ? 114 : 58, 2, vertical, colours), 2);
    EXPECT_EQ(button.frameRectangle(1),
              vertical ? juce::Rectangle<int>(0, 57, 58, 57) : juce::Rectangle<int>(57, 0, 57, 58));
    button.setSize(20, 20);
    struct Case
    {
      bool on, down;
      int frame;
    };
    // Frame 1 is chosen whenever the button is on or pressed; frame 0 only when it is off and not
    // pressed.
    for (const auto& c :
         {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 1}})
    {
      button.setToggleState(c.on, juce::dontSendNotification);
      EXPECT_EQ(button.frameIndex(c.down), c.frame);
    }
    button.setToggleState(true, juce::dontSendNotification);
    const auto snapshot = button.createComponentSnapshot(button.getLocalBounds());
    // The 57-pixel frame is scaled into the 20 x 20 button, and its centre pixel keeps the frame's
    // colour.
    EXPECT_TRUE(sameColour(snapshot.getPixelAt(10, 10), colours[1]));
  }

  Editor::ImageToggleButton single;
  single.setStrip(juce::Image(juce::Image::ARGB, 30, 10, true), 1);
  single.setToggleState(true, juce::dontSendNotification);
  // A single-frame strip always shows frame 0 and covers the whole image.
  EXPECT_EQ(single.frameIndex(true), 0);
  EXPECT_EQ(single.frameRectangle(0), juce::Rectangle<int>(0, 0, 30, 10));
}

TEST(ProfileComboLook, popupItemsKeepAFixedPixelSize)
{
  juce::ScopedJuceInitialiser_GUI gui;
  Editor::ProfileComboLookAndFeel look;
  int width = 0, height = 0;
  // A short label gets a minimum item size of 96 x 18 pixels; longer labels grow wider than that.
  look.getIdealPopupMenuItemSize("A", false, 0, width, height);
  EXPECT_EQ(width, 96);
  EXPECT_EQ(height, 18);
  look.getIdealPopupMenuItemSize("A profile name wide enough to pass the minimum", false, 0, width, height);
  EXPECT_GT(width, 96);
  // A separator row is 4 pixels high.
  look.getIdealPopupMenuItemSize({}, true, 0, width, height);
  EXPECT_EQ(height, 4);
  // Popups keep fixed pixel sizes and do not scale with the editor.
  EXPECT_FALSE(look.shouldPopupMenuScaleWithTargetComponent(juce::PopupMenu::Options()));
}

//==============================================================================
juce::MouseEvent clickAt(juce::Component& c, juce::Point<int> p)
{
  const auto pos = p.toFloat();
  // One left-button click at a single point. The same component serves as the event's component
  // and its originator, and the same position is used for the press and the mouse-down, so
  // mouseDown handlers see the given coordinates directly.
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                          0.0f, &c, &c, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1,
                          false);
}

TEST_F(EditorTest, overlayLinkRowsOpenLicencesAndClicksOffTheCardClose)
{
  // The card lies on the stage, 40 pixels under the window's top.
  editor->setSize(1000, 960);
  auto& overlay = editor->getAboutOverlay();

  struct Case
  {
    int x, y;
    bool staysOpen;
    int licence;
    const char* textHolds;
  };
  // The card spans x 176 to 810 and y 322 to 679 in window pixels. Clicks inside it but off a link
  // row, such as (500, 400), keep the credits shown. Clicks outside it close it, even at x = 175,
  // one pixel left of its edge. The first case closes the card from the credits view.
  for (const auto& c : {Case{780, 340, false, -1, nullptr}, Case{210, 400, true, 0, "Apache License"},
                        Case{492, 411, true, 1, "SIL OPEN FONT LICENSE"},
                        Case{206, 482, true, 2, "GNU GENERAL PUBLIC LICENSE"},
                        Case{300, 519, true, 3, "Mozilla Public License"}, Case{500, 400, true, -1, nullptr},
                        Case{206, 429, true, -1, nullptr}, Case{50, 50, false, -1, nullptr},
                        Case{50, 90, false, -1, nullptr}, Case{175, 440, false, -1, nullptr}})
  {
    SCOPED_TRACE(juce::String(c.x) + "," + juce::String(c.y));
    editor->getInfoButton().onClick();
    ASSERT_TRUE(overlay.isVisible());
    ASSERT_EQ(overlay.getShownLicence(), -1);
    // Passed straight to mouseDown, so the overlay's own hit rows decide the result, not the
    // editor's routing.
    overlay.mouseDown(clickAt(overlay, {c.x, c.y}));
    EXPECT_EQ(overlay.isVisible(), c.staysOpen);
    EXPECT_EQ(overlay.getShownLicence(), c.licence);
    EXPECT_EQ(overlay.getLicenceView().isVisible(), c.licence >= 0);
    if (c.textHolds != nullptr)
    {
      EXPECT_TRUE(overlay.getLicenceView().getText().contains(c.textHolds));
    }
    // Resets the overlay, so the next case starts from credits shown with no licence page (the
    // assertion at the top of the loop).
    overlay.close();
  }

  // From a licence, the close mark and Escape go back to the credits; from the credits they close.
  editor->getInfoButton().onClick();
  // A licence page reached through a link row; the close mark at (780, 340) then goes back to the
  // credits instead of closing the card.
  overlay.mouseDown(clickAt(overlay, {300, 519}));
  ASSERT_EQ(overlay.getShownLicence(), 3);
  EXPECT_TRUE(overlay.getLicenceView().getText().contains("Permission is hereby granted"));
  overlay.mouseDown(clickAt(overlay, {780, 340}));
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.getShownLicence(), -1);
  overlay.mouseDown(clickAt(overlay, {210, 400}));
  EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.getShownLicence(), -1);
  EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_FALSE(overlay.isVisible());
  // Keys other than Escape are not taken, so they still reach the editor.
  EXPECT_FALSE(overlay.keyPressed(juce::KeyPress('a')));

  // The editor closes it on Escape too, whichever child the key came through.
  editor->getInfoButton().onClick();
  EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_FALSE(overlay.isVisible());
  // Once the overlay is hidden, Escape is left unused, so the host or the window can still act on
  // it.
  EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(EditorTest, overlayCoversTheWindowOnTopAndScalesItsRows)
{
  auto& overlay = editor->getAboutOverlay();
  editor->setVisible(true);
  const auto before = editor->createComponentSnapshot(editor->getLocalBounds());
  editor->getInfoButton().onClick();
  ASSERT_TRUE(overlay.isVisible());
  const auto isAboveEveryControl = [&]
  {
    // The overlay must come after every sibling that is not always on top in the child order, so
    // that it paints last and is found first by hit tests.
    const int index = editor->getIndexOfChildComponent(&overlay);
    for (auto* child : editor->getChildren())
      if (child != &overlay && !child->isAlwaysOnTop() && editor->getIndexOfChildComponent(child) > index)
        return false;
    return true;
  };
  EXPECT_TRUE(isAboveEveryControl());
  // Every click lands on the overlay while it is shown, the info button's included.
  EXPECT_EQ(editor->getComponentAt(160, 206), &overlay);
  EXPECT_EQ(editor->getComponentAt(230, 278), &overlay);
  EXPECT_EQ(editor->getComponentAt(500, 20), &overlay); // the preset bar's name

  editor->setSize(750, 720);
  EXPECT_EQ(overlay.getBounds(), editor->getLocalBounds());
  EXPECT_TRUE(isAboveEveryControl());
  // At scale 0.75 the row's 18 design units become 13.5 pixels, which rounds to 14.
  EXPECT_EQ(overlay.scaledRect(206, 353, 493, 371).getHeight(), 14);
  EXPECT_EQ(overlay.linkIndexAt({160, 296}), 0);
  // The x is 771 x 0.75 = 578.25, giving 578; the y is 292 x 0.75 + 30 = 249; the size is 30 x
  // 0.75 = 22.5, which rounds to 23.
  EXPECT_EQ(overlay.scaledRect(771, 292, 801, 322), juce::Rectangle<int>(578, 249, 23, 23));

  editor->setSize(1000, 960);
  EXPECT_EQ(overlay.scaledRect(176, 282, 811, 640), juce::Rectangle<int>(176, 322, 635, 358));
  const auto lines = juce::StringArray::fromLines(Editor::AboutOverlay::getCreditsText());
  // A trailing newline in the credits text leaves the 15th line empty.
  ASSERT_EQ(lines.size(), 15);
  EXPECT_EQ(lines[0], "GRAVELHORN");
  EXPECT_EQ(lines[1], "By Quenby Sound");
  EXPECT_TRUE(lines[14].isEmpty());
  // The link rows lie exactly on the lines naming the licence pages they open.
  for (int row = 0; row < Editor::AboutOverlay::numLinks; ++row)
  {
    // Text lines are 18 design units apart, starting at 317, so a row at y = 317 + 18k lies on
    // line k.
    const int line = (int)((Editor::AboutOverlay::linkRowY[row] - 317.0f) / 18.0f);
    EXPECT_EQ(lines[line], AboutCredits::licenceTitle(row));
    // The whole underlined title lies inside the row that takes the click.
    EXPECT_LE(overlay.getFont(15.0f).getStringWidthFloat(lines[line]), 287.0f) << lines[line];
  }
  // No placeholder addresses; the build date of this build instead. The version stands once on the
  // card, beside its printed VERSION, not again in the credits.
  EXPECT_FALSE(Editor::AboutOverlay::getCreditsText().contains(".example"));
  // JucePlugin_VersionString is the version macro of the plugin build; the credits must not
  // contain it.
  EXPECT_FALSE(Editor::AboutOverlay::getCreditsText().contains(JucePlugin_VersionString));
  EXPECT_TRUE(lines[13].contains(AboutCredits::buildDate())) << lines[13];

  // The window outside the card is dimmed to 30 %; the IN knob's orange cap makes a bright probe.
  const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
  const auto lit = before.getPixelAt(230, 278), dimmed = shot.getPixelAt(230, 278);
  // Makes sure the probe starts bright, so that a 30 % dim stands out clearly from noise; the ±3
  // margin allows for rounding.
  EXPECT_GT(lit.getRed(), 150);
  EXPECT_NEAR(dimmed.getRed(), lit.getRed() * 0.3f, 3.0f);

  // The card is opaque: turning the mix knob and switching the lamp behind it changes no pixel.
  const juce::Rectangle<int> card(176, 322, 635, 358);
  processor.parameters.getParameter("pedalAMix")->setValueNotifyingHost(0.0f);
  processor.parameters.getParameter("pedalABypass")->setValueNotifyingHost(1.0f);
  const auto changedBehind = editor->createComponentSnapshot(editor->getLocalBounds());
  overlay.setVisible(false);
  const auto changedBare = editor->createComponentSnapshot(editor->getLocalBounds());
  int differentBehindCard = 0, differentBare = 0;
  // Samples every second pixel in each direction across the card, which is enough to spot a change
  // to the knob or the lamp.
  for (int y = card.getY(); y < card.getBottom(); y += 2)
    for (int x = card.getX(); x < card.getRight(); x += 2)
    {
      differentBehindCard += shot.getPixelAt(x, y) != changedBehind.getPixelAt(x, y);
      differentBare += before.getPixelAt(x, y) != changedBare.getPixelAt(x, y);
    }
  EXPECT_GT(differentBare, 100); // the probe is real: the knob and lamp did change
  EXPECT_EQ(differentBehindCard, 0);
}
TEST_F(EditorTest, theVersionStandsOnTheBaselineOfThePrintedVersionLabel)
{
  editor->setSize(1000, 960);
  editor->setVisible(true);
  editor->getInfoButton().onClick();
  const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
  // The lowest row of light lettering in a column range: the letters' baseline (digits and capitals
  // have no descenders).
  const auto lowestLitRow = [&](int x1, int x2)
  {
    int lowest = -1;
    // Scans only the band of the card's bottom line where the VERSION label and its value sit, at
    // scale 1.
    for (int y = 636; y < 672; ++y)
      for (int x = x1; x < x2; ++x)
        if (shot.getPixelAt(x, y).getBrightness() > 0.45f)
          lowest = y;
    return lowest;
  };
  // The label's and the value's letters lie in separate column ranges, so each gets its own lowest
  // lit row.
  const int label = lowestLitRow(676, 740), value = lowestLitRow(744, 800);
  ASSERT_GT(label, 0);
  ASSERT_GT(value, 0);
  EXPECT_EQ(value, label);
}
TEST(EditorWindowSizeFit, theWidthIsTheLargestUpToTheWantedOneWhoseWindowFitsTheScreen)
{
  struct Case
  {
    int wanted, screenWidth, screenHeight, width;
  };
  // The width never goes above the wanted width; for example, 2000 on a 1920 x 1050 screen gives
  // 1018. It never goes below 700, even when the screen is smaller (1024 x 600 still gives 700) or
  // the wanted width is smaller (650 gives 700). A tall, narrow 800 x 1200 screen is limited by
  // its width, giving 784.
  for (const auto& c :
       {Case{1000, 1920, 1050, 1000}, Case{2000, 1920, 1050, 1018}, Case{1000, 1366, 768, 725},
        Case{1000, 1366, 736, 700}, Case{1000, 1600, 900, 862}, Case{1000, 1024, 600, 700},
        Case{1000, 800, 1200, 784}, Case{650, 1920, 1050, 700}})
    EXPECT_EQ(EditorWindowSize::fitWidth(c.wanted, {0, 0, c.screenWidth, c.screenHeight}), c.width)
        << c.wanted << " on " << c.screenWidth << " x " << c.screenHeight;
}
} // namespace
