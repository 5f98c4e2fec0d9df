#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "nam/get_dsp.h"
#include "tests/plugin/processor_harness.h"
#include "tests/plugin/user_model_files.h"
#include "tests/support/allocation_counter.h"

using namespace gravelhorn::testing;

namespace
{
constexpr int loadTimeoutMs = 60000;

// The delay a pedal adds at a host rate: a model at the same rate adds none; one at another rate adds
// what its wrapper reports (measured by the wrapper's own tests).
int pedalLatency(double hostRate, double modelRate)
{
  if (std::abs(hostRate - modelRate) <= 0.5)
    return 0;
  auto network = nam::get_dsp(nlohmann::json{{"version", "0.7.0"},
                                             {"architecture", "Linear"},
                                             {"config", {{"receptive_field", 1}, {"bias", false}}},
                                             {"weights", {1.0}}});
  ResamplingNAM wrapper(std::move(network), hostRate, modelRate);
  wrapper.Reset(hostRate, 256);
  return wrapper.getLatency();
}

// Pedal A fully wet on whatever it plays, pedal B bypassed, no gate: pedal A is all that shapes the sound.
std::unique_ptr<MorrowgateAudioProcessor> pedalAOnly()
{
  auto processor = makeProcessor();
  setParameter(*processor, "pedalAMix", 1.0f);
  setParameter(*processor, "gateActive", 0.0f);
  return processor;
}

// The model as the engine builds it on its own, at its own rate, reset and prewarmed like a pedal's.
std::unique_ptr<nam::DSP> buildDirectly(const nlohmann::json& model, double rate, int block)
{
  nam::DspLoadOptions options;
  options.prewarm_on_reset = false;
  auto network = nam::get_dsp(model, options);
  network->Reset(rate, block);
  network->prewarm();
  return network;
}

std::vector<double> run(nam::DSP& model, const std::vector<double>& input, int block)
{
  std::vector<double> output(input.size());
  for (size_t offset = 0; offset < input.size(); offset += (size_t)block)
  {
    const int n = (int)std::min<size_t>((size_t)block, input.size() - offset);
    double* in = const_cast<double*>(input.data()) + offset;
    double* out = output.data() + offset;
    model.process(&in, &out, n);
  }
  return output;
}

std::vector<double> sineAt(double hz, double rate, int count)
{
  std::vector<double> s((size_t)count);
  for (int i = 0; i < count; ++i)
    s[(size_t)i] = 0.3 * std::sin(2.0 * M_PI * hz * i / rate);
  return s;
}

double rms(const std::vector<double>& s, size_t from)
{
  double sum = 0.0;
  for (size_t i = from; i < s.size(); ++i)
    sum += s[i] * s[i];
  return std::sqrt(sum / (double)(s.size() - from));
}

struct Architecture
{
  const char* name;
  nlohmann::json (*model)();
};
const Architecture architectures[] = {
    {"wavenet", &ModelFiles::wavenet}, {"lstm", &ModelFiles::lstm}, {"linear", &ModelFiles::linear}};

TEST(UserModels, EveryArchitecturePlaysAtItsOwnRateInsideAnyHostRate)
{
  ModelFiles files;
  for (const auto& architecture : architectures)
    for (double modelRate : {44100.0, 96000.0})
      for (double hostRate : {48000.0, modelRate})
      {
        SCOPED_TRACE(std::string(architecture.name) + " at " + std::to_string(modelRate) + " in " +
                     std::to_string(hostRate));
        const auto json = ModelFiles::atRate(architecture.model(), modelRate);
        const auto file = files.write(juce::String(architecture.name) + ".nam", json);
        auto processor = pedalAOnly();
        processor->loadUserModel(0, file);
        processor->prepareToPlay(hostRate, 256);
        ASSERT_NE(processor->getPedalUserModel(0), nullptr) << processor->getPedalModelError(0);
        EXPECT_EQ(processor->getPedalUserModel(0)->getDisplayName(), architecture.name);
        EXPECT_EQ(processor->getPedalModelErrorCount(0), 0);

        auto* active = const_cast<ResamplingNAM*>(processor->getActivePedalModel(0, 0));
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->getEncapsulatedSampleRate(), modelRate);
        EXPECT_EQ(active->getLatency(), pedalLatency(hostRate, modelRate));
        // Pedal B stays on its built-in 48 kHz profile.
        EXPECT_EQ(processor->getLatencySamples(),
                  pedalLatency(hostRate, modelRate) + pedalLatency(hostRate, 48000.0));

        auto direct = buildDirectly(json, modelRate, 256);
        if (hostRate == modelRate)
        {
          // No resampling: the pedal's model is the model itself, sample for sample.
          const auto input = sineAt(997.0, hostRate, 2048);
          std::vector<double> viaPedal(input.size());
          for (size_t offset = 0; offset < input.size(); offset += 256)
            active->process(const_cast<double*>(input.data()) + offset, viaPedal.data() + offset, 256);
          EXPECT_EQ(viaPedal, run(*direct, input, 256));
        }
        else
        {
          // Resampled: a tone comes out at the level the model gives it at its own rate. Run at the
          // wrong rate, the FIR and the recurrent model would answer a 3 kHz tone differently.
          const int seconds = 1;
          const auto atHost = sineAt(3000.0, hostRate, (int)hostRate * seconds);
          std::vector<double> viaPedal(atHost.size());
          for (size_t offset = 0; offset < atHost.size(); offset += 256)
            active->process(const_cast<double*>(atHost.data()) + offset, viaPedal.data() + offset,
                            (int)std::min<size_t>(256, atHost.size() - offset));
          const auto own = run(*direct, sineAt(3000.0, modelRate, (int)modelRate * seconds), 256);
          EXPECT_NEAR(rms(viaPedal, viaPedal.size() / 2) / rms(own, own.size() / 2), 1.0, 0.02);
        }
      }
}

