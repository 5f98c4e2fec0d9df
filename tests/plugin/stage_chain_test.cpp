#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "nam/get_dsp.h"
#include "plugin/audio/StageChain.h"
#include "plugin/models/ProfileLibrary.h"
#include "tests/plugin/processor_harness.h"
#include "tests/plugin/user_model_files.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/counting_model.h"

using namespace gravelhorn::testing;

namespace
{
// A chain with meter slots of its own, as a test (or a tool) runs it without a processor.
struct StandaloneChain
{
  std::array<std::atomic<float>, 8> slots;
  std::unique_ptr<StageChain> chain;

  StandaloneChain()
  {
    for (auto& slot : slots)
      slot = -60.0f;
    chain = std::make_unique<StageChain>(StageChain::MeterSlots{
        {&slots[0], &slots[1]}, {&slots[2], &slots[3]}, {&slots[4], &slots[5]}, {&slots[6], &slots[7]}});
  }
};

// Both channels' models of a pedal, built as the processor builds a profile's.
struct PedalModels
{
  std::array<std::unique_ptr<ResamplingNAM>, 2> owned;

  StageChain::PedalModels pointers() const { return {owned[0].get(), owned[1].get()}; }
};

PedalModels profileModels(int index, double rate, int block)
{
  PedalModels models;
  models.owned = ProfileLibrary::loadForChannels(index, rate, block);
  return models;
}

// The settings the processor's chain follows, read from its parameters as they stand.
StageChain::Settings settingsOf(MorrowgateAudioProcessor& processor)
{
  StageChain::Settings settings;
  settings.input = rawParameter(processor, "input");
  settings.gateActive = rawParameter(processor, "gateActive") > 0.5f;
  settings.tight = rawParameter(processor, "tight");
  settings.pedals[0] = {rawParameter(processor, "pedalABypass") > 0.5f, rawParameter(processor, "pedalAMix"),
                        processor.getNormaliseLevel(0)};
  settings.pedals[1] = {rawParameter(processor, "pedalBBypass") > 0.5f, rawParameter(processor, "pedalBMix"),
                        processor.getNormaliseLevel(1)};
  settings.highCut = rawParameter(processor, "highCut");
  settings.tone = rawParameter(processor, "tone");
  settings.mid = rawParameter(processor, "mid");
  settings.shape = rawParameter(processor, "shape");
  settings.output = rawParameter(processor, "output");
  return settings;
}

// Every stage engaged, pedal B included, away from the defaults.
void engageEveryStage(MorrowgateAudioProcessor& processor)
{
  const std::pair<const char*, float> values[] = {
      {"input", 6.0f}, {"pedalBBypass", 0.0f}, {"tight", 0.12f},  {"highCut", 0.7f},   {"tone", 30.0f},
      {"mid", 3.0f},   {"shape", 2.0f},        {"output", -3.0f}, {"pedalAMix", 0.7f}, {"pedalBMix", 0.4f}};
  for (const auto& [id, value] : values)
    setParameter(processor, id, value);
}

// Runs inputs (one signal per channel) through the chain in blocks, as runChannels does the processor.
std::vector<std::vector<float>> runChain(StageChain& chain, const std::vector<std::vector<float>>& inputs,
                                         int blockSize, const StageChain::Settings& settings,
                                         const PedalModels& pedalA, const PedalModels& pedalB)
{
  const int channels = (int)inputs.size();
  const size_t length = inputs.front().size();
  std::vector<std::vector<float>> output((size_t)channels, std::vector<float>(length));
  juce::AudioBuffer<float> buffer(channels, blockSize);
  for (size_t offset = 0; offset < length; offset += (size_t)blockSize)
  {
    const int n = (int)std::min<size_t>((size_t)blockSize, length - offset);
    buffer.setSize(channels, n, false, false, true);
    for (int c = 0; c < channels; ++c)
      std::copy(inputs[(size_t)c].begin() + (long)offset, inputs[(size_t)c].begin() + (long)offset + n,
                buffer.getWritePointer(c));
    EXPECT_EQ(chain.process(buffer, channels, channels, settings, pedalA.pointers(), pedalB.pointers()), 0);
    for (int c = 0; c < channels; ++c)
      std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                output[(size_t)c].begin() + (long)offset);
  }
  return output;
}

// The first sample whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return (long)i;
  return a.size() == b.size() ? -1 : (long)a.size();
}

