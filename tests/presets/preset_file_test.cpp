#include <gtest/gtest.h>

#include "plugin/presets/PresetFile.h"
#include "tests/presets/preset_fixture.h"

// Preset files through the processor: what a saved preset holds plays the same in a fresh processor
// with the player's files gone, and every kind of bad file is refused whole, with its reason, leaving
// the sound as it was.
namespace
{
using namespace gravelhorn::testing;

// Settings a preset has to carry: a model file of the player's in pedal A at its own level, a built-in
// in pedal B, the player's IR in the cabinet, and knobs off their defaults.
void setUpSound(MorrowgateAudioProcessor& processor, const juce::File& model, const juce::File& ir)
{
  setParameter(processor, "input", 4.5f);
  setParameter(processor, "pedalAMix", 0.8f);
  setParameter(processor, "pedalBBypass", 0.0f);
  setParameter(processor, "pedalBProfile", 7.0f);
  setParameter(processor, "tone", -30.0f);
  setParameter(processor, "tight", 0.12f);
  setParameter(processor, "cabActive", 1.0f);
  setParameter(processor, "cabLevel", -2.0f);
  processor.setNormaliseLevel(0, false);
  processor.loadUserModel(0, model);
  processor.loadCabinetFile(ir);
}

TEST_F(PresetTest, aSavedPresetPlaysBitForBitTheSameInAFreshProcessorWithoutItsFiles)
{
  const auto model = copyOfProfile("HOWL", "my howl.nam");
  const auto ir = writeImpulse("my cab.wav");
  std::vector<std::vector<float>> original, withoutFiles;
  SoundSnapshot saved;
  {
    auto processor = makeProcessor();
    setUpSound(*processor, model, ir);
    prepare(*processor);
    ASSERT_NE(processor->getPedalUserModel(0), nullptr) << processor->getPedalModelError(0);
    ASSERT_NE(processor->getCabinetFile(), nullptr) << processor->getCabinetError();
    original = renderChord(*processor);
    processor->getPresetSession().saveAs("Round Trip", "Tests");
    saved = processor->captureSound();
  }
  {
    // The same knobs on the built-ins: the files must make a difference for the comparison to count.
    auto processor = makeProcessor();
    setUpSound(*processor, model, ir);
    processor->selectBuiltInProfile(0, (int)rawParameter(*processor, "pedalAProfile"));
    processor->selectBuiltInCabinet(0);
    prepare(*processor);
    withoutFiles = renderChord(*processor);
  }
  ASSERT_NE(original, withoutFiles);
  ASSERT_TRUE(model.deleteFile());
  ASSERT_TRUE(ir.deleteFile());

  auto processor = makeProcessor();
  auto& session = processor->getPresetSession();
  const auto entry = session.getLibrary().findByName("tests/round trip");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->file, userFolder().getChildFile("Tests/Round Trip.ghpreset"));
  session.load(*entry);
  EXPECT_EQ(session.getName(), "Round Trip");
  EXPECT_FALSE(session.isModified());
  EXPECT_TRUE(processor->captureSound().soundsLike(saved, *processor));
  prepare(*processor);
  ASSERT_NE(processor->getPedalUserModel(0), nullptr) << processor->getPedalModelError(0);
  EXPECT_EQ(processor->getPedalUserModel(0)->getFileName(), "my howl.nam");
  ASSERT_NE(processor->getCabinetFile(), nullptr) << processor->getCabinetError();
  EXPECT_FALSE(processor->getNormaliseLevel(0));
  EXPECT_TRUE(renderChord(*processor) == original) << "the preset does not play as the settings it was saved from";
}

// The text of a preset file written from a sound with a model of the player's in pedal A.
juce::String presetWithModel(const juce::AudioProcessor& processor, const juce::File& model)
{
  auto sound = SoundSnapshot::defaults(processor);
  sound.parameters["input"] = 3.0f;
  sound.models[0] = UserModelFile::fromFile(model);
  return PresetFile::toText("With Model", sound);
}