TEST(UserModels, SlimmableAndContainerFilesPlayAtFullSize)
{
  ModelFiles files;
  // The container's larger submodel doubles its input, the smaller halves it.
  const auto file = files.write("two_sizes.nam", ModelFiles::fixture("data/container_two_gains.nam"));
  auto processor = pedalAOnly();
  processor->loadUserModel(0, file);
  processor->prepareToPlay(48000.0, 64);
  auto* active = const_cast<ResamplingNAM*>(processor->getActivePedalModel(0, 0));
  ASSERT_NE(active, nullptr) << processor->getPedalModelError(0);
  std::vector<double> input(64, 0.25), output(64);
  active->process(input.data(), output.data(), 64);
  EXPECT_EQ(output[10], 0.5);
}

TEST(UserModels, ARefusedFileLeavesThePreviousModelPlaying)
{
  ModelFiles files;
  const auto good = files.write("good.nam", ModelFiles::gain(2.0, 48000.0));
  auto twoOutputs = ModelFiles::gain(1.0, 48000.0);
  twoOutputs["config"]["out_channels"] = 2;
  auto future = ModelFiles::linear();
  future["version"] = "0.9.0";
  auto unknown = ModelFiles::linear();
  unknown["architecture"] = "Transformer";
  auto noWeights = ModelFiles::linear();
  noWeights.erase("weights");
  auto shortWeights = ModelFiles::linear();
  shortWeights["weights"] = {0.5, 0.25};
  const auto tooLarge = files.getFolder().getChildFile("huge.nam");
  {
    juce::FileOutputStream out(tooLarge);
    out.setPosition(UserModelFile::maxFileBytes + 1);
    out.writeByte(' ');
  }

  struct Case
  {
    juce::File file;
    const char* mentions;
  };
  const Case cases[] = {
      {files.getFolder().getChildFile("missing.nam"), "missing.nam: file not found"},
      {files.writeText("notes.nam", "these are not weights"), "notes.nam: not a model file"},
      {files.write("bare.nam", noWeights), "bare.nam: not a model file"},
      {files.write("future.nam", future), "unsupported model file version \"0.9.0\""},
      {files.write("unknown.nam", unknown), "unsupported architecture \"Transformer\""},
      {files.write("stereo.nam", twoOutputs), "1 input and 2 output channels"},
      {files.write("short.nam", shortWeights), "short.nam: the model does not build"},
      // A name beyond ASCII comes back in its own characters, not one character per byte.
      {files.write(juce::String::fromUTF8("Skr\xc3\xa4mer \xe2\x80\x93 lead.nam"), shortWeights),
       "Skr\xc3\xa4mer \xe2\x80\x93 lead.nam: the model does not build"},
      {files.write("slow.nam", ModelFiles::gain(1.0, 1000.0)), "unsupported sample rate 1000 Hz"},
      {tooLarge, "huge.nam: too large"},
  };

  auto processor = pedalAOnly();
  processor->prepareToPlay(48000.0, 128);
  processor->loadUserModel(0, good);
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  const auto* playing = processor->getActivePedalModel(0, 0);
  ASSERT_NE(processor->getPedalUserModel(0), nullptr);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.mentions);
    const int errors = processor->getPedalModelErrorCount(0);
    processor->loadUserModel(0, c.file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
    EXPECT_EQ(processor->getPedalModelErrorCount(0), errors + 1);
    EXPECT_TRUE(processor->getPedalModelError(0).contains(c.mentions)) << processor->getPedalModelError(0);
    EXPECT_FALSE(processor->getPedalModelError(0).containsChar('\n'));
    EXPECT_EQ(processor->getActivePedalModel(0, 0), playing);
    ASSERT_NE(processor->getPedalUserModel(0), nullptr);
    EXPECT_EQ(processor->getPedalUserModel(0)->getFileName(), "good.nam");
  }

  // On a built-in profile, a refused file leaves the profile.
  processor->selectBuiltInProfile(0, 7);
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  processor->loadUserModel(0, cases[1].file);
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  EXPECT_EQ(processor->getLoadedProfileA(), 7);
  EXPECT_EQ(processor->getPedalUserModel(0), nullptr);
  EXPECT_TRUE(processor->arePedalAModelsLoaded());
}