// On its own, given the processor's settings and models built as the processor's, the chain gives the
// processor's output and meter readings bit for bit: at and away from the models' rate, mono and stereo,
// in blocks of the prepared size and in odd ones, and with a player's model at its own rate and level.
TEST(StageChain, RunsOnItsOwnExactlyAsTheProcessorRunsIt)
{
  struct Case
  {
    double rate;
    int channels;
    int preparedBlock;
    int blockSize;
    bool userModelInA;
  };
  ModelFiles files;
  auto loud = ModelFiles::atRate(ModelFiles::wavenet(), 44100.0);
  loud["metadata"]["loudness"] = -12.0;
  const auto userModelFile = files.write("loud.nam", loud);
  for (const auto& c : {Case{44100.0, 2, 512, 512, false}, Case{48000.0, 1, 256, 97, false},
                        Case{96000.0, 2, 64, 64, false}, Case{88200.0, 1, 512, 512, false},
                        Case{44100.0, 2, 128, 37, false}, Case{48000.0, 2, 512, 200, true}})
  {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels, blocks of "
                                      << c.blockSize << (c.userModelInA ? ", a user model in pedal A" : ""));
    auto processor = makeProcessor(c.channels);
    engageEveryStage(*processor);
    if (c.userModelInA)
      processor->loadUserModel(0, userModelFile);
    processor->prepareToPlay(c.rate, c.preparedBlock);
    ASSERT_TRUE(processor->waitForPendingModelLoads(10000));
    ASSERT_TRUE(processor->arePedalAModelsLoaded());
    ASSERT_TRUE(processor->arePedalBModelsLoaded());

    StandaloneChain standalone;
    const auto settings = settingsOf(*processor);
    PedalModels pedalA;
    if (c.userModelInA)
    {
      const auto model = processor->getPedalUserModel(0);
      ASSERT_NE(model, nullptr);
      pedalA.owned = {model->build(c.rate, c.preparedBlock), model->build(c.rate, c.preparedBlock)};
      // The level gain comes into play, and the model resamples.
      ASSERT_NE(pedalA.owned[0]->getLevelGain(), 1.0);
      ASSERT_GT(pedalA.owned[0]->getLatency(), 0);
    }
    else
      pedalA = profileModels(processor->getLoadedProfileA(), c.rate, c.preparedBlock);
    const auto pedalB = profileModels(processor->getLoadedProfileB(), c.rate, c.preparedBlock);
    standalone.chain->prepare(c.rate, c.preparedBlock, c.channels, settings);
    standalone.chain->restartDryDelays(c.rate);

    // The right channel differs from the left, so that a mix-up of channels shows.
    const int length = (int)(0.4 * c.rate);
    std::vector<std::vector<float>> inputs{testSignal(length, c.rate, 1)};
    if (c.channels == 2)
      inputs.push_back(testSignal(length, c.rate, 2));
    for (auto& sample : inputs.back())
      sample *= 0.7f;

    const auto expected = runChannels(*processor, inputs, c.blockSize);
    const auto actual = runChain(*standalone.chain, inputs, c.blockSize, settings, pedalA, pedalB);
    for (int channel = 0; channel < c.channels; ++channel)
      EXPECT_EQ(firstDifference(actual[(size_t)channel], expected[(size_t)channel]), -1)
          << "channel " << channel;

    const std::atomic<float>* processorSlots[8] = {&processor->inputPeakDbL,  &processor->inputPeakDbR,
                                                   &processor->inputRmsDbL,   &processor->inputRmsDbR,
                                                   &processor->outputPeakDbL, &processor->outputPeakDbR,
                                                   &processor->outputRmsDbL,  &processor->outputRmsDbR};
    for (int slot = 0; slot < 8; ++slot)
      EXPECT_EQ(standalone.slots[(size_t)slot].load(), processorSlots[slot]->load()) << "meter slot " << slot;
  }
}

// Both channels' models of a profile, counting the samples they run, and leaving out none unless
// allowed to.
struct CountedPedal
{
  PedalModels models;
  std::array<CountingModel*, 2> counts{};
};

CountedPedal countedProfile(const char* name, double rate, int block, bool skips)
{
  const auto file = nlohmann::json::parse(juce::File(GRAVELHORN_SOURCE_DIR)
                                              .getChildFile(juce::String("resources/") + name + ".nam")
                                              .loadFileAsString()
                                              .toStdString());
  CountedPedal pedal;
  for (size_t c = 0; c < 2; ++c)
  {
    auto counting = std::make_unique<CountingModel>(nam::get_dsp(file), skips);
    pedal.counts[c] = counting.get();
    pedal.models.owned[c] = std::make_unique<ResamplingNAM>(std::move(counting), rate);
    pedal.models.owned[c]->Reset(rate, block);
    pedal.models.owned[c]->prewarm();
  }
  return pedal;
}

