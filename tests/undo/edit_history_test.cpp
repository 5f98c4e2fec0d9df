#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/cabinet/impulse_files.h"
#include "tests/plugin/processor_harness.h"
#include "tests/plugin/user_model_files.h"

using namespace gravelhorn::testing;

namespace
{
constexpr int loadTimeoutMs = 60000;

class EditHistoryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    processor = makeProcessor();
    processor->prepareToPlay(48000.0, 256);
    ASSERT_TRUE(settled());
  }

  bool settled()
  {
    return processor->waitForPendingModelLoads(loadTimeoutMs) && processor->waitForCabinet(loadTimeoutMs);
  }
  EditHistory& history() { return processor->getEditHistory(); }

  // The parameter's value in its own unit.
  float value(const char* id) const
  {
    auto* parameter = processor->parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
  }
  float defaultOf(const char* id) const
  {
    auto* parameter = processor->parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
  }
  // What the editor's attachments do with a knob, a switch or a selector: one gesture.
  void turn(const char* id, float to)
  {
    auto* parameter = processor->parameters.getParameter(id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(to));
    parameter->endChangeGesture();
  }

  // The player's files of both kinds: pedal A's model and the cabinet's IR.
  enum class Kind
  {
    model,
    impulse,
    // A model the pedal's arrows stepped to in a folder: read by the editor, handed over read.
    steppedModel
  };
  static constexpr Kind kinds[] = {Kind::model, Kind::impulse};
  static const char* nameOf(Kind kind)
  {
    return kind == Kind::model ? "model" : kind == Kind::impulse ? "IR" : "stepped model";
  }

  // Asks for a good file (named stem plus the kind's extension) or one the loader refuses.
  void load(Kind kind, const juce::String& stem, bool refused = false)
  {
    const auto name = stem + (kind == Kind::impulse ? ".wav" : ".nam");
    if (kind == Kind::steppedModel)
    {
      const auto file = models.write(name, ModelFiles::gain(0.5, 48000.0));
      processor->loadUserModel(0, UserModelFile::fromFile(file), file);
      return;
    }
    if (kind == Kind::model)
    {
      processor->loadUserModel(0, refused ? models.writeText(name, "{ \"architecture\": ")
                                          : models.write(name, ModelFiles::gain(0.5, 48000.0)));
      return;
    }
    juce::MemoryBlock bytes("RIFF....WAVEfmt ", 16);
    if (!refused)
    {
      juce::WavAudioFormat wav;
      bytes = encode(wav, cabinetLike(48000.0, 2), 24);
    }
    const auto file = models.getFolder().getChildFile(name);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    processor->loadCabinetFile(file);
  }
  // The file that plays ("" on a built-in).
  juce::String playing(Kind kind) const
  {
    if (kind != Kind::impulse)
    {
      const auto model = processor->getPedalUserModel(0);
      return model != nullptr ? model->getFileName() : juce::String();
    }
    const auto impulse = processor->getCabinetFile();
    return impulse != nullptr ? impulse->getFileName() : juce::String();
  }
  int refusals(Kind kind) const
  {
    return kind == Kind::model ? processor->getPedalModelErrorCount(0) : processor->getCabinetErrorCount();
  }
  // Every parameter of a sound against the processor's, one failure per parameter that differs.
  void expectSound(const SoundSnapshot& expected)
  {
    const auto now = processor->captureSound();
    for (const auto& [id, wanted] : expected.parameters)
      EXPECT_NEAR(now.parameters.at(id), wanted, 1.0e-4f) << id;
    EXPECT_TRUE(now.soundsLike(expected, *processor));
  }

  ModelFiles models;
  std::unique_ptr<MorrowgateAudioProcessor> processor;
};

} // namespace

TEST_F(EditHistoryTest, KnobGestureIsUndoneAndRedone)
{
  EXPECT_FALSE(history().canUndo());
  turn("tone", 40.0f);
  ASSERT_TRUE(history().canUndo());
  EXPECT_EQ(history().getUndoName(), "Tone");

  ASSERT_TRUE(history().undo());
  EXPECT_NEAR(value("tone"), 0.0f, 1.0e-4f);
  EXPECT_FALSE(history().canUndo());
  EXPECT_EQ(history().getRedoName(), "Tone");

  ASSERT_TRUE(history().redo());
  EXPECT_NEAR(value("tone"), 40.0f, 1.0e-4f);
  EXPECT_FALSE(history().canRedo());
}

