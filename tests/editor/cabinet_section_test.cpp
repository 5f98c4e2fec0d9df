#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/editor/PluginEditor.h"
#include "tests/cabinet/impulse_files.h"

using namespace gravelhorn::testing;

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

struct CabinetSectionTest : ::testing::Test
{
  // The settings file lives in the home folder; the tests get one of their own.
  CabinetSectionTest()
  {
    home.createDirectory();
    irs.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    processor.prepareToPlay(48000.0, 256);
    // After HOME: the editor's recent lists find their settings file through it.
    editor = std::make_unique<Editor>(processor);
  }
  ~CabinetSectionTest() override
  {
    editor.reset();
    processor.releaseResources();
    home.deleteRecursively();
  }

  juce::File writeIr(const juce::String& name, double seconds = 0.05) const
  {
    juce::WavAudioFormat wav;
    const auto bytes = encode(wav, cabinetLike(48000.0, 1, seconds), 24);
    const auto file = irs.getChildFile(name);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
  }
  juce::File writeBroken(const juce::String& name) const
  {
    const auto file = irs.getChildFile(name);
    file.replaceWithText("this is no audio file");
    return file;
  }
  float raw(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
  juce::String playing() const
  {
    const auto file = processor.getCabinetFile();
    return file != nullptr ? file->getFileName() : juce::String("(built-in)");
  }
  PedalNameDisplay::Shown shownNow()
  {
    editor->timerCallback();
    return editor->getCabinetNameDisplay().shown(juce::Time::getMillisecondCounterHiRes());
  }

  juce::File home = juce::File::createTempFile("gravelhorn_home");
  juce::File irs = home.getChildFile("irs");
  juce::ScopedJuceInitialiser_GUI gui;
  MorrowgateAudioProcessor processor;
  std::unique_ptr<Editor> editor;
};

juce::Rectangle<int> inWindow(Editor& e, juce::Component& c)
{
  return e.getLocalArea(&c, c.getLocalBounds());
}

TEST_F(CabinetSectionTest, ThePanelSitsBelowEveryOtherControlAndInsideTheWindowAt75100And200Percent)
{
  for (const int width : {750, 1000, 2000})
  {
    SCOPED_TRACE(width);
    editor->setSize(width, EditorWindowSize::heightFor(width));
    auto& section = editor->getCabinetSection();
    ASSERT_TRUE(section.isVisible());
    const float scale = (float)width / 1000.0f;
    juce::Array<juce::Component*> cabinetControls{&section.getLevelKnob(), &section.getFootswitch(),
                                                 &section.getLamp(), &section.getPreviousButton(),
                                                 &section.getNextButton(), &section.getSelector()};
    for (auto* control : cabinetControls)
    {
      const auto r = inWindow(*editor, *control);
      EXPECT_TRUE(control->isVisible());
      EXPECT_TRUE(editor->getLocalBounds().contains(r)) << r.toString();
      // Below the stage's picture, where no control stood before the panel came.
      EXPECT_GE(r.getY(), (int)(795.0f * scale)) << r.toString();
    }
    // Nothing that was there moved into the panel: the lowest of the old controls ends above it.
    for (auto* old : std::initializer_list<juce::Component*>{&editor->getPedalSwitch(0), &editor->getPedalSwitch(1),
                                                              &editor->getClipLight(0), &editor->getKnob("output")})
      EXPECT_LT(inWindow(*editor, *old).getBottom(), inWindow(*editor, section.getSelector()).getY());

    // The panel is painted: its face is neither the window's black nor the picture's near-black.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    const auto face = image.getPixelAt(juce::roundToInt(280 * scale), juce::roundToInt(900 * scale));
    EXPECT_GT(face.getBrightness(), 0.12f);
  }
}

TEST_F(CabinetSectionTest, TheControlsAreBoundToTheCabinetParameters)
{
  auto& section = editor->getCabinetSection();
  ASSERT_LT(raw("cabActive"), 0.5f); // off by default, and so shown
  EXPECT_FALSE(section.getFootswitch().getToggleState());
  EXPECT_FALSE(section.getLamp().getToggleState());
  // The pictures' frames say the opposite of a pedal's: lit while on.
  EXPECT_EQ(section.getLamp().frameIndex(false), 1);

  // What a click does: the switch toggles and tells its listeners at once.
  section.getFootswitch().setToggleState(true, juce::sendNotificationSync);
  EXPECT_GT(raw("cabActive"), 0.5f);
  EXPECT_TRUE(section.getLamp().getToggleState());
  EXPECT_EQ(section.getLamp().frameIndex(false), 0);

  // The knob turns the level, and the level the knob; the knob is the editor's for its value plate too.
  EXPECT_EQ(&editor->getKnob("cabLevel"), &section.getLevelKnob());
  section.getLevelKnob().setValue(-6.0, juce::sendNotificationSync);
  EXPECT_NEAR(raw("cabLevel"), -6.0f, 1e-3f);
  auto* level = processor.parameters.getParameter("cabLevel");
  level->setValueNotifyingHost(level->convertTo0to1(9.0f));
  EXPECT_NEAR(section.getLevelKnob().getValue(), 9.0, 1e-3);

  // The selector follows the built-in chosen elsewhere (the host, a state).
  auto* cabinet = processor.parameters.getParameter("cabinet");
  cabinet->setValueNotifyingHost(cabinet->convertTo0to1(2.0f));
  EXPECT_EQ(section.getSelector().getSelectedItemIndex(), 2);
  EXPECT_TRUE(section.getSelector().getTooltip().startsWith(MorrowgateAudioProcessor::getCabinetNames()[2]))
      << section.getSelector().getTooltip();
}

TEST_F(CabinetSectionTest, TheMenusItemsAct)
{
  const auto names = MorrowgateAudioProcessor::getCabinetNames();
  RecentImpulseFiles recent;
  const auto ir = writeIr("Room Mic 57.wav");
  bool chooserOpened = false;
  const auto choose = [&] { chooserOpened = true; };

  auto menu = CabinetMenu::build(processor, recent);
  juce::StringArray texts;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    if (!it.getItem().isSeparator)
      texts.add(it.getItem().text);
  for (const auto& n : names)
    EXPECT_TRUE(texts.contains(n)) << n;
  EXPECT_TRUE(texts.contains(juce::String::fromUTF8("Load IR file\xe2\x80\xa6")));
  EXPECT_TRUE(texts.contains("Normalise IR level"));
  EXPECT_FALSE(texts.contains("Recent IR files")); // none yet

  CabinetMenu::perform(CabinetMenu::loadFileId, processor, recent, choose);
  EXPECT_TRUE(chooserOpened);

  CabinetMenu::loadFile(processor, recent, ir);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "Room Mic 57.wav");
  menu = CabinetMenu::build(processor, recent);
  texts.clear();
  bool recentTicked = false;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
  {
    texts.add(it.getItem().text);
    if (it.getItem().itemID == CabinetMenu::firstRecentId)
      recentTicked = it.getItem().isTicked;
  }
  EXPECT_TRUE(texts.contains("Recent IR files"));
  EXPECT_TRUE(recentTicked);
  EXPECT_TRUE(texts.contains("Current IR"));
  // The file's details, as the reader describes it.
  for (const auto& line : processor.getCabinetFile()->describe())
    EXPECT_TRUE(texts.contains(line)) << line;

