/*
 * Checks how the editor finds its pictures and fonts. An exact name is looked up in an embedded
 * table first, and any other name falls back to loose files on disk. Missing or broken input gives
 * an empty result rather than an exception. The fixture builds an editor on a processor and moves
 * the working directory into a scratch folder before each test, then restores it afterwards, so
 * the relative fallback folders resolve inside that folder. writePng lays out blank PNGs whose
 * width shows which copy the editor loaded.
 */
#include <gtest/gtest.h>

#include "plugin/editor/PluginEditor.h"

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

// Runs each test in a scratch working directory so that the fallback folders can be laid out.
struct ResourceLoadingTest : ::testing::Test
{
  // Declared first, so it is constructed before the processor and editor and destroyed after them,
  // because members are destroyed in reverse order.
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor = std::make_unique<Editor>(processor);
  juce::TemporaryFile scratch;
  // Captured when the fixture is constructed, before SetUp moves into the scratch folder, so
  // TearDown can go back to it.
  juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();

  void SetUp() override
  {
    // The scratch path is created as a directory here so it can become the working directory;
    // ASSERT ends the test if either step fails.
    ASSERT_TRUE(scratch.getFile().createDirectory());
    ASSERT_TRUE(scratch.getFile().setAsCurrentWorkingDirectory());
  }
  void TearDown() override
  {
    // Restoring the directory before deleting keeps the process from being left in a folder that
    // no longer exists.
    previousDirectory.setAsCurrentWorkingDirectory();
    scratch.getFile().deleteRecursively();
  }

  // Writes a PNG of the given size at a path below the scratch folder.
  juce::File writePng(const juce::String& relativePath, int width, int height)
  {
    const auto file = scratch.getFile().getChildFile(relativePath);
    file.getParentDirectory().createDirectory();
    // The cleared blank image means only the size tells the files apart.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::FileOutputStream out(file);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    return file;
  }
};

TEST_F(ResourceLoadingTest, embeddedPicturesHaveTheSizesTheLayoutReliesOn)
{
  struct Case
  {
    const char* name;
    int width, height;
  };
  for (const auto& c :
       {Case{"background_new.png", 1000, 800}, Case{"background.png", 800, 634},
        Case{"orangeknob101.png", 128, 12928}, Case{"pedal_toggle.png", 132, 71}, Case{"light.png", 114, 58},
        Case{"lefty.png", 72, 41}, Case{"lefty_hover.png", 72, 41}, Case{"lefty_clicked.png", 72, 41},
        Case{"righty.png", 70, 40}, Case{"righty_hover.png", 70, 40}, Case{"righty_clicked.png", 70, 40},
        Case{"info.png", 23, 23}, Case{"info_clicked.png", 23, 23}, Case{"about.png", 635, 358}})
  {
    const auto image = editor->loadImageAsset(c.name);
    // Stops the loop at the first missing picture, before the size checks read an invalid image.
    ASSERT_TRUE(image.isValid()) << c.name;
    EXPECT_EQ(image.getWidth(), c.width) << c.name;
    EXPECT_EQ(image.getHeight(), c.height) << c.name;
  }
}

// Table lookups match case exactly, so with no loose files present every wrong-case name ends
// empty.
TEST_F(ResourceLoadingTest, wrongCaseNamesMissTheTableAndEndInTheFileSearch)
{
  EXPECT_FALSE(editor->loadImageAsset("About.png").isValid());
  EXPECT_FALSE(editor->loadImageAsset("ABOUT.PNG").isValid());
  EXPECT_EQ(editor->loadTypefaceAsset("roboto-regular.ttf"), nullptr);

  writePng("Resources/About.png", 3, 5);
  const auto found = editor->loadImageAsset("About.png");
  ASSERT_TRUE(found.isValid());
  EXPECT_EQ(found.getWidth(), 3) << "the loose file, not the embedded card";
  // The exact name still comes from the table even when a loose file of that name exists.
  writePng("Resources/about.png", 7, 7);
  // 635 is the embedded about.png width checked above, not the 7 of the loose file.
  EXPECT_EQ(editor->loadImageAsset("about.png").getWidth(), 635);
}

