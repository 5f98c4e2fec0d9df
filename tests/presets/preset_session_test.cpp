#include <gtest/gtest.h>

#include <functional>

#include "plugin/presets/PresetSession.h"
#include "tests/presets/preset_fixture.h"
#include "tests/support/switch_clicks.h"

// The preset bar's memory through the processor: the A/B slots keep their sounds across flips and the
// saved state, "changed since loaded" follows the knobs, and a flip between two presets while a note
// rings does not click.
namespace
{
using namespace gravelhorn::testing;

PresetLibrary::Entry factory(const char* name)
{
  const auto entry = PresetLibrary().findByName(name);
  EXPECT_TRUE(entry.has_value()) << name;
  return entry.value_or(PresetLibrary::Entry{});
}

// The framework keeps its binary XML wrapper to processors; the tests borrow its two functions to edit
// a saved state.
struct BinaryXml : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};

// A preset file of the player's with a model file in pedal A.
juce::File presetWithModel(const juce::File& folder, MorrowgateAudioProcessor& processor, const juce::File& model)
{
  auto sound = SoundSnapshot::defaults(processor);
  sound.parameters["pedalAMix"] = 1.0f;
  sound.models[0] = UserModelFile::fromFile(model);
  const auto file = folder.getChildFile("My Model.ghpreset");
  PresetFile::write(file, "My Model", sound);
  return file;
}

TEST_F(PresetTest, isModifiedFollowsTheKnobsAwayFromThePresetAndBack)
{
  auto processor = makeProcessor();
  auto& session = processor->getPresetSession();
  EXPECT_EQ(session.getName(), "");
  EXPECT_FALSE(session.isModified()) << "a fresh plug-in's sound counts as unchanged";
  setParameter(*processor, "output", -3.0f);
  EXPECT_TRUE(session.isModified());

  session.load(factory("Dark Wall"));
  EXPECT_EQ(session.getName(), "Dark Wall");
  EXPECT_FALSE(session.isModified());
  const float tone = rawParameter(*processor, "tone");
  setParameter(*processor, "tone", tone + 10.0f);
  EXPECT_TRUE(session.isModified());
  setParameter(*processor, "tone", tone);
  EXPECT_FALSE(session.isModified()) << "the knob returned to the preset's value";
  processor->setCabinetNormalise(!processor->getCabinetNormalise());
  EXPECT_TRUE(session.isModified()) << "a switch outside the parameters counts too";
}

TEST_F(PresetTest, eachSlotKeepsItsSoundAcrossFlipsAndCopies)
{
  auto processor = makeProcessor();
  auto& session = processor->getPresetSession();
  const auto model = copyOfProfile("WREN", "wren copy.nam");
  session.loadFile(presetWithModel(folder, *processor, model));
  setParameter(*processor, "input", 2.0f);
  const auto a = processor->captureSound();
  ASSERT_NE(a.models[0], nullptr);
  EXPECT_EQ(session.getActiveSlot(), 0);

  // The first flip: B starts as a copy of A, name and changes included.
  session.selectSlot(1);
  EXPECT_EQ(session.getActiveSlot(), 1);
  EXPECT_TRUE(processor->captureSound().soundsLike(a, *processor));
  EXPECT_EQ(session.getSlotName(1), "My Model");
  EXPECT_TRUE(session.isModified());

  session.load(factory("Mid Hump"));
  const auto b = processor->captureSound();
  EXPECT_EQ(b.models[0], nullptr) << "the factory preset puts pedal A back on a built-in";
  session.selectSlot(0);
  EXPECT_TRUE(processor->captureSound().soundsLike(a, *processor)) << "A's model and knobs came back";
  EXPECT_EQ(session.getName(), "My Model");
  EXPECT_TRUE(session.isModified());
  session.selectSlot(1);
  EXPECT_TRUE(processor->captureSound().soundsLike(b, *processor));
  EXPECT_EQ(session.getName(), "Mid Hump");
  EXPECT_FALSE(session.isModified());
  EXPECT_EQ(session.getSlotName(0), "My Model");

  // B copied over A: both slots play Mid Hump, and A keeps it after B moves on.
  session.copyActiveToOther();
  EXPECT_EQ(session.getSlotName(0), "Mid Hump");
  setParameter(*processor, "mid", -4.0f);
  session.selectSlot(0);
  EXPECT_TRUE(processor->captureSound().soundsLike(b, *processor));
  EXPECT_FALSE(session.isModified());
}

