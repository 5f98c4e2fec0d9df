#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The holder the Standalone app plays the plug-in with, as the app compiles it (patched).
#include GRAVELHORN_STANDALONE_HOLDER

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_audio_device.h"

// The Standalone app's audio path: a device's callback goes through the framework's device manager to
// the standalone holder, its player and the processor. A test device stands in for the sound card, and
// the test makes its callbacks from a thread of its own, counting heap use and locks on that thread.
// The device manager takes its own lock around every callback, to guard its list of callbacks; what
// the rest of the path adds to it is what is counted against zero.
namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::LockCounter;
using gravelhorn::testing::TestAudioDevice;
using namespace std::chrono_literals;

// The pedals resample at 44.1 kHz: the longest path through the plug-in.
constexpr double kRate = 44100.0;
constexpr int kBlock = 128;

struct Counts
{
  size_t callbacks = 0, locks = 0, allocations = 0;
  float peak = 0.0f;
  bool finite = true;
};

// Device callbacks of a plucked-string-like signal, counted.
class Callbacks
{
public:
  explicit Callbacks(TestAudioDevice& device)
      : device(device), input(2, std::vector<float>(kBlock)), output(2, std::vector<float>(kBlock))
  {
  }

  void run(Counts& counts)
  {
    for (int s = 0; s < kBlock; ++s, ++position)
    {
      const double t = std::fmod((double)position / kRate, 0.25);
      const double phase = 2.0 * M_PI * 110.0 * (double)position / kRate;
      input[0][(size_t)s] = input[1][(size_t)s] =
          (float)(0.3 * std::exp(-4.0 * t) * (std::sin(phase) + 0.5 * std::sin(2.0 * phase)));
    }
    const float* const inputs[] = {input[0].data(), input[1].data()};
    float* const outputs[] = {output[0].data(), output[1].data()};
    {
      LockCounter locks;
      AllocationCounter allocations;
      device.process(inputs, outputs);
      counts.locks += locks.count();
      counts.allocations += allocations.count();
    }
    ++counts.callbacks;
    for (const auto& channel : output)
      for (const float y : channel)
      {
        counts.finite = counts.finite && std::isfinite(y);
        counts.peak = std::max(counts.peak, std::abs(y));
      }
  }

private:
  TestAudioDevice& device;
  std::vector<std::vector<float>> input, output;
  long position = 0;
};

// Locks a device manager takes around one callback of a device that does nothing.
size_t deviceManagerLocksPerCallback()
{
  struct Idle : juce::AudioIODeviceCallback
  {
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
  } idle;
  juce::AudioDeviceManager manager;
  auto* device = gravelhorn::testing::openTestAudioDevice(manager, kRate, kBlock);
  if (device == nullptr)
    return 0;
  manager.addAudioCallback(&idle);
  Counts counts;
  Callbacks(*device).run(counts);
  manager.removeAudioCallback(&idle);
  return counts.locks;
}

class StandaloneRealtime : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  static void TearDownTestSuite() { initialiser.reset(); }

  void SetUp() override
  {
    managerLocks = deviceManagerLocksPerCallback();
    ASSERT_GE(managerLocks, 1u);
    holder = std::make_unique<juce::StandalonePluginHolder>(nullptr, false);
    device = gravelhorn::testing::openTestAudioDevice(holder->deviceManager, kRate, kBlock);
    ASSERT_NE(device, nullptr);
    // The window's "Mute audio input" box, unticked: the guitar reaches the pedals.
    holder->muteInput = false;
    callbacks = std::make_unique<Callbacks>(*device);
    parameter("B Bypass").setValueNotifyingHost(0.0f);
    // Settles: the first models are built and installed while callbacks run.
    Counts settling;
    for (int i = 0; i < (int)(kRate / kBlock); ++i, std::this_thread::sleep_for(1ms))
      callbacks->run(settling);
  }

  void TearDown() override
  {
    callbacks.reset();
    holder.reset();
  }

  juce::AudioProcessorParameter& parameter(const juce::String& name)
  {
    for (auto* p : holder->processor->getParameters())
      if (p->getName(100) == name)
        return *p;
    ADD_FAILURE() << "no parameter " << name;
    return *holder->processor->getParameters()[0];
  }

  // Callbacks on an audio thread of the test's own while `action` runs here, on the message thread,
  // and for `after` longer.
  Counts whileRunning(const std::function<void()>& action, std::chrono::milliseconds after = 300ms)
  {
    Counts counts;
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
          while (!stop.load())
          {
            callbacks->run(counts);
            std::this_thread::sleep_for(1ms);
          }
        });
    action();
    std::this_thread::sleep_for(after);
    stop = true;
    audio.join();
    return counts;
  }

  static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
  size_t managerLocks = 0;
  std::unique_ptr<juce::StandalonePluginHolder> holder;
  TestAudioDevice* device = nullptr;
  std::unique_ptr<Callbacks> callbacks;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> StandaloneRealtime::initialiser;

TEST_F(StandaloneRealtime, SteadyCallbacksAddNoLockOrHeapToTheDeviceManagers)
{
  const auto counts = whileRunning([] {});
  ASSERT_GT(counts.callbacks, 10u);
  EXPECT_EQ(counts.locks, counts.callbacks * managerLocks)
      << counts.callbacks << " callbacks, the device manager's own lock " << managerLocks << " per callback";
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_TRUE(counts.finite);
  EXPECT_GT(counts.peak, 1e-3f) << "no sound came through";
}

TEST_F(StandaloneRealtime, ChangesMadeInTheWindowWhileAudioRunsAddNoLockOrHeap)
{
  juce::MemoryBlock saved;
  holder->processor->getStateInformation(saved);
  struct Case
  {
    const char* what;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"knobs turned",
       [&]
       {
         for (const char* name : {"Input", "Output", "A Mix", "Tone"})
           for (const float value : {0.2f, 0.7f})
           {
             parameter(name).setValueNotifyingHost(value);
             std::this_thread::sleep_for(5ms);
           }
       }},
      {"profiles changed",
       [&]
       {
         for (const char* name : {"QUAD", "ZING"})
         {
           parameter("Pedal A").setValueNotifyingHost(parameter("Pedal A").getValueForText(name));
           parameter("Pedal B").setValueNotifyingHost(parameter("Pedal B").getValueForText(name));
           std::this_thread::sleep_for(200ms);
         }
       }},
      {"a saved state loaded",
       [&] { holder->processor->setStateInformation(saved.getData(), (int)saved.getSize()); }},
      // What the window's "Reset to default state" does.
      {"reset to the default state",
       [&]
       {
         holder->stopPlaying();
         holder->deletePlugin();
         holder->createPlugin();
         holder->startPlaying();
       }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto counts = whileRunning(c.action);
    ASSERT_GT(counts.callbacks, 10u);
    EXPECT_EQ(counts.locks, counts.callbacks * managerLocks)
        << counts.callbacks << " callbacks, the device manager's own lock " << managerLocks
        << " per callback";
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_TRUE(counts.finite);
  }
  // The plug-in plays again after the reset.
  const auto after = whileRunning([] {}, 1000ms);
  EXPECT_GT(after.peak, 1e-3f);
}
} // namespace