TEST_F(ResourceLoadingTest, fallbackFoldersAreSearchedInOrder)
{
  // A name found nowhere gives a default File, whose full path is empty.
  EXPECT_EQ(editor->findResourceFile("missing.png").getFullPathName(), juce::String());

  const auto nested = writePng("GRAVELHORN_JUCE/Resources/extra.png", 4, 4);
  EXPECT_EQ(editor->findResourceFile("extra.png"), nested);
  EXPECT_EQ(editor->loadImageAsset("extra.png").getWidth(), 4);

  // Resources directly under the working directory wins over GRAVELHORN_JUCE/Resources, as the
  // width changing from 4 to 6 shows.
  const auto direct = writePng("Resources/extra.png", 6, 6);
  EXPECT_EQ(editor->findResourceFile("extra.png"), direct);
  EXPECT_EQ(editor->loadImageAsset("extra.png").getWidth(), 6);

  // The folder beside the executable comes first of all.
  const auto besideExecutable =
      juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("Resources");
  // Remembered so that cleanup removes the folder only if this test created it.
  const bool existed = besideExecutable.isDirectory();
  besideExecutable.createDirectory();
  const auto first = besideExecutable.getChildFile("extra.png");
  {
    // The inner scope closes the stream, so the file is complete before the editor reads it.
    juce::FileOutputStream out(first);
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(juce::Image(juce::Image::ARGB, 9, 9, true), out));
  }
  EXPECT_EQ(editor->findResourceFile("extra.png"), first);
  EXPECT_EQ(editor->loadImageAsset("extra.png").getWidth(), 9);
  first.deleteFile();
  if (!existed)
    besideExecutable.deleteRecursively();

  // A directory with the right name is not a resource.
  scratch.getFile().getChildFile("Resources/folder.png").createDirectory();
  EXPECT_EQ(editor->findResourceFile("folder.png"), juce::File());
}

TEST_F(ResourceLoadingTest, missingOrDamagedFilesGiveEmptyResultsWithoutThrowing)
{
  EXPECT_FALSE(editor->loadImageAsset("nowhere.png").isValid());
  EXPECT_EQ(editor->loadTypefaceAsset("nowhere.ttf"), nullptr);

  const auto junk = scratch.getFile().getChildFile("Resources/junk.png");
  junk.getParentDirectory().createDirectory();
  // A file with a .png name but text content, which must decode to an invalid image.
  ASSERT_TRUE(junk.replaceWithText("not a picture"));
  EXPECT_FALSE(editor->loadImageAsset("junk.png").isValid());

  const auto empty = scratch.getFile().getChildFile("Resources/empty.ttf");
  // A zero-length file, which must not yield a typeface.
  ASSERT_TRUE(empty.create());
  EXPECT_EQ(editor->loadTypefaceAsset("empty.ttf"), nullptr);
}

TEST_F(ResourceLoadingTest, typefacesComeFromTheTableOrALooseFile)
{
  for (const char* name :
       {"Roboto-Regular.ttf", "TG-BloodHound.ttf", "Michroma-Regular.ttf", "Microgramma.ttf"})
    EXPECT_NE(editor->loadTypefaceAsset(name), nullptr) << name;

  // GRAVELHORN_SOURCE_DIR points at the source tree; a real font is copied under a name that is
  // not in the table, so only the loose-file path can find it.
  const auto roboto = juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("resources/Roboto-Regular.ttf");
  const auto target = scratch.getFile().getChildFile("Resources/Loose-Face.ttf");
  ASSERT_TRUE(target.getParentDirectory().createDirectory());
  ASSERT_TRUE(roboto.copyFileTo(target));
  const auto loose = editor->loadTypefaceAsset("Loose-Face.ttf");
  ASSERT_NE(loose, nullptr);
  // A positive string width shows the loaded typeface really measures glyphs.
  EXPECT_GT(juce::Font(loose).withHeight(20.0f).getStringWidthFloat("GRAVELHORN"), 0.0f);
}
} // namespace
