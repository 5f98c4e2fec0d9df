#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/audio/CabinetStage.h"
#include "tests/support/allocation_counter.h"

// How the cabinet plays and switches: its output is its response's convolution times its level; a new
// response fades in over the old one, the switch fades between the cabinet and the sound without it,
// and responses come and go through the mailboxes without the audio thread allocating or freeing.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

std::vector<std::vector<float>> decaying(size_t taps, float sign)
{
  std::vector<float> h(taps);
  for (size_t k = 0; k < taps; ++k)
    h[k] = sign * (float)(std::exp(-(double)k / 200.0) * std::cos(0.05 * (double)k));
  return {h};
}

std::vector<float> sine(size_t n, size_t offset = 0)
{
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = 0.3f * (float)std::sin(2.0 * M_PI * 220.0 * (double)(i + offset) / kRate);
  return v;
}

// The largest step between neighbouring samples, the measure of a click.
float largestStep(const std::vector<float>& v, size_t from, size_t to)
{
  float step = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
    step = std::max(step, std::abs(v[i] - v[i - 1]));
  return step;
}

struct Cabinet
{
  SwitchFade fade;
  CabinetStage stage;
  CabinetStage::Settings settings;

  explicit Cabinet(bool active, float levelDb = 0.0f)
  {
    fade.prepare(kRate);
    settings = {active, levelDb};
    stage.offer(std::make_unique<PartitionedConvolver>(decaying(3000, 1.0f)));
    stage.prepare(kRate, kBlock, fade, 960, settings);
  }

  // Runs mono blocks of the signal through the stage, changing nothing.
  std::vector<float> run(std::vector<float> signal, size_t from = 0)
  {
    for (size_t at = from; at < signal.size(); at += kBlock)
      stage.process(signal.data() + at, nullptr, (int)std::min<size_t>(kBlock, signal.size() - at), settings);
    return signal;
  }
};

std::vector<float> convolved(const std::vector<std::vector<float>>& impulse, std::vector<float> signal, float gain)
{
  PartitionedConvolver reference(impulse);
  for (size_t at = 0; at < signal.size(); at += kBlock)
    reference.process(signal.data() + at, nullptr, (int)std::min<size_t>(kBlock, signal.size() - at));
  for (auto& x : signal)
    x *= gain;
  return signal;
}

TEST(CabinetStage, PlaysItsResponseTimesItsLevelAndNothingWhenOff)
{
  Cabinet on(true, -6.0f);
  const auto input = sine(8 * kBlock);
  EXPECT_EQ(on.run(input), convolved(decaying(3000, 1.0f), input, std::pow(10.0f, -0.3f)));

  Cabinet off(false);
  EXPECT_EQ(off.run(input), input);
}

TEST(CabinetStage, ANewResponseFadesInOverTheOldOneWithoutAClick)
{
  const size_t length = 40 * kBlock, change = 8 * kBlock;
  auto signal = sine(length);
  Cabinet fresh(true);
  auto before = fresh.run(std::vector<float>(signal.begin(), signal.begin() + (long)change));
  // The inverted response: an instant swap would jump by twice the signal.
  EXPECT_EQ(fresh.stage.offer(std::make_unique<PartitionedConvolver>(decaying(3000, -1.0f))), nullptr);
  auto after = fresh.run(signal, change);
  std::copy(before.begin(), before.end(), after.begin());

  const float steady = largestStep(after, 0, change);
  EXPECT_LE(largestStep(after, change - 1, change + (size_t)fresh.fade.length() + 1), 1.05f * steady);
  // Once the fade is over, what plays is the new response alone, which heard the guitar from the change.
  PartitionedConvolver reference(decaying(3000, -1.0f));
  std::vector<float> tail(signal.begin() + (long)change, signal.end());
  for (size_t at = 0; at < tail.size(); at += kBlock)
    reference.process(tail.data() + at, nullptr, kBlock);
  for (size_t i = change + 2 * (size_t)fresh.fade.length(); i < length; ++i)
    ASSERT_EQ(after[i], tail[i - change]) << i;
  EXPECT_FALSE(fresh.stage.isFading());
  EXPECT_NE(fresh.stage.takeRetired(), nullptr);
  EXPECT_EQ(fresh.stage.takeRetired(), nullptr);
}

TEST(CabinetStage, TheSwitchFadesBothWays)
{
  for (bool startOn : {false, true})
  {
    Cabinet cabinet(startOn);
    const size_t length = 30 * kBlock, change = 10 * kBlock;
    auto signal = sine(length);
    auto first = cabinet.run(std::vector<float>(signal.begin(), signal.begin() + (long)change));
    cabinet.settings.active = !startOn;
    auto out = cabinet.run(signal, change);
    std::copy(first.begin(), first.end(), out.begin());
    const float steady = std::max(largestStep(out, 0, change), largestStep(out, length - 4 * kBlock, length));
    EXPECT_LE(largestStep(out, change - 1, change + (size_t)cabinet.fade.length() + 1), 1.05f * steady)
        << (startOn ? "off" : "on");
    if (startOn) // switched off: exactly the sound without it once faded
    {
      for (size_t i = change + (size_t)cabinet.fade.length(); i < length; ++i)
        ASSERT_EQ(out[i], signal[i]) << i;
    }
  }
}

TEST(CabinetStage, ResponsesComeAndGoWithoutTheAudioThreadAllocatingOrFreeing)
{
  Cabinet cabinet(true);
  auto signal = sine(200 * kBlock);
  // Responses are offered far faster than they fade, from another thread, which also takes the
  // retired ones; offers never taken come back to it.
  std::atomic<bool> done{false};
  std::atomic<int> destroyed{0};
  std::thread loader(
      [&]
      {
        for (int i = 0; !done.load(); ++i)
        {
          if (cabinet.stage.offer(std::make_unique<PartitionedConvolver>(decaying(500 + (size_t)i % 3000, i % 2 ? 1.0f : -1.0f))))
            ++destroyed;
          while (cabinet.stage.takeRetired())
            ++destroyed;
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
      });
  size_t allocations = 0;
  for (size_t at = 0; at < signal.size(); at += kBlock)
  {
    cabinet.settings.active = (at / kBlock) % 37 != 0;
    gravelhorn::testing::AllocationCounter counter;
    cabinet.stage.process(signal.data() + at, nullptr, kBlock, cabinet.settings);
    allocations += counter.count();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  done = true;
  loader.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(destroyed.load(), 10);
  for (float x : signal)
    ASSERT_TRUE(std::isfinite(x));
}
} // namespace
