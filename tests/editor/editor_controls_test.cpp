// Value readouts, typed values, fine adjustment, keys, tooltips, clip lights and the remembered
// window size: what the editor adds on top of its fixed layout.
#include <gtest/gtest.h>

#include "plugin/state/KnobValueText.h"
#include "plugin/editor/MeterScale.h"
#include "plugin/editor/PluginEditor.h"

#include <cmath>
#include <functional>
#include <map>

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

// Each test gets a JUCE GUI environment, a processor and an editor built on it, declared in that
// order so the editor is destroyed before the processor it refers to, and both before the GUI
// shuts down; a test may also reset the editor early.
struct ControlsTest : ::testing::Test
{
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor = std::make_unique<Editor>(processor);

  // Reads the parameter's current value in its own units, as the KnobValueText cases use them,
  // from the tree's atomic; normalised gives the 0 to 1 position that knobs and hosts work in
  // instead.
  float plain(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
  float normalised(const char* id) const { return processor.parameters.getParameter(id)->getValue(); }
  // Converts a plain value to the parameter's 0 to 1 position and sets it as a host would, so
  // listeners such as the editor's knobs, readout and gate button hear the change.
  void setPlain(const char* id, float v)
  {
    auto* p = processor.parameters.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(v));
  }
  // A control's rectangle in the window's pixels, whichever part of the window holds it.
  juce::Rectangle<int> inWindow(juce::Component& control) const
  {
    // getLocalArea maps the control's bounds through every component between it and the editor, so
    // a control nested in a panel still gets window coordinates.
    return editor->getLocalArea(&control, control.getLocalBounds());
  }
};

// Builds a synthetic mouse event at p with c as both event and originating component, full
// pressure, no tilt or rotation, and the same point and time as its press; tests call component
// handlers with it directly instead of going through the desktop.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                         int clicks = 1)
{
  // Each event a millisecond after the last: sliders ignore a second wheel event with the same time.
  static juce::int64 ms = juce::Time::currentTimeMillis();
  // Pre-incrementing makes even the first event's time differ from the stored start.
  const juce::Time time(++ms);
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                          0.0f, &c, &c, time, p, time, clicks, false);
}

// Counts change gestures on one parameter, to check that every edit is bracketed by one.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
  // Registers in the constructor and unregisters in the destructor, so a counter must end before
  // its parameter; tests declare it as a local, which is destroyed before the fixture's processor.
  explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
  ~GestureCounter() override { parameter.removeListener(this); }
  void parameterValueChanged(int, float) override {}
  // Only gesture starts and ends are counted; value changes are ignored.
  void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended)++; }
  juce::AudioProcessorParameter& parameter;
  int begun = 0, ended = 0;
};

//==============================================================================
struct TextCase
{
  // One expected readout: a parameter ID, a plain value in that parameter's units, and the exact
  // text format must return.
  const char* id;
  float value;
  const char* text;
};

TEST(KnobValueText, readsEachParameterInItsOwnUnit)
{
  for (const auto& c : {TextCase{"input", 3.5f, "+3.5 dB"},
                        TextCase{"input", -24.0f, "-24.0 dB"},
                        TextCase{"input", 0.0f, "0.0 dB"},
                        TextCase{"input", -0.04f, "0.0 dB"},
                        TextCase{"output", 12.0f, "+12.0 dB"},
                        TextCase{"output", -3.26f, "-3.3 dB"},
                        TextCase{"mid", -8.0f, "-8.0 dB"},
                        TextCase{"mid", 0.36f, "+0.4 dB"},
                        TextCase{"cabLevel", -24.0f, "-24.0 dB"},
                        TextCase{"pedalAMix", 0.62f, "62 %"},
                        TextCase{"pedalBMix", 0.0f, "0 %"},
                        TextCase{"pedalBMix", 1.0f, "100 %"},
                        TextCase{"pedalAMix", 0.556f, "56 %"},
                        TextCase{"tone", 35.0f, "+35 %"},
                        TextCase{"tone", -100.0f, "-100 %"},
                        TextCase{"tone", 0.0f, "0 %"},
                        TextCase{"tight", 0.18f, "Tight 180 Hz"},
                        TextCase{"tight", 0.0f, "Tight off"},
                        TextCase{"tight", 0.6f, "Tight 600 Hz"},
                        TextCase{"tight", 0.0126f, "Tight 13 Hz"},
                        TextCase{"highCut", 0.0f, "Tame off"},
                        TextCase{"highCut", 0.7111f, "Tame 7.2 kHz"},
                        TextCase{"highCut", 1.0f, "Tame 2.0 kHz"},
                        TextCase{"highCut", 0.5f, "Tame 11.0 kHz"},
                        TextCase{"highCut", 0.01f, "Tame 19.8 kHz"},
                        TextCase{"shape", 1.4f, "Q 1.4"},
                        TextCase{"shape", 0.35f, "Q 0.35"},
                        TextCase{"shape", 4.0f, "Q 4.0"},
                        TextCase{"shape", 1.0f, "Q 1.0"}})
    EXPECT_EQ(KnobValueText::format(c.id, c.value), juce::String(c.text)) << c.id << " " << c.value;
}