TEST_F(PresetTest, badPresetFilesAreRefusedWithTheirReasonAndChangeNothing)
{
  auto processor = makeProcessor();
  const auto model = copyOfProfile("DUNE", "dune copy.nam");
  const auto good = presetWithModel(*processor, model);
  ASSERT_TRUE(good.contains("data=\""));
  // Damages the first embedded file's base64 without changing the text's length.
  auto damagedModel = good;
  const int data = good.indexOf("data=\"") + 6;
  damagedModel = good.substring(0, data + 8) + "@@@@####" + good.substring(data + 16);
  juce::MemoryBlock wav;
  juce::WavAudioFormat format;
  wav = encode(format, cabinetLike(48000.0, 1), 16);

  struct Case
  {
    const char* label;
    juce::String text;
    const char* reason;
  };
  const auto body = [](const juce::String& parameters, const juce::String& format = "1")
  {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GRAVELHORNPRESET format=\"" + format +
           "\" name=\"Test\">\n  <PARAMS>\n    " + parameters + "\n  </PARAMS>\n</GRAVELHORNPRESET>\n";
  };
  const Case cases[] = {
      {"damaged XML", body("<PARAM id=\"input\" value=\"1\"/").replace("</PARAMS>", "</PARAM>"),
       "damaged (its XML is cut short or malformed)"},
      {"truncated", good.substring(0, good.length() / 2), "damaged (its XML is cut short or malformed)"},
      {"future format", body("<PARAM id=\"input\" value=\"1\"/>", "2"),
       "made by a newer version of GRAVELHORN (preset format 2"},
      {"foreign root", "<?xml version=\"1.0\"?>\n<svg width=\"10\" height=\"10\"><rect/></svg>\n",
       "not a GRAVELHORN preset"},
      {"value out of range", body("<PARAM id=\"input\" value=\"99\"/>"),
       "damaged (\"input\" is \"99\", not a value from -24 to 24)"},
      {"value not a number", body("<PARAM id=\"tone\" value=\"abc\"/>"), "damaged (\"tone\" is \"abc\""},
      {"value not finite", body("<PARAM id=\"tone\" value=\"nan\"/>"), "damaged (\"tone\" is \"nan\""},
      {"unknown parameter", body("<PARAM id=\"warp\" value=\"1\"/>"), "it sets \"warp\""},
      {"parameter twice", body("<PARAM id=\"input\" value=\"1\"/><PARAM id=\"input\" value=\"2\"/>"),
       "\"input\" is set twice"},
      {"no format", body("").replace(" format=\"1\"", ""), "damaged (no format number)"},
      {"no parameters", "<GRAVELHORNPRESET format=\"1\" name=\"x\"/>", "damaged (it holds no parameters)"},
      {"damaged embedded model", damagedModel, "its embedded"},
      {"empty file", "", "empty"},
  };

  // A sound of its own to keep: a preset with a model, then a knob turned.
  const auto start = folder.getChildFile("start.ghpreset");
  ASSERT_TRUE(start.replaceWithText(good));
  auto& session = processor->getPresetSession();
  session.loadFile(start);
  setParameter(*processor, "mid", 2.0f);
  const auto before = processor->captureSound();
  ASSERT_NE(before.models[0], nullptr);
  const int changes = session.getChangeCount();

  const auto expectRefused = [&](const juce::File& file, const juce::String& reason, const char* label)
  {
    SCOPED_TRACE(label);
    try
    {
      session.loadFile(file);
      ADD_FAILURE() << "loaded";
    }
    catch (const PresetFile::Error& e)
    {
      const juce::String what(e.what());
      EXPECT_TRUE(what.startsWith(file.getFileName() + ": ")) << what;
      EXPECT_TRUE(what.contains(reason)) << what;
      EXPECT_FALSE(what.containsAnyOf("\r\n")) << what;
    }
    EXPECT_TRUE(processor->captureSound().soundsLike(before, *processor));
    EXPECT_EQ(session.getName(), "With Model");
    EXPECT_TRUE(session.isModified());
    EXPECT_EQ(session.getChangeCount(), changes);
  };
  for (const auto& c : cases)
  {
    const auto file = folder.getChildFile(juce::String(c.label).replace(" ", "-") + ".ghpreset");
    ASSERT_TRUE(file.replaceWithText(c.text, false, false, "\n"));
    expectRefused(file, c.reason, c.label);
  }
  const auto renamedWav = folder.getChildFile("sound.ghpreset");
  ASSERT_TRUE(renamedWav.replaceWithData(wav.getData(), wav.getSize()));
  expectRefused(renamedWav, "not a GRAVELHORN preset", "a WAV renamed");
  expectRefused(folder.getChildFile("missing.ghpreset"), "file not found", "missing");
}

// A hand-edited preset may say values between a parameter's steps: it loads as the values the
// parameters can hold, and is not shown as changed the moment it is loaded.
TEST_F(PresetTest, aValueBetweenStepsLoadsOnItsStepAndUnchanged)
{
  auto processor = makeProcessor();
  const auto file = folder.getChildFile("Hand Edited.ghpreset");
  ASSERT_TRUE(file.replaceWithText("<GRAVELHORNPRESET format=\"1\" name=\"Hand Edited\"><PARAMS>"
                                   "<PARAM id=\"pedalAProfile\" value=\"3.2\"/>"
                                   "<PARAM id=\"input\" value=\"1.234\"/>"
                                   "<PARAM id=\"tone\" value=\"12.34\"/>"
                                   "</PARAMS></GRAVELHORNPRESET>"));
  auto& session = processor->getPresetSession();
  session.loadFile(file);
  EXPECT_EQ(rawParameter(*processor, "pedalAProfile"), 3.0f);
  EXPECT_NEAR(rawParameter(*processor, "input"), 1.23f, 1.0e-5f);
  EXPECT_NEAR(rawParameter(*processor, "tone"), 12.3f, 1.0e-5f);
  EXPECT_EQ(session.getName(), "Hand Edited");
  EXPECT_FALSE(session.isModified());
}
} // namespace
