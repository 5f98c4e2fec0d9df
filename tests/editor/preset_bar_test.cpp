/*
 * Tests the preset bar along the top of the editor: its layout at three window widths, the preset
 * name with its change mark, stepping through the library, the A/B slots and copy, the preset
 * menu, saving, renaming and deleting, loading preset files, and the return of name and slots from
 * a project's state. Each test points HOME and the session's library at a fresh temporary folder,
 * so the player's presets live under home/Presets. The bar picks up changes on the editor's timer,
 * so tests tick timerCallback before reading what it shows. Refusals show as the error kind of
 * PedalNameDisplay.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/editor/PluginEditor.h"
#include "plugin/editor/PresetMenu.h"

namespace
{
using Editor = MorrowgateAudioProcessorEditor;
using Entry = PresetLibrary::Entry;

struct PresetBarTest : ::testing::Test
{
  // The player's preset folder (and the settings file, under HOME) are the test's own.
  PresetBarTest()
  {
    // HOME is set before the editor is built, so anything it reads through HOME sees the test's
    // folder.
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The library is swapped for one rooted in the test's folder before the editor reads it.
    session().getLibrary() = PresetLibrary(userFolder);
    editor = std::make_unique<Editor>(processor);
    // 1000 by 960 is the size the editor opens at in a host.
    editor->setSize(1000, 960);
  }
  ~PresetBarTest() override
  {
    // The editor goes before the folder it may still refer to is deleted.
    editor.reset();
    home.deleteRecursively();
  }

  PresetSession& session() { return processor.getPresetSession(); }
  PresetBar& bar() { return editor->getPresetBar(); }
  // What the bar shows after one tick of the window's timer.
  juce::String shownNow()
  {
    editor->timerCallback();
    // Timed messages are judged against this moment, so a refusal shows only until it times out.
    return bar().shown(juce::Time::getMillisecondCounterHiRes()).text;
  }
  bool showsRefusal() { return bar().shown(juce::Time::getMillisecondCounterHiRes()).kind == PedalNameDisplay::Kind::error; }
  void set(const char* id, float value)
  {
    auto* parameter = processor.parameters.getParameter(id);
    // convertTo0to1 maps a value in the parameter's own units to the normalised value the host
    // path takes.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
  }
  float raw(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
  static Entry factory(const juce::String& name)
  {
    for (const auto& entry : PresetLibrary::factoryEntries())
      if (entry.name == name)
        return entry;
    // A missing name fails the test but returns an empty Entry, so the test goes on running.
    ADD_FAILURE() << "no factory preset " << name;
    return {};
  }
  // A player's preset with input at inputDb, saved through the library as the bar would.
  Entry savePlayers(const juce::String& name, const juce::String& group, float inputDb)
  {
    // Starting from the defaults means input is the only value that differs.
    auto sound = SoundSnapshot::defaults(processor);
    sound.parameters["input"] = inputDb;
    return session().getLibrary().save(name, group, sound);
  }

  // Declared before userFolder, which is derived from it.
  juce::File home = juce::File::createTempFile("gravelhorn_home");
  juce::File userFolder = home.getChildFile("Presets");
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor;
};

// Maps a child's bounds into the editor's coordinates, whatever component lies between them.
juce::Rectangle<int> inWindow(Editor& e, juce::Component& c)
{
  return e.getLocalArea(&c, c.getLocalBounds());
}

// The top-level items of a menu by text, with their sub-menus' item texts.
struct MenuLine
{
  juce::String text;
  // header marks section headers; subItems holds the texts of one level of sub-menu only.
  bool enabled, ticked, header;
  juce::StringArray subItems;
};
std::vector<MenuLine> linesOf(const juce::PopupMenu& menu)
{
  std::vector<MenuLine> lines;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
  {
    const auto& item = it.getItem();
    if (item.isSeparator)
      continue;
    MenuLine line{item.text, item.isEnabled, item.isTicked, item.isSectionHeader, {}};
    if (item.subMenu != nullptr)
      for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
        line.subItems.add(sub.getItem().text);
    lines.push_back(line);
  }
  return lines;
}
// Searches sub-menus as well, so presets inside group sub-menus are found; returns 0 after a
// recorded failure when the item is absent.
int idOf(const juce::PopupMenu& menu, const juce::String& text)
{
  for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    if (it.getItem().text == text)
      return it.getItem().itemID;
  ADD_FAILURE() << "no item " << text;
  return 0;
}

TEST_F(PresetBarTest, TheStripLiesAboveTheStageAndHoldsItsControlsAt75100And200Percent)
{
  editor->setVisible(true);
  for (const int width : {750, 1000, 2000})
  {
    SCOPED_TRACE(width);
    editor->setSize(width, EditorWindowSize::heightFor(width));
    const int stageTop = editor->getPanelOrigin().y;
    // The strip's height scales as 40 per 1000 of width: 750 gives 30, 1000 gives 40, 2000 gives
    // 80.
    EXPECT_EQ(stageTop, juce::roundToInt(40.0f * (float)width / 1000.0f));
    EXPECT_EQ(inWindow(*editor, bar()).getY(), 0);
    for (juce::Component* c : {(juce::Component*)&bar().getPreviousButton(), (juce::Component*)&bar().getNextButton(),
                               (juce::Component*)&bar().getNameButton(), (juce::Component*)&bar().getSlotButton(0),
                               (juce::Component*)&bar().getSlotButton(1), (juce::Component*)&bar().getCopyButton()})
    {
      // Each control must lie inside the strip and be the component that a click at its centre
      // reaches.
      const auto r = inWindow(*editor, *c);
      EXPECT_GE(r.getY(), 0);
      EXPECT_LE(r.getBottom(), stageTop);
      EXPECT_GT(r.getWidth(), 0);
      // Nothing of the stage covers it: a click there reaches it.
      EXPECT_EQ(editor->getComponentAt(r.getCentre()), c);
    }
  }
}

TEST_F(PresetBarTest, ShowsTheNameAndMarksItWhileTheSoundDiffersFromThePreset)
{
  EXPECT_EQ(shownNow(), "Default");
  // A fresh plug-in's turned knob: no preset behind the sound.
  set("input", 3.0f);
  // Moving input back to 0 brings Default back, so the name follows the values rather than a flag
  // set on change.
  EXPECT_EQ(shownNow(), "No preset");
  set("input", 0.0f);
  EXPECT_EQ(shownNow(), "Default");

  const auto edge = factory("Edge of Break-up");
  session().load(edge);
  EXPECT_EQ(shownNow(), "Edge of Break-up");
  EXPECT_TRUE(bar().getNameButton().getTooltip().contains(edge.description));
  // Output raised by 4 adds the mark; putting it back to the loaded value clears it.
  const float loaded = raw("output");
  set("output", loaded + 4.0f);
  EXPECT_EQ(shownNow(), "Edge of Break-up *");
  EXPECT_TRUE(bar().getNameButton().getTooltip().contains("Changed"));
  // Back where the preset had it: the mark goes.
  set("output", loaded);
  EXPECT_EQ(shownNow(), "Edge of Break-up");
  EXPECT_FALSE(bar().getNameButton().getTooltip().contains("Changed"));
}

TEST_F(PresetBarTest, TheArrowsStepThroughTheLibraryWrappingAndShowWhatTheyPassedOver)
{
  const auto& factories = PresetLibrary::factoryEntries();
  // From the default sound the next arrow lands on the first factory preset.
  bar().getNextButton().onClick();
  EXPECT_EQ(session().getKey(), factories.front().key());
  EXPECT_EQ(shownNow(), factories.front().name);
  // Back from the first: round to the player's last, past a damaged file.
  savePlayers("Mine", {}, -4.0f);
  // The damaged file sorts after Mine, so stepping back from the first factory preset wraps past
  // it onto Mine and reports it.
  userFolder.getChildFile("Zz broken.ghpreset").replaceWithText("<GRAVELHORNPRESET format=\"1\"><PARAMS>");
  bar().step(-1);
  EXPECT_EQ(session().getName(), "Mine");
  EXPECT_FLOAT_EQ(raw("input"), -4.0f);
  EXPECT_TRUE(showsRefusal());
  EXPECT_TRUE(shownNow().startsWith("Zz broken")) << shownNow();
  // On past the player's last: the factory's first again.
  bar().step(+1);
  EXPECT_EQ(session().getKey(), factories.front().key());
}

TEST_F(PresetBarTest, TheSlotButtonsFlipTheProcessorsSlotAndCopyCopiesTheLiveOne)
{
  session().load(factory("Edge of Break-up"));
  // Slot buttons take their state from the session on the timer tick.
  editor->timerCallback();
  EXPECT_TRUE(bar().getSlotButton(0).getToggleState());
  EXPECT_FALSE(bar().getSlotButton(1).getToggleState());
  EXPECT_EQ(bar().getCopyButton().getButtonText(), "COPY A TO B");

  // Choosing B turns the copy button's direction around.
  bar().getSlotButton(1).onClick();
  EXPECT_EQ(session().getActiveSlot(), 1);
  EXPECT_TRUE(bar().getSlotButton(1).getToggleState());
  EXPECT_FALSE(bar().getSlotButton(0).getToggleState());
  EXPECT_EQ(bar().getCopyButton().getButtonText(), "COPY B TO A");
  EXPECT_TRUE(bar().getCopyButton().getTooltip().startsWith("Copy B to A"));
  // B starts as A's copy; change it, flip back: A's sound returns.
  const float a = raw("output");
  set("output", a - 6.0f);
  EXPECT_EQ(shownNow(), "Edge of Break-up *");
  // Flipping back restores A's output, and the mark goes because A still matches its preset.
  bar().getSlotButton(0).onClick();
  EXPECT_EQ(session().getActiveSlot(), 0);
  EXPECT_FLOAT_EQ(raw("output"), a);
  EXPECT_EQ(shownNow(), "Edge of Break-up");

  // Copy A to B, then B plays A's sound.
  bar().getCopyButton().onClick();
  // After copying, B plays A's output instead of its own change of −6.
  bar().getSlotButton(1).onClick();
  EXPECT_FLOAT_EQ(raw("output"), a);
}

TEST_F(PresetBarTest, TheMenuListsTheFactoryGroupsThenThePlayersPresetsAndLoadsWhatIsChosen)
{
  savePlayers("Top One", {}, -2.0f);
  savePlayers("Deep One", "Gigs", -5.0f);
  // Loading a factory preset makes its group the ticked one.
  session().load(factory("Edge of Break-up"));

  const auto menu = bar().buildMenu();
  const auto lines = linesOf(menu);
  // FACTORY, then one sub-menu per group in the table's order, each with its presets in order.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].header);
  EXPECT_EQ(lines[0].text, "FACTORY");
  juce::StringArray groups;
  for (const auto& entry : PresetLibrary::factoryEntries())
    groups.addIfNotAlreadyThere(entry.group);
  ASSERT_EQ(groups.size(), 6);
  // At least FACTORY, the six groups, USER, Top One and the Gigs sub-menu.
  ASSERT_GE(lines.size(), (size_t)groups.size() + 4);
  for (int g = 0; g < groups.size(); ++g)
  {
    const auto& line = lines[(size_t)g + 1];
    EXPECT_EQ(line.text, groups[g]);
    juce::StringArray expected;
    for (const auto& entry : PresetLibrary::factoryEntries())
      if (entry.group == groups[g])
        expected.add(entry.name);
    EXPECT_EQ(line.subItems, expected) << groups[g];
    // The group holding the live preset is ticked.
    EXPECT_EQ(line.ticked, groups[g] == factory("Edge of Break-up").group) << groups[g];
  }
  // USER: the top folder's presets, then a sub-menu per sub-folder.
  const auto& header = lines[(size_t)groups.size() + 1];
  EXPECT_TRUE(header.header);
  EXPECT_EQ(header.text, "USER");
  EXPECT_EQ(lines[(size_t)groups.size() + 2].text, "Top One");
  EXPECT_EQ(lines[(size_t)groups.size() + 3].text, "Gigs");
  EXPECT_EQ(lines[(size_t)groups.size() + 3].subItems, juce::StringArray("Deep One"));
  // A factory preset can be saved as a new one, not renamed or deleted.
  const auto find = [&](const juce::String& text)
  {
    for (const auto& line : lines)
      if (line.text.startsWith(text))
        return line;
    ADD_FAILURE() << text;
    return MenuLine{};
  };
  // find takes the first line starting with the text; a factory preset may be saved under a new
  // name but not renamed or deleted.
  EXPECT_TRUE(find("Save").enabled);
  EXPECT_FALSE(find("Rename").enabled);
  EXPECT_FALSE(find("Delete").enabled);

  // The id is found inside the Gigs sub-menu.
  bar().perform(idOf(menu, "Deep One"));
  EXPECT_EQ(session().getName(), "Deep One");
  EXPECT_FLOAT_EQ(raw("input"), -5.0f);
  EXPECT_EQ(shownNow(), "Deep One");
  const auto again = linesOf(bar().buildMenu());
  // Gigs is now the ticked group, and a player's preset enables Rename and Delete.
  EXPECT_TRUE(again[(size_t)groups.size() + 3].ticked);
  for (const auto& line : again)
  {
    if (line.text.startsWith("Rename") || line.text.startsWith("Delete"))
      EXPECT_TRUE(line.enabled) << line.text;
  }
  // Without a player's folder yet: a disabled line says so.
  userFolder.deleteRecursively();
  // Reloading a factory preset keeps the session off the player's folder that was just deleted.
  session().load(factory("Edge of Break-up"));
  const auto empty = linesOf(bar().buildMenu());
  // The placeholder takes the spot right after the USER header.
  EXPECT_EQ(empty[(size_t)groups.size() + 2].text, "(none saved yet)");
  EXPECT_FALSE(empty[(size_t)groups.size() + 2].enabled);
}

TEST_F(PresetBarTest, SavingAsAsksBeforeReplacingRefusesBadNamesAndRenameAndDeleteAct)
{
  set("input", -3.0f);
  // The last argument says whether an existing preset of that name may be replaced.
  EXPECT_EQ(bar().saveAs("Riff", {}, false), PresetBar::SaveResult::saved);
  EXPECT_EQ(shownNow(), "Riff");
  EXPECT_TRUE(userFolder.getChildFile("Riff.ghpreset").existsAsFile());

  set("input", -9.0f);
  EXPECT_EQ(shownNow(), "Riff *");
  // The name is taken: nothing written until the player says to replace it.
  EXPECT_EQ(bar().saveAs("Riff", {}, false), PresetBar::SaveResult::nameTaken);
  // Nothing was written, so the file still holds input −3.
  EXPECT_FLOAT_EQ(PresetFile::read(userFolder.getChildFile("Riff.ghpreset"), processor).sound.parameters["input"],
                  -3.0f);
  EXPECT_EQ(bar().saveAs("Riff", {}, true), PresetBar::SaveResult::saved);
  EXPECT_FLOAT_EQ(PresetFile::read(userFolder.getChildFile("Riff.ghpreset"), processor).sound.parameters["input"],
                  -9.0f);
  EXPECT_EQ(shownNow(), "Riff");

  // Empty, a path separator and a leading dot are each refused, and the text shown is whyNotAName
  // of the trimmed name.
  for (const juce::String bad : {"", "a/b", ".hidden"})
  {
    SCOPED_TRACE(bad);
    EXPECT_EQ(bar().saveAs(bad, {}, false), PresetBar::SaveResult::refused);
    EXPECT_TRUE(showsRefusal());
    EXPECT_EQ(bar().shown(juce::Time::getMillisecondCounterHiRes()).text, PresetLibrary::whyNotAName(bad.trim()));
  }
  // Into a folder: a group of the player's.
  EXPECT_EQ(bar().saveAs("Verse", "Live", false), PresetBar::SaveResult::saved);
  EXPECT_TRUE(userFolder.getChildFile("Live").getChildFile("Verse.ghpreset").existsAsFile());

  // Rename acts on the current preset inside its own folder.
  EXPECT_TRUE(bar().rename("Chorus"));
  EXPECT_EQ(shownNow(), "Chorus");
  EXPECT_TRUE(userFolder.getChildFile("Live").getChildFile("Chorus.ghpreset").existsAsFile());
  EXPECT_FALSE(userFolder.getChildFile("Live").getChildFile("Verse.ghpreset").existsAsFile());
  // A taken name is refused, and why shows.
  savePlayers("Bridge", "Live", 0.0f);
  EXPECT_FALSE(bar().rename("Bridge"));
  EXPECT_TRUE(showsRefusal());

  // After deleting, the session keeps the sound and its name but no entry, so a second remove has
  // nothing to delete.
  EXPECT_TRUE(bar().remove());
  EXPECT_FALSE(userFolder.getChildFile("Live").getChildFile("Chorus.ghpreset").existsAsFile());
  // The sound stays, with its name but no preset behind it.
  EXPECT_FALSE(session().getEntry().has_value());
  EXPECT_FALSE(bar().remove());
}

TEST_F(PresetBarTest, APresetFileLoadsAndARefusedOneLeavesTheSoundAndSaysWhy)
{
  // A file outside the library loads by itself.
  const auto file = home.getChildFile("shared.ghpreset");
  auto sound = SoundSnapshot::defaults(processor);
  sound.parameters["output"] = -7.0f;
  PresetFile::write(file, "From a Friend", sound);
  EXPECT_TRUE(bar().loadFile(file));
  EXPECT_EQ(shownNow(), "From a Friend");
  EXPECT_FLOAT_EQ(raw("output"), -7.0f);

  const auto newer = home.getChildFile("newer.ghpreset");
  // An unknown format is refused: sound and name stay, and the refusal starts with the file's
  // name.
  newer.replaceWithText("<?xml version=\"1.0\"?>\n<GRAVELHORNPRESET format=\"99\" name=\"Later\"><PARAMS/></GRAVELHORNPRESET>");
  EXPECT_FALSE(bar().loadFile(newer));
  EXPECT_FLOAT_EQ(raw("output"), -7.0f);
  EXPECT_EQ(session().getName(), "From a Friend");
  EXPECT_TRUE(showsRefusal());
  EXPECT_TRUE(bar().shown(juce::Time::getMillisecondCounterHiRes()).text.startsWith("newer")) ;
}

TEST_F(PresetBarTest, TheNameAndTheSlotsComeBackWithTheProjectsState)
{
  session().load(factory("Edge of Break-up"));
  session().selectSlot(1);
  set("output", raw("output") + 3.0f);
  juce::MemoryBlock state;
  processor.getStateInformation(state);
  // The editor goes before its processor's state is carried over.
  editor.reset();

  MorrowgateAudioProcessor restored;
  // The restored processor's library points at the same folder before the state is applied.
  restored.getPresetSession().getLibrary() = PresetLibrary(userFolder);
  restored.setStateInformation(state.getData(), (int)state.getSize());
  Editor reopened(restored);
  reopened.setSize(1000, 960);
  reopened.timerCallback();
  auto& restoredBar = reopened.getPresetBar();
  // Both the changed mark and slot B come back from the saved state.
  EXPECT_EQ(restoredBar.shown(juce::Time::getMillisecondCounterHiRes()).text, "Edge of Break-up *");
  EXPECT_TRUE(restoredBar.getSlotButton(1).getToggleState());
  EXPECT_FALSE(restoredBar.getSlotButton(0).getToggleState());
}
} // namespace