// Parsing accepts the shown text, a bare number or stray spaces; highCut maps Hz back through
// (20000 - Hz) / 18000, so "11000" gives 0.5, a bare "5" counts as kHz, and "50 Hz" and "0.05 kHz"
// both mean 50 Hz. Pedal mix "40" gives 0.4 while tone "-35 %" stays -35.
TEST(KnobValueText, typedTextGivesThePlainValueWithOrWithoutItsUnit)
{
  struct Case
  {
    const char* id;
    const char* typed;
    float value;
  };
  for (const auto& c :
       {Case{"input", "+3.5 dB", 3.5f}, Case{"input", "-6", -6.0f}, Case{"output", " 2.25dB ", 2.25f},
        Case{"pedalAMix", "62 %", 0.62f}, Case{"pedalBMix", "40", 0.4f}, Case{"tight", "Tight 180 Hz", 0.18f},
        Case{"tight", "0.2k", 0.2f}, Case{"tight", "off", 0.0f},
        Case{"highCut", "Tame 7.2 kHz", (20000.0f - 7200.0f) / 18000.0f}, Case{"highCut", "11000", 0.5f},
        Case{"highCut", "5", 15000.0f / 18000.0f}, Case{"highCut", "Tame off", 0.0f},
        Case{"highCut", "50 Hz", (20000.0f - 50.0f) / 18000.0f},
        Case{"highCut", "5 kHz", 15000.0f / 18000.0f},
        Case{"highCut", "0.05 kHz", (20000.0f - 50.0f) / 18000.0f}, Case{"shape", "Q 1.4", 1.4f},
        Case{"shape", ".5", 0.5f}, Case{"tone", "-35 %", -35.0f}})
  {
    const auto v = KnobValueText::parse(c.id, c.typed);
    // An empty optional means no number could be read; the first failing case stops the loop so
    // the value check never dereferences it.
    ASSERT_TRUE(v.has_value()) << c.id << " '" << c.typed << "'";
    EXPECT_NEAR(*v, c.value, 1e-5f) << c.id << " '" << c.typed << "'";
  }
  // "off" is rejected for input although tight and highCut accept it, and a lone sign or point
  // carries no number.
  for (const char* junk : {"", "dB", "loud", "-", ".", "off"})
    EXPECT_FALSE(KnobValueText::parse("input", junk).has_value()) << "'" << junk << "'";
}

// For each listed parameter, five points of its range go through format then parse; the test
// compares text rather than numbers because shown text is rounded, and snaps the parsed value
// first so it is one the parameter can hold.
TEST(KnobValueText, whatIsShownReadsBackAsTheSameSetting)
{
  MorrowgateAudioProcessor processor;
  for (const char* id :
       {"input", "output", "mid", "tone", "shape", "tight", "highCut", "pedalAMix", "cabLevel"})
  {
    const auto& range = processor.parameters.getParameterRange(id);
    for (float proportion : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f})
    {
      // convertFrom0to1 follows the range's own skew, so proportion 0.5 need not be the arithmetic
      // midpoint of the plain values.
      const float v = range.convertFrom0to1(proportion);
      const auto shown = KnobValueText::format(id, v);
      const auto back = KnobValueText::parse(id, shown);
      ASSERT_TRUE(back.has_value()) << id << " " << shown;
      // Shown values are rounded for reading, so they come back within the text's resolution.
      EXPECT_EQ(KnobValueText::format(id, range.snapToLegalValue(*back)), shown) << id << " " << v;
    }
  }
}

//==============================================================================
TEST_F(ControlsTest, hoveringAKnobShowsItsValueUnderItAndTypingSetsIt)
{
  // The fixture window is set to 1000 x 960, which the window-size test expects as the default
  // size when a state carries no size.
  editor->setSize(1000, 960);
  setPlain("input", 3.5f);
  auto& knob = editor->getKnob("input");
  auto& readout = editor->getValueReadout();
  EXPECT_FALSE(readout.isVisible());

  // Entering at (64, 64) in knob coordinates shows the readout for that knob, as getTarget
  // confirms.
  knob.mouseEnter(mouseAt(knob, {64, 64}));
  ASSERT_TRUE(readout.isVisible());
  EXPECT_EQ(readout.getText(), "+3.5 dB");
  EXPECT_EQ(readout.getTarget(), &knob);
  // Centred under the knob's picture, below its centre, and above every control but the overlay.
  EXPECT_NEAR(readout.getBounds().getCentreX(), inWindow(knob).getCentreX(), 1);
  EXPECT_GT(readout.getY(), inWindow(knob).getCentreY());
  // Child index sets painting order: a lower index than the about overlay keeps the overlay drawn
  // over the readout.
  EXPECT_LT(editor->getIndexOfChildComponent(&readout),
            editor->getIndexOfChildComponent(&editor->getAboutOverlay()));

  // Each knob reads in its own unit.
  std::map<juce::String, juce::String> expected = {
      {"tight", "Tight 180 Hz"}, {"highCut", "Tame 7.2 kHz"}, {"shape", "Q 1.4"}, {"pedalBMix", "62 %"}};
  setPlain("tight", 0.18f);
  setPlain("highCut", 0.7111f);
  setPlain("shape", 1.4f);
  setPlain("pedalBMix", 0.62f);
  // Each knob is entered and then left, so the readout moves to the next knob on each pass.
  for (const auto& [id, text] : expected)
  {
    auto& k = editor->getKnob(id);
    k.mouseEnter(mouseAt(k, {30, 30}));
    EXPECT_EQ(readout.getText(), text) << id;
    k.mouseExit(mouseAt(k, {-5, -5}));
  }

  // Double-click on the plate: a field with the value; Return applies what was typed, in one gesture.
  knob.mouseEnter(mouseAt(knob, {64, 64}));
  // Made here so only gestures from the typed edit below are counted.
  GestureCounter gestures(*processor.parameters.getParameter("input"));
  readout.mouseDoubleClick(mouseAt(readout, {5, 5}, {}, 2));
  ASSERT_TRUE(readout.isTyping());
  // The field opens with the shown text, unit included, which parse accepts as typed.
  EXPECT_EQ(readout.getField().getText(), "+3.5 dB");
  readout.getField().setText("-7.25 dB");
  readout.getField().onReturnKey();
  EXPECT_FALSE(readout.isTyping());
  EXPECT_FLOAT_EQ(plain("input"), -7.25f);
  // The parameter holds -7.25 exactly while the readout rounds to one decimal, giving -7.3.
  EXPECT_EQ(readout.getText(), "-7.3 dB");
  EXPECT_EQ(gestures.begun, 1);
  EXPECT_EQ(gestures.ended, 1);

  // Escape, or text without a number, leaves the value alone; out-of-range values are held to the range.
  readout.beginTyping();
  readout.getField().setText("+20");
  readout.getField().onEscapeKey();
  EXPECT_FALSE(readout.isTyping());
  EXPECT_FLOAT_EQ(plain("input"), -7.25f);
  // applyTyped reports whether anything was applied; false leaves the parameter as it was.
  EXPECT_FALSE(readout.applyTyped("loud"));
  EXPECT_FLOAT_EQ(plain("input"), -7.25f);
  EXPECT_TRUE(readout.applyTyped("99 dB"));
  // 99 dB is held to the top of the input range, +24 dB.
  EXPECT_FLOAT_EQ(plain("input"), 24.0f);
}

