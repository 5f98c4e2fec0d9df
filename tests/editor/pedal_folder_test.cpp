#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/editor/PluginEditor.h"
#include "tests/plugin/user_model_files.h"

using gravelhorn::testing::ModelFiles;

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

// A pedal's arrows and menu on a folder of captures: good model files under both extensions the
// chooser takes, a file cut short, one that reads but does not build, and notes that hold a model but
// are no model file by name. In natural order: a1, a2, a3, a4, a5 (the notes), a10.
struct PedalFolderTest : ::testing::Test
{
  PedalFolderTest()
  {
    captures.createDirectory();
    const auto whole = ModelFiles::gain(0.5, 48000.0).dump();
    write("a1 clean.nam", ModelFiles::gain(0.5, 48000.0).dump());
    write("a2 cut.nam", whole.substr(0, whole.size() / 2));
    write("a3 crunch.json", ModelFiles::gain(0.7, 44100.0).dump());
    auto shortWeights = ModelFiles::linear();
    shortWeights["weights"] = {0.5, 0.25};
    write("a4 short.nam", shortWeights.dump());
    write("a5 notes.txt", ModelFiles::gain(0.9, 48000.0).dump());
    write("a10 lead.nam", ModelFiles::gain(0.3, 48000.0).dump());
    processor.prepareToPlay(48000.0, 256);
    // After HOME: the recent lists find their settings file through it.
    editor = std::make_unique<Editor>(processor);
  }
  ~PedalFolderTest() override
  {
    editor.reset();
    processor.releaseResources();
    home.deleteRecursively();
  }

  void write(const juce::String& name, const std::string& text) const
  {
    captures.getChildFile(name).replaceWithData(text.data(), text.size());
  }
  juce::String playing(int pedal = 0)
  {
    EXPECT_TRUE(processor.waitForPendingModelLoads(60000));
    const auto model = processor.getPedalUserModel(pedal);
    return model != nullptr ? model->getFileName() : juce::String("(profile)");
  }
  void loadAndWait(const juce::String& name)
  {
    PedalModelMenu::loadFile(processor, 0, recent, captures.getChildFile(name));
    ASSERT_EQ(playing(), name) << processor.getPedalModelError(0);
  }
  PedalNameDisplay::Shown shownNow(int pedal = 0)
  {
    editor->timerCallback();
    return editor->getPedalNameDisplay().shown(pedal, 0, juce::Time::getMillisecondCounterHiRes());
  }
  void click(int direction, int pedal = 0)
  {
    (direction > 0 ? editor->getNextButton(pedal) : editor->getPrevButton(pedal)).onClick();
  }
  int profile(const char* id) const { return juce::roundToInt(processor.parameters.getRawParameterValue(id)->load()); }

  // The settings file lives in the home folder; the tests get one of their own, before any member
  // that reads it.
  static juce::File makeHome()
  {
    const auto folder = juce::File::createTempFile("gravelhorn_home");
    folder.createDirectory();
    ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
  }

  juce::File home = makeHome();
  juce::File captures = home.getChildFile("captures");
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor;
  RecentModelFiles recent; // after home: its settings file is found through HOME
};

TEST_F(PedalFolderTest, TheArrowsStepTheModelFilesOfTheFolderInNameOrderWrappingAndSayWhyTheyPassOne)
{
  loadAndWait("a1 clean.nam");
  shownNow(); // the load's own news is taken

  // A click: the broken file's reason shows in the pedal's display.
  click(+1);
  EXPECT_EQ(playing(), "a3 crunch.json");
  auto shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::error);
  EXPECT_EQ(shown.text, "a2 cut.nam: not a model file (not JSON)");
  EXPECT_EQ(RecentModelFiles().getFiles().getFirst(), captures.getChildFile("a3 crunch.json"));

  struct Case
  {
    int direction;
    const char* lands;
    const char* passedOver; // how the one reason the step gives begins, or empty for none
  };
  const Case cases[] = {
      {+1, "a10 lead.nam", "a4 short.nam: the model does not build ("},
      {+1, "a1 clean.nam", ""}, // wraps
      {-1, "a10 lead.nam", ""}, // wraps back
      {-1, "a3 crunch.json", "a4 short.nam: the model does not build ("},
      {-1, "a1 clean.nam", "a2 cut.nam: not a model file (not JSON)"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.lands);
    const auto refusals = PedalModelMenu::stepFolder(processor, 0, recent, c.direction);
    ASSERT_TRUE(refusals.has_value());
    if (juce::String(c.passedOver).isEmpty())
      EXPECT_TRUE(refusals->isEmpty()) << refusals->joinIntoString("\n");
    else
    {
      ASSERT_EQ(refusals->size(), 1) << refusals->joinIntoString("\n");
      EXPECT_TRUE((*refusals)[0].startsWith(c.passedOver)) << (*refusals)[0];
    }
    EXPECT_EQ(playing(), c.lands);
    // What the arrows took counts as loaded, and the pedal knows where it lies.
    EXPECT_EQ(RecentModelFiles().getFiles().getFirst(), captures.getChildFile(c.lands));
    EXPECT_EQ(processor.getPedalUserModelFile(0), captures.getChildFile(c.lands));
  }
  EXPECT_EQ(playing(1), "(profile)") << "stepping pedal A must leave pedal B alone";
}