TEST(UserModels, ABuiltInProfileChosenAnyWayTakesThePedalBack)
{
  ModelFiles files;
  const auto file = files.write("mine.nam", ModelFiles::gain(2.0, 44100.0));
  juce::MemoryBlock builtInState;
  {
    auto other = makeProcessor();
    setParameter(*other, "pedalAProfile", 2.0f);
    other->getStateInformation(builtInState);
  }
  const std::function<void(MorrowgateAudioProcessor&)> ways[] = {
      [](MorrowgateAudioProcessor& p) { p.selectBuiltInProfile(0, 2); }, // the profile the selector shows
      [](MorrowgateAudioProcessor& p) { setParameter(p, "pedalAProfile", 9.0f); },
      [&](MorrowgateAudioProcessor& p)
      { p.setStateInformation(builtInState.getData(), (int)builtInState.getSize()); },
  };
  const int expected[] = {2, 9, 2};
  for (size_t way = 0; way < std::size(ways); ++way)
  {
    SCOPED_TRACE(way);
    auto processor = pedalAOnly();
    processor->prepareToPlay(48000.0, 128);
    processor->loadUserModel(0, file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
    ASSERT_NE(processor->getPedalUserModel(0), nullptr);
    EXPECT_EQ(processor->getLatencySamples(), pedalLatency(48000.0, 44100.0));

    ways[way](*processor);
    ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
    EXPECT_EQ(processor->getPedalUserModel(0), nullptr);
    EXPECT_EQ(processor->getLoadedProfileA(), expected[way]);
    EXPECT_EQ(processor->getLatencySamples(), 0);
    auto* active = processor->getActivePedalModel(0, 0);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->getEncapsulatedSampleRate(), 48000.0);
  }
}