TEST_F(ControlsTest, everyKnobsPlateStandsCentredUnderItsPictureInEveryPartOfTheWindow)
{
  // showFor is called directly rather than hovering, and placement is checked at three window
  // widths.
  for (const int width : {1000, 750, 2000})
  {
    editor->setSize(width, width * 4 / 5);
    for (const char* id :
         {"tone", "mid", "shape", "input", "highCut", "tight", "output", "pedalAMix", "pedalBMix"})
    {
      auto& knob = editor->getKnob(id);
      auto& readout = editor->getValueReadout();
      readout.showFor(knob, id);
      // A knob's picture may sit off its rectangle's centre; adding getPictureOffset gives where
      // the knob is drawn in the window.
      const auto picture = inWindow(knob).toFloat() + knob.getPictureOffset();
      EXPECT_NEAR((float)readout.getBounds().getCentreX(), picture.getCentreX(), 1.0f)
          << id << " at " << width;
      // The tone knobs' plates cover their printed names above them; the others stand below the centre.
      if (juce::String(id) != "tone" && juce::String(id) != "mid" && juce::String(id) != "shape")
      {
        EXPECT_GT(readout.getY(), picture.getCentreY()) << id << " at " << width;
      }
    }
  }
}

TEST_F(ControlsTest, aTypedValueTheKnobCannotHoldIsShownBesideTheOneItLandedOn)
{
  editor->setSize(1000, 960);
  auto& readout = editor->getValueReadout();
  struct Case
  {
    const char* id;
    const char* typed;
    const char* shown;
  };
  // highCut cannot land on exactly 3.0 kHz, so the readout names the value it took and the one
  // asked for, and input's 30 dB lands on +24. No note appears when the landed value reads the
  // same as the typed one at the shown resolution, as with 2.18k shown as 2.2 kHz.
  for (const auto& c : {Case{"highCut", "3 kHz", "Tame 3.1 kHz (nearest to 3.0 kHz)"},
                        Case{"input", "30", "+24.0 dB (nearest to +30.0 dB)"},
                        Case{"tight", "180 Hz", "Tight 180 Hz"}, Case{"highCut", "2.18k", "Tame 2.2 kHz"}})
  {
    auto& knob = editor->getKnob(c.id);
    readout.showFor(knob, c.id);
    readout.beginTyping();
    ASSERT_TRUE(readout.applyTyped(c.typed)) << c.typed;
    EXPECT_EQ(readout.getText(), c.shown) << c.typed;
  }
  // The note goes once the knob moves on.
  auto& knob = editor->getKnob("highCut");
  readout.showFor(knob, "highCut");
  ASSERT_TRUE(readout.applyTyped("3 kHz"));
  // Moving the parameter from outside drops the note, so hovering afterwards shows only the new
  // value.
  setPlain("highCut", 0.5f);
  knob.mouseEnter(mouseAt(knob, {30, 30}));
  EXPECT_EQ(readout.getText(), "Tame 11.0 kHz");
}

TEST_F(ControlsTest, theToneKnobsPlatesStayInsideTheirBlackPanel)
{
  auto& readout = editor->getValueReadout();
  for (const int width : {1000, 750, 2000})
  {
    editor->setSize(width, width * 4 / 5);
    // The black panel behind the three tone knobs, as the artwork draws it.
    const auto panel = editor->scaledRect(347.0f, 44.0f, 650.0f, 132.0f);
    for (const char* id : {"tone", "mid", "shape"})
    {
      auto& knob = editor->getKnob(id);
      readout.showFor(knob, id);
      EXPECT_TRUE(panel.contains(readout.getBounds())) << id << " at " << width;
      // Over the printed name, not over the knob.
      EXPECT_LE(readout.getBottom(), editor->scaledRect(0.0f, 69.0f, 1.0f, 70.0f).getY()) << id;
      EXPECT_NEAR(readout.getBounds().getCentreX(), inWindow(knob).getCentreX(), 1);
    }
  }
}

