/*
 * Runs a background audio thread that processes 128-sample blocks nonstop while the main thread
 * loads user model files, switches profiles and restores a saved state. Shared atomics carry the
 * stop flag and the counts of blocks, allocations and non-finite samples back to the main thread.
 * The checks run only after the thread is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/plugin/processor_harness.h"
#include "tests/plugin/user_model_files.h"
#include "tests/support/allocation_counter.h"

using namespace gravelhorn::testing;

namespace
{
// User files at several rates, built-in profiles, refused files and state restores, one after another
// while the audio thread runs: it must never allocate, and every block must stay finite.
TEST(UserModelThreads, ThrashingBetweenUserFilesAndBuiltInsWhileAudioRuns)
{
  ModelFiles files;
  const juce::File models[] = {
      files.write("wavenet441.nam", ModelFiles::atRate(ModelFiles::wavenet(), 44100.0)),
      files.write("lstm96.nam", ModelFiles::atRate(ModelFiles::lstm(), 96000.0)),
      files.write("fir48.nam", ModelFiles::linear()),
      files.writeText("broken.nam", "{\"version\": \"0.7.0\""),
  };
  auto processor = makeProcessor();
  setParameter(*processor, "pedalBBypass", 0.0f);
  processor->prepareToPlay(48000.0, 128);
  juce::MemoryBlock withModel;
  // Puts the 96 kHz file in slot 1 and saves the state, so that the restores in rounds 2 and 5
  // bring that model back mid-thrash.
  processor->loadUserModel(1, models[1]);
  ASSERT_TRUE(processor->waitForPendingModelLoads(60000));
  processor->getStateInformation(withModel);

  std::atomic<bool> running{true};
  std::atomic<size_t> allocations{0}, blocks{0}, nonFinite{0};
  std::thread audio(
      [&]
      {
        const auto signal = testSignal(128, 48000.0);
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        while (running.load())
        {
          for (int c = 0; c < 2; ++c)
            std::copy(signal.begin(), signal.end(), buffer.getWritePointer(c));
          {
            // Scoped to processBlock alone, so the buffer copy and the finiteness scan are not
            // counted.
            AllocationCounter counter;
            processor->processBlock(buffer, midi);
            allocations += counter.count();
          }
          for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
              if (!std::isfinite(buffer.getSample(c, i)))
                ++nonFinite;
          ++blocks;
        }
      });

  for (int round = 0; round < 6; ++round)
  {
    // round % 4 cycles through the array, so round 3 gives slot 0 the refused broken.nam and round
    // 2 gives slot 1 the same file.
    processor->loadUserModel(0, models[(size_t)round % 4]);
    // round * 3 % 20 gives profiles 0, 3, 6, 9, 12 and 15.
    setParameter(*processor, "pedalBProfile", (float)(round * 3 % 20));
    processor->loadUserModel(1, models[(size_t)(round + 1) % 4]);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    processor->selectBuiltInProfile(0, round);
    processor->setNormaliseLevel(0, round % 2 == 0);
    if (round % 3 == 2)
      processor->setStateInformation(withModel.getData(), (int)withModel.getSize());
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // The last request decides slot 0's model, which the file-name check below relies on.
  processor->loadUserModel(0, models[0]);
  const bool idle = processor->waitForPendingModelLoads(120000);
  const auto seen = blocks.load();
  // Waits for eight more blocks, so the audio thread also processes blocks after the loads have
  // finished.
  while (blocks.load() < seen + 8)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  running = false;
  audio.join();

  // Asserted only after the join, because an early return would destroy a still-joinable thread.
  ASSERT_TRUE(idle);
  ASSERT_NE(processor->getPedalUserModel(0), nullptr);
  EXPECT_EQ(processor->getPedalUserModel(0)->getFileName(), "wavenet441.nam");
  EXPECT_EQ(processor->getLatencySamples(), processor->getActivePedalModel(0, 0)->getLatency() +
                                                processor->getActivePedalModel(1, 0)->getLatency());
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(nonFinite.load(), 0u);
  EXPECT_GT(blocks.load(), 0u);
}
} // namespace