// Silence (digital, then after notes) leaves the pedals' models out, and the chain's output does not
// change by a bit: at the four common rates, mono and stereo, both pedals on, with the default tight
// high-pass (whose tail outlasts the gaps here) and a steeper one (whose tail ends within them).
TEST(StageChain, RendersWithSilenceExactlyAsWithEveryModelRunning)
{
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
    for (int channels : {1, 2})
      for (float tight : {0.0f, 0.12f})
      {
        SCOPED_TRACE(::testing::Message() << rate << " Hz, " << channels << " channels, tight " << tight);
        const int block = 97;
        const auto quiet = [rate](double seconds)
        { return std::vector<float>((size_t)(seconds * rate), 0.0f); };
        std::vector<std::vector<float>> inputs;
        for (int c = 0; c < channels; ++c)
        {
          std::vector<float> signal = quiet(0.4);
          for (int notes = 0; notes < 2; ++notes)
          {
            const auto played = testSignal((int)(0.25 * rate), rate, (unsigned)(1 + c));
            signal.insert(signal.end(), played.begin(), played.end());
            const auto gap = quiet(notes == 0 ? 1.0 : 0.5);
            signal.insert(signal.end(), gap.begin(), gap.end());
          }
          inputs.push_back(signal);
        }
        StageChain::Settings settings;
        settings.pedals[1].bypass = false;
        settings.tight = tight;
        std::vector<std::vector<float>> outputs[2];
        long framesRunA[2] = {}, framesRunB[2] = {};
        for (bool skips : {false, true})
        {
          const auto pedalA = countedProfile("DUNE", rate, block, skips);
          const auto pedalB = countedProfile("HOWL", rate, block, skips);
          StandaloneChain standalone;
          standalone.chain->prepare(rate, block, channels, settings);
          standalone.chain->restartDryDelays(rate);
          for (auto* count : {pedalA.counts[0], pedalA.counts[1], pedalB.counts[0], pedalB.counts[1]})
            count->framesRun = 0;
          outputs[skips] = runChain(*standalone.chain, inputs, block, settings, pedalA.models, pedalB.models);
          framesRunA[skips] = pedalA.counts[0]->framesRun;
          framesRunB[skips] = pedalB.counts[0]->framesRun;
        }
        for (int c = 0; c < channels; ++c)
          EXPECT_EQ(firstDifference(outputs[1][(size_t)c], outputs[0][(size_t)c]), -1) << "channel " << c;
        // Pedal A's model is left out in the silence at the start, all but its memory and the resampler's
        // filter tails. In the gaps the tight filter's tail must first reach zero: the resamplers flush it
        // once it is below a float's range, the direct path at 48 kHz only once it is below a double's.
        // Pedal B's input is pedal A's resting output: held by the direct path, repeating once per few
        // cycles of the rates through the resamplers, whose period (480 model samples) B waits out too.
        const long leftOutA = framesRunA[0] - framesRunA[1], leftOutB = framesRunB[0] - framesRunB[1];
        EXPECT_GT(leftOutA, (long)(0.4 * 48000.0) - 6346 - 2000);
        if (tight > 0.0f && rate != 48000.0)
          EXPECT_GT(leftOutA, (long)(0.9 * 48000.0));
        EXPECT_GT(leftOutB, tight > 0.0f ? (long)48000 : (long)(0.4 * 48000.0) - 2 * 6346 - 480 - 2000);
      }
}