TEST_F(ControlsTest, ctrlClickOnAKnobOpensTypingWithoutMovingIt)
{
  editor->setSize(1000, 960);
  auto& knob = editor->getKnob("tight");
  const float before = plain("tight");
  // commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so this is the platform's usual
  // modifier.
  knob.mouseDown(mouseAt(knob, {64, 64}, juce::ModifierKeys::commandModifier));
  EXPECT_TRUE(editor->getValueReadout().isTyping());
  EXPECT_EQ(editor->getValueReadout().getTarget(), &knob);
  // The drag after a modified press must leave the value untouched.
  knob.mouseDrag(mouseAt(knob, {64, 20}, juce::ModifierKeys::commandModifier));
  EXPECT_EQ(plain("tight"), before);
  EXPECT_TRUE(editor->getValueReadout().applyTyped("250 Hz"));
  // 250 Hz becomes 0.25 by the tight knob's thousand-to-one scale.
  EXPECT_NEAR(plain("tight"), 0.25f, 1e-4f);
}

TEST_F(ControlsTest, altClickAndDoubleClickStillReturnAKnobToItsDefault)
{
  editor->setSize(1000, 960);
  auto& knob = editor->getKnob("input");
  setPlain("input", 9.0f);
  // The Alt-press resets input to its default, 0 dB, at once, before any release.
  knob.mouseDown(mouseAt(knob, {64, 64}, juce::ModifierKeys::altModifier));
  EXPECT_FLOAT_EQ(plain("input"), 0.0f);
  // No drag follows an Alt-click.
  knob.mouseDrag(mouseAt(knob, {64, 10}, juce::ModifierKeys::altModifier));
  knob.mouseUp(mouseAt(knob, {64, 10}, juce::ModifierKeys::altModifier));
  EXPECT_FLOAT_EQ(plain("input"), 0.0f);

  setPlain("input", -5.0f);
  // The events follow the order the desktop sends for a double-click: a single press and release,
  // then a press with a click count of 2, the double-click call and the release.
  knob.mouseDown(mouseAt(knob, {64, 64}));
  knob.mouseUp(mouseAt(knob, {64, 64}));
  knob.mouseDown(mouseAt(knob, {64, 64}, {}, 2));
  knob.mouseDoubleClick(mouseAt(knob, {64, 64}, {}, 2));
  knob.mouseUp(mouseAt(knob, {64, 64}, {}, 2));
  EXPECT_FLOAT_EQ(plain("input"), 0.0f);
}

TEST_F(ControlsTest, shiftDragAndShiftScrollMoveAKnobAtATenthOfTheSpeed)
{
  editor->setSize(1000, 960);
  for (const char* id : {"output", "tone"}) // a film-strip knob (250 px) and an EQ knob (180 px)
  {
    SCOPED_TRACE(id);
    auto& knob = editor->getKnob(id);
    // Sets the parameter to the middle of its 0 to 1 range, presses at (20, 40), moves up 30 px in
    // ten steps, releases, and returns the change in normalised position.
    const auto drag = [&](juce::ModifierKeys mods, float up)
    {
      setPlain(id, processor.parameters.getParameterRange(id).convertFrom0to1(0.5f));
      const float start = normalised(id);
      knob.mouseDown(mouseAt(knob, {20, 40}, mods));
      for (int step = 1; step <= 10; ++step)
        knob.mouseDrag(mouseAt(knob, {20, 40 - up * (float)step / 10.0f}, mods));
      knob.mouseUp(mouseAt(knob, {20, 40 - up}, mods));
      return normalised(id) - start;
    };
    const float normal = drag({}, 30.0f);
    const float fine = drag(juce::ModifierKeys::shiftModifier, 30.0f);
    // At normal speed 30 px moves 30 / getDragPixelsForFullRange of the range: 0.12 for the 250 px
    // knob and about 0.167 for the 180 px one, and a fine drag a tenth of that.
    EXPECT_NEAR(normal, 30.0f / (float)knob.getDragPixelsForFullRange(), 2e-3f);
    EXPECT_NEAR(fine, normal / 10.0f, 2e-3f);
    EXPECT_GT(fine, 0.0f);

    const auto scroll = [&](juce::ModifierKeys mods)
    {
      setPlain(id, processor.parameters.getParameterRange(id).convertFrom0to1(0.5f));
      const float start = normalised(id);
      // No horizontal movement, half a unit upward, not reversed, not smooth, not inertial.
      juce::MouseWheelDetails wheel{0.0f, 0.5f, false, false, false};
      knob.mouseWheelMove(mouseAt(knob, {20, 20}, mods), wheel);
      return normalised(id) - start;
    };
    const float wheelNormal = scroll({}), wheelFine = scroll(juce::ModifierKeys::shiftModifier);
    EXPECT_GT(wheelNormal, 0.0f);
    EXPECT_GT(wheelFine, 0.0f);
    // The allowed error is 20 % of the expected fine change, plus 0.001.
    EXPECT_NEAR(wheelFine, wheelNormal / 10.0f, 0.2f * wheelNormal / 10.0f + 1e-3f);
  }
}

TEST_F(ControlsTest, fineDragMovesAKnobWhoseStepIsCoarserThanOnePixel)
{
  // Tone moves in steps of 0.1 %: one fine pixel is less than a step, yet ten of them add up.
  editor->setSize(1000, 960);
  auto& knob = editor->getKnob("tone");
  setPlain("tone", 0.0f);
  const auto shift = juce::ModifierKeys::shiftModifier;
  knob.mouseDown(mouseAt(knob, {20, 40}, shift));
  for (int px = 1; px <= 20; ++px)
    knob.mouseDrag(mouseAt(knob, {20, 40.0f - (float)px}, shift));
  knob.mouseUp(mouseAt(knob, {20, 20}, shift));
  // Tone spans 200 units, -100 to +100 %, over the EQ knob's 180 px, so 20 px at a tenth of the
  // speed is 200 x 20 x 0.1 / 180, about 2.22 %, with slack just over one 0.1 % step.
  EXPECT_NEAR(plain("tone"), 200.0f * 20.0f * 0.1f / 180.0f, 0.11f);
}

