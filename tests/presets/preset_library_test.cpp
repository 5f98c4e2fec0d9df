/*
 * Each test runs inside the PresetTest fixture, which points HOME and XDG_DATA_HOME at a fresh
 * temporary folder, so userFolder() is empty at the start and anything a test saves or trashes
 * stays under that folder. A PresetLibrary built on userFolder() writes and lists the player's
 * presets there. A default-built one is used only for factory entries. Entries carry a name,
 * group, file, key and factory flag, and load and rename take the processor. In every test the
 * presets are saved before they are listed, found, renamed or removed.
 */
#include <gtest/gtest.h>

#include "plugin/presets/PresetLibrary.h"
#include "tests/presets/preset_fixture.h"

// The preset library: the factory presets all read and stay within the parameters' ranges; the player's
// folder lists its sub-folders as groups; saving, renaming and deleting; names a file cannot carry.
namespace
{
using namespace gravelhorn::testing;

TEST_F(PresetTest, everyFactoryPresetReadsAndStaysWithinTheParametersRanges)
{
  auto processor = makeProcessor();
  const auto& factory = PresetLibrary::factoryEntries();
  ASSERT_EQ(factory.size(), 20u);
  juce::StringArray groups, names;
  for (const auto& entry : factory)
  {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.factory);
    EXPECT_TRUE(entry.description.isNotEmpty());
    groups.addIfNotAlreadyThere(entry.group);
    // The true argument makes the lookup ignore case, so two factory names may not differ only in
    // letter case.
    EXPECT_FALSE(names.contains(entry.name, true)) << "two factory presets share the name";
    names.add(entry.name);
    PresetFile::Preset preset;
    ASSERT_NO_THROW(preset = PresetLibrary().load(entry, *processor));
    EXPECT_EQ(preset.name, entry.name);
    // A factory preset names no user model file for pedal A and no cabinet impulse file, so
    // nothing outside the plug-in has to exist for it to load.
    EXPECT_EQ(preset.sound.models[0], nullptr);
    EXPECT_EQ(preset.sound.cabinetIr, nullptr);
    // Every processor parameter must be a RangedAudioParameter, must have a stored value in the
    // preset, and that value must lie within start..end of its range.
    for (auto* parameter : processor->getParameters())
    {
      const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
      ASSERT_NE(ranged, nullptr);
      const auto found = preset.sound.parameters.find(ranged->getParameterID());
      ASSERT_NE(found, preset.sound.parameters.end()) << ranged->getParameterID() << " missing";
      const auto& range = ranged->getNormalisableRange();
      EXPECT_GE(found->second, range.start) << ranged->getParameterID();
      EXPECT_LE(found->second, range.end) << ranged->getParameterID();
    }
    // Loaded through the session, the preset is the sound and reads as unchanged.
    auto& session = processor->getPresetSession();
    session.load(entry);
    EXPECT_EQ(session.getName(), entry.name);
    EXPECT_FALSE(session.isModified());
    EXPECT_TRUE(processor->captureSound().soundsLike(preset.sound, *processor));
  }
  EXPECT_EQ(groups.size(), 6);
}

TEST_F(PresetTest, thePlayersFolderListsSubFoldersAsGroupsAndTheLibraryFindsThemByName)
{
  auto processor = makeProcessor();
  const PresetLibrary library(userFolder());
  // Nothing has been saved yet, so the user folder does not exist; listing it must give nothing
  // rather than fail.
  EXPECT_TRUE(library.userEntries().empty()) << "a missing folder has no presets";
  const auto sound = processor->captureSound();
  // Saving creates the group folders as needed: "" stays in the top folder and "Songs/Slow" is a
  // folder nested inside Songs.
  for (const auto& [name, group] : std::vector<std::pair<const char*, const char*>>{
           {"Verse 10", "Songs"}, {"Verse 9", "Songs"}, {"Lead", ""}, {"Ambient", "Songs/Slow"}, {"Alpha", "Band"}})
    library.save(name, group, sound);
  // Files the plug-in did not write as presets are not listed: hidden ones and other extensions.
  userFolder().getChildFile(".hidden.ghpreset").replaceWithText("x");
  // The file sits inside a hidden folder, so its ".ghpreset" extension alone does not get it
  // listed.
  userFolder().getChildFile(".trash/Old.ghpreset").create();
  userFolder().getChildFile("notes.txt").replaceWithText("x");

  juce::StringArray listed;
  for (const auto& entry : library.userEntries())
  {
    EXPECT_FALSE(entry.factory);
    // A group is the entry's folder path relative to userFolder(), for example "Songs/Slow".
    EXPECT_EQ(entry.file.getParentDirectory(), entry.group.isEmpty() ? userFolder() : userFolder().getChildFile(entry.group));
    listed.add(entry.group + "|" + entry.name);
  }
  // The top folder first, then the groups in natural order, each group's presets in natural order.
  EXPECT_EQ(listed.joinIntoString(", "), "|Lead, Band|Alpha, Songs|Verse 9, Songs|Verse 10, Songs/Slow|Ambient");

  const auto all = library.allEntries();
  // allEntries lists the factory presets first and then the five user ones in the order shown
  // above, which is why the last entry is Ambient.
  ASSERT_EQ(all.size(), PresetLibrary::factoryEntries().size() + 5);
  EXPECT_TRUE(all.front().factory);
  EXPECT_EQ(all.back().name, "Ambient");

  const auto found = library.findByName("songs/verse 9");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->file, userFolder().getChildFile("Songs/Verse 9.ghpreset"));
  ASSERT_TRUE(library.findByName("  LEAD ").has_value());
  ASSERT_TRUE(library.findByName("edge of break-up").has_value());
  EXPECT_TRUE(library.findByName("edge of break-up")->factory);
  // Only whole names match, so "Verse" is not a prefix match for "Verse 9" or "Verse 10".
  EXPECT_FALSE(library.findByName("Verse").has_value());
  // The group must match as well: Lead was saved in the top folder, not in Band.
  EXPECT_FALSE(library.findByName("Band/Lead").has_value());
  // A listing's key finds the entry again; one whose file went does not.
  EXPECT_TRUE(library.find(found->key()).has_value());
  // find() checks that the entry's file still exists, so a key taken before the file was deleted
  // finds nothing.
  found->file.deleteFile();
  EXPECT_FALSE(library.find(found->key()).has_value());
}

