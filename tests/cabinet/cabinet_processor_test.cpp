#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/cabinet/CabinetLibrary.h"
#include "plugin/cabinet/ImpulsePreparation.h"
#include "tests/plugin/processor_harness.h"
#include "tests/support/allocation_counter.h"

// The cabinet through the processor: what it plays is the convolution of the sound before it with its
// response at the host's rate, without latency; files it cannot use are refused and change nothing; a
// saved state carries a player's file; switching it while audio runs allocates nothing.
namespace
{
using namespace gravelhorn::testing;

constexpr int kBlock = 256;

std::vector<float> testSignal(size_t n, double rate)
{
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = 0.2f * (float)std::sin(2.0 * M_PI * 196.0 * (double)i / rate) + noise(random);
  return v;
}

// Writes a float WAV (channels of equal length) and returns the file.
juce::File writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
  file.deleteFile();
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
      new juce::FileOutputStream(file), rate, (unsigned)channels.size(), 32, {}, 0));
  juce::AudioBuffer<float> buffer((int)channels.size(), (int)channels[0].size());
  for (size_t c = 0; c < channels.size(); ++c)
    std::copy(channels[c].begin(), channels[c].end(), buffer.getWritePointer((int)c));
  writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
  return file;
}

// A small stereo response: a decaying resonance, different on each side.
std::vector<std::vector<float>> stereoResponse(size_t taps)
{
  std::vector<std::vector<float>> h(2, std::vector<float>(taps));
  for (size_t k = 0; k < taps; ++k)
  {
    h[0][k] = (float)(std::exp(-(double)k / 150.0) * std::cos(0.07 * (double)k));
    h[1][k] = (float)(std::exp(-(double)k / 90.0) * std::cos(0.11 * (double)k + 0.3));
  }
  return h;
}

struct Rendered
{
  std::vector<std::vector<float>> out;
  int latency = 0;
};

// A transparent stage (pedals out, gate off) with the cabinet as setup leaves it, at rate.
Rendered render(double rate, const std::function<void(MorrowgateAudioProcessor&)>& setup, bool cabinetOn)
{
  auto processor = makeProcessor();
  makeTransparentStage(*processor);
  setParameter(*processor, "cabActive", cabinetOn ? 1.0f : 0.0f);
  if (setup)
    setup(*processor);
  processor->prepareToPlay(rate, kBlock);
  EXPECT_TRUE(processor->waitForCabinet(10000));
  const auto input = testSignal((size_t)(0.25 * rate), rate);
  return {runChannels(*processor, {input, input}, kBlock), processor->getLatencySamples()};
}

class CabinetFiles : public ::testing::Test
{
protected:
  juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("gravelhorn-cabinet-test-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
  void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
  void TearDown() override { folder.deleteRecursively(); }
};

// With the cabinet on, the output is the output without it convolved with the response as the loader
// prepares it for the rate: the built-ins as made, a player's file resampled and brought to their
// loudness; sample for sample from the first, so nothing is delayed. The two renders differ by the
// rounding of the 20 Hz blocker after the cabinet, a float filter whose pole sits close to one and
// lifts its rounding to about -60 dB of the signal (the convolution's own accuracy is tested alone);
// a sample's delay would leave an error near the signal's own level.
TEST_F(CabinetFiles, TheCabinetIsTheConvolutionOfItsPreparedResponse)
{
  const auto userFile = writeWav(folder.getChildFile("combo.wav"), stereoResponse(900), 44100.0);
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (bool user : {false, true})
    {
      SCOPED_TRACE((user ? "player's file at " : "built-in at ") + std::to_string((int)rate));
      const auto setup = [&](MorrowgateAudioProcessor& p)
      {
        if (user)
          p.loadCabinetFile(userFile);
        else
          setParameter(p, "cabinet", 2.0f);
      };
      const auto off = render(rate, setup, false), on = render(rate, setup, true);
      EXPECT_EQ(on.latency, off.latency);
      const auto source = user ? ImpulseResponseFile::fromFile(userFile) : CabinetLibrary::load(2);
      const auto response = prepareImpulse(source->getImpulse(), rate, user);
      for (size_t c = 0; c < 2; ++c)
      {
        const auto& h = response.channels[std::min(c, response.channels.size() - 1)];
        const auto& x = off.out[c];
        double power = 0.0, worst = 0.0, worstStep = 0.0, lastError = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
          double y = 0.0;
          for (size_t k = 0; k <= i && k < h.size(); ++k)
            y += (double)h[k] * (double)x[i - k];
          power += y * y;
          const double error = (double)on.out[c][i] - y;
          worst = std::max(worst, std::abs(error));
          worstStep = std::max(worstStep, std::abs(error - lastError));
          lastError = error;
        }
        const double rms = std::sqrt(power / (double)x.size());
        EXPECT_GT(rms, 0.01);
        EXPECT_LT(worst, 3e-3 * rms) << "channel " << c;
        // The blocker's rounding drifts slowly; from one sample to the next the error is float rounding.
        EXPECT_LT(worstStep, 2e-5 * rms) << "channel " << c;
      }
    }
}