// Both pedals are plain unity gains at rates of their own and half wet: any misalignment between a
// pedal's wet and dry paths, or a wrong total latency, shows on the output against the input.
TEST(UserModels, EachPedalsDryPathFollowsItsOwnLatency)
{
  ModelFiles files;
  auto processor = makeProcessor(1);
  makeTransparentStage(*processor);
  setParameter(*processor, "pedalABypass", 0.0f);
  setParameter(*processor, "pedalBBypass", 0.0f);
  processor->loadUserModel(0, files.write("a.nam", ModelFiles::gain(1.0, 44100.0)));
  processor->loadUserModel(1, files.write("b.nam", ModelFiles::gain(1.0, 96000.0)));
  processor->prepareToPlay(48000.0, 256);

  const auto check = [&](double rateB)
  {
    const int latency = pedalLatency(48000.0, 44100.0) + pedalLatency(48000.0, rateB);
    EXPECT_EQ(processor->getLatencySamples(), latency);
    // A low tone with a short, smoothly shaped 2 kHz burst (nothing a 22 kHz model cannot carry): one
    // sample of misalignment shows in the burst.
    std::vector<float> input((size_t)24000);
    for (size_t i = 0; i < input.size(); ++i)
    {
      const double t = (double)i / 48000.0;
      const double inBurst = (double)i - 12000.0;
      const double envelope =
          inBurst >= 0 && inBurst < 192 ? 0.5 - 0.5 * std::cos(2 * M_PI * inBurst / 192.0) : 0.0;
      input[i] =
          (float)(0.25 * std::sin(2 * M_PI * 440.0 * t) + 0.4 * envelope * std::sin(2 * M_PI * 2000.0 * t));
    }
    const auto output = runSignal(*processor, input, 256)[0];
    const auto worstAtShift = [&](int shift)
    {
      double worst = 0.0;
      for (size_t i = 4800; i + (size_t)latency + 8 < input.size(); ++i)
        worst = std::max(worst, std::abs((double)output[i + (size_t)latency + (size_t)shift] - input[i]));
      return worst;
    };
    // A model at another rate delays by a fraction of a sample more or less than the whole samples
    // reported; each half of the mix is off by at most half a sample.
    EXPECT_LT(worstAtShift(0), 0.5 * 0.65 * 2 * M_PI * 2000.0 / 48000.0 * 0.5 + 0.01);
    for (int shift : {-3, -2, -1, 1, 2, 3})
      EXPECT_GT(worstAtShift(shift), 1.5 * worstAtShift(0)) << shift;
  };
  for (auto* name : {"pedalAMix", "pedalBMix"})
    setParameter(*processor, name, 0.5f);
  check(96000.0);

  // A model at another rate swapped in while running: the latency and pedal B's dry path follow.
  processor->loadUserModel(1, files.write("b2.nam", ModelFiles::gain(1.0, 22050.0)));
  ASSERT_TRUE(processor->waitForPendingModelLoads(loadTimeoutMs));
  ASSERT_EQ(processor->getPedalUserModel(1)->getFileName(), "b2.nam");
  check(22050.0);
}

TEST(UserModels, LevelIsMatchedToTheBuiltInsUnlessSwitchedOff)
{
  ModelFiles files;
  auto loud = ModelFiles::gain(1.0, 48000.0);
  loud["metadata"] = {{"loudness", UserModelFile::builtInLoudnessDb() + 6.0}};
  auto processor = pedalAOnly();
  processor->loadUserModel(0, files.write("loud.nam", loud));
  processor->loadUserModel(1, files.write("plain.nam", ModelFiles::gain(1.0, 48000.0)));
  setParameter(*processor, "pedalBBypass", 0.0f);
  setParameter(*processor, "pedalBMix", 1.0f);
  processor->prepareToPlay(48000.0, 256);
  const auto input = sine(1000.0, 48000.0, 9600, 0.1f);
  const auto level = [&] { return rmsOf(runSignal(*processor, input, 256)[0], 4800, 9600); };

  const double matched = level();
  processor->setNormaliseLevel(0, false);
  const double asItIs = level();
  // 6 dB louder than the built-ins is brought down by 6 dB; pedal B states no loudness and is untouched.
  EXPECT_NEAR(20.0 * std::log10(asItIs / matched), 6.0, 0.05);
  EXPECT_NEAR(asItIs, 0.1 / std::sqrt(2.0), 0.005);
  EXPECT_TRUE(processor->getNormaliseLevel(1));
}

TEST(UserModels, TheReferenceLevelIsTheBuiltInProfilesMedian)
{
  std::vector<double> values;
  for (const auto& name : MorrowgateAudioProcessor::getProfileNames())
  {
    const auto model = nlohmann::json::parse(juce::File(GRAVELHORN_SOURCE_DIR)
                                                 .getChildFile("resources/" + name + ".nam")
                                                 .loadFileAsString()
                                                 .toStdString());
    values.push_back(model["metadata"]["loudness"].get<double>());
  }
  std::sort(values.begin(), values.end());
  EXPECT_DOUBLE_EQ(UserModelFile::builtInLoudnessDb(), 0.5 * (values[9] + values[10]));
}
} // namespace
