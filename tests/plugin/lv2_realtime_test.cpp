#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/core/lv2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/lv2_host.h"

// The built LV2 bundle in a host running in this process, to see what the plug-in's run() does on the
// audio thread. Counted around the plug-in's run call alone, on the thread that makes it: heap use (of
// the program and of every library, the plug-in included) and the locks taken by the plug-in's own
// code, which holds the framework and its LV2 wrapper; the host's own work is left out.
namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::LockCounter;
using gravelhorn::testing::Lv2Host;

const std::string kUri = "https://quenbysound.example/plugins/gravelhorn";
// The pedals resample at 44.1 kHz: the longest path through the plug-in.
constexpr double kRate = 44100.0;
constexpr int kBlock = 128;

std::string parameterUri(const char* id)
{
  return kUri + ":" + id;
}

// A profile by its position in the pedals' list, the value a host sends for it.
struct Profile
{
  const char* name;
  float index;
};
const Profile kProfiles[] = {{"QUAD", 12.0f}, {"ZING", 19.0f}, {"HOWL", 8.0f}};

struct Counts
{
  size_t locks = 0, allocations = 0;
};

class Lv2Realtime : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setenv("LV2_PATH", GRAVELHORN_LV2_BUNDLES_DIR, 1);
    host = std::make_unique<Lv2Host>(kUri, kRate, kBlock);
    ASSERT_EQ(host->numAudioInputs(), 2);
    ASSERT_EQ(host->numAudioOutputs(), 2);
    input.assign(2, std::vector<float>(kBlock));
    output.assign(2, std::vector<float>(kBlock));
    host->setParameter(parameterUri("pedalBBypass"), 0.0f);
    // Settles: the first models are built and installed while blocks run.
    run((int)(kRate / kBlock), std::chrono::milliseconds(1));
  }

  // Runs `blocks` blocks of a plucked-string-like signal, pausing between them so that the model
  // loader can work as it would beside a real audio thread; returns what the plug-in's run calls did.
  Counts run(int blocks, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
  {
    Counts counts;
    const float* const inputs[] = {input[0].data(), input[1].data()};
    float* const outputs[] = {output[0].data(), output[1].data()};
    for (int b = 0; b < blocks; ++b)
    {
      for (int s = 0; s < kBlock; ++s, ++position)
      {
        const double t = std::fmod((double)position / kRate, 0.25);
        const double phase = 2.0 * M_PI * 110.0 * (double)position / kRate;
        input[0][(size_t)s] = input[1][(size_t)s] =
            (float)(0.3 * std::exp(-4.0 * t) * (std::sin(phase) + 0.5 * std::sin(2.0 * phase)));
      }
      host->run(inputs, outputs, kBlock,
                [&counts](auto&& pluginRun)
                {
                  LockCounter locks("libGRAVELHORN.so");
                  AllocationCounter allocations;
                  pluginRun();
                  counts.locks += locks.count();
                  counts.allocations += allocations.count();
                });
      for (const auto& channel : output)
        for (const float y : channel)
          if (!std::isfinite(y))
          {
            ADD_FAILURE() << "non-finite output";
            return counts;
          }
      if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    }
    return counts;
  }

  // A parameter's value in the plug-in's own saved state (as the host keeps it).
  double savedValue(const char* id)
  {
    const auto state = host->saveState();
    const auto found = state.values.find(host->map((kUri + ":StateString").c_str()));
    if (found == state.values.end())
    {
      ADD_FAILURE() << "no state string saved";
      return -1.0;
    }
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding(juce::String(found->second.second.c_str()));
    const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), (int)bytes.getSize());
    auto* child = xml != nullptr ? xml->getChildByAttribute("id", id) : nullptr;
    if (child == nullptr)
    {
      ADD_FAILURE() << "no " << id << " in the saved state";
      return -1.0;
    }
    return child->getDoubleAttribute("value");
  }

  std::unique_ptr<Lv2Host> host;
  std::vector<std::vector<float>> input, output;
  long position = 0;
};

TEST_F(Lv2Realtime, SteadyBlocksTakeNoLockOrHeap)
{
  const auto steady = run(400);
  EXPECT_EQ(steady.locks, 0u);
  EXPECT_EQ(steady.allocations, 0u);
}

TEST_F(Lv2Realtime, ParameterChangesAddNothingToTheFrameworksNotification)
{
  // A parameter set by the host reaches the processor inside run(), where the framework notifies the
  // parameter's listeners under their lock. A profile change must add nothing to that, and the blocks
  // during and after the loader's swap of the models nothing at all.
  host->setParameter(parameterUri("input"), 6.0f);
  const auto inputChange = run(1);
  EXPECT_GE(inputChange.locks, 1u) << "the change did not go through the plug-in's run";
  EXPECT_EQ(inputChange.allocations, 0u);
  std::cout << "a block with a parameter change: " << inputChange.locks << " lock(s) of the plug-in's code"
            << std::endl;

  for (const auto& profile : kProfiles)
  {
    SCOPED_TRACE(profile.name);
    for (const char* pedal : {"pedalAProfile", "pedalBProfile"})
    {
      SCOPED_TRACE(pedal);
      host->setParameter(parameterUri(pedal), profile.index);
      const auto change = run(1);
      EXPECT_EQ(change.locks, inputChange.locks);
      EXPECT_EQ(change.allocations, 0u);
    }
    const auto after = run(200, std::chrono::milliseconds(2));
    EXPECT_EQ(after.locks, 0u);
    EXPECT_EQ(after.allocations, 0u);
  }
  EXPECT_EQ(savedValue("pedalAProfile"), kProfiles[2].index);
  EXPECT_EQ(savedValue("pedalBProfile"), kProfiles[2].index);
}

TEST_F(Lv2Realtime, ControlPortsTakeNoLockOrHeap)
{
  struct Case
  {
    const char* designation;
    float value;
  };
  // Free-wheeling (offline rendering), then disabled (the host's bypass) and back.
  for (const auto& c : {Case{LV2_CORE__freeWheeling, 1.0f}, Case{LV2_CORE__freeWheeling, 0.0f},
                        Case{LV2_CORE_PREFIX "enabled", 0.0f}, Case{LV2_CORE_PREFIX "enabled", 1.0f}})
  {
    SCOPED_TRACE(testing::Message() << c.designation << " = " << c.value);
    host->setDesignatedControl(c.designation, c.value);
    const auto counts = run(100);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.allocations, 0u);
  }
}

TEST_F(Lv2Realtime, BlocksAfterAStateRestoreTakeNoLockOrHeap)
{
  // The plug-in does not declare that it may be restored while it runs, so a host restores between
  // blocks; the blocks that follow pick up the restored profiles and rebuild the models.
  host->setParameter(parameterUri("pedalAProfile"), kProfiles[0].index);
  host->setParameter(parameterUri("input"), -3.0f);
  run(200, std::chrono::milliseconds(2));
  const auto saved = host->saveState();

  host->setParameter(parameterUri("pedalAProfile"), kProfiles[1].index);
  host->setParameter(parameterUri("input"), 9.0f);
  run(200, std::chrono::milliseconds(2));
  ASSERT_EQ(savedValue("pedalAProfile"), kProfiles[1].index);

  host->restoreState(saved);
  const auto after = run(200, std::chrono::milliseconds(2));
  EXPECT_EQ(after.locks, 0u);
  EXPECT_EQ(after.allocations, 0u);
  EXPECT_EQ(savedValue("pedalAProfile"), kProfiles[0].index);
  EXPECT_EQ(savedValue("input"), -3.0);
}
} // namespace