TEST_F(ControlsTest, arrowKeysStepAFocusedKnobFinelyAndCoarselyInsideGestures)
{
  // No window size is set; keyPressed is called straight on the knob, so it needs no focus here.
  auto& knob = editor->getKnob("pedalAMix");
  GestureCounter gestures(*processor.parameters.getParameter("pedalAMix"));
  setPlain("pedalAMix", 0.5f);
  struct Case
  {
    juce::KeyPress key;
    float after;
  };
  const auto shift = juce::ModifierKeys::shiftModifier;
  // From 0.5, arrows step 0.01 (Up and Right raise, Down and Left lower), Shift makes the step
  // 0.001, Page keys move 0.1, and End and Home jump to the ends; Up at 1.0 stays at 1.0.
  for (const auto& c :
       {Case{juce::KeyPress(juce::KeyPress::upKey), 0.51f},
        Case{juce::KeyPress(juce::KeyPress::rightKey), 0.52f},
        Case{juce::KeyPress(juce::KeyPress::downKey, shift, 0), 0.519f},
        Case{juce::KeyPress(juce::KeyPress::leftKey), 0.509f},
        Case{juce::KeyPress(juce::KeyPress::pageUpKey), 0.609f},
        Case{juce::KeyPress(juce::KeyPress::pageDownKey), 0.509f},
        Case{juce::KeyPress(juce::KeyPress::endKey), 1.0f}, Case{juce::KeyPress(juce::KeyPress::upKey), 1.0f},
        Case{juce::KeyPress(juce::KeyPress::homeKey), 0.0f}})
  {
    EXPECT_TRUE(knob.keyPressed(c.key)) << c.key.getTextDescription();
    EXPECT_NEAR(plain("pedalAMix"), c.after, 1e-4f) << c.key.getTextDescription();
  }
  // Nine handled presses, nine gestures: each key, including the Up that changed nothing, opens
  // and closes its own.
  EXPECT_EQ(gestures.begun, 9);
  EXPECT_EQ(gestures.ended, 9);
  // Keys a knob does not use go on to its parent (Escape closes the overlay there).
  EXPECT_FALSE(knob.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_FALSE(knob.keyPressed(juce::KeyPress('a')));
}

TEST_F(ControlsTest, profileSelectorsAndButtonsTakeNoKeyboardFocus)
{
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    EXPECT_FALSE(editor->getProfileBox(pedal).getWantsKeyboardFocus());
    EXPECT_FALSE(editor->getPrevButton(pedal).getWantsKeyboardFocus());
    EXPECT_FALSE(editor->getNextButton(pedal).getWantsKeyboardFocus());
    EXPECT_FALSE(editor->getPedalSwitch(pedal).getWantsKeyboardFocus());
  }
  EXPECT_FALSE(editor->getInfoButton().getWantsKeyboardFocus());
  EXPECT_FALSE(editor->getGateSwitch().getWantsKeyboardFocus());
  // Only the editor and the knobs take focus, so key presses reach a knob or the editor.
  EXPECT_TRUE(editor->getWantsKeyboardFocus());
  for (const char* id :
       {"tone", "mid", "shape", "input", "highCut", "tight", "output", "pedalAMix", "pedalBMix"})
    EXPECT_TRUE(editor->getKnob(id).getWantsKeyboardFocus()) << id;
}

//==============================================================================
// The one-line characters, read from the profile documentation itself.
std::map<juce::String, juce::String> documentedCharacters()
{
  // GRAVELHORN_SOURCE_DIR comes from the build; loadFileAsString gives an empty string for an
  // unreadable file, so no headings are found and the count check below fails.
  const auto doc = juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("docs/profiles.md").loadFileAsString();
  std::map<juce::String, juce::String> characters;
  const auto lines = juce::StringArray::fromLines(doc);
  // Each "### " heading names a profile, and the line two below it, past one blank line, is its
  // character; the bound keeps i + 2 inside the array, and a repeated name keeps its last entry.
  for (int i = 0; i + 2 < lines.size(); ++i)
    if (lines[i].startsWith("### "))
      characters[lines[i].substring(4).trim()] = lines[i + 2].trim();
  return characters;
}