// Files the cabinet cannot use: each is refused with one line that names it, and the cabinet keeps
// playing the file it had.
TEST_F(CabinetFiles, RefusedFilesLeaveTheCabinetAsItWas)
{
  const auto good = writeWav(folder.getChildFile("good.wav"), stereoResponse(500), 48000.0);
  folder.getChildFile("notes.wav").replaceWithText("not audio at all");
  writeWav(folder.getChildFile("silent.wav"), {std::vector<float>(800, 0.0f)}, 48000.0);
  writeWav(folder.getChildFile("three.wav"), {stereoResponse(300)[0], stereoResponse(300)[1], stereoResponse(300)[0]},
           48000.0);
  writeWav(folder.getChildFile("long.wav"), {std::vector<float>(8000 * 11, 0.01f)}, 8000.0);
  folder.getChildFile("empty.wav").create();
  // A name beyond ASCII comes back in its own characters, not one character per byte.
  const auto accented = juce::String::fromUTF8("\xc3\x9c" "berdrive \xe2\x80\x93 2\xc3\x97" "4.wav");
  folder.getChildFile(accented).replaceWithText("not audio at all");

  auto processor = makeProcessor();
  processor->prepareToPlay(48000.0, kBlock);
  processor->loadCabinetFile(good);
  ASSERT_TRUE(processor->waitForCabinet(10000));
  ASSERT_NE(processor->getCabinetFile(), nullptr);
  for (const juce::String& name : {juce::String("notes.wav"), juce::String("silent.wav"), juce::String("three.wav"),
                                   juce::String("long.wav"), juce::String("empty.wav"), juce::String("missing.wav"), accented})
  {
    SCOPED_TRACE(name.toStdString());
    const int errors = processor->getCabinetErrorCount();
    processor->loadCabinetFile(folder.getChildFile(name));
    ASSERT_TRUE(processor->waitForCabinet(10000));
    EXPECT_EQ(processor->getCabinetErrorCount(), errors + 1);
    const auto error = processor->getCabinetError();
    EXPECT_TRUE(error.startsWith(name)) << error;
    EXPECT_FALSE(error.containsChar('\n'));
    ASSERT_NE(processor->getCabinetFile(), nullptr);
    EXPECT_EQ(processor->getCabinetFile()->getFileName(), "good.wav");
  }
}

