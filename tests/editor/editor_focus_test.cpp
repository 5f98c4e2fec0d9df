// Keyboard focus in a real window: these tests put the editor on the desktop (they run under a
// virtual X display) and feed mouse clicks and key presses through the window's peer, the way the
// windowing system delivers them.
#include <gtest/gtest.h>

#include "plugin/editor/PluginEditor.h"

namespace juce
{
// The framework's one step of its event loop (what its modal loops run); declared here because
// this build has modal loops switched off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

void internWindowManagerAtoms();
void nudgeWindow(unsigned long window);

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

// Before main: the framework reads the atoms once, when it first opens the display.
const bool atomsInterned = (internWindowManagerAtoms(), true);

struct FocusTest : ::testing::Test
{
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor;
  juce::ComponentPeer* peer = nullptr;

  void SetUp() override
  {
    editor = std::make_unique<Editor>(processor);
    editor->setSize(1000, 960);
    editor->addToDesktop(0);
    editor->setVisible(true);
    // Not toFront(true): that hands the editor the keyboard as soon as the server says the window
    // has it, and the wait below could then end before the focus-in event was handled.
    editor->toFront(false);
    settle();
    peer = editor->getPeer();
    // The window takes the keyboard once the server has mapped it; a busy machine may take a while.
    // Waiting for the server alone is not enough: until the framework has handled the focus-in
    // event it gives the focus to the editor when that event arrives, whatever was clicked since.
    // Only that event's handling gives the editor the keyboard here, so it is what the wait sees.
    for (int attempt = 0; peer != nullptr && !editorHasTheKeyboard() && attempt < 40; ++attempt)
    {
      if (!peer->isFocused())
        peer->grabFocus();
      nudgeWindow((unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle());
      settle();
    }
  }
  bool editorHasTheKeyboard() const { return peer->isFocused() && editor->hasKeyboardFocus(true); }
  void TearDown() override
  {
    editor->removeFromDesktop();
    editor.reset();
  }

  // Runs the event loop for a moment: window mapping, focus changes and asynchronous callbacks.
  static void settle()
  {
    const auto end = juce::Time::getMillisecondCounter() + 150;
    while (juce::Time::getMillisecondCounter() < end)
      if (!juce::dispatchNextMessageOnSystemQueue(true))
        juce::Thread::sleep(2);
  }

  void click(juce::Point<int> p, juce::ModifierKeys mods = {})
  {
    const auto pos = p.toFloat();
    const auto time = juce::Time::currentTimeMillis();
    using Source = juce::MouseInputSource;
    peer->handleMouseEvent(Source::InputSourceType::mouse, pos, mods, Source::defaultPressure,
                           Source::defaultOrientation, time);
    peer->handleMouseEvent(Source::InputSourceType::mouse, pos,
                           mods.withFlags(juce::ModifierKeys::leftButtonModifier), Source::defaultPressure,
                           Source::defaultOrientation, time + 1);
    peer->handleMouseEvent(Source::InputSourceType::mouse, pos, mods, Source::defaultPressure,
                           Source::defaultOrientation, time + 2);
    settle();
  }
  bool press(const juce::KeyPress& key) { return peer->handleKeyPress(key); }
  // The open popup menu's window, or nullptr: a menu is the only modal component the editor shows.
  static juce::Component* openMenu()
  {
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
  }
  static bool pressInMenu(const juce::KeyPress& key)
  {
    auto* menu = openMenu();
    auto* menuPeer = menu != nullptr ? menu->getPeer() : nullptr;
    const bool taken = menuPeer != nullptr && menuPeer->handleKeyPress(key);
    settle();
    return taken;
  }
  void selectProfile(const char* id, int index)
  {
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1((float)index));
    settle();
  }
  float plain(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
  juce::Component* focused() const { return juce::Component::getCurrentlyFocusedComponent(); }
  // A control's rectangle in the window's pixels, whichever part of the window holds it.
  juce::Rectangle<int> inWindow(juce::Component& c) const
  {
    return editor->getLocalArea(&c, c.getLocalBounds());
  }
  juce::Point<int> centreOf(juce::Component& c) const { return inWindow(c).getCentre(); }
};

TEST_F(FocusTest, aClickedKnobTakesFocusShowsItAndTakesArrowKeys)
{
  ASSERT_NE(peer, nullptr);
  auto& knob = editor->getKnob("output");
  const auto before = editor->createComponentSnapshot(inWindow(knob));
  click(centreOf(knob) + juce::Point<int>(0, 30)); // below the cap: no drag, just a click
  ASSERT_EQ(focused(), &knob);

  // Focus is visible: the knob gains an orange ring.
  const auto after = editor->createComponentSnapshot(inWindow(knob));
  int orange = 0;
  for (int y = 0; y < after.getHeight(); ++y)
    for (int x = 0; x < after.getWidth(); ++x)
    {
      const auto c = after.getPixelAt(x, y), b = before.getPixelAt(x, y);
      orange += c != b && c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 160 && c.getBlue() < 80;
    }
  EXPECT_GT(orange, 100);

  const float start = plain("output");
  EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::upKey)));
  EXPECT_NEAR(plain("output"), start + 0.24f, 1e-4f); // 1 % of the 24 dB range
  EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
  // A tenth of that, to the parameter's 0.01 dB step.
  EXPECT_NEAR(plain("output"), start + 0.24f - 0.024f, 0.0051f);
}

