/*
 * Tests the nam::DSP base class: channel-count checks, optional loudness and level values,
 * prewarming with silent blocks, Reset and ResetAndPrewarm, the scoped per-thread prewarm-on-reset
 * default, pass-through processing, and the memory-length default. RecordingModel overrides the
 * virtual hooks to log each call and then defers to the base, so a test can see which sizes and
 * blocks the base class asks for and in what order.
 */
#include "nam/dsp.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// Records what the base class asks of a model.
class RecordingModel : public nam::DSP
{
public:
  RecordingModel(int prewarm_samples, int in_channels = 1, int out_channels = 1)
      : nam::DSP(in_channels, out_channels, 48000.0), prewarm_samples(prewarm_samples)
  {
  }

  void process(double** input, double** output, int num_frames) override
  {
    process_calls.push_back(num_frames);
    for (int c = 0; c < NumInputChannels(); ++c)
      for (int t = 0; t < num_frames; ++t)
        if (input[c][t] != 0.0)
          nonzero_input_seen = true;
    // The base class fills the output, so a recording model still produces the plain pass-through
    // result.
    nam::DSP::process(input, output, num_frames);
  }
  int GetPrewarmSamples() override { return prewarm_samples; }
  void SetMaxBufferSize(int size) override
  {
    buffer_size_calls.push_back(size);
    // Lets a test make Reset fail partway, after the size call has been logged.
    if (throw_on_size)
      throw std::runtime_error("size refused");
    nam::DSP::SetMaxBufferSize(size);
  }
  void SetPrewarmOnReset(bool value) override
  {
    prewarm_flag_calls.push_back(value);
    nam::DSP::SetPrewarmOnReset(value);
  }

  int prewarm_samples;
  bool throw_on_size = false;
  bool nonzero_input_seen = false;
  std::vector<int> process_calls;
  std::vector<int> buffer_size_calls;
  std::vector<bool> prewarm_flag_calls;
};
} // namespace

TEST(DSP, rejectsNonPositiveChannelCounts)
{
  // Every pair has at least one count that is zero or negative.
  for (auto [in, out] : {std::pair{1, 0}, {0, 1}, {-1, 2}, {0, 0}})
  {
    try
    {
      nam::DSP model(in, out, 48000.0);
      FAIL() << in << " x " << out << " was accepted";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "Channel counts must be positive");
    }
  }
}

TEST(DSP, loudnessIsUnknownUntilSet)
{
  nam::DSP model(1, 1, -1.0);
  EXPECT_FALSE(model.HasLoudness());
  try
  {
    model.GetLoudness();
    FAIL() << "no loudness was set";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Asked for loudness of a model that doesn't know how loud it is!");
  }
  model.SetLoudness(-20.24);
  EXPECT_TRUE(model.HasLoudness());
  EXPECT_EQ(model.GetLoudness(), -20.24);
}

TEST(DSP, levelsAreStoredAsFloatAndReadZeroWhenUnset)
{
  nam::DSP model(1, 1, -1.0);
  EXPECT_FALSE(model.HasInputLevel());
  EXPECT_FALSE(model.HasOutputLevel());
  EXPECT_EQ(model.GetInputLevel(), 0.0);
  EXPECT_EQ(model.GetOutputLevel(), 0.0);
  model.SetInputLevel(0.1);
  model.SetOutputLevel(12.3);
  EXPECT_TRUE(model.HasInputLevel());
  EXPECT_TRUE(model.HasOutputLevel());
  // 0.1 is stored as a float, so it reads back as that float widened to double rather than as the
  // double 0.1.
  EXPECT_EQ(model.GetInputLevel(), 0.10000000149011612);
  EXPECT_EQ(model.GetOutputLevel(), static_cast<double>(12.3f));
}

TEST(DSP, prewarmRunsWholeBlocksOfSilence)
{
  struct Case
  {
    int prewarm_samples;
    int max_buffer_size; // 0: never set
    std::vector<int> expected_sizes;
    std::vector<int> expected_calls;
  };
  // With a maximum size set, prewarm uses it, and with none set it uses 4096. It then runs whole
  // blocks of silence until they cover the prewarm samples: 1000 or 1024 with 512 gives two
  // blocks, and 1025 gives three. Zero samples still set the size but process nothing.
  const std::vector<Case> cases = {
      {1000, 512, {512}, {512, 512}},
      {1024, 512, {512}, {512, 512}},
      {1025, 512, {512}, {512, 512, 512}},
      {1000, 0, {4096}, {4096}},
      {0, 0, {4096}, {}},
      {0, 256, {256}, {}},
      {3, 1, {1}, {1, 1, 1}},
  };
  for (const auto& c : cases)
  {
    // Two inputs and three outputs check that prewarm feeds every input channel.
    RecordingModel model(c.prewarm_samples, 2, 3);
    if (c.max_buffer_size > 0)
      model.SetMaxBufferSize(c.max_buffer_size);
    model.prewarm();
    EXPECT_EQ(model.buffer_size_calls, c.expected_sizes) << c.prewarm_samples << "/" << c.max_buffer_size;
    EXPECT_EQ(model.process_calls, c.expected_calls) << c.prewarm_samples << "/" << c.max_buffer_size;
    // Prewarm must only ever feed silence.
    EXPECT_FALSE(model.nonzero_input_seen);
  }
}

