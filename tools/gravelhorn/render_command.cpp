#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "command_line.h"
#include "plugin/PluginProcessor.h"
#include "wav_io.h"

namespace quenby_sound::cli
{
namespace
{
const char* const kRenderUsage = "gravelhorn render IN.wav OUT.wav [--param ID=VALUE]... [--block N]";
constexpr int kDefaultBlock = 512;
constexpr int kLargestBlock = 1 << 16;
// Profile changes are loaded in the background; a render waits this long for them at most.
constexpr int kLoadTimeoutMs = 120000;

// Takes every `--param ID=VALUE` out of the words; the rest is left for the ordinary option parser.
std::vector<std::pair<std::string, std::string>> takeParams(std::vector<std::string>& words)
{
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i)
  {
    if (words[i] != "--param")
    {
      rest.push_back(words[i]);
      continue;
    }
    if (i + 1 >= words.size())
      throw CommandError("option --param needs a value ID=VALUE");
    const std::string& assignment = words[++i];
    const auto equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == assignment.size())
      throw CommandError("--param takes ID=VALUE, not \"" + assignment + "\"");
    params.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  words = std::move(rest);
  return params;
}

std::string knownParameterIds(juce::AudioProcessor& processor)
{
  std::string ids;
  for (auto* parameter : processor.getParameters())
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
      ids += (ids.empty() ? "" : ", ") + withId->paramID.toStdString();
  return ids;
}

std::string formatNumber(double value)
{
  return juce::String(value, 6).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

// Sets one parameter from a value in its own unit: dB, fraction or Q for the knobs, a profile index or
// name for the selectors, on/off (true/false, 1/0) for the switches.
void applyParam(MorrowgateAudioProcessor& processor, const std::string& id, const std::string& text)
{
  auto* parameter = processor.parameters.getParameter(id);
  if (parameter == nullptr)
    throw CommandError("unknown parameter \"" + id + "\"; known: " + knownParameterIds(processor));
  const std::string what = "parameter " + id;

  float plain = 0.0f;
  if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
  {
    const juce::String word = juce::String(text).toLowerCase();
    if (word == "on" || word == "true" || word == "1")
      plain = 1.0f;
    else if (word == "off" || word == "false" || word == "0")
      plain = 0.0f;
    else
      throw CommandError(what + " is a switch: on/off, true/false or 1/0, not \"" + text + "\"");
  }
  else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
  {
    const int byName = choice->choices.indexOf(juce::String(text), true);
    if (byName >= 0)
      plain = static_cast<float>(byName);
    else
    {
      const int last = choice->choices.size() - 1;
      try
      {
        plain = static_cast<float>(parseInt(text, what, 0, last));
      }
      catch (const CommandError&)
      {
        throw CommandError(what + " takes an index from 0 to " + std::to_string(last) + " or one of: " +
                           choice->choices.joinIntoString(", ").toStdString() + "; not \"" + text + "\"");
      }
    }
  }
  else
  {
    const auto& range = parameter->getNormalisableRange();
    plain = static_cast<float>(parseDouble(
        text, what + " (from " + formatNumber(range.start) + " to " + formatNumber(range.end) + ")",
        range.start, range.end));
  }
  parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// A progress bar on standard error, drawn only when that is a terminal.
class Progress
{
public:
  explicit Progress(juce::int64 total) : total(std::max<juce::int64>(1, total)), shown(isatty(2) != 0) {}

  void update(juce::int64 done)
  {
    if (!shown)
      return;
    const int percent = static_cast<int>(100 * std::min(done, total) / total);
    if (percent == lastPercent)
      return;
    lastPercent = percent;
    const int filled = percent * kWidth / 100;
    std::cerr << "\rrender [" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << percent << "%"
              << std::flush;
  }
  void finish()
  {
    if (shown && lastPercent >= 0)
      std::cerr << '\n';
  }

private:
  static constexpr int kWidth = 40;
  juce::int64 total;
  bool shown;
  int lastPercent = -1;
};
} // namespace

int runRenderCommand(const std::vector<std::string>& args)
{
  std::vector<std::string> words = args;
  const auto params = takeParams(words);
  const CommandLine line(words, {"--block"}, {});
  line.expectPositional(2, kRenderUsage);
  const int block =
      line.value("--block") ? parseInt(*line.value("--block"), "--block", 1, kLargestBlock) : kDefaultBlock;

  InputWav input(line.positional()[0]);
  const int channels = input.numChannels();
  if (channels != 1 && channels != 2)
    throw CommandError(line.positional()[0] + " has " + std::to_string(channels) +
                       " channels; render takes mono or stereo files");
  const double sampleRate = input.sampleRate();

  // The processor's parameter tree and loader thread expect the framework's message system.
  const juce::ScopedJuceInitialiser_GUI framework;
  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  for (const auto& [id, value] : params)
    applyParam(*processor, id, value);

  const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
  juce::AudioProcessor::BusesLayout layout;
  layout.inputBuses.add(set);
  layout.outputBuses.add(set);
  if (!processor->setBusesLayout(layout))
    throw std::runtime_error("the processor refused a " + std::to_string(channels) + "-channel layout");
  processor->setRateAndBufferSizeDetails(sampleRate, block);
  processor->prepareToPlay(sampleRate, block);
  if (!processor->waitForPendingModelLoads(kLoadTimeoutMs))
    throw std::runtime_error("profile models did not finish loading");
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  if (!processor->arePedalAModelsLoaded())
    std::cerr << "gravelhorn: warning: pedal A's profile " << names[processor->getRequestedProfileA()]
              << " did not load; pedal A passes its dry signal" << std::endl;
  if (!processor->arePedalBModelsLoaded())
    std::cerr << "gravelhorn: warning: pedal B's profile " << names[processor->getRequestedProfileB()]
              << " did not load; pedal B passes its dry signal" << std::endl;

  // The first `latency` output samples precede the input; running that many samples of silence past
  // the end brings out the tail, so output sample i lines up with input sample i.
  const juce::int64 frames = input.numFrames();
  const juce::int64 latency = std::max(0, processor->getLatencySamples());
  OutputWav output(line.positional()[1], sampleRate, channels);
  juce::AudioBuffer<float> buffer(channels, block);
  juce::MidiBuffer midi;
  Progress progress(frames);
  const juce::int64 total = frames + latency;
  juce::int64 pushed = 0;
  while (pushed < total)
  {
    const int n = static_cast<int>(std::min<juce::int64>(block, total - pushed));
    buffer.clear();
    const int fromFile = static_cast<int>(std::clamp<juce::int64>(frames - pushed, 0, n));
    if (fromFile > 0)
      input.readNext(buffer, fromFile);
    juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), channels, 0, n);
    processor->processBlock(piece, midi);
    // Output sample pushed + k belongs to input sample pushed + k - latency.
    const int skip = static_cast<int>(std::clamp<juce::int64>(latency - pushed, 0, n));
    if (n > skip)
    {
      juce::AudioBuffer<float> kept(buffer.getArrayOfWritePointers(), channels, skip, n - skip);
      output.write(kept, n - skip);
    }
    pushed += n;
    progress.update(std::max<juce::int64>(0, pushed - latency));
  }
  progress.finish();
  processor->releaseResources();
  output.commit();
  return 0;
}
} // namespace quenby_sound::cli
