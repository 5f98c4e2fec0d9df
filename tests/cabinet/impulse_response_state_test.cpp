/*
 * Tests how SavedState writes and reads the plugin state together with a user impulse response.
 * The IR's name, its original bytes and the normalise switch must round-trip without leaving
 * anything in the parameter tree. A state without an IR must stay byte-identical to the plain
 * parameter XML. Damage to the stored IR must still restore the parameters and report one reason.
 * StateBytes exposes the framework's protected XML-to-binary helpers, so the tests can build and
 * inspect state bytes directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plugin/state/SavedState.h"
#include "tests/cabinet/impulse_files.h"
#include "tests/plugin/processor_harness.h"

using namespace gravelhorn::testing;

namespace
{
// The framework's binary form of a state tree, written the way every earlier version wrote it.
struct StateBytes : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};

// A 24-bit stereo 44.1 kHz WAV, so the saved bytes can be compared with the reloaded ones exactly.
juce::MemoryBlock wavBytes()
{
  juce::WavAudioFormat wav;
  return encode(wav, cabinetLike(44100.0, 2), 24);
}

// ir may be null for a state without a user IR; the other arguments are fixed, so between calls
// only the parameters, the IR and the switch differ.
juce::MemoryBlock write(MorrowgateAudioProcessor& processor, const ImpulseResponseFile* ir, bool normalise)
{
  juce::MemoryBlock bytes;
  SavedState::write(processor.parameters.copyState(), EditorWindowSize(), {nullptr, nullptr}, {true, true}, ir,
                    normalise, bytes);
  return bytes;
}

// The window size read back is discarded; the callers assert that the optional holds a value
// before using it.
std::optional<SavedState::Restored> read(MorrowgateAudioProcessor& processor, const juce::MemoryBlock& bytes)
{
  EditorWindowSize window;
  return SavedState::read(bytes.getData(), (int)bytes.getSize(), processor, window);
}

TEST(ImpulseResponseState, CarriesTheIrItsNameAndTheSwitch)
{
  auto processor = makeProcessor();
  setParameter(*processor, "tone", 30.0f);
  const auto original = wavBytes();
  const auto file = ImpulseResponseFile::fromBytes("Oak 112.wav", original.getData(), original.getSize());
  // Both switch values are saved, so a default standing in for a missing value cannot pass the
  // test.
  for (bool normalise : {true, false})
  {
    SCOPED_TRACE(normalise);
    const auto saved = write(*processor, file.get(), normalise);
    auto other = makeProcessor();
    const auto restored = read(*other, saved);
    ASSERT_TRUE(restored.has_value());
    const auto& cabinet = restored->cabinet;
    EXPECT_TRUE(cabinet.error.isEmpty()) << cabinet.error;
    ASSERT_TRUE(cabinet.impulse.has_value());
    EXPECT_EQ(cabinet.impulse->first, "Oak 112.wav");
    EXPECT_EQ(cabinet.impulse->second, original);
    EXPECT_EQ(cabinet.normalise, normalise);
    // Nothing of the cabinet stays in the parameter tree.
    EXPECT_FALSE(restored->parameters.getChildWithName(ImpulseResponseStateCodec::childType).isValid());
    EXPECT_FALSE(restored->parameters.hasProperty("cabinetNormalise"));
    other->parameters.replaceState(restored->parameters);
    EXPECT_NEAR(rawParameter(*other, "tone"), 30.0f, 1e-3);

    // What comes back reads as the same IR, and saved again gives the same bytes.
    const auto again =
        ImpulseResponseFile::fromBytes(cabinet.impulse->first, cabinet.impulse->second.getData(),
                                       cabinet.impulse->second.getSize());
    EXPECT_EQ(again->getImpulse().channels, file->getImpulse().channels);
    // Saving the restored name, bytes and switch reproduces the first save byte for byte, so
    // writing is deterministic.
    EXPECT_EQ(write(*other, again.get(), cabinet.normalise), saved);
  }
}

TEST(ImpulseResponseState, StatesWithoutAUserIrAreWhatTheyAlwaysWere)
{
  auto processor = makeProcessor();
  setParameter(*processor, "tone", 30.0f);
  juce::MemoryBlock plain;
  // With no IR and the switch on, the output must equal the parameter tree's XML in the
  // framework's binary form, with nothing added.
  StateBytes::copyXmlToBinary(*processor->parameters.copyState().createXml(), plain);
  EXPECT_EQ(write(*processor, nullptr, true), plain);

  // A state an older version saved (the fuzz corpus keeps real ones) reads without a cabinet part.
  juce::MemoryBlock old;
  // The path joins the source-directory macro with a corpus file kept in the repository.
  ASSERT_TRUE(juce::File(GRAVELHORN_SOURCE_DIR "/tests/fuzz/corpus/saved_state/settings.state").loadFileAsData(old));
  const auto restored = read(*processor, old);
  ASSERT_TRUE(restored.has_value());
  EXPECT_FALSE(restored->cabinet.impulse.has_value());
  EXPECT_TRUE(restored->cabinet.error.isEmpty());
  // A state with no switch stored reads back with normalise on.
  EXPECT_TRUE(restored->cabinet.normalise);

  // The switch off without an IR is the one thing added.
  const auto off = write(*processor, nullptr, false);
  const auto xml = StateBytes::getXmlFromBinary(off.getData(), (int)off.getSize());
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->getStringAttribute("cabinetNormalise"), "0");
  // The child count matches the parameter tree's own, so turning the switch off adds only an
  // attribute and no IR child.
  EXPECT_EQ(xml->getNumChildElements(), processor->parameters.copyState().getNumChildren());
}

TEST(ImpulseResponseState, ADamagedIrRestoresEverythingElseAndSaysWhy)
{
  auto processor = makeProcessor();
  setParameter(*processor, "tone", 30.0f);
  setParameter(*processor, "pedalAMix", 0.7f);
  const auto original = wavBytes();
  const auto file = ImpulseResponseFile::fromBytes("cab.wav", original.getData(), original.getSize());
  const auto saved = write(*processor, file.get(), false);
  const auto xml = StateBytes::getXmlFromBinary(saved.getData(), (int)saved.getSize());
  ASSERT_NE(xml, nullptr);
  const auto tree = juce::ValueTree::fromXml(*xml);

  const auto base64 = [](const void* data, size_t size) { return juce::Base64::toBase64(data, size); };
  // Gzip-compresses the text, then base64-encodes it; the inner scope destroys the compressor,
  // which finishes the stream before out is read.
  const auto packed = [&](const std::string& text)
  {
    juce::MemoryOutputStream out;
    {
      juce::GZIPCompressorOutputStream zip(out);
      zip.write(text.data(), text.size());
    }
    return base64(out.getData(), out.getDataSize());
  };
  const std::string notCompressed = "these bytes were never compressed";
  struct Case
  {
    const char* what;
    std::function<void(juce::ValueTree&)> damage;
    const char* reason; // from the state reader, or else from the IR reader on the bytes it hands on
    bool fromState;
  };
  // The first four cases break the stored copy itself, so the state reader reports them. In "not
  // audio", the 10 bytes of "plain text" match the stated size of 10, so the state hands the bytes
  // on and the IR reader refuses them.
  const Case cases[] = {
      {"not base64", [](juce::ValueTree& ir) { ir.setProperty("data", "@@@ not base64 @@@", nullptr); },
       "cab.wav: the saved copy of the impulse response is damaged", true},
      {"not compressed",
       [&](juce::ValueTree& ir)
       { ir.setProperty("data", base64(notCompressed.data(), notCompressed.size()), nullptr); },
       "cab.wav: the saved copy of the impulse response is damaged", true},
      {"cut short",
       [](juce::ValueTree& ir) { ir.setProperty("data", ir["data"].toString().dropLastCharacters(40), nullptr); },
       "cab.wav: the saved copy of the impulse response is damaged", true},
      {"size disagrees", [](juce::ValueTree& ir) { ir.setProperty("size", (int)ir["size"] - 5, nullptr); },
       "cab.wav: the saved copy of the impulse response is damaged", true},
      {"not audio",
       [&](juce::ValueTree& ir)
       {
         ir.setProperty("data", packed("plain text"), nullptr);
         ir.setProperty("size", 10, nullptr);
       },
       "cab.wav: not an audio file WAV, AIFF or FLAC can read", false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so one case's damage does not carry into the next.
    auto damaged = tree.createCopy();
    auto ir = damaged.getChildWithName(ImpulseResponseStateCodec::childType);
    ASSERT_TRUE(ir.isValid());
    c.damage(ir);
    juce::MemoryBlock bytes;
    StateBytes::copyXmlToBinary(*damaged.createXml(), bytes);

    auto other = makeProcessor();
    const auto restored = read(*other, bytes);
    ASSERT_TRUE(restored.has_value());
    other->parameters.replaceState(restored->parameters);
    EXPECT_NEAR(rawParameter(*other, "tone"), 30.0f, 1e-3);
    EXPECT_NEAR(rawParameter(*other, "pedalAMix"), 0.7f, 1e-4);
    // The switch was saved off and still restores off when the IR is lost, so it does not depend
    // on the IR decoding.
    EXPECT_FALSE(restored->cabinet.normalise);
    juce::String reason = restored->cabinet.error;
    // When the state accepts the bytes, the reason comes from reading them as an IR, the same way
    // the plugin would go on to read them.
    if (!c.fromState)
    {
      ASSERT_TRUE(restored->cabinet.impulse.has_value());
      try
      {
        ImpulseResponseFile::fromBytes(restored->cabinet.impulse->first, restored->cabinet.impulse->second.getData(),
                                       restored->cabinet.impulse->second.getSize());
      }
      catch (const ImpulseResponseFile::Error& e)
      {
        reason = e.what();
      }
    }
    else
      EXPECT_FALSE(restored->cabinet.impulse.has_value());
    EXPECT_EQ(reason, c.reason);
  }
}
} // namespace
