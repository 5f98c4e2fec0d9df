#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/plugin/processor_harness.h"
#include "tools/gravelhorn/wav_io.h"

// Renders WAV files through the built LV2 bundle with the test host (its own process, as in a real
// host) and holds the result against the processor run directly on the same input and blocks.
namespace
{
using namespace gravelhorn::testing;
using Channels = std::vector<std::vector<float>>;

const char* const kUri = "https://quenbysound.example/plugins/gravelhorn";
constexpr int kBlock = 512;

void writeWav(const juce::File& file, double rate, const Channels& channels)
{
  const int frames = (int)channels[0].size();
  juce::AudioBuffer<float> buffer((int)channels.size(), frames);
  for (size_t c = 0; c < channels.size(); ++c)
    buffer.copyFrom((int)c, 0, channels[c].data(), frames);
  quenby_sound::cli::OutputWav out(file.getFullPathName().toStdString(), rate, (int)channels.size());
  out.write(buffer, frames);
  out.commit();
}

Channels readWav(const juce::File& file, double& rate)
{
  quenby_sound::cli::InputWav in(file.getFullPathName().toStdString());
  rate = in.sampleRate();
  juce::AudioBuffer<float> buffer(in.numChannels(), (int)in.numFrames());
  in.readNext(buffer, buffer.getNumSamples());
  Channels channels;
  for (int c = 0; c < buffer.getNumChannels(); ++c)
    channels.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
  return channels;
}

struct HostRun
{
  int exitCode = -1;
  std::string output;
};

HostRun runHost(const juce::StringArray& arguments)
{
  // The host finds the bundle the way the lilv tools do.
  setenv("LV2_PATH", GRAVELHORN_LV2_BUNDLES_DIR, 1);
  juce::StringArray command{GRAVELHORN_LV2_RENDER};
  command.addArray(arguments);
  juce::ChildProcess process;
  HostRun run;
  if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    return run;
  run.output = process.readAllProcessOutput().toStdString();
  if (process.waitForProcessToFinish(120000))
    run.exitCode = (int)process.getExitCode();
  return run;
}

TEST(Lv2Host, RendersTheDefaultStageLikeTheProcessor)
{
  struct Case
  {
    double rate;
    int latency;
  };
  // 44.1 kHz runs the pedals through their resampling, which is where the latency comes from.
  for (const auto& c : {Case{48000.0, 0}, Case{44100.0, 38}})
  {
    SCOPED_TRACE(c.rate);
    // A length that ends in a short block. The channels differ, so a swap or a doubled channel shows.
    const int frames = (int)(0.75 * c.rate);
    Channels input{testSignal(frames, c.rate, 1), testSignal(frames, c.rate, 2)};
    for (auto& x : input[1])
      x *= 0.5f;
    const juce::TemporaryFile inFile(".wav"), outFile(".wav");
    writeWav(inFile.getFile(), c.rate, input);

    const auto run = runHost({"--block", juce::String(kBlock), kUri, inFile.getFile().getFullPathName(),
                              outFile.getFile().getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "latency: " + std::to_string(c.latency) + "\n");

    double rate = 0.0;
    const auto lv2 = readWav(outFile.getFile(), rate);
    EXPECT_EQ(rate, c.rate);
    ASSERT_EQ(lv2.size(), 2u);

    auto processor = makeProcessor(2);
    processor->prepareToPlay(c.rate, kBlock);
    EXPECT_EQ(processor->getLatencySamples(), c.latency);
    const auto direct = runChannels(*processor, input, kBlock);

    for (size_t ch = 0; ch < 2; ++ch)
    {
      SCOPED_TRACE(ch);
      ASSERT_EQ(lv2[ch].size(), (size_t)frames);
      double maxDifference = 0.0, offInput = 0.0;
      for (int i = 0; i < frames; ++i)
      {
        ASSERT_TRUE(std::isfinite(lv2[ch][(size_t)i])) << i;
        maxDifference = std::max(maxDifference, (double)std::abs(lv2[ch][(size_t)i] - direct[ch][(size_t)i]));
        const double d = lv2[ch][(size_t)i] - input[ch][(size_t)i];
        offInput += d * d;
      }
      const double level = rmsOf(lv2[ch], 0, (size_t)frames);
      const double inputLevel = rmsOf(input[ch], 0, (size_t)frames);
      std::cout << c.rate << " Hz, channel " << ch << ": " << juce::String(run.output).trim()
                << ", output RMS " << level << ", max |LV2 - direct| " << maxDifference << std::endl;
      EXPECT_GT(level, 0.1 * inputLevel);                        // not silent
      EXPECT_GT(std::sqrt(offInput / frames), 0.1 * inputLevel); // not the input passed through
      EXPECT_LT(maxDifference, 1e-5);                            // the processor's own output
    }
  }
}
} // namespace
