/*
 * Drives the processor's background model loader through the harness. Selector parameters queue
 * loads, prepareToPlay starts them at a given rate, and waitForPendingModelLoads blocks until they
 * drain or the timeout passes. Each test checks the requested and loaded profile indices.
 * activeModelIsProfile checks that the installed model answers input exactly like a fresh load of
 * the same index. The cases cover rapid changes, selection before prepare, state restore,
 * re-prepare during a load, destruction during a load, and swaps under a running audio thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/plugin/processor_harness.h"

using namespace gravelhorn::testing;

namespace
{
// In milliseconds; a loader that has not drained after a minute fails the assertion.
constexpr int loadTimeoutMs = 60000;

// The installed model of a pedal is the one a fresh load of `index` gives: both start from the
// same prewarmed state, so they answer the same input identically.
bool activeModelIsProfile(MorrowgateAudioProcessor& processor, int pedal, int index, double rate, int block)
{
  // Processing changes model state, so after this check the pedal's model is no longer at its
  // prewarmed start.
  auto* active = const_cast<ResamplingNAM*>(processor.getActivePedalModel(pedal, 0));
  auto expected = processor.loadProfileByIndex(index, rate, block);
  if (active == nullptr || expected == nullptr)
    return false;
  std::vector<double> input((size_t)block), a((size_t)block), b((size_t)block);
  // Two sines at unrelated frequencies, so differing models give differing samples within the
  // block.
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = 0.3 * std::sin(0.07 * (double)i) + 0.1 * std::sin(0.31 * (double)i);
  // Four rounds, so the state carried between blocks must also agree exactly, not only the first
  // block.
  for (int round = 0; round < 4; ++round)
  {
    active->process(input.data(), a.data(), block);
    expected->process(input.data(), b.data(), block);
    if (a != b)
      return false;
  }
  return true;
}

TEST(ModelLoader, RapidSelectorChangesEndOnTheLastPosition)
{
  auto processor = makeProcessor();
  processor->prepareToPlay(48000.0, 256);
  EXPECT_EQ(processor->getLoadedProfileA(), 2);
  for (int index : {5, 9, 14, 11})
    setParameter(*processor, "pedalAProfile", (float)index);
  // Only the last of the four selections has to end up installed.
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  EXPECT_EQ(processor->getLoadedProfileA(), 11);
  // Pedal B was never touched and keeps its profile 0.
  EXPECT_EQ(processor->getLoadedProfileB(), 0);
  EXPECT_TRUE(processor->arePedalAModelsLoaded());
  EXPECT_TRUE(activeModelIsProfile(*processor, 0, 11, 48000.0, 256));
}

TEST(ModelLoader, SelectingWhileUnpreparedIsHonouredByTheNextPrepare)
{
  auto processor = makeProcessor();
  setParameter(*processor, "pedalAProfile", 7.0f);
  setParameter(*processor, "pedalBProfile", 4.0f);
  EXPECT_EQ(processor->getRequestedProfileA(), 7);
  // -1 means nothing is loaded before prepare; the checks after prepareToPlay show that the
  // requested profiles are loaded by the time it returns.
  EXPECT_EQ(processor->getLoadedProfileA(), -1);
  EXPECT_FALSE(processor->arePedalAModelsLoaded());
  processor->prepareToPlay(44100.0, 128);
  EXPECT_EQ(processor->getLoadedProfileA(), 7);
  EXPECT_EQ(processor->getLoadedProfileB(), 4);
  EXPECT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
}

TEST(ModelLoader, RestoringStateWhilePreparedReloadsBothPedals)
{
  juce::MemoryBlock state;
  {
    // The source processor is destroyed at the end of this scope, so only the saved bytes carry
    // the profiles across.
    auto source = makeProcessor();
    setParameter(*source, "pedalAProfile", 16.0f);
    setParameter(*source, "pedalBProfile", 8.0f);
    source->getStateInformation(state);
  }
  auto processor = makeProcessor();
  processor->prepareToPlay(48000.0, 512);
  processor->setStateInformation(state.getData(), (int)state.getSize());
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  EXPECT_EQ(processor->getLoadedProfileA(), 16);
  EXPECT_EQ(processor->getLoadedProfileB(), 8);
  EXPECT_TRUE(activeModelIsProfile(*processor, 1, 8, 48000.0, 512));
}

// A load begun for one sample rate must never be installed after a prepare for another.
TEST(ModelLoader, LoadsStartedBeforeAPrepareAreNotInstalled)
{
  auto processor = makeProcessor();
  processor->prepareToPlay(48000.0, 256);
  for (int round = 0; round < 3; ++round)
  {
    setParameter(*processor, "pedalAProfile", (float)(10 + round));
    // The rate alternates 96000, 44100, 96000, and each re-prepare comes right after a change
    // whose load began at the old rate.
    processor->prepareToPlay(round % 2 == 0 ? 96000.0 : 44100.0, 256);
    const double rate = round % 2 == 0 ? 96000.0 : 44100.0;
    ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
    EXPECT_EQ(processor->getLoadedProfileA(), 10 + round);
    for (int channel : {0, 1})
      EXPECT_EQ(processor->getActivePedalModel(0, channel)->getLatency(), rate > 48000.0 ? 41 : 19);
    EXPECT_TRUE(activeModelIsProfile(*processor, 0, 10 + round, rate, 256));
  }
}

TEST(ModelLoader, DestructionDuringALoadReturnsPromptly)
{
  // Sleeps of 0, 5 and 10 ms make the destruction land at different points of the load.
  for (int round = 0; round < 3; ++round)
  {
    auto processor = makeProcessor();
    processor->prepareToPlay(44100.0, 512);
    setParameter(*processor, "pedalAProfile", 17.0f);
    setParameter(*processor, "pedalBProfile", 3.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    // Destroying the processor must not wait out a full load; ten seconds is the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// The audio thread keeps running blocks while the loader swaps models under it; every retired
// model must outlive the block that might still use it (the sanitizers watch this).
TEST(ModelLoader, SwapsUnderARunningAudioThread)
{
  auto processor = makeProcessor();
  // Unbypassing pedal B makes both pedals' swapped models run in the blocks.
  setParameter(*processor, "pedalBBypass", 0.0f);
  processor->prepareToPlay(44100.0, 256);

  std::atomic<bool> running{true};
  std::atomic<int> blocks{0};
  std::thread audio(
      [&]
      {
        const auto signal = testSignal(256, 44100.0);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
          for (int c = 0; c < 2; ++c)
            std::copy(signal.begin(), signal.end(), buffer.getWritePointer(c));
          processor->processBlock(buffer, midi);
          for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
              ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
          ++blocks;
        }
      });

  // The 30 ms gaps let some loads finish and swap while others are overtaken; pedal B gets 19 -
  // index, so it ends at 15.
  for (int index : {6, 1, 12, 19, 4})
  {
    setParameter(*processor, "pedalAProfile", (float)index);
    setParameter(*processor, "pedalBProfile", (float)(19 - index));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The wait happens while blocks still run, and the assertion comes after join, so the thread is
  // always joined before the test can return.
  const bool idle = processor->waitForPendingModelLoads(loadTimeoutMs);
  running = false;
  audio.join();
  ASSERT_TRUE(idle);
  EXPECT_EQ(processor->getLoadedProfileA(), 4);
  EXPECT_EQ(processor->getLoadedProfileB(), 15);
  EXPECT_GT(blocks.load(), 0);
}
} // namespace