TEST_F(ControlsTest, everyControlHasATooltipAndAProfileShowsItsDocumentedCharacter)
{
  // Controls reached through the editor's getters, each a SettableTooltipClient, must have a
  // tooltip of 8 to 100 characters.
  std::vector<std::pair<juce::String, juce::SettableTooltipClient*>> controls = {
      {"info", &editor->getInfoButton()},
      {"clip in", &editor->getClipLight(0)},
      {"clip out", &editor->getClipLight(1)},
      {"readout", &editor->getValueReadout()},
      {"gate", &editor->getGateSwitch()}};
  for (const char* id :
       {"tone", "mid", "shape", "input", "highCut", "tight", "output", "pedalAMix", "pedalBMix"})
    controls.push_back({id, &editor->getKnob(id)});
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    controls.push_back({"switch", &editor->getPedalSwitch(pedal)});
    controls.push_back({"prev", &editor->getPrevButton(pedal)});
    controls.push_back({"next", &editor->getNextButton(pedal)});
    controls.push_back({"box", &editor->getProfileBox(pedal)});
  }
  for (const auto& [name, control] : controls)
  {
    const auto tip = control->getTooltip();
    EXPECT_GE(tip.length(), 8) << name;
    EXPECT_LE(tip.length(), 100) << name;
  }
  // Every control that takes clicks has a tooltip, in whichever part of the window it sits.
  int checked = 0;
  // Walks the component tree: a visible child that is a tooltip client and takes clicks must have
  // a tooltip, while a child that is not a client is searched for nested controls; clients are not
  // descended into, and invisible children and the about overlay are skipped with their contents.
  std::function<void(juce::Component&)> checkControlsIn = [&](juce::Component& part)
  {
    for (auto* child : part.getChildren())
    {
      if (!child->isVisible() || child == &editor->getAboutOverlay())
        continue;
      auto* client = dynamic_cast<juce::TooltipClient*>(child);
      if (client == nullptr)
      {
        checkControlsIn(*child);
        continue;
      }
      bool takesClicks = false, childrenToo = false;
      child->getInterceptsMouseClicks(takesClicks, childrenToo);
      if (takesClicks)
      {
        EXPECT_TRUE(client->getTooltip().isNotEmpty()) << child->getName();
        ++checked;
      }
    }
  };
  checkControlsIn(*editor);
  // The knobs, footswitches, arrows, selectors, info button, gate and clip lights.
  EXPECT_GE(checked, 21);

  const auto characters = documentedCharacters();
  ASSERT_EQ(characters.size(), 20u);
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int index : {0, 7, 19})
  {
    // With 20 profiles, index / 19 is that index's normalised position, so 0, 7 and 19 test the
    // first, a middle and the last.
    processor.parameters.getParameter("pedalAProfile")->setValueNotifyingHost((float)index / 19.0f);
    const auto tip = editor->getProfileBox(0).getTooltip();
    EXPECT_EQ(tip, names[index] + ": " + characters.at(names[index]));
  }
}

//==============================================================================
TEST_F(ControlsTest, theGateSwitchTurnsTheGateOffAndOnAndItsLampFollows)
{
  editor->setSize(1000, 960);
  editor->setVisible(true);
  auto& gate = editor->getGateSwitch();
  // Inside the stage panel, clear of every knob and of the input knob's value plate.
  const auto stagePanel = editor->scaledRect(113.0f, 140.0f, 887.0f, 332.0f);
  EXPECT_TRUE(stagePanel.contains(inWindow(gate)));
  // The gate must miss the four stage knobs and the plate shown for each of them.
  for (const char* id : {"input", "highCut", "tight", "output"})
  {
    auto& knob = editor->getKnob(id);
    EXPECT_FALSE(inWindow(knob).intersects(inWindow(gate))) << id;
    editor->getValueReadout().showFor(knob, id);
    EXPECT_FALSE(editor->getValueReadout().getBounds().intersects(inWindow(gate))) << id;
  }

  const auto lampColour = [&]
  {
    // The snapshot paints the whole editor offscreen; the lamp pixel is its area's centre moved
    // from button to window coordinates.
    const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
    const auto centre = (gate.lampArea() + inWindow(gate).getPosition().toFloat()).getCentre().toInt();
    return shot.getPixelAt(centre.x, centre.y);
  };
  ASSERT_GT(plain("gateActive"), 0.5f);
  EXPECT_TRUE(gate.getToggleState());
  const auto lit = lampColour();
  EXPECT_GT(lit.getRed(), 200);
  EXPECT_GT(lit.getGreen(), 90);

  GestureCounter gestures(*processor.parameters.getParameter("gateActive"));
  const auto middle = gate.getLocalBounds().getCentre().toFloat();
  auto& asComponent = static_cast<juce::Component&>(gate); // the button's own handlers are protected
  // A press and release on the button's middle toggle it, and the counter sees exactly one gesture
  // for the click.
  asComponent.mouseDown(mouseAt(gate, middle));
  asComponent.mouseUp(mouseAt(gate, middle));
  EXPECT_LT(plain("gateActive"), 0.5f);
  EXPECT_EQ(gestures.begun, 1);
  const auto dark = lampColour();
  EXPECT_LT(dark.getRed(), 140);

  // The host's change shows too.
  setPlain("gateActive", 1.0f);
  EXPECT_TRUE(gate.getToggleState());
  EXPECT_EQ(lampColour(), lit);
}

TEST_F(ControlsTest, aLongUserModelNameTakesTwoLinesThatFitAndItsTooltipGivesItWhole)
{
  const juce::String longName("Crunchy Overdrive Capture 2026 final");
  for (const int width : {1000, 750, 2000})
  {
    editor->setSize(width, width * 4 / 5);
    const auto box = editor->scaledRect(182.0f, 542.0f, 338.0f, 597.0f);
    // For this name, each window size must split it into two lines that keep every word in order,
    // each within 95 % of the box width, with both lines' height inside the box.
    const auto layout = editor->layoutUserModelName(longName, box);
    ASSERT_EQ(layout.lines.size(), 2) << width;
    EXPECT_EQ(layout.lines.joinIntoString(" "), longName);
    const auto font = editor->getFont(editor->getNameTypeface(), (float)layout.size);
    for (const auto& line : layout.lines)
      EXPECT_LE(font.getStringWidthFloat(line), 0.95f * (float)box.getWidth()) << line << " at " << width;
    EXPECT_LE(2.0f * font.getHeight(), (float)box.getHeight());
    EXPECT_GE(layout.size, 12) << width;
  }
  // A name that fits stays on one line at the profiles' size range.
  const auto shortLayout = editor->layoutUserModelName("Fuzz", editor->scaledRect(182, 542, 338, 597));
  EXPECT_EQ(shortLayout.lines.size(), 1);
  EXPECT_GE(shortLayout.size, 18);
}