TEST_F(FocusTest, afterAProfileIsPickedArrowKeysChangeNothing)
{
  ASSERT_NE(peer, nullptr);
  auto& knob = editor->getKnob("input");
  click(centreOf(knob) + juce::Point<int>(0, 30));
  ASSERT_EQ(focused(), &knob);

  // A click on the profile name opens the list; it takes the focus away from the knob.
  auto& box = editor->getProfileBox(0);
  click(centreOf(box));
  EXPECT_NE(focused(), &knob);
  EXPECT_NE(focused(), &box);
  // The list's pick, as the menu makes it.
  juce::PopupMenu::dismissAllActiveMenus();
  settle();
  box.setSelectedItemIndex(5, juce::sendNotificationSync);
  settle();
  ASSERT_EQ((int)(plain("pedalAProfile") + 0.5f), 5);
  EXPECT_NE(focused(), &box);

  const float input = plain("input");
  const float profileB = plain("pedalBProfile");
  for (auto code :
       {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey})
    press(juce::KeyPress(code));
  EXPECT_EQ((int)(plain("pedalAProfile") + 0.5f), 5);
  EXPECT_EQ(plain("pedalBProfile"), profileB);
  EXPECT_EQ(plain("input"), input);
}

TEST_F(FocusTest, aClickElsewhereTakesFocusOffTheKnob)
{
  ASSERT_NE(peer, nullptr);
  auto& knob = editor->getKnob("tone");
  click(centreOf(knob) + juce::Point<int>(0, 18));
  ASSERT_EQ(focused(), &knob);

  struct Place
  {
    const char* what;
    juce::Point<int> p;
  };
  // The stage lies 40 pixels down, under the preset bar.
  for (const auto& place : {Place{"background", {500, 420}}, Place{"footswitch", {263, 718}},
                            Place{"arrow", centreOf(editor->getNextButton(1))},
                            Place{"preset slot", centreOf(editor->getPresetBar().getSlotButton(0))}})
  {
    click(centreOf(knob) + juce::Point<int>(0, 18));
    ASSERT_EQ(focused(), &knob) << place.what;
    click(place.p);
    EXPECT_NE(focused(), &knob) << place.what;
    const float tone = plain("tone");
    press(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(plain("tone"), tone) << place.what;
  }
  // Another knob takes it over.
  auto& mid = editor->getKnob("mid");
  click(centreOf(mid) + juce::Point<int>(0, 18));
  EXPECT_EQ(focused(), &mid);
}

TEST_F(FocusTest, aClickOnAControlThatTakesNoKeysHandsTheKeyboardToTheWindow)
{
  ASSERT_NE(peer, nullptr);
  // Controls beside the knob that had the focus and controls elsewhere in the window.
  struct Case
  {
    const char* knob;
    const char* what;
    juce::Component& control;
  };
  for (const auto& c : {Case{"input", "gate switch", editor->getGateSwitch()},
                        Case{"pedalAMix", "footswitch A", editor->getPedalSwitch(0)},
                        Case{"pedalAMix", "arrow A", editor->getPrevButton(0)},
                        Case{"pedalBMix", "profile selector B", editor->getProfileBox(1)},
                        Case{"tone", "footswitch B", editor->getPedalSwitch(1)},
                        Case{"output", "clip light", editor->getClipLight(0)}})
  {
    SCOPED_TRACE(c.what);
    auto& knob = editor->getKnob(c.knob);
    click(centreOf(knob) + juce::Point<int>(0, knob.getHeight() / 4));
    ASSERT_EQ(focused(), &knob);
    click(centreOf(c.control));
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    EXPECT_EQ(focused(), editor.get());
    const float value = plain(c.knob);
    press(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(plain(c.knob), value);
  }
}

TEST_F(FocusTest, escapeClosesTheAboutOverlayWhereverFocusWas)
{
  ASSERT_NE(peer, nullptr);
  auto& knob = editor->getKnob("shape");
  click(centreOf(knob) + juce::Point<int>(0, 18));
  click(centreOf(editor->getInfoButton()));
  auto& overlay = editor->getAboutOverlay();
  ASSERT_TRUE(overlay.isVisible());
  EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_FALSE(overlay.isVisible());

  // Also from a licence page, in two steps: back to the credits, then closed.
  click(centreOf(editor->getInfoButton()));
  ASSERT_TRUE(overlay.isVisible());
  click({210, 400});
  ASSERT_EQ(overlay.getShownLicence(), 0);
  EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_EQ(overlay.getShownLicence(), -1);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::escapeKey)));
  EXPECT_FALSE(overlay.isVisible());
}
// Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) reach the window's undo history from a knob that has the keys and
// from the window itself after a click on a switch.
TEST_F(FocusTest, ctrlZUndoesAndCtrlShiftZRedoesWhereverTheKeyboardIs)
{
  ASSERT_NE(peer, nullptr);
  const auto ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
  auto& knob = editor->getKnob("output");
  click(centreOf(knob) + juce::Point<int>(0, 30));
  ASSERT_EQ(focused(), &knob);
  const float start = plain("output");
  ASSERT_TRUE(press(juce::KeyPress(juce::KeyPress::upKey)));
  const float turned = plain("output");
  ASSERT_NE(turned, start);
  EXPECT_TRUE(press(juce::KeyPress('z', ctrl, 0)));
  EXPECT_EQ(plain("output"), start);
  EXPECT_TRUE(press(juce::KeyPress('z', juce::ModifierKeys(ctrl | shift), 0)));
  EXPECT_EQ(plain("output"), turned);

  const float gate = plain("gateActive");
  click(centreOf(editor->getGateSwitch()));
  ASSERT_EQ(focused(), editor.get());
  ASSERT_NE(plain("gateActive"), gate);
  EXPECT_TRUE(press(juce::KeyPress('z', ctrl, 0)));
  EXPECT_EQ(plain("gateActive"), gate);
  EXPECT_TRUE(press(juce::KeyPress('y', ctrl, 0)));
  EXPECT_NE(plain("gateActive"), gate);
  // Nothing left to redo; the key is still the window's.
  EXPECT_TRUE(press(juce::KeyPress('y', ctrl, 0)));
  EXPECT_NE(plain("gateActive"), gate);
}