TEST_F(PresetTest, theSavedStateKeepsTheSlotsNamesChangesAndTheOtherSlotsSound)
{
  auto first = makeProcessor();
  auto& session = first->getPresetSession();
  const auto model = copyOfProfile("SNAG", "snag copy.nam");
  session.loadFile(presetWithModel(folder, *first, model));
  const auto a = first->captureSound();
  session.selectSlot(1);
  session.load(factory("Thick Fuzz"));
  setParameter(*first, "output", -2.0f);
  const auto b = first->captureSound();
  juce::MemoryBlock state;
  first->getStateInformation(state);
  ASSERT_TRUE(model.deleteFile()) << "the state must carry the model";

  {
    auto second = makeProcessor();
    second->setStateInformation(state.getData(), (int)state.getSize());
    auto& restored = second->getPresetSession();
    EXPECT_EQ(restored.getActiveSlot(), 1);
    EXPECT_EQ(restored.getName(), "Thick Fuzz");
    EXPECT_TRUE(restored.isModified());
    EXPECT_TRUE(second->captureSound().soundsLike(b, *second));
    EXPECT_EQ(restored.getSlotName(0), "My Model");
    restored.selectSlot(0);
    EXPECT_TRUE(second->captureSound().soundsLike(a, *second));
    ASSERT_NE(second->captureSound().models[0], nullptr);
    EXPECT_EQ(second->captureSound().models[0]->getFileName(), "snag copy.nam");
    EXPECT_FALSE(restored.isModified());
  }

  // The other slot's model damaged in the state: that slot is dropped, the rest restored.
  auto xml = BinaryXml::getXmlFromBinary(state.getData(), (int)state.getSize());
  ASSERT_NE(xml, nullptr);
  auto tree = juce::ValueTree::fromXml(*xml);
  auto kept = tree.getChildWithName("PRESETS").getChild(0).getChildWithName(PresetFile::rootType);
  ASSERT_TRUE(kept.isValid());
  bool damaged = false;
  std::function<void(juce::ValueTree)> damage = [&](juce::ValueTree node)
  {
    if (node.hasProperty("data") && !damaged)
    {
      node.setProperty("data", "@@" + node["data"].toString().substring(2), nullptr);
      damaged = true;
    }
    for (auto child : node)
      damage(child);
  };
  damage(kept);
  ASSERT_TRUE(damaged);
  juce::MemoryBlock damagedState;
  BinaryXml::copyXmlToBinary(*tree.createXml(), damagedState);
  auto third = makeProcessor();
  third->setStateInformation(damagedState.getData(), (int)damagedState.getSize());
  auto& left = third->getPresetSession();
  EXPECT_EQ(left.getActiveSlot(), 1);
  EXPECT_EQ(left.getName(), "Thick Fuzz");
  EXPECT_TRUE(third->captureSound().soundsLike(b, *third));
  EXPECT_EQ(left.getSlotName(0), "");
  left.selectSlot(0);
  EXPECT_TRUE(third->captureSound().soundsLike(b, *third)) << "the dropped slot starts as a copy of the live one";
}

// A flip between two presets with different profiles and cabinets (or none) while a tone plays: the
// largest sample-to-sample step in the half second after the flip is no larger than 1.5 times the
// largest of the steady sounds before and after it (the measure the host-level switch tests use), and
// the flip did change the sound.
TEST_F(PresetTest, flippingBetweenTwoPresetsWhileATonePlaysDoesNotClick)
{
  const std::pair<const char*, const char*> pairs[] = {
      {"Glass Chime", "Mid Hump"}, {"Thick Fuzz", "Tight Rhythm"}, {"Clear Drive", "Dark Wall"},
      {"Dark Wall", "Clear Drive"}};
  for (const auto& [from, to] : pairs)
  {
    SCOPED_TRACE(std::string(from) + " to " + to);
    const long request = (long)kRate, end = (long)(1.8 * kRate);
    const auto run = [&](bool flip)
    {
      auto processor = makeProcessor();
      auto& session = processor->getPresetSession();
      session.load(factory(to));
      session.selectSlot(1);
      session.load(factory(from));
      prepare(*processor);
      return playTone(*processor, kRate, kBlock, end, request, flip ? std::function<void()>([&] { session.selectSlot(0); })
                                                     : std::function<void()>{});
    };
    const auto flipped = run(true), steadyOnly = run(false);
    ASSERT_EQ(flipped.size(), steadyOnly.size());
    const long after = request + (long)(0.5 * kRate);
    const double before = largestStep(flipped, request - (long)(0.3 * kRate), request);
    const double later = largestStep(flipped, after, end);
    const double transition = largestStep(flipped, request, after);
    EXPECT_GT(std::min(before, later), 1e-3);
    EXPECT_LE(transition, 1.5 * std::max(before, later)) << "before " << before << ", after " << later
                                                          << ", while flipping " << transition;
    std::printf("%-12s to %-12s  largest step before %.4f, after %.4f, while flipping %.4f (%.2f of the larger)\n",
                from, to, before, later, transition, transition / std::max(before, later));
    double changedBy = 0.0;
    for (long i = after; i < end; ++i)
      changedBy = std::max(changedBy, (double)std::abs(flipped[(size_t)i] - steadyOnly[(size_t)i]));
    EXPECT_GT(changedBy, 0.01) << "the flip did not change the sound";
  }
}
} // namespace