TEST_F(ControlsTest, clipLightLatchesAtZeroDbfsPerChannelAndClearsOnClick)
{
  editor->setSize(1000, 960);
  editor->setVisible(true);
  auto& in = editor->getClipLight(0);
  auto& out = editor->getClipLight(1);
  // The input's right channel just below 0 dBFS and the output's left at -3 dB latch no lamp.
  processor.inputPeakDbR = -0.01f;
  processor.outputPeakDbL = -3.0f;
  editor->updateMeters(0.04);
  EXPECT_FALSE(in.isLatched(0) || in.isLatched(1) || out.isLatched(0) || out.isLatched(1));

  // Exactly 0 dBFS is enough; each lamp keeps a latch per channel, index 0 left and 1 right.
  processor.inputPeakDbR = 0.0f;
  editor->updateMeters(0.04);
  EXPECT_FALSE(in.isLatched(0));
  EXPECT_TRUE(in.isLatched(1));
  processor.outputPeakDbL = 6.0f;
  editor->updateMeters(0.04);
  EXPECT_TRUE(out.isLatched(0));
  EXPECT_FALSE(out.isLatched(1));

  // Stays lit through silence, long after the peak display has fallen back.
  for (int tick = 0; tick < 100; ++tick)
    editor->updateMeters(0.04);
  EXPECT_FLOAT_EQ(editor->getShownLevelDb(1), -60.0f);
  EXPECT_TRUE(in.isLatched(1));
  EXPECT_TRUE(out.isLatched(0));

  // A click on one side clears that side only; the lamps sit above their meters.
  in.mouseDown(mouseAt(in, {4, 4}));
  EXPECT_FALSE(in.isLatched(1));
  EXPECT_TRUE(out.isLatched(0));
  // getComponentAt returns the topmost component at a point, so the lamps must not be covered
  // there.
  EXPECT_EQ(editor->getComponentAt(editor->scaledRect(52, 155, 66, 157).getCentre()), &in);
  EXPECT_EQ(editor->getComponentAt(editor->scaledRect(932, 155, 946, 157).getCentre()), &out);

  // Drawn lit: the right input lamp turns red in a snapshot.
  processor.inputPeakDbR = 0.0f;
  editor->updateMeters(0.04);
  const auto shot = editor->createComponentSnapshot(editor->getLocalBounds());
  // Fixed pixels at 1000 x 960: (59, 196) is in the right input lamp and (39, 196) in the unlit
  // left one.
  const auto lamp = shot.getPixelAt(59, 196), dark = shot.getPixelAt(39, 196); // under the preset bar
  EXPECT_GT(lamp.getRed(), 200);
  EXPECT_LT(lamp.getGreen(), 120);
  EXPECT_LT(dark.getRed(), 100);
}

TEST_F(ControlsTest, meterSegmentsTakeTheirZoneColourAndTheScaleMarksTheirLevels)
{
  // A full-scale meter drawn alone: bottom segments cream, those above -12 dB amber, above -3 dB red.
  editor->setSize(1000, 960);
  // A transparent 40 x 600 image, so the only pixels drawn are the meter's own.
  juce::Image image(juce::Image::ARGB, 40, 600, true);
  {
    juce::Graphics g(image);
    editor->drawVerticalMeter(g, {10, 20, 14, 550}, 0.0f, -60.0f);
  }
  const auto segmentColourAt = [&](float db)
  {
    const float f = Editor::meterFraction(db);
    // Samples the middle column, x 17 of 10 to 24, four pixels below the height meterFraction
    // gives db, with the bottom at y 570, so the pixel lies in the segment holding that level.
    return image.getPixelAt(17, 20 + 550 - (int)(f * 550.0f) + 4);
  };
  for (float db : {-50.0f, -30.0f, -14.0f})
  {
    const auto c = segmentColourAt(db);
    EXPECT_LT(std::abs(c.getRed() - c.getBlue()), 40) << db; // near grey-cream
  }
  for (float db : {-10.0f, -5.0f})
  {
    const auto c = segmentColourAt(db);
    EXPECT_GT(c.getRed(), c.getBlue() + 100) << db;
    EXPECT_GT(c.getGreen(), 120) << db;
  }
  for (float db : {-2.0f, -0.5f})
  {
    const auto c = segmentColourAt(db);
    EXPECT_GT(c.getRed(), 200) << db;
    EXPECT_LT(c.getGreen(), 100) << db;
  }
  // The scale prints its marks where the meters put those levels.
  EXPECT_EQ(MeterScale::markText(-12.0f), "-12");
  EXPECT_EQ(MeterScale::markText(0.0f), "0");
  // The top of segment i maps to i / meterSegments of the height, so a mark printed at a segment's
  // top level lines up with that segment's edge.
  for (int i = 1; i <= Editor::meterSegments; ++i)
    EXPECT_NEAR(Editor::meterFraction(MeterScale::segmentTopDb(i, Editor::meterSegments)),
                (float)i / (float)Editor::meterSegments, 1e-5f);
}