// Knobs, a switch and a selector, each one step, undone newest first and redone oldest first; the undos'
// and redos' own changes add no steps (they would wipe the redo list and leave steps behind).
TEST_F(EditHistoryTest, GesturesAreUndoneInTheirOrderAndUndoAddsNoSteps)
{
  const std::vector<std::pair<const char*, float>> changes{
      {"input", 6.0f}, {"gateActive", 0.0f}, {"highCut", 0.5f}, {"pedalAProfile", 7.0f}, {"cabLevel", -3.0f}};
  for (const auto& [id, to] : changes)
    turn(id, to);

  for (size_t undone = 0; undone < changes.size(); ++undone)
  {
    ASSERT_TRUE(history().undo());
    for (size_t i = 0; i < changes.size(); ++i)
    {
      const auto& [id, to] = changes[i];
      const bool stillDone = i + undone + 1 < changes.size();
      EXPECT_NEAR(value(id), stillDone ? to : defaultOf(id), 1.0e-4f) << id << " after " << undone + 1 << " undos";
    }
    EXPECT_TRUE(history().canRedo());
  }
  EXPECT_FALSE(history().canUndo());

  for (size_t redone = 0; redone < changes.size(); ++redone)
  {
    ASSERT_TRUE(history().redo());
    const auto& [id, to] = changes[redone];
    EXPECT_NEAR(value(id), to, 1.0e-4f) << id;
  }
  EXPECT_FALSE(history().canRedo());
  // Exactly as many steps as gestures.
  for (size_t i = 0; i < changes.size(); ++i)
    EXPECT_TRUE(history().undo());
  EXPECT_FALSE(history().canUndo());
  ASSERT_TRUE(settled());
  EXPECT_EQ(processor->getLoadedProfileA(), (int)defaultOf("pedalAProfile"));
}

TEST_F(EditHistoryTest, HostAutomationIsNotRecordedNorUndone)
{
  setParameter(*processor, "output", -4.0f);
  EXPECT_FALSE(history().canUndo());

  turn("tone", 20.0f);
  setParameter(*processor, "output", 3.0f);
  setParameter(*processor, "tone", 50.0f);
  ASSERT_TRUE(history().undo());
  // The step goes back to where its gesture began; the automated output stays where the host put it.
  EXPECT_NEAR(value("tone"), 0.0f, 1.0e-4f);
  EXPECT_NEAR(value("output"), 3.0f, 1.0e-4f);
  EXPECT_FALSE(history().canUndo());
}

// Scroll-wheel notches and held arrow keys are a gesture each; in quick succession on one knob they are
// one step, and one that turns the knob back where it was leaves none.
TEST_F(EditHistoryTest, QuickGesturesOnOneKnobAreOneStep)
{
  turn("mid", 1.0f);
  for (float v : {2.0f, 3.0f, 4.0f})
    turn("mid", v);
  ASSERT_TRUE(history().undo());
  EXPECT_NEAR(value("mid"), 0.0f, 1.0e-4f);
  EXPECT_FALSE(history().canUndo());
  ASSERT_TRUE(history().redo());
  EXPECT_NEAR(value("mid"), 4.0f, 1.0e-4f);

  // After a pause, a new step; another knob in between also ends the step.
  turn("mid", 5.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds((int)EditHistory::joinGesturesMs + 100));
  turn("mid", 6.0f);
  turn("tone", 10.0f);
  turn("mid", 7.0f);
  for (const auto& [id, expected] : std::vector<std::pair<const char*, float>>{
           {"mid", 6.0f}, {"tone", 0.0f}, {"mid", 5.0f}, {"mid", 4.0f}})
  {
    ASSERT_TRUE(history().undo());
    EXPECT_NEAR(value(id), expected, 1.0e-4f) << id;
  }

  // There and back in quick gestures: nothing to undo, and the redo list is as it was.
  turn("shape", 2.0f);
  turn("shape", 1.0f);
  EXPECT_EQ(history().getUndoName(), "Mid");
  EXPECT_EQ(history().getRedoName(), "Mid");
  ASSERT_TRUE(history().redo());
  EXPECT_NEAR(value("mid"), 5.0f, 1.0e-4f);
}

TEST_F(EditHistoryTest, PresetLoadIsOneStepThatBringsBackEverySettingAndTheModel)
{
  processor->loadUserModel(0, models.write("Mine.nam", ModelFiles::gain(0.5, 48000.0)));
  ASSERT_TRUE(settled());
  ASSERT_NE(processor->getPedalUserModel(0), nullptr);
  for (const auto& [id, to] : std::vector<std::pair<const char*, float>>{{"input", 5.0f}, {"tone", -30.0f}})
    turn(id, to);
  const auto before = processor->captureSound();

  auto& session = processor->getPresetSession();
  const auto& entry = PresetLibrary::factoryEntries().at(3);
  session.load(entry);
  ASSERT_TRUE(settled());
  const auto after = processor->captureSound();
  ASSERT_FALSE(after.soundsLike(before, *processor));
  EXPECT_EQ(processor->getPedalUserModel(0), nullptr);
  EXPECT_EQ(history().getUndoName(), "Load preset " + entry.name);

  ASSERT_TRUE(history().undo());
  ASSERT_TRUE(settled());
  expectSound(before);
  ASSERT_NE(processor->getPedalUserModel(0), nullptr);
  EXPECT_EQ(processor->getPedalUserModel(0)->getFileName(), "Mine.nam");
  // The preset bar shows what the sound came from: no preset yet.
  EXPECT_EQ(session.getName(), "");
  // The preset's parameters came back in one step, not one per parameter.
  EXPECT_EQ(history().getUndoName(), "Tone");
  EXPECT_EQ(history().getRedoName(), "Load preset " + entry.name);

  ASSERT_TRUE(history().redo());
  ASSERT_TRUE(settled());
  expectSound(after);
  EXPECT_EQ(processor->getPedalUserModel(0), nullptr);
  EXPECT_EQ(session.getName(), entry.name);
  EXPECT_FALSE(session.isModified());
}