  const bool normalise = processor.getCabinetNormalise();
  CabinetMenu::perform(CabinetMenu::normaliseId, processor, recent, choose);
  EXPECT_NE(processor.getCabinetNormalise(), normalise);

  // A built-in leaves the file, also the one the parameter already holds.
  const int held = CabinetMenu::selectedCabinet(processor);
  CabinetMenu::perform(CabinetMenu::firstCabinetId + held, processor, recent, choose);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "(built-in)");
  CabinetMenu::perform(CabinetMenu::firstCabinetId + names.size() - 1, processor, recent, choose);
  EXPECT_EQ(CabinetMenu::selectedCabinet(processor), names.size() - 1);

  // The recent file comes back from the list.
  CabinetMenu::perform(CabinetMenu::firstRecentId, processor, recent, choose);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "Room Mic 57.wav");
  // Dismissed, or an id of nothing: nothing changes.
  for (const int id : {0, 99, CabinetMenu::firstRecentId + 5})
    CabinetMenu::perform(id, processor, recent, choose);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "Room Mic 57.wav");
}

TEST_F(CabinetSectionTest, AnAudioFileDroppedLoadsIntoTheCabinetAndARefusedOnesReasonShows)
{
  const auto ir = writeIr("dropped.wav");
  EXPECT_TRUE(editor->isInterestedInFileDrag({ir.getFullPathName()}));
  EXPECT_FALSE(editor->isInterestedInFileDrag({"/tmp/notes.txt"}));
  const auto centre = editor->getCabinetSection().getBounds().getCentre();
  editor->filesDropped({ir.getFullPathName()}, centre.x, centre.y);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "dropped.wav");
  auto shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::userModel);
  EXPECT_EQ(shown.text, "dropped");
  // Dropped files count as loaded ones, in the IR list alone.
  EXPECT_EQ(RecentImpulseFiles().getFiles().getFirst(), ir);
  EXPECT_TRUE(RecentModelFiles().getFiles().isEmpty());

  const auto broken = writeBroken("broken.wav");
  editor->filesDropped({broken.getFullPathName()}, centre.x, centre.y);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::error);
  EXPECT_TRUE(shown.text.startsWith("broken.wav: ")) << shown.text;
  EXPECT_EQ(shown.text, processor.getCabinetError());
  // The cabinet kept what it had.
  EXPECT_EQ(playing(), "dropped.wav");
}