// Once prepared the chain allocates nothing while it runs: any block size up to the prepared one, a
// pedal without models, mono blocks after stereo ones, and controls moved between blocks.
TEST(StageChain, AllocatesNothingWhileProcessing)
{
  ensureJuceInitialised();
  constexpr double rate = 44100.0;
  StandaloneChain standalone;
  StageChain::Settings settings;
  settings.pedals[1].bypass = false;
  settings.highCut = 0.5f;
  settings.tight = 0.2f;
  const auto pedalA = profileModels(MorrowgateAudioProcessor::defaultPedalAProfile, rate, 512);
  const PedalModels noModels;
  standalone.chain->prepare(rate, 512, 2, settings);
  standalone.chain->restartDryDelays(rate);

  const auto signal = testSignal(StageChain::minimumScratchCapacity, rate);
  juce::AudioBuffer<float> buffer(2, StageChain::minimumScratchCapacity);
  size_t allocations = 0;
  int step = 0;
  for (int channels : {2, 1})
    for (int n : {512, 64, 1, 300, StageChain::minimumScratchCapacity, 17})
    {
      buffer.setSize(2, n, false, false, true);
      for (int c = 0; c < 2; ++c)
        std::copy(signal.begin(), signal.begin() + n, buffer.getWritePointer(c));
      settings.mid = (float)(step % 7) - 3.0f;
      settings.tone = (float)(step % 5) * 10.0f;
      settings.highCut = (float)(step % 3) * 0.3f;
      ++step;
      AllocationCounter counter;
      standalone.chain->process(buffer, channels, 2, settings, pedalA.pointers(), noModels.pointers());
      allocations += counter.count();
    }
  EXPECT_EQ(allocations, 0u);

  // Silence long enough for both pedals' models to be left out (pedal B's behind pedal A's resting
  // output, which repeats a period), then playing, where pedal B's model first catches up.
  const auto countedA = countedProfile("DUNE", rate, 512, true);
  const auto countedB = countedProfile("HOWL", rate, 512, true);
  StandaloneChain quiet;
  quiet.chain->prepare(rate, 512, 2, settings);
  quiet.chain->restartDryDelays(rate);
  buffer.setSize(2, 512, false, false, true);
  long framesOffered = 0;
  for (int b = 0; b < 120; ++b)
  {
    for (int c = 0; c < 2; ++c)
      if (b < 100)
        buffer.clear();
      else
        std::copy(signal.begin(), signal.begin() + 512, buffer.getWritePointer(c));
    AllocationCounter counter;
    quiet.chain->process(buffer, 2, 2, settings, countedA.models.pointers(), countedB.models.pointers());
    allocations += counter.count();
    framesOffered += 512;
  }
  EXPECT_EQ(allocations, 0u) << "in and after silence";
  EXPECT_LT(countedB.counts[0]->framesRun, framesOffered * 48000 / (long)rate / 2) << "pedal B was not left out";
}

// A 48 kHz model whose every output sample is NaN.
class NonFiniteModel : public nam::DSP
{
public:
  NonFiniteModel() : nam::DSP(1, 1, 48000.0) {}
  void process(double** input, double** output, int n) override
  {
    for (int i = 0; i < n; ++i)
      output[0][i] = std::numeric_limits<double>::quiet_NaN();
  }
};

// A model whose output goes non-finite is silenced, the dry signal plays on, and the chain reports its
// pedal once, so that its owner has a fresh model built; a bypassed pedal's model is not run at all.
TEST(StageChain, ReportsAModelWithNonFiniteOutputOnceAndPlaysItsDrySignal)
{
  ensureJuceInitialised();
  constexpr double rate = 48000.0;
  constexpr int block = 256;
  const auto wrap = [&]
  {
    auto model = std::make_unique<ResamplingNAM>(std::make_unique<NonFiniteModel>(), rate);
    model->Reset(rate, block);
    return model;
  };
  struct Case
  {
    int pedal;
    bool bypass;
    std::vector<int> reports; // per block
  };
  for (const auto& c : {Case{0, false, {1, 0, 0}}, Case{1, false, {2, 0, 0}}, Case{1, true, {0, 0, 0}}})
  {
    SCOPED_TRACE(::testing::Message() << "pedal " << c.pedal << (c.bypass ? ", bypassed" : ""));
    StandaloneChain standalone;
    StageChain::Settings settings;
    settings.gateActive = false;
    settings.pedals[(size_t)c.pedal].bypass = c.bypass;
    PedalModels broken, none;
    broken.owned[0] = wrap();
    const auto& pedalA = c.pedal == 0 ? broken : none;
    const auto& pedalB = c.pedal == 1 ? broken : none;
    standalone.chain->prepare(rate, block, 1, settings);
    standalone.chain->restartDryDelays(rate);

    const auto signal = sine(440.0, rate, block, 0.5f);
    juce::AudioBuffer<float> buffer(1, block);
    for (int expected : c.reports)
    {
      std::copy(signal.begin(), signal.end(), buffer.getWritePointer(0));
      EXPECT_EQ(standalone.chain->process(buffer, 1, 1, settings, pedalA.pointers(), pedalB.pointers()),
                expected);
      const float* out = buffer.getReadPointer(0);
      EXPECT_TRUE(std::all_of(out, out + block, [](float x) { return std::isfinite(x); }));
    }
    // The dry half of the mix (or the whole bypassed pedal) still sounds.
    EXPECT_GT(rmsOf(std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + block), 0, block),
              0.05);
  }
}
} // namespace