TEST(DSP, resetRecordsSizeAndPrewarmsOnlyWhenFlagged)
{
  // The default is turned off, so a plain Reset only records the size.
  nam::ScopedPrewarmOnResetDefault off(false);
  RecordingModel model(100);
  model.Reset(44100.0, 256);
  EXPECT_EQ(model.buffer_size_calls, std::vector<int>{256});
  EXPECT_TRUE(model.process_calls.empty());
  EXPECT_EQ(model.GetMaxBufferSize(), 256);

  // ResetAndPrewarm turns the flag on for one reset and then puts back the earlier false, which
  // gives the true-then-false flag log.
  model.ResetAndPrewarm(44100.0, 256);
  EXPECT_EQ(model.process_calls, std::vector<int>{256});
  EXPECT_FALSE(model.GetPrewarmOnReset());
  EXPECT_EQ(model.prewarm_flag_calls, (std::vector<bool>{true, false}));

  model.SetPrewarmOnReset(true);
  model.Reset(48000.0, 64);
  // With the flag on, a reset to 64 prewarms 100 samples in two whole blocks of 64.
  EXPECT_EQ(model.process_calls, (std::vector<int>{256, 64, 64}));
}

TEST(DSP, resetAndPrewarmRestoresFlagWhenResetThrows)
{
  nam::ScopedPrewarmOnResetDefault off(false);
  RecordingModel model(100);
  model.throw_on_size = true;
  // The refused size makes ResetAndPrewarm throw, yet the flag log must still end with the earlier
  // value restored.
  EXPECT_THROW(model.ResetAndPrewarm(48000.0, 64), std::runtime_error);
  EXPECT_FALSE(model.GetPrewarmOnReset());
  EXPECT_EQ(model.prewarm_flag_calls, (std::vector<bool>{true, false}));
}

TEST(DSP, baseProcessCopiesSharedChannelsAndZeroesTheRest)
{
  nam::DSP one_to_two(1, 2, 48000.0);
  std::vector<double> in = {0.5, -0.25, 1.0};
  std::vector<double> out0(3, 9.0), out1(3, 9.0);
  double* inputs[] = {in.data()};
  double* outputs[] = {out0.data(), out1.data()};
  one_to_two.process(inputs, outputs, 3);
  // Channels both sides share are copied, and each extra output channel is zeroed.
  EXPECT_EQ(out0, in);
  EXPECT_EQ(out1, std::vector<double>(3, 0.0));

  nam::DSP two_to_one(2, 1, 48000.0);
  std::vector<double> other = {7.0, 7.0, 7.0};
  double* two_inputs[] = {in.data(), other.data()};
  std::vector<double> only(4, 9.0);
  double* one_output[] = {only.data()};
  // The second input has no output to go to and is ignored.
  two_to_one.process(two_inputs, one_output, 3);
  EXPECT_EQ(only, (std::vector<double>{0.5, -0.25, 1.0, 9.0})); // nothing past num_frames is written
}

TEST(DSP, prewarmDefaultIsScopedAndPerThread)
{
  EXPECT_TRUE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
  {
    nam::ScopedPrewarmOnResetDefault off(false);
    EXPECT_FALSE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
    {
      nam::ScopedPrewarmOnResetDefault on(true);
      EXPECT_TRUE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
    }
    EXPECT_FALSE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
    bool other_thread_flag = false;
    // A new thread sees the true default, so the scoped override only affects the thread that made
    // it.
    std::thread([&] { other_thread_flag = nam::DSP(1, 1, -1.0).GetPrewarmOnReset(); }).join();
    EXPECT_TRUE(other_thread_flag);
  }
  EXPECT_TRUE(nam::DSP(1, 1, -1.0).GetPrewarmOnReset());
}

TEST(DSP, memoryIsUnboundedUnlessAModelKnowsBetter)
{
  // A model that does not say how far back it remembers must never be taken for one that forgets.
  nam::DSP model(1, 1, 48000.0);
  EXPECT_EQ(model.GetMemorySamples(), nam::DSP::kUnboundedMemory);
}