TEST_F(PedalFolderTest, QuickClicksStepFromTheLastFileAskedForNotTheOneStillLoading)
{
  loadAndWait("a1 clean.nam");
  click(+1);
  click(+1);
  EXPECT_EQ(playing(), "a10 lead.nam");
  click(-1);
  click(-1);
  click(-1);
  EXPECT_EQ(playing(), "a10 lead.nam");
}

TEST_F(PedalFolderTest, WithEveryOtherFileRefusedTheModelStaysAndEveryReasonShows)
{
  loadAndWait("a1 clean.nam");
  for (const char* gone : {"a3 crunch.json", "a10 lead.nam"})
    ASSERT_TRUE(captures.getChildFile(gone).deleteFile());
  click(+1);
  EXPECT_EQ(playing(), "a1 clean.nam");
  const auto shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::error);
  const auto lines = juce::StringArray::fromLines(shown.text);
  ASSERT_EQ(lines.size(), 2) << shown.text;
  EXPECT_EQ(lines[0], "a2 cut.nam: not a model file (not JSON)");
  EXPECT_TRUE(lines[1].startsWith("a4 short.nam: the model does not build (")) << lines[1];
}

TEST_F(PedalFolderTest, TheArrowsStepTheProfilesWhenNoFolderIsKnown)
{
  // On a profile: the profiles, as ever.
  const int before = profile("pedalAProfile");
  click(+1);
  EXPECT_EQ(profile("pedalAProfile"), before + 1);

  // A model a saved state brought is found among the recent files by its name and size, or by its name
  // in a folder still there; without either (a project from another machine, or the folder gone) the
  // arrows leave it for the profiles.
  enum class After
  {
    nothing,
    fileGone,
    otherMachine,
    folderGone
  };
  for (const auto after : {After::nothing, After::fileGone, After::otherMachine, After::folderGone})
  {
    SCOPED_TRACE((int)after);
    loadAndWait("a1 clean.nam");
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.selectBuiltInProfile(0, 4);
    ASSERT_EQ(playing(), "(profile)");
    processor.setStateInformation(state.getData(), (int)state.getSize());
    ASSERT_EQ(playing(), "a1 clean.nam");
    ASSERT_EQ(processor.getPedalUserModelFile(0), juce::File()) << "a state keeps no place on disk";
    if (after == After::fileGone)
      ASSERT_TRUE(captures.getChildFile("a1 clean.nam").deleteFile());
    if (after == After::otherMachine)
      RecentModelFiles::defaultSettingsFile().replaceWithText(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recentModelFiles\" "
          "val=\"\"/></PROPERTIES>\n");
    if (after == After::folderGone)
      ASSERT_TRUE(captures.deleteRecursively());

    const int selector = profile("pedalAProfile");
    click(+1);
    if (after == After::nothing || after == After::fileGone)
    {
      EXPECT_EQ(playing(), "a3 crunch.json");
      write("a1 clean.nam", ModelFiles::gain(0.5, 48000.0).dump());
      continue;
    }
    EXPECT_EQ(playing(), "(profile)");
    EXPECT_EQ(profile("pedalAProfile"), (selector + 1) % MorrowgateAudioProcessor::getProfileNames().size());
    // The section is gone from the menu too.
    const auto menu = PedalModelMenu::build(processor, 0, recent);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
      EXPECT_LT(it.getItem().itemID, PedalModelMenu::firstFolderId) << it.getItem().text;
  }
}

TEST_F(PedalFolderTest, TheMenuListsTheFolderOfTheModelThatPlaysAndLoadsWhatIsChosen)
{
  const auto section = [this]
  {
    juce::StringArray items;
    bool inSection = false;
    const auto menu = PedalModelMenu::build(processor, 0, recent);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
      const auto& item = it.getItem();
      if (item.isSectionHeader || item.isSeparator)
        inSection = item.text == "Model files in captures";
      else if (inSection)
      {
        EXPECT_EQ(item.itemID, PedalModelMenu::firstFolderId + items.size());
        EXPECT_TRUE(item.isEnabled);
        items.add(item.text + (item.isTicked ? " *" : ""));
      }
    }
    return items.joinIntoString(" | ");
  };
  EXPECT_EQ(section(), "");

  loadAndWait("a3 crunch.json");
  // Every model file by name, unread (the cut one too): the notes are none.
  EXPECT_EQ(section(), "a1 clean.nam | a2 cut.nam | a3 crunch.json * | a4 short.nam | a10 lead.nam");

  PedalModelMenu::perform(PedalModelMenu::firstFolderId + 4, processor, 0, recent, {});
  EXPECT_EQ(playing(), "a10 lead.nam");
  EXPECT_EQ(section(), "a1 clean.nam | a2 cut.nam | a3 crunch.json | a4 short.nam | a10 lead.nam *");

  // A refused choice keeps the model, and the loader's reason shows.
  shownNow();
  PedalModelMenu::perform(PedalModelMenu::firstFolderId + 1, processor, 0, recent, {});
  EXPECT_EQ(playing(), "a10 lead.nam");
  const auto shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::error);
  EXPECT_TRUE(shown.text.startsWith("a2 cut.nam: not a model file")) << shown.text;
  EXPECT_TRUE(section().endsWith("a10 lead.nam *"));

  // An id past the folder's files does nothing.
  PedalModelMenu::perform(PedalModelMenu::firstFolderId + 5, processor, 0, recent, {});
  EXPECT_EQ(playing(), "a10 lead.nam");
}
} // namespace