TEST_F(PresetTest, presetsAreSavedRenamedAndDeletedButFactoryOnesAreNot)
{
  auto processor = makeProcessor();
  // The desktop's trash, where a deleted preset goes.
  const auto trash = folder.getChildFile("home/.local/share/Trash/files");
  // The trash folder is made under the fixture's HOME so that a removed preset can be checked for
  // there.
  ASSERT_TRUE(trash.createDirectory());
  const PresetLibrary library(userFolder());
  setParameter(*processor, "input", 5.0f);
  const auto loud = processor->captureSound();
  // The group "Live" becomes a sub-folder, and the returned entry points at the file that was
  // written.
  auto entry = library.save("Loud", "Live", loud);
  EXPECT_EQ(entry.file, userFolder().getChildFile("Live/Loud.ghpreset"));
  EXPECT_TRUE(library.load(entry, *processor).sound.soundsLike(loud, *processor));

  // Saving again under the same name replaces the file.
  setParameter(*processor, "input", -5.0f);
  const auto quiet = processor->captureSound();
  library.save("Loud", "Live", quiet);
  EXPECT_TRUE(library.load(entry, *processor).sound.soundsLike(quiet, *processor));
  // The second save replaced the first file instead of adding another, so only one user entry
  // remains.
  EXPECT_EQ(library.userEntries().size(), 1u);

  library.save("Other", "Live", loud);
  // The failed rename leaves entry usable, because the rename on the next line still succeeds with
  // it.
  EXPECT_THROW(library.rename(entry, "Other", *processor), PresetFile::Error)
      << "renamed over another preset";
  const auto renamed = library.rename(entry, "Quiet", *processor);
  EXPECT_FALSE(entry.file.exists());
  EXPECT_EQ(renamed.file, userFolder().getChildFile("Live/Quiet.ghpreset"));
  const auto reread = library.load(renamed, *processor);
  EXPECT_EQ(reread.name, "Quiet") << "the name inside the file follows";
  EXPECT_TRUE(reread.sound.soundsLike(quiet, *processor));

  // remove moves the file into the desktop trash; removing the same entry a second time throws
  // because the file is gone.
  library.remove(renamed);
  EXPECT_FALSE(renamed.file.exists());
  EXPECT_TRUE(trash.getChildFile("Quiet.ghpreset").existsAsFile()) << "deleted, not moved to the trash";
  EXPECT_THROW(library.remove(renamed), PresetFile::Error);

  const auto factory = PresetLibrary::factoryEntries().front();
  // Factory entries have no file of the player's, so both rename and remove refuse them with
  // PresetFile::Error.
  EXPECT_THROW(library.rename(factory, "Mine", *processor), PresetFile::Error);
  EXPECT_THROW(library.remove(factory), PresetFile::Error);
  EXPECT_TRUE(library.findByName(factory.name).has_value());
}

TEST_F(PresetTest, namesThatCannotNameAFileAreRefusedWithTheirReason)
{
  const struct
  {
    juce::String name;
    const char* reason; // "" for a good name
  } cases[] = {
      {"Edge of Break-up", ""},
      {juce::String::fromUTF8("Gr\xc3\xbcn 2 (live)"), ""},
      {juce::String::repeatedString("x", 100), ""},
      {"", "needs a name"},
      {"   ", "needs a name"},
      {" Lead", "start or end with a space"},
      {"Lead ", "start or end with a space"},
      {juce::String::repeatedString("x", 101), "at most 100 characters"},
      {".hidden", "cannot start with a dot"},
      {"a/b", "cannot hold any of"},
      {"a\\b", "cannot hold any of"},
      {"what?", "cannot hold any of"},
      {"a:b", "cannot hold any of"},
      {"tab\there", "control characters"},
  };
  const PresetLibrary library(userFolder());
  auto processor = makeProcessor();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto why = PresetLibrary::whyNotAName(c.name);
    // An empty reason means whyNotAName must return an empty string; otherwise the returned text
    // must contain the reason as a substring.
    EXPECT_TRUE(juce::String(c.reason).isEmpty() ? why.isEmpty() : why.contains(c.reason)) << why;
    if (why.isNotEmpty())
    {
      // A refused name throws on save and leaves nothing on disk, so the user folder stays empty
      // for every case.
      EXPECT_THROW(library.save(c.name, {}, processor->captureSound()), PresetFile::Error);
      EXPECT_TRUE(library.userEntries().empty());
    }
  }
  // A group is named by the same rules, one folder per part.
  EXPECT_THROW(library.save("Fine", "../outside", processor->captureSound()), PresetFile::Error);
  EXPECT_FALSE(folder.getChildFile("data/Quenby Sound/GRAVELHORN/outside").exists());
}
} // namespace
