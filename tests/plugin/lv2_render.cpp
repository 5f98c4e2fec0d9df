// gravelhorn_lv2_render: renders a WAV file through a plug-in's default state in fixed blocks with the
// tests' LV2 host, in a process of its own as a real host runs it, writes the plug-in's raw output (not
// shifted by its latency) as a WAV file, and prints the latency the plug-in reports. lilv's lv2apply does
// the same for plug-ins with only audio and control ports; the framework's LV2 wrapper also needs its
// atom ports served every block and the URID map, options and bounded-block-length features at
// instantiation, none of which lv2apply offers. Plug-ins are found through LV2_PATH.

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/lv2_host.h"
#include "tools/gravelhorn/command_line.h"
#include "tools/gravelhorn/wav_io.h"

namespace
{
using gravelhorn::testing::Lv2Host;
using quenby_sound::cli::CommandLine;
using quenby_sound::cli::InputWav;
using quenby_sound::cli::OutputWav;

const char* const kUsage = "gravelhorn_lv2_render [--block N] PLUGIN_URI IN.wav OUT.wav";
constexpr int kDefaultBlock = 512;

int render(const std::vector<std::string>& words)
{
  const CommandLine line(words, {"--block"}, {});
  line.expectPositional(3, kUsage);
  const int block = line.value("--block")
                        ? quenby_sound::cli::parseInt(*line.value("--block"), "--block", 1, 1 << 16)
                        : kDefaultBlock;
  const auto& uri = line.positional()[0];

  InputWav input(line.positional()[1]);
  Lv2Host host(uri, input.sampleRate(), block);
  const int fileChannels = input.numChannels();
  if (fileChannels != 1 && fileChannels != host.numAudioInputs())
    throw std::runtime_error(line.positional()[1] + " has " + std::to_string(fileChannels) +
                             " channels; the plug-in takes " + std::to_string(host.numAudioInputs()) +
                             " (or a mono file, fed to every input)");

  OutputWav output(line.positional()[2], input.sampleRate(), host.numAudioOutputs());
  juce::AudioBuffer<float> fromFile(fileChannels, block);
  juce::AudioBuffer<float> inputs(host.numAudioInputs(), block);
  juce::AudioBuffer<float> outputs(host.numAudioOutputs(), block);
  for (juce::int64 done = 0; done < input.numFrames();)
  {
    const int n = static_cast<int>(std::min<juce::int64>(block, input.numFrames() - done));
    input.readNext(fromFile, n);
    for (int c = 0; c < host.numAudioInputs(); ++c)
      inputs.copyFrom(c, 0, fromFile, std::min(c, fileChannels - 1), 0, n);
    host.run(inputs.getArrayOfReadPointers(), outputs.getArrayOfWritePointers(), n);
    output.write(outputs, n);
    done += n;
  }
  output.commit();
  std::cout << "latency: " << host.latency() << std::endl;
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    return render(std::vector<std::string>(argv + 1, argv + argc));
  }
  catch (const std::exception& error)
  {
    std::cerr << "gravelhorn_lv2_render: " << error.what() << std::endl;
    return 1;
  }
}