//==============================================================================
TEST_F(ControlsTest, knobPicturesSitEvenlySpacedAndLevelInsideTheirRectangles)
{
  for (float scale : {1.0f, 0.75f, 2.0f})
  {
    SCOPED_TRACE(scale);
    // Each size keeps the 1000 x 960 proportion at its scale.
    editor->setSize((int)(1000 * scale), (int)(960 * scale));
    const auto centre = [&](const char* id)
    {
      auto& knob = editor->getKnob(id);
      return inWindow(knob).toFloat().getCentre() + knob.getPictureOffset();
    };
    const auto in = centre("input"), tame = centre("highCut"), tight = centre("tight"),
               out = centre("output");
    // The gap from input to Tame must repeat between each later pair, and all four pictures must
    // sit at the same height, within 0.01 px.
    const float gap = tame.x - in.x;
    EXPECT_NEAR(tight.x - tame.x, gap, 0.01f);
    EXPECT_NEAR(out.x - tight.x, gap, 0.01f);
    for (const auto& c : {tame, tight, out})
      EXPECT_NEAR(c.y, in.y, 0.01f);
    EXPECT_NEAR(centre("pedalBMix").y, centre("pedalAMix").y, 0.01f);
    // The rectangles, and so the areas that take the mouse, stay where they were.
    EXPECT_EQ(inWindow(editor->getKnob("pedalBMix")), editor->scaledRect(672, 384, 800, 512));
  }
}

TEST_F(ControlsTest, oneNameSizePerDisplayFitsTheWidestNameWithMargins)
{
  for (float scale : {1.0f, 0.75f, 2.0f})
  {
    editor->setSize((int)(1000 * scale), (int)(960 * scale));
    const int width = editor->scaledRect(182, 526, 338, 604).getWidth();
    // nameDisplaySize must return the largest whole size at which the widest profile name uses at
    // most 82 % of the display's width: that size fits, one point more does not.
    const int size = editor->nameDisplaySize(width);
    float widest = 0.0f;
    for (const auto& name : MorrowgateAudioProcessor::getProfileNames())
      widest = juce::jmax(widest,
                          editor->getFont(editor->getNameTypeface(), (float)size).getStringWidthFloat(name));
    EXPECT_LE(widest, 0.82f * (float)width) << scale;
    float widestOneUp = 0.0f;
    for (const auto& name : MorrowgateAudioProcessor::getProfileNames())
      widestOneUp = juce::jmax(
          widestOneUp,
          editor->getFont(editor->getNameTypeface(), (float)size + 1.0f).getStringWidthFloat(name));
    EXPECT_GT(widestOneUp, 0.82f * (float)width) << scale;
    EXPECT_LT(size, 50);
  }
}

//==============================================================================
TEST_F(ControlsTest, windowSizeSurvivesAStateRoundTripAndOldStatesOpenAtTheDefault)
{
  editor->setSize(1500, 1200);
  juce::MemoryBlock state;
  processor.getStateInformation(state);
  // The editor is destroyed first, so the reopened editors take their size from the saved state
  // alone.
  editor.reset();

  MorrowgateAudioProcessor restored;
  restored.setStateInformation(state.getData(), (int)state.getSize());
  {
    Editor reopened(restored);
    // The width carries the scale: a size saved before the window grew its cabinet panel and preset bar
    // (1500 x 1200 was 150 % then) opens at the same scale, with the panel below and the bar above.
    EXPECT_EQ(reopened.getWidth(), 1500);
    // The saved 1500 x 1200 opens as 1500 x 1440: the height follows the width at 960 per 1000.
    EXPECT_EQ(reopened.getHeight(), 1440);
    EXPECT_FLOAT_EQ(reopened.getUiScale(), 1.5f);
    // Closing and reopening within the session keeps the last size too.
    reopened.setSize(875, 700);
  }
  // The size set on the last editor is kept by the processor and used by the next, with no state
  // round trip in between.
  Editor again(restored);
  EXPECT_EQ(again.getBounds().getWidth(), 875);

  // The parameters still travel as before; the size is two extra properties on the same root.
  const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
  ASSERT_NE(xml, nullptr);
  EXPECT_TRUE(xml->hasTagName("PARAMS"));
  EXPECT_EQ(xml->getIntAttribute("editorWidth"), 1500);
  EXPECT_EQ(xml->getIntAttribute("editorHeight"), 1200);

  // A state without a size, with a broken one or with one beyond the limits.
  struct Case
  {
    const char* width;
    const char* height;
    int expectedWidth, expectedHeight;
  };
  // Missing, unreadable or negative widths open at the default 1000 x 960; 5000 is held to 2000 x
  // 1920 and 300 to 700 x 672; the stored height plays no part, so 1250 gives 1250 x 1200 with
  // either 1000 or 1150.
  for (const auto& c :
       {Case{nullptr, nullptr, 1000, 960}, Case{"abc", "600", 1000, 960}, Case{"-5", "600", 1000, 960},
        Case{"5000", "4000", 2000, 1920}, Case{"300", "240", 700, 672}, Case{"1250", "1000", 1250, 1200},
        Case{"1250", "1150", 1250, 1200}})
  {
    SCOPED_TRACE(c.width == nullptr ? "none" : c.width);
    // Each case copies the saved XML, so all start from the same parameters, then drops or
    // replaces the size attributes.
    auto old = std::make_unique<juce::XmlElement>(*xml);
    old->removeAttribute("editorWidth");
    old->removeAttribute("editorHeight");
    if (c.width != nullptr)
    {
      old->setAttribute("editorWidth", c.width);
      old->setAttribute("editorHeight", c.height);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*old, blob);
    MorrowgateAudioProcessor fresh;
    fresh.setStateInformation(blob.getData(), (int)blob.getSize());
    // The parameters still load from the altered state, matching the restored processor's input
    // value.
    EXPECT_NEAR(fresh.parameters.getRawParameterValue("input")->load(),
                restored.parameters.getRawParameterValue("input")->load(), 1e-6f);
    Editor e(fresh);
    EXPECT_EQ(e.getWidth(), c.expectedWidth);
    EXPECT_EQ(e.getHeight(), c.expectedHeight);
  }
}
} // namespace