// A project with a player's file sounds the same on a machine without the file.
TEST_F(CabinetFiles, ASavedStateCarriesThePlayersFile)
{
  const auto file = writeWav(folder.getChildFile("room.wav"), stereoResponse(3000), 96000.0);
  const auto setup = [&](MorrowgateAudioProcessor& p)
  {
    p.loadCabinetFile(file);
    p.setCabinetNormalise(false);
  };
  const auto before = render(48000.0, setup, true);
  juce::MemoryBlock state;
  {
    auto saver = makeProcessor();
    makeTransparentStage(*saver);
    setParameter(*saver, "cabActive", 1.0f);
    setup(*saver);
    saver->prepareToPlay(48000.0, kBlock);
    ASSERT_TRUE(saver->waitForCabinet(10000));
    saver->getStateInformation(state);
  }
  ASSERT_TRUE(file.deleteFile());
  const auto after = render(48000.0, [&](MorrowgateAudioProcessor& p) { p.setStateInformation(state.getData(), (int)state.getSize()); },
                            true);
  EXPECT_EQ(after.out, before.out);
}

// A state whose IR is damaged restores everything else, says why, and leaves the cabinet on its built-in.
TEST_F(CabinetFiles, ADamagedIrInAStateRestoresTheRest)
{
  struct StateBytes : juce::AudioProcessor
  {
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
  };
  const auto file = writeWav(folder.getChildFile("cab.wav"), stereoResponse(400), 48000.0);
  auto saver = makeProcessor();
  setParameter(*saver, "tone", 40.0f);
  setParameter(*saver, "cabinet", 3.0f);
  saver->prepareToPlay(48000.0, kBlock);
  saver->loadCabinetFile(file);
  ASSERT_TRUE(saver->waitForCabinet(10000));
  juce::MemoryBlock state;
  saver->getStateInformation(state);
  auto xml = StateBytes::getXmlFromBinary(state.getData(), (int)state.getSize());
  ASSERT_NE(xml, nullptr);
  auto tree = juce::ValueTree::fromXml(*xml);
  auto ir = tree.getChildWithName("CABINETIR");
  ASSERT_TRUE(ir.isValid());
  ir.setProperty("data", juce::Base64::toBase64("not a compressed wav at all"), nullptr);
  juce::MemoryBlock damaged;
  StateBytes::copyXmlToBinary(*tree.createXml(), damaged);

  auto restored = makeProcessor();
  restored->prepareToPlay(48000.0, kBlock);
  restored->setStateInformation(damaged.getData(), (int)damaged.getSize());
  ASSERT_TRUE(restored->waitForCabinet(10000));
  EXPECT_FLOAT_EQ(rawParameter(*restored, "tone"), 40.0f);
  EXPECT_EQ(rawParameter(*restored, "cabinet"), 3.0f);
  EXPECT_EQ(restored->getCabinetFile(), nullptr);
  EXPECT_TRUE(restored->getCabinetError().startsWith("cab.wav")) << restored->getCabinetError();
}

// The cabinet switched on and off, moved from one built-in to another, and given files while audio runs:
// the audio thread allocates nothing.
TEST_F(CabinetFiles, SwitchingTheCabinetWhileAudioRunsAllocatesNothing)
{
  const auto file = writeWav(folder.getChildFile("small.wav"), stereoResponse(700), 44100.0);
  auto processor = makeProcessor();
  processor->prepareToPlay(48000.0, kBlock);
  setParameter(*processor, "cabActive", 1.0f);
  juce::AudioBuffer<float> buffer(2, kBlock);
  juce::MidiBuffer midi;
  const auto input = testSignal(kBlock, 48000.0);
  size_t allocations = 0;
  for (int block = 0; block < 600; ++block)
  {
    if (block % 40 == 10)
      setParameter(*processor, "cabinet", (float)((block / 40) % CabinetLibrary::count()));
    if (block % 40 == 20)
      processor->loadCabinetFile(file);
    if (block % 40 == 30)
      setParameter(*processor, "cabActive", (block / 40) % 2 ? 0.0f : 1.0f);
    for (int c = 0; c < 2; ++c)
      std::copy(input.begin(), input.end(), buffer.getWritePointer(c));
    {
      AllocationCounter counter;
      processor->processBlock(buffer, midi);
      allocations += counter.count();
    }
    // Real time at 48 kHz, so the loader thread builds and retires in between.
    std::this_thread::sleep_for(std::chrono::microseconds(5300));
  }
  EXPECT_EQ(allocations, 0u);
}
} // namespace
