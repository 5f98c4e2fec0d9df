/*
 * Tests that a saved state carries a pedal's user model: it must restore after the model's file is
 * deleted, and saving again at once must give the same bytes. A state with no user model must stay
 * byte for byte the plain parameter tree. A damaged model inside a state must still restore every
 * parameter and the built-in profile, with an error that names the file. The helpers save a state,
 * render after pending loads, and set parameters that later checks read back.
 */
#include <gtest/gtest.h>

#include "tests/plugin/processor_harness.h"
#include "tests/plugin/user_model_files.h"

using namespace gravelhorn::testing;

namespace
{
// Long enough for a background build of any fixture; a load still pending after this fails the
// test instead of hanging it.
constexpr int loadTimeoutMs = 60000;

// The framework's binary form of a state tree, written the way every earlier version wrote it.
struct StateBytes : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};

// States are compared as whole blocks with ==, so any byte that differs between two saves fails a
// check.
juce::MemoryBlock stateOf(MorrowgateAudioProcessor& processor)
{
  juce::MemoryBlock block;
  processor.getStateInformation(block);
  return block;
}

// Waits for pending model loads before playing, so the output comes from the model just installed.
// It returns the first channel of a 9600-sample test signal at 48 kHz in 256-sample blocks.
std::vector<float> render(MorrowgateAudioProcessor& processor)
{
  processor.prepareToPlay(48000.0, 256);
  EXPECT_TRUE(processor.waitForPendingModelLoads(loadTimeoutMs));
  return runSignal(processor, testSignal(9600, 48000.0), 256)[0];
}

// Each of these values is read back later: profile 5 through getLoadedProfileA, the mix of 0.7 and
// the tone of 30 through rawParameter.
void configure(MorrowgateAudioProcessor& processor)
{
  setParameter(processor, "pedalAProfile", 5.0f);
  setParameter(processor, "pedalAMix", 0.7f);
  setParameter(processor, "pedalBBypass", 0.0f);
  setParameter(processor, "tone", 30.0f);
}

TEST(UserModelState, AProjectKeepsItsModelWhenTheFileIsGone)
{
  juce::MemoryBlock saved;
  std::vector<float> before;
  {
    ModelFiles files;
    auto processor = makeProcessor();
    configure(*processor);
    // A 44.1 kHz model in a 48 kHz host, so the restored pedal must also rebuild its resampling,
    // not just the network.
    processor->loadUserModel(
        0, files.write("Crunch Box.nam", ModelFiles::atRate(ModelFiles::wavenet(), 44100.0)));
    // Pedal 0 only: the restore must keep this flag per pedal, so pedal 1 reads true later.
    processor->setNormaliseLevel(0, false);
    before = render(*processor);
    ASSERT_NE(processor->getPedalUserModel(0), nullptr) << processor->getPedalModelError(0);
    saved = stateOf(*processor);
  } // the folder with the file is deleted here

  // Restored before preparing (as hosts open projects) and while playing (as a preset change).
  for (bool preparedFirst : {false, true})
  {
    SCOPED_TRACE(preparedFirst);
    auto processor = makeProcessor();
    if (preparedFirst)
      processor->prepareToPlay(48000.0, 256);
    // The source file no longer exists, so the model can only come from the bytes in the state.
    processor->setStateInformation(saved.getData(), (int)saved.getSize());
    // Saved again at once, before the loader has built the model (or before the host prepares), the
    // state still carries it.
    EXPECT_EQ(stateOf(*processor), saved);
    const auto after = render(*processor);
    ASSERT_NE(processor->getPedalUserModel(0), nullptr) << processor->getPedalModelError(0);
    EXPECT_EQ(processor->getPedalUserModel(0)->getFileName(), "Crunch Box.nam");
    EXPECT_EQ(processor->getPedalUserModel(0)->getSampleRate(), 44100.0);
    EXPECT_FALSE(processor->getNormaliseLevel(0));
    EXPECT_TRUE(processor->getNormaliseLevel(1));
    EXPECT_EQ(processor->getPedalUserModel(1), nullptr);
    // Exact equality, not a tolerance: the restored model must play the same samples as the one
    // built from the file.
    EXPECT_EQ(after, before);
    // Saved again, the state carries the model on.
    EXPECT_EQ(stateOf(*processor), saved);
  }
}

