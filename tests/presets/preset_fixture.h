#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/cabinet/impulse_files.h"
#include "tests/plugin/processor_harness.h"

namespace gravelhorn::testing
{
// Every test gets a home and a data folder of its own, so the player's presets it saves (and the trash
// its deletions go to) never touch the machine's real ones. The library reads XDG_DATA_HOME and the
// trash HOME, both when called, so setting them before the processor is made is enough.
class PresetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ensureJuceInitialised();
    folder = juce::File::createTempFile("gravelhorn_presets");
    ASSERT_TRUE(folder.createDirectory());
    for (const char* name : {"HOME", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name))
        saved.emplace_back(name, std::string(value));
      else
        saved.emplace_back(name, std::nullopt);
    ::setenv("HOME", folder.getChildFile("home").getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_DATA_HOME", folder.getChildFile("data").getFullPathName().toRawUTF8(), 1);
  }
  void TearDown() override
  {
    for (const auto& [name, value] : saved)
      value ? (void)::setenv(name, value->c_str(), 1) : (void)::unsetenv(name);
    folder.deleteRecursively();
  }

  // The player's preset folder as the library sees it in this test.
  juce::File userFolder() const { return folder.getChildFile("data/Quenby Sound/GRAVELHORN/Presets"); }

  // A built-in profile's model file, copied to a file of the player's.
  juce::File copyOfProfile(const char* profile, const juce::String& name) const
  {
    const auto copy = folder.getChildFile(name);
    EXPECT_TRUE(juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("resources").getChildFile(juce::String(profile) + ".nam").copyFileTo(copy));
    return copy;
  }

  // A small stereo cabinet-like response written as a 24-bit WAV file of the player's.
  juce::File writeImpulse(const juce::String& name) const
  {
    const auto file = folder.getChildFile(name);
    juce::WavAudioFormat wav;
    const auto bytes = encode(wav, cabinetLike(44100.0, 2), 24);
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
  }

  juce::File folder;

private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kLoadTimeoutMs = 60000;

// Prepares the processor as a host would and waits for what it was asked to play.
inline void prepare(MorrowgateAudioProcessor& processor)
{
  processor.prepareToPlay(kRate, kBlock);
  EXPECT_TRUE(processor.waitForPendingModelLoads(kLoadTimeoutMs));
  EXPECT_TRUE(processor.waitForCabinet(kLoadTimeoutMs));
}

// Half a second of a guitar-like chord through a prepared processor, both channels.
inline std::vector<std::vector<float>> renderChord(MorrowgateAudioProcessor& processor)
{
  return runSignal(processor, testSignal((int)(0.5 * kRate), kRate), kBlock);
}
} // namespace gravelhorn::testing