TEST_F(FocusTest, theProfileMenuOpensEveryTimeHoweverItWasClosed)
{
  ASSERT_NE(peer, nullptr);
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    auto& box = editor->getProfileBox(pedal);
    const char* profileID = pedal == 0 ? "pedalAProfile" : "pedalBProfile";
    for (int round = 0; round < 3; ++round)
    {
      SCOPED_TRACE(testing::Message() << "pedal " << pedal << ", round " << round);
      // Closed by Escape.
      click(centreOf(box));
      ASSERT_NE(openMenu(), nullptr);
      EXPECT_TRUE(pressInMenu(juce::KeyPress(juce::KeyPress::escapeKey)));
      EXPECT_EQ(openMenu(), nullptr);

      // Closed by a pick: the first entry is the first profile.
      selectProfile(profileID, 7);
      click(centreOf(box));
      ASSERT_NE(openMenu(), nullptr);
      pressInMenu(juce::KeyPress(juce::KeyPress::downKey));
      pressInMenu(juce::KeyPress(juce::KeyPress::returnKey));
      EXPECT_EQ(openMenu(), nullptr);
      EXPECT_EQ((int)(plain(profileID) + 0.5f), 0);

      // Closed by a second click on the name.
      click(centreOf(box));
      ASSERT_NE(openMenu(), nullptr);
      click(centreOf(box));
      EXPECT_EQ(openMenu(), nullptr);
    }
  }
}
// Run on the usual screen and, on its own, on a small one (a laptop's), where the default size does not fit.
TEST(WindowFit, theEditorOpensAndResizesInsideTheScreenItIsOn)
{
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  for (const bool saved : {false, true})
  {
    SCOPED_TRACE(saved ? "a saved size larger than the screen" : "no saved size");
    if (saved)
      processor.editorWindowSize.set(2000, 1600);
    Editor editor(processor);
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible(true);
    FocusTest::settle();
    const auto* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(editor.getScreenBounds());
    ASSERT_NE(display, nullptr);
    const auto screen = display->userArea;
    EXPECT_LE(editor.getHeight(), screen.getHeight()) << screen.toString();
    EXPECT_LE(editor.getWidth(), screen.getWidth()) << screen.toString();
    EXPECT_EQ(editor.getHeight(), juce::roundToInt(editor.getWidth() * 0.96)); // the 1000 x 960 canvas
    // Where it fits, it opens at the usual 1000 x 960 or its saved size.
    EXPECT_EQ(editor.getWidth(), EditorWindowSize::fitWidth(saved ? 2000 : 1000, screen));
    // The resize corner cannot be dragged off the screen.
    ASSERT_NE(editor.getConstrainer(), nullptr);
    EXPECT_LE(editor.getConstrainer()->getMaximumHeight(), screen.getHeight());
    editor.removeFromDesktop();
  }
}
} // namespace