TEST(UserModelState, StatesWithoutUserModelsAreWhatTheyAlwaysWere)
{
  auto processor = makeProcessor();
  configure(*processor);
  // Written exactly as before user models existed.
  juce::MemoryBlock plain;
  // The parameter tree alone, in the framework's binary form; equality below means no user-model
  // data is added.
  StateBytes::copyXmlToBinary(*processor->parameters.copyState().createXml(), plain);
  EXPECT_EQ(stateOf(*processor), plain);

  // An old project restores unchanged, and takes a pedal off a user model it was playing.
  ModelFiles files;
  auto restored = makeProcessor();
  restored->prepareToPlay(48000.0, 256);
  restored->loadUserModel(0, files.write("mine.nam", ModelFiles::gain(2.0, 48000.0)));
  ASSERT_TRUE(restored->waitForPendingModelLoads(loadTimeoutMs));
  // Restoring a state with no user model must clear the model loaded just before, leaving profile
  // 5 from the state.
  restored->setStateInformation(plain.getData(), (int)plain.getSize());
  EXPECT_EQ(render(*restored), render(*processor));
  EXPECT_EQ(restored->getPedalUserModel(0), nullptr);
  EXPECT_EQ(restored->getLoadedProfileA(), 5);
  EXPECT_EQ(stateOf(*restored), plain);
}

TEST(UserModelState, ACorruptEmbeddedModelRestoresEverythingElse)
{
  ModelFiles files;
  juce::MemoryBlock saved;
  {
    auto processor = makeProcessor();
    configure(*processor);
    processor->loadUserModel(0, files.write("mine.nam", ModelFiles::gain(2.0, 48000.0)));
    processor->prepareToPlay(48000.0, 256);
    ASSERT_NE(processor->getPedalUserModel(0), nullptr);
    saved = stateOf(*processor);
  }
  // The saved bytes are decoded back to a tree so that only the USERMODEL child is damaged and
  // everything else stays valid.
  const auto xml = StateBytes::getXmlFromBinary(saved.getData(), (int)saved.getSize());
  ASSERT_NE(xml, nullptr);
  const auto tree = juce::ValueTree::fromXml(*xml);
  ASSERT_TRUE(tree.getChildWithName("USERMODEL").isValid());

  const auto packed = [](const std::string& text)
  {
    juce::MemoryOutputStream out;
    {
      // The inner scope ends the gzip stream before out is read; without it the compressed data
      // would be incomplete.
      juce::GZIPCompressorOutputStream zip(out);
      zip.write(text.data(), text.size());
    }
    return juce::Base64::toBase64(out.getData(), out.getDataSize());
  };
  struct Case
  {
    const char* what;
    std::function<void(juce::ValueTree&)> damage;
    const char* mentions;
  };
  const Case cases[] = {
      {"not base64", [](juce::ValueTree& m) { m.setProperty("data", "@@@ not base64 @@@", nullptr); },
       "damaged"},
      {"truncated",
       [](juce::ValueTree& m)
       { m.setProperty("data", m["data"].toString().dropLastCharacters(40), nullptr); },
       "damaged"},
      {"size disagrees", [](juce::ValueTree& m) { m.setProperty("size", (int)m["size"] + 5, nullptr); },
       "damaged"},
      {"not a model",
       [&](juce::ValueTree& m)
       {
         m.setProperty("data", packed("plain text"), nullptr);
         // Ten is the length of "plain text", so the size check passes and the failure comes from
         // the content.
         m.setProperty("size", 10, nullptr);
       },
       "not a model file"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto damaged = tree.createCopy();
    auto model = damaged.getChildWithName("USERMODEL");
    c.damage(model);
    juce::MemoryBlock bytes;
    StateBytes::copyXmlToBinary(*damaged.createXml(), bytes);

    // Restored both before prepareToPlay and while prepared, since the model may be built at
    // either point.
    for (bool preparedFirst : {false, true})
    {
      auto processor = makeProcessor();
      if (preparedFirst)
        processor->prepareToPlay(48000.0, 256);
      processor->setStateInformation(bytes.getData(), (int)bytes.getSize());
      if (!preparedFirst)
        processor->prepareToPlay(48000.0, 256);
      ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
      EXPECT_NEAR(rawParameter(*processor, "pedalAMix"), 0.7f, 1e-4);
      EXPECT_NEAR(rawParameter(*processor, "tone"), 30.0f, 1e-3);
      // The pedal plays the state's profile and says why.
      EXPECT_EQ(processor->getLoadedProfileA(), 5);
      EXPECT_TRUE(processor->arePedalAModelsLoaded());
      EXPECT_EQ(processor->getPedalUserModel(0), nullptr);
      // The file name comes from the state, since no such file exists here.
      EXPECT_TRUE(processor->getPedalModelError(0).startsWith("mine.nam: "))
          << processor->getPedalModelError(0);
      EXPECT_TRUE(processor->getPedalModelError(0).contains(c.mentions)) << processor->getPedalModelError(0);
    }
  }
}
} // namespace
