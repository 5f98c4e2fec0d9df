/*
 * Tests the per-pedal model menu, the recent-files list, file drops on the editor, the pedal name
 * display and the selector tooltip, each against a real processor. Each test points HOME at a
 * temporary folder of its own, so the default settings file that a RecentModelFiles built without
 * arguments reads lands there, while ModelFiles writes model files into a folder of its own. A
 * load may still be pending after the call that asks for it, so tests call
 * waitForPendingModelLoads before checking what a pedal plays. Menu items are located by the ids
 * PedalModelMenu exposes and fed back through perform, so build and perform must agree on them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/editor/PluginEditor.h"
#include "tests/plugin/user_model_files.h"

using gravelhorn::testing::ModelFiles;

namespace
{
struct PedalModelMenuTest : ::testing::Test
{
  // The settings file lives in the home folder; the tests get one of their own.
  PedalModelMenuTest()
  {
    // The processor and files are already built when this runs, so HOME points at the test's
    // folder only for code that reads it afterwards.
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  }
  ~PedalModelMenuTest() override { home.deleteRecursively(); }

  // Declared first, so the folder's path exists before the constructor body uses it.
  juce::File home = juce::File::createTempFile("gravelhorn_home");
  juce::ScopedJuceInitialiser_GUI gui;
  ModelFiles files;
  MorrowgateAudioProcessor processor;
};

// Walks only the top level of the menu and skips separators, so indexes into the result count
// headers and disabled items too.
juce::StringArray itemTexts(const juce::PopupMenu& menu, bool enabledOnly = false)
{
  juce::StringArray texts;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    if (!it.getItem().isSeparator && (!enabledOnly || it.getItem().isEnabled))
      texts.add(it.getItem().text);
  return texts;
}

// The pointer refers into the menu's own item, so it is only valid while that menu lives.
const juce::PopupMenu::Item* itemWithId(const juce::PopupMenu& menu, int id)
{
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    if (it.getItem().itemID == id)
      return &it.getItem();
  return nullptr;
}

TEST_F(PedalModelMenuTest, RecentFilesKeepTheLastEightAcrossSessions)
{
  const auto settings = files.getFolder().getChildFile("recent.settings");
  {
    // Scoped so this object is gone before the list is reopened from the same settings file.
    RecentModelFiles recent(settings);
    for (int i = 0; i < 10; ++i)
      recent.add(files.getFolder().getChildFile("m" + juce::String(i) + ".nam"));
    // Ten adds against a limit of eight leave m9 down to m2; moving m5 to the front gives m5 m9 m8
    // m7 m6 m4 m3 m2, with no duplicate entry.
    recent.add(files.getFolder().getChildFile("m5.nam")); // again: moves to the front, once
  }
  RecentModelFiles reopened(settings);
  const auto list = reopened.getFiles();
  ASSERT_EQ(list.size(), RecentModelFiles::maxFiles);
  juce::StringArray names;
  for (const auto& file : list)
    names.add(file.getFileName());
  EXPECT_EQ(names.joinIntoString(" "), "m5.nam m9.nam m8.nam m7.nam m6.nam m4.nam m3.nam m2.nam");
  // The last folder follows the most recently added file.
  EXPECT_EQ(reopened.getLastFolder(), files.getFolder());
}

TEST_F(PedalModelMenuTest, TheChooserOpensInTheLastFolderWhileItExistsElseAtHome)
{
  const auto settings = files.getFolder().getChildFile("folder.settings");
  RecentModelFiles recent(settings);
  // A fresh settings file records no folder, so the chooser falls back to HOME.
  EXPECT_EQ(recent.getLastFolder(), home);

  const auto folder = files.getFolder().getChildFile("captures");
  ASSERT_TRUE(folder.createDirectory());
  recent.add(folder.getChildFile("fuzz.nam"));
  EXPECT_EQ(recent.getLastFolder(), folder);
  ASSERT_TRUE(folder.deleteRecursively());
  EXPECT_EQ(recent.getLastFolder(), home);
}

TEST_F(PedalModelMenuTest, ListsProfilesTheLoadItemRecentFilesAndTheModelsDetails)
{
  RecentModelFiles recent(files.getFolder().getChildFile("recent.settings"));
  auto model = ModelFiles::atRate(ModelFiles::linear(), 44100.0);
  const auto file = files.write("Bright Fuzz.nam", model);
  const auto other = files.write("other.nam", ModelFiles::gain(1.0, 48000.0));
  recent.add(other);

  auto menu = PedalModelMenu::build(processor, 0, recent);
  auto texts = itemTexts(menu);
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int i = 0; i < names.size(); ++i)
    EXPECT_EQ(texts[i], names[i]);
  // Profile ids are firstProfileId plus the index into getProfileNames, so index 2 is BURR.
  EXPECT_TRUE(itemWithId(menu, PedalModelMenu::firstProfileId + 2)->isTicked); // BURR, pedal A's default
  EXPECT_EQ(texts[20], juce::String::fromUTF8("Load model file\xe2\x80\xa6"));
  EXPECT_TRUE(texts.contains("other.nam"));
  // The normalise switch only appears once a user model plays.
  EXPECT_FALSE(texts.contains("Normalise level"));

  // Loading from the menu's path: the file goes first among the recent ones; the menu then shows the
  // switch and the model's details, and no profile is ticked.
  PedalModelMenu::loadFile(processor, 0, recent, file);
  // No wait follows, so the model is expected to be in place once prepareToPlay returns.
  processor.prepareToPlay(48000.0, 256);
  ASSERT_NE(processor.getPedalUserModel(0), nullptr) << processor.getPedalModelError(0);
  menu = PedalModelMenu::build(processor, 0, recent);
  texts = itemTexts(menu);
  EXPECT_FALSE(itemWithId(menu, PedalModelMenu::firstProfileId + 2)->isTicked);
  EXPECT_EQ(itemWithId(menu, PedalModelMenu::firstRecentId)->text, "Bright Fuzz.nam");
  EXPECT_TRUE(itemWithId(menu, PedalModelMenu::firstRecentId)->isTicked);
  // Five weights come from ModelFiles::linear, and 44.1 kHz from atRate.
  for (const char* detail : {"File: Bright Fuzz.nam", "Architecture: Linear", "Sample rate: 44.1 kHz",
                             "Weights: 5", "Loudness: -18.5 dB"})
    EXPECT_TRUE(texts.contains(detail)) << detail << " in " << texts.joinIntoString(" | ");
  ASSERT_NE(itemWithId(menu, PedalModelMenu::normaliseId), nullptr);
  EXPECT_TRUE(itemWithId(menu, PedalModelMenu::normaliseId)->isTicked);

  // The switch started ticked, so performing it once turns normalising off.
  PedalModelMenu::perform(PedalModelMenu::normaliseId, processor, 0, recent, {});
  EXPECT_FALSE(processor.getNormaliseLevel(0));
  bool chooserOpened = false;
  // The load item opens nothing itself; it only calls the callback passed last.
  PedalModelMenu::perform(PedalModelMenu::loadFileId, processor, 0, recent, [&] { chooserOpened = true; });
  EXPECT_TRUE(chooserOpened);
  // Bright Fuzz went first among the recent files, so the second recent id is other.nam, loaded
  // here into pedal B.
  PedalModelMenu::perform(PedalModelMenu::firstRecentId + 1, processor, 1, recent, {}); // other.nam
  // Choosing pedal A's current profile still drops its user model back to that profile.
  PedalModelMenu::perform(PedalModelMenu::firstProfileId + 2, processor, 0, recent,
                          {}); // BURR, already selected
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  EXPECT_EQ(processor.getPedalUserModel(0), nullptr);
  EXPECT_EQ(processor.getLoadedProfileA(), 2);
  ASSERT_NE(processor.getPedalUserModel(1), nullptr);
  EXPECT_EQ(processor.getPedalUserModel(1)->getFileName(), "other.nam");
}

TEST_F(PedalModelMenuTest, FilesDroppedOnAHalfLoadIntoItsPedal)
{
  auto editor = std::make_unique<MorrowgateAudioProcessorEditor>(processor);
  const auto model = files.write("drop.nam", ModelFiles::gain(1.0, 48000.0));
  EXPECT_TRUE(editor->isInterestedInFileDrag({model.getFullPathName()}));
  EXPECT_FALSE(editor->isInterestedInFileDrag({"/tmp/notes.txt"}));

  processor.prepareToPlay(48000.0, 256);
  // Three quarters of the width falls in the right half, which is pedal B; the notes file in the
  // same drop does not stop the model from loading.
  editor->filesDropped({"/tmp/notes.txt", model.getFullPathName()}, editor->getWidth() * 3 / 4, 100);
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  EXPECT_EQ(processor.getPedalUserModel(0), nullptr);
  ASSERT_NE(processor.getPedalUserModel(1), nullptr);
  EXPECT_EQ(processor.getPedalUserModel(1)->getFileName(), "drop.nam");
  // Dropped files count as loaded ones.
  EXPECT_EQ(RecentModelFiles().getFiles().getFirst(), model);
}

TEST_F(PedalModelMenuTest, TheNameDisplayMarksUserModelsAndShowsErrorsForAWhile)
{
  processor.prepareToPlay(48000.0, 256);
  PedalNameDisplay display(processor);
  const double t0 = 1000.0;
  // The second argument names the profile to show when no user model plays; 2 gives BURR as in the
  // menu.
  EXPECT_EQ(display.shown(0, 2, t0).text, "BURR");
  EXPECT_EQ(display.shown(0, 2, t0).kind, PedalNameDisplay::Kind::profile);

  processor.loadUserModel(1, files.write("Fuzz Face 2.nam", ModelFiles::gain(1.0, 48000.0)));
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  // update reports true when there is something new to show.
  EXPECT_TRUE(display.update(t0));
  EXPECT_EQ(display.shown(1, 0, t0).text, "Fuzz Face 2");
  EXPECT_EQ(display.shown(1, 0, t0).kind, PedalNameDisplay::Kind::userModel);

  processor.loadUserModel(1, files.getFolder().getChildFile("gone.nam"));
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  EXPECT_TRUE(display.update(t0));
  // A failed load leaves the previous model in place; its error shows within errorShowMs and
  // leaves pedal A untouched, then the model's name returns.
  EXPECT_EQ(display.shown(1, 0, t0 + 100).kind, PedalNameDisplay::Kind::error);
  EXPECT_EQ(display.shown(1, 0, t0 + 100).text, "gone.nam: file not found");
  EXPECT_EQ(display.shown(0, 2, t0 + 100).text, "BURR");
  const double later = t0 + PedalNameDisplay::errorShowMs + 1;
  EXPECT_TRUE(display.update(later));
  EXPECT_EQ(display.shown(1, 0, later).text, "Fuzz Face 2");
}
TEST_F(PedalModelMenuTest, ASelectorsTooltipNamesTheUserModelItPlaysInFull)
{
  processor.prepareToPlay(48000.0, 256);
  MorrowgateAudioProcessorEditor editor(processor);
  // A long name checks that the tooltip carries the name in full.
  const juce::String name("Crunchy Overdrive Capture 2026 final");
  processor.loadUserModel(0, files.write(name + ".nam", ModelFiles::gain(1.0, 48000.0)));
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  // Tooltips are refreshed on the editor's timer, so one tick is needed before reading.
  editor.timerCallback();
  EXPECT_TRUE(editor.getProfileBox(0).getTooltip().startsWith(name)) << editor.getProfileBox(0).getTooltip();
  EXPECT_TRUE(editor.getProfileBox(0).getTooltip().contains(name + ".nam"));
  // Back on a profile, its character again.
  processor.selectBuiltInProfile(0, 3);
  ASSERT_TRUE(processor.waitForPendingModelLoads(60000));
  editor.timerCallback();
  EXPECT_TRUE(editor.getProfileBox(0).getTooltip().startsWith("DRUB: "));
}
} // namespace