TEST_F(CabinetSectionTest, TheArrowsStepTheBuiltInsOrTheFolderOfTheFileThatPlays)
{
  auto& section = editor->getCabinetSection();
  const int n = MorrowgateAudioProcessor::getCabinetNames().size();
  ASSERT_GE(n, 2);
  processor.selectBuiltInCabinet(0);
  section.getPreviousButton().onClick();
  EXPECT_EQ(CabinetMenu::selectedCabinet(processor), n - 1); // wraps
  section.getNextButton().onClick();
  section.getNextButton().onClick();
  EXPECT_EQ(CabinetMenu::selectedCabinet(processor), 1);

  // On a file: through its folder, in name order, passing over a broken file with its reason shown.
  const auto first = writeIr("a.wav");
  writeBroken("b.wav");
  writeIr("c.wav", 0.08);
  irs.getChildFile("d.txt").replaceWithText("notes");
  RecentImpulseFiles recent;
  CabinetMenu::loadFile(processor, recent, first);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  shownNow();
  section.step(+1);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "c.wav");
  auto shown = shownNow();
  EXPECT_EQ(shown.kind, PedalNameDisplay::Kind::error);
  EXPECT_TRUE(shown.text.startsWith("b.wav: ")) << shown.text;
  section.step(+1); // wraps to the first
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "a.wav");
  section.step(-1); // back past the end, over the broken one
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "c.wav");
  EXPECT_EQ(RecentImpulseFiles().getFiles().getFirst(), irs.getChildFile("c.wav"));

  // Every other file refused: the file stays, the reasons show.
  irs.getChildFile("a.wav").replaceWithText("spoilt");
  section.step(+1);
  ASSERT_TRUE(processor.waitForCabinet(60000));
  EXPECT_EQ(playing(), "c.wav");
  shown = shownNow();
  EXPECT_TRUE(shown.text.contains("a.wav: ") && shown.text.contains("b.wav: ")) << shown.text;
}

TEST_F(CabinetSectionTest, IrFilesAndModelFilesKeepSeparateListsInOneSettingsFile)
{
  const auto settings = home.getChildFile("shared.settings");
  RecentModelFiles models(settings);
  RecentImpulseFiles impulses(settings);
  // Each adds after the other has saved: neither may write back a stale copy of the other's list.
  for (int i = 0; i < 3; ++i)
  {
    models.add(home.getChildFile("m" + juce::String(i) + ".nam"));
    impulses.add(irs.getChildFile("ir" + juce::String(i) + ".wav"));
  }
  const auto namesOf = [](const juce::Array<juce::File>& files)
  {
    juce::StringArray names;
    for (const auto& f : files)
      names.add(f.getFileName());
    return names.joinIntoString(" ");
  };
  EXPECT_EQ(namesOf(RecentModelFiles(settings).getFiles()), "m2.nam m1.nam m0.nam");
  EXPECT_EQ(namesOf(RecentImpulseFiles(settings).getFiles()), "ir2.wav ir1.wav ir0.wav");
  EXPECT_EQ(RecentImpulseFiles(settings).getLastFolder(), irs);
  EXPECT_EQ(RecentModelFiles(settings).getLastFolder(), home);
}
} // namespace
