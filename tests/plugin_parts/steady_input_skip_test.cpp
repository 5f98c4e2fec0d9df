// The pedals' models are left out where their input has held one value longer than they remember
// (plugin/audio/SteadyInputSkipper): renders must not change by a bit, at any host rate, block size or
// channel layout, across the switch back to sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "nam/get_dsp.h"
#include "plugin/audio/ResamplingNAM.h"
#include "tests/support/counting_model.h"

using gravelhorn::testing::CountingModel;

namespace
{
nlohmann::json modelFile(const std::string& relativePath)
{
  return nlohmann::json::parse(
      juce::File(GRAVELHORN_SOURCE_DIR).getChildFile(relativePath).loadFileAsString().toStdString());
}

struct Pedal
{
  CountingModel* model;
  std::unique_ptr<ResamplingNAM> wrapper;
};

// Wrapped, reset and prewarmed as the loader does; with skips unless told otherwise.
Pedal pedal(const nlohmann::json& file, double hostRate, int block, bool skips)
{
  auto counting = std::make_unique<CountingModel>(nam::get_dsp(file), skips);
  CountingModel* raw = counting.get();
  auto wrapper = std::make_unique<ResamplingNAM>(std::move(counting), hostRate);
  wrapper->Reset(hostRate, block);
  wrapper->prewarm();
  raw->framesRun = 0;
  return {raw, std::move(wrapper)};
}

// Notes separated by digital silence: from the start, a short gap, one shorter than the model's memory,
// and longer ones that end at odd places; silence at the end. memory in host samples.
std::vector<double> notesWithGaps(long memory, double rate)
{
  const long gaps[] = {memory + 3001, 37, memory / 2, memory + 7001, 2 * memory + 333, memory + 5000};
  std::vector<double> signal;
  for (size_t g = 0; g < std::size(gaps); ++g)
  {
    signal.resize(signal.size() + (size_t)gaps[g], 0.0);
    if (g + 1 == std::size(gaps))
      break;
    const double pitch = 110.0 * (1.0 + 0.25 * (double)g);
    for (int t = 0; t < 2500; ++t)
      signal.push_back(0.4 * std::exp(-t / 900.0) *
                       (std::sin(6.283185307179586 * pitch * t / rate) +
                        0.3 * std::sin(6.283185307179586 * 3.0 * pitch * t / rate)));
  }
  return signal;
}

bool sameBits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// How the models run the input: one channel alone, or a stereo pair (processPair).
enum class Layout
{
  mono,
  stereo
};

struct Case
{
  const char* model;
  bool forgets; // a finite memory: some samples must be left out
};

TEST(SteadyInputSkip, rendersWithSilenceGapsAreBitIdenticalToRunningTheModelThroughout)
{
  // The chain flushes denormals; the resamplers' filter tails reach zero only then.
  juce::ScopedNoDenormals noDenormals;
  for (const Case c : {Case{"tests/data/wavenet_builtin_shape.nam", true},
                       Case{"tests/architectures/data/lstm_one_layer.nam", false}})
  {
    const auto file = modelFile(c.model);
    const long memory = nam::get_dsp(file)->GetMemorySamples();
    ASSERT_EQ(memory >= 0, c.forgets) << c.model;
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
      for (int block : {64, 97, 512})
        for (Layout layout : {Layout::mono, Layout::stereo})
        {
          const std::string what = std::string(c.model) + ", " + std::to_string((int)rate) +
                                   " Hz, blocks of " + std::to_string(block) +
                                   (layout == Layout::mono ? ", mono" : ", stereo");
          // The gaps are sized by the WaveNet's memory, for both models.
          const long hostMemory = (long)std::ceil(6346.0 * rate / 48000.0);
          const auto left = notesWithGaps(hostMemory, rate);
          // The right side's gaps begin and end elsewhere: one side can rest while the other plays.
          std::vector<double> right(1234, 0.0);
          for (double x : left)
            right.push_back(0.7 * x);
          right.resize(left.size());

          Pedal skipping[2] = {pedal(file, rate, block, true), pedal(file, rate, block, true)};
          Pedal running[2] = {pedal(file, rate, block, false), pedal(file, rate, block, false)};
          std::vector<double> inputs[2] = {left, right};
          std::vector<double> skipped[2] = {left, right}, ran[2] = {left, right};
          const int sides = layout == Layout::mono ? 1 : 2;
          // Blocks of the prepared size and smaller ones, as hosts give them.
          const int sizes[] = {block, block / 3 + 1, block, 1, block - 1};
          size_t start = 0;
          for (size_t b = 0; start < left.size(); ++b)
          {
            const int n = (int)std::min<size_t>((size_t)sizes[b % std::size(sizes)], left.size() - start);
            if (layout == Layout::stereo)
              ResamplingNAM::processPair(*skipping[0].wrapper, inputs[0].data() + start,
                                         skipped[0].data() + start, *skipping[1].wrapper,
                                         inputs[1].data() + start, skipped[1].data() + start, n);
            else
              skipping[0].wrapper->process(inputs[0].data() + start, skipped[0].data() + start, n);
            for (int side = 0; side < sides; ++side)
              running[side].wrapper->process(inputs[side].data() + start, ran[side].data() + start, n);
            start += (size_t)n;
          }

          for (int side = 0; side < sides; ++side)
          {
            for (size_t t = 0; t < left.size(); ++t)
              ASSERT_TRUE(sameBits(skipped[side][t], ran[side][t]))
                  << what << ", side " << side << ", sample " << t << ": " << skipped[side][t] << " against "
                  << ran[side][t];
            const long leftOut = running[side].model->framesRun - skipping[side].model->framesRun;
            if (!c.forgets)
              EXPECT_EQ(leftOut, 0) << what;
            else
            {
              // The silence at the start and the three long gaps, in model samples, each but its first
              // memory samples and a margin for the resampler's filter tails.
              long atLeast = 0;
              for (long gap : {hostMemory + 3001, hostMemory + 7001, 2 * hostMemory + 333})
                atLeast += gap * 48000 / (long)rate - memory - 2000;
              EXPECT_GT(leftOut, atLeast) << what << ", side " << side;
            }
          }
        }
  }
}

// Two pedals in a row, as the stage plays them: the second one's input in silence is the first one's
// resting output after its interpolators, which repeats once per cycle of the two rates rather than
// holding one value. The second pedal must leave out its long gaps at every rate, bit for bit.
TEST(SteadyInputSkip, aPedalAfterARestingOneIsLeftOutAtEveryRate)
{
  juce::ScopedNoDenormals noDenormals;
  const auto file = modelFile("tests/data/wavenet_builtin_shape.nam");
  const long memory = nam::get_dsp(file)->GetMemorySamples();
  ASSERT_GT(memory, 0);
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
  {
    const int block = 64;
    const long hostMemory = (long)std::ceil(memory * rate / 48000.0);
    const auto input = notesWithGaps(hostMemory, rate);
    Pedal first = pedal(file, rate, block, true);
    Pedal skipping = pedal(file, rate, block, true);
    Pedal running = pedal(file, rate, block, false);
    std::vector<double> between(input.size()), skipped(input.size()), ran(input.size());
    const int sizes[] = {block, 17, block, 1, block - 5};
    size_t start = 0;
    for (size_t b = 0; start < input.size(); ++b)
    {
      const int n = (int)std::min<size_t>((size_t)sizes[b % std::size(sizes)], input.size() - start);
      first.wrapper->process(const_cast<double*>(input.data()) + start, between.data() + start, n);
      skipping.wrapper->process(between.data() + start, skipped.data() + start, n);
      running.wrapper->process(between.data() + start, ran.data() + start, n);
      start += (size_t)n;
    }
    const std::string what = std::to_string((int)rate) + " Hz";
    for (size_t t = 0; t < input.size(); ++t)
      ASSERT_TRUE(sameBits(skipped[t], ran[t])) << what << ", sample " << t;
    // The first pedal's resting output is not zero, or this would show nothing new.
    EXPECT_NE(between[(size_t)hostMemory], 0.0) << what;
    // The silence at the start and the three long gaps, each but its first memory samples, a cycle of
    // the rates and a margin for the filter tails of both pedals.
    long atLeast = 0;
    for (long gap : {hostMemory + 3001, hostMemory + 7001, 2 * hostMemory + 333})
      atLeast += gap * 48000 / (long)rate - memory - 480 - 4000;
    EXPECT_GT(running.model->framesRun - skipping.model->framesRun, atLeast) << what;
  }
}

// A model whose output is its input plus a record of its last `memory` inputs, each weighted by its
// age: any sample it missed or read twice shows in every output for `memory` samples after.
class WeightedWindow : public nam::DSP
{
public:
  explicit WeightedWindow(long memory) : nam::DSP(1, 1, 48000.0), history((size_t)memory, 0.0) {}
  void process(double** input, double** output, int n) override
  {
    framesRun += n;
    for (int i = 0; i < n; ++i)
    {
      double sum = input[0][i];
      for (size_t k = 0; k < history.size(); ++k)
        sum += (double)(k + 2) * history[k];
      history.erase(history.begin());
      history.push_back(input[0][i]);
      output[0][i] = sum;
    }
  }
  long GetMemorySamples() const override { return (long)history.size(); }
  std::vector<double> history;
  long framesRun = 0;
};

TEST(SteadyInputSkip, aRepeatingCycleOrAHeldValueIsLeftOutAndTheModelCatchesUpWhereverItEnds)
{
  constexpr int period = 5;
  constexpr long memory = 7;
  const double cycle[period] = {0.25, -0.5, 0.25, 1.0, 0.0};
  // The cycle, or one value, held for lengths that end it at every phase of the period, and long enough
  // to be left out or not.
  for (bool held : {false, true})
    for (int length = 10; length < 60; ++length)
      for (int block : {1, 3, 16})
      {
        const std::string what = std::string(held ? "a held value" : "a cycle") + " of " +
                                 std::to_string(length) + ", blocks of " + std::to_string(block);
        std::vector<double> input;
        for (int t = 0; t < 9; ++t)
          input.push_back(0.125 * t);
        for (int t = 0; t < length; ++t)
          input.push_back(held ? 0.75 : cycle[t % period]);
        for (int t = 0; t < 20; ++t)
          input.push_back(-0.0625 * t);
        WeightedWindow skippedModel(memory), ranModel(memory);
        skippedModel.SetMaxBufferSize(block);
        quenby_sound::SteadyInputSkipper skipper;
        skipper.prepare(period, block);
        std::vector<double> skipped(input);
        for (size_t start = 0; start < input.size(); start += (size_t)block)
        {
          const int n = (int)std::min<size_t>((size_t)block, input.size() - start);
          skipper.process(skippedModel, skipped.data() + start, skipped.data() + start, n);
        }
        std::vector<double> ran(input.size());
        double* in = input.data();
        double* out = ran.data();
        ranModel.process(&in, &out, (int)input.size());
        for (size_t t = 0; t < input.size(); ++t)
          ASSERT_EQ(skipped[t], ran[t]) << what << ", sample " << t;
        // A held value's first memory + 1 samples run, and nothing more; a cycle's first period and
        // memory samples, and the model catches up by the samples left out modulo the period.
        const long leftOut = std::max<long>(0, length - (held ? memory + 1 : memory + period));
        EXPECT_EQ((long)input.size() - skippedModel.framesRun, held ? leftOut : leftOut - leftOut % period)
            << what;
      }
}

// A model that remembers its last `memory` inputs: y = 1 + their sum and the current input's. After a
// reset its history holds ones, which no input leaves behind, so a skip that outlived a reset would show.
class WindowSum : public nam::DSP
{
public:
  explicit WindowSum(long memory) : nam::DSP(1, 1, 48000.0), history((size_t)memory, 1.0) {}
  void process(double** input, double** output, int n) override
  {
    for (int i = 0; i < n; ++i)
    {
      double sum = 1.0 + input[0][i];
      for (double h : history)
        sum += h;
      if (!history.empty())
      {
        history.erase(history.begin());
        history.push_back(input[0][i]);
      }
      output[0][i] = sum;
    }
  }
  long GetMemorySamples() const override { return (long)history.size(); }
  int GetPrewarmSamples() override { return (int)history.size() + 1; }
  void Reset(double rate, int maxBlock) override
  {
    nam::DSP::Reset(rate, maxBlock);
    std::fill(history.begin(), history.end(), 1.0);
  }
  std::vector<double> history;
};

TEST(SteadyInputSkip, aResetOrPrewarmEndsTheSkip)
{
  for (bool reset : {true, false})
  {
    auto model = std::make_unique<WindowSum>(5);
    ResamplingNAM wrapper(std::move(model), 48000.0);
    wrapper.Reset(48000.0, 64);
    // Held at 0.25 long enough to be left out, then a reset (the ones come back) or a prewarm (zeros).
    std::vector<double> held(64, 0.25), out(64);
    wrapper.process(held.data(), out.data(), 64);
    ASSERT_EQ(out[63], 1.0 + 6 * 0.25);
    if (reset)
      wrapper.Reset(48000.0, 64);
    else
      wrapper.prewarm();
    wrapper.process(held.data(), out.data(), 64);
    const double first = reset ? 1.0 + 5.0 + 0.25 : 1.0 + 0.25;
    EXPECT_EQ(out[0], first) << (reset ? "after a reset" : "after a prewarm");
    EXPECT_EQ(out[63], 1.0 + 6 * 0.25);
  }
}

// The identity, remembering nothing: it answers -0.0 with -0.0 and +0.0 with +0.0.
class Identity : public nam::DSP
{
public:
  Identity() : nam::DSP(1, 1, 48000.0) {}
  long GetMemorySamples() const override { return 0; }
  long framesRun = 0;
  void process(double** input, double** output, int n) override
  {
    framesRun += n;
    nam::DSP::process(input, output, n);
  }
};

TEST(SteadyInputSkip, heldValuesAreBitPatternsSoMinusZeroIsNotPlusZero)
{
  quenby_sound::SteadyInputSkipper skipper;
  Identity model;
  model.SetMaxBufferSize(16);
  std::vector<double> block(16);
  const double values[] = {0.0, -0.0, 0.0, std::nan(""), std::nan("")};
  long framesExpected = 0;
  for (double value : values)
  {
    std::fill(block.begin(), block.end(), value);
    std::vector<double> out(16, 1.0);
    skipper.process(model, block.data(), out.data(), 16);
    for (double y : out)
      ASSERT_TRUE(std::isnan(value) ? std::isnan(y) : sameBits(y, value)) << value;
    // The first sample of a new value runs; the rest are known. A NaN is never taken as held.
    framesExpected += std::isnan(value) ? 16 : 1;
    EXPECT_EQ(model.framesRun, framesExpected) << value;
  }
}
} // namespace