TEST_F(EditHistoryTest, PlayersFileUndoneReturnsToTheBuiltInAndRedoneComesBack)
{
  for (const auto kind : {Kind::model, Kind::impulse, Kind::steppedModel})
  {
    SCOPED_TRACE(nameOf(kind));
    load(kind, "Mine");
    ASSERT_TRUE(settled());
    ASSERT_NE(playing(kind), "");

    ASSERT_TRUE(history().undo());
    ASSERT_TRUE(settled());
    EXPECT_EQ(playing(kind), "");
    if (kind != Kind::impulse)
    {
      EXPECT_EQ(processor->getLoadedProfileA(), (int)value("pedalAProfile"));
    }

    ASSERT_TRUE(history().redo());
    ASSERT_TRUE(settled());
    EXPECT_EQ(playing(kind), kind == Kind::impulse ? "Mine.wav" : "Mine.nam");
    // Back to the built-ins, so the next kind starts where this one did.
    ASSERT_TRUE(history().undo());
    ASSERT_TRUE(settled());
  }
}

// A refused file changes nothing, so it leaves no step: the next undo takes back the change before it.
TEST_F(EditHistoryTest, RefusedFileLeavesNoStep)
{
  for (const auto kind : kinds)
  {
    SCOPED_TRACE(nameOf(kind));
    load(kind, "First");
    ASSERT_TRUE(settled());
    const auto first = playing(kind);
    turn("tone", 30.0f);
    const int refusalsBefore = refusals(kind);
    load(kind, "Broken", true);
    ASSERT_TRUE(settled());
    ASSERT_NE(refusals(kind), refusalsBefore);
    EXPECT_EQ(playing(kind), first);

    EXPECT_EQ(history().getUndoName(), "Tone");
    ASSERT_TRUE(history().undo());
    EXPECT_NEAR(value("tone"), 0.0f, 1.0e-4f);
    EXPECT_EQ(playing(kind), first);
    EXPECT_EQ(history().getRedoName(), "Tone");
    history().clear();
  }
}

// Moving a pedal's selector (its menu, arrows or list) while the player's model plays puts the pedal on a
// built-in profile; undoing that must bring the model back, not just the selector.
TEST_F(EditHistoryTest, SelectorMovedOffAModelIsUndoneWithTheModel)
{
  load(Kind::model, "Mine");
  ASSERT_TRUE(settled());
  const int selector = (int)value("pedalAProfile");
  turn("pedalAProfile", (float)((selector + 3) % 20));
  ASSERT_TRUE(settled());
  ASSERT_EQ(playing(Kind::model), "");

  ASSERT_TRUE(history().undo());
  ASSERT_TRUE(settled());
  EXPECT_EQ(playing(Kind::model), "Mine.nam");
  EXPECT_EQ((int)value("pedalAProfile"), selector);

  ASSERT_TRUE(history().redo());
  ASSERT_TRUE(settled());
  EXPECT_EQ(playing(Kind::model), "");
  EXPECT_EQ(processor->getLoadedProfileA(), (selector + 3) % 20);
}

// A flip is one step; undoing it brings back the other slot's sound and makes that slot the live one
// again, keeping what the flip left behind in the slot it leaves.
TEST_F(EditHistoryTest, ABFlipIsUndone)
{
  auto& session = processor->getPresetSession();
  turn("tone", 10.0f);
  session.selectSlot(1);
  turn("tone", -20.0f);
  session.selectSlot(0);
  ASSERT_EQ(session.getActiveSlot(), 0);
  EXPECT_NEAR(value("tone"), 10.0f, 1.0e-4f);
  EXPECT_EQ(history().getUndoName(), "Switch to A");

  ASSERT_TRUE(history().undo());
  EXPECT_EQ(session.getActiveSlot(), 1);
  EXPECT_NEAR(value("tone"), -20.0f, 1.0e-4f);
  ASSERT_TRUE(history().undo());
  EXPECT_NEAR(value("tone"), 10.0f, 1.0e-4f);
  EXPECT_EQ(history().getUndoName(), "Switch to B");
  ASSERT_TRUE(history().undo());
  EXPECT_EQ(session.getActiveSlot(), 0);
  EXPECT_NEAR(value("tone"), 10.0f, 1.0e-4f);

  // All the way forward again, and a flip from there finds B's sound where the redo left it.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(history().redo());
  EXPECT_EQ(session.getActiveSlot(), 0);
  session.selectSlot(1);
  EXPECT_NEAR(value("tone"), -20.0f, 1.0e-4f);
}

TEST_F(EditHistoryTest, RestoredStateStartsAFreshHistory)
{
  turn("tone", 10.0f);
  juce::MemoryBlock state;
  processor->getStateInformation(state);
  processor->setStateInformation(state.getData(), (int)state.getSize());
  EXPECT_FALSE(history().canUndo());
}
