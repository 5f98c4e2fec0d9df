/*
 * Implements the render command. It reads the options into a RenderSources and refuses conflicting
 * choices and outputs that clash with inputs before any file is read. It then builds a
 * MorrowgateAudioProcessor and applies the state, preset, --param values, model files and cabinet
 * in that order. After setting the bus layout and preparing the processor, it waits for the
 * background profile and cabinet loads and checks them. It then streams the input WAV through
 * processBlock in blocks, flushing the latency with silence, and commits every output only after
 * the whole loop has run.
 */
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
#include "output_files.h"
#include "parameter_values.h"
#include "plugin/PluginProcessor.h"
#include "render_sources.h"
#include "wav_io.h"

namespace quenby_sound::cli
{
namespace
{
constexpr int kDefaultBlock = 512;
// Upper bound for --block: 1 << 16 is 65536 frames.
constexpr int kLargestBlock = 1 << 16;
// Profile and cabinet changes are loaded in the background; a render waits this long for them at most.
constexpr int kLoadTimeoutMs = 120000;

// Built once at static initialisation and shared by option parsing and by both help texts.
// Render's own options come first, then the ones RenderSources declares.
const std::vector<Option> kRenderOptions = []
{
  std::vector<Option> options = {
      {"--param", OptionValue::text, "ID=VALUE",
       "sets one of the processor's parameters: a plain number in its own unit, or a number with the "
       "unit the editor shows it in (see below)",
       "", 0.0, 0.0, "", true},
      {"--block", OptionValue::wholeNumber, "N", "frames per processing block", "frames", 1.0, kLargestBlock,
       std::to_string(kDefaultBlock)},
  };
  // Appending rather than prepending keeps --param and --block at the top of the help.
  const auto sources = RenderSources::options();
  options.insert(options.end(), sources.begin(), sources.end());
  return options;
}();

// The command without the lists that need a processor to describe.
CommandHelp renderUsage()
{
  // Needs no processor, so a wrong argument count can print the usage line without constructing
  // one; renderHelp adds the lists that do need a processor.
  return {"render", "IN.wav OUT.wav", "runs a WAV file through the plug-in's processor, as a host would",
          "IN.wav is mono or stereo at any sample rate; OUT.wav has the same rate and channels, in 32-bit "
          "float. The processor's latency is removed, so output sample i lines up with input sample i. "
          "Samples over 0 dBFS are written as they are, with a warning giving the peak level.\n\n"
          "Parameters not given keep their defaults. A value is either a plain number in the unit listed "
          "first below (--param tight=0.18 for 180 Hz, --param pedalAMix=0.25) or a number with the unit "
          "the editor shows (--param tight=180Hz, --param pedalAMix=25%, --param highCut=5.1kHz, --param "
          "input=6dB). A value between two steps of a parameter is set to the nearer step, with a note "
          "saying which when the two read differently (highCut=3kHz is set to Tame 3.1 kHz).\n\n"
          "The cabinet, after the EQ, is off unless asked for: --param cabActive=on plays the built-in "
          "that --param cabinet=NAME|INDEX chooses (gravelhorn cabinets lists them), --cab FILE plays an "
          "impulse response of your own and switches the cabinet on. --cab is read and checked before "
          "anything is rendered; a file it cannot play is refused with its reason.\n\n"
          "Settings are applied in this order, each over the one before: --state, then --preset, then the "
          "model files and --param values, so --preset Sputter --param output=-3 plays the preset 3 dB "
          "down. A preset file that cannot be read (damaged, cut short, from a newer version, not a "
          "preset) is refused with its reason and nothing is written; a name that is no preset is refused "
          "too (gravelhorn presets lists them). --save-preset writes what was rendered as a preset file, "
          "with the model and IR files embedded, so it plays the same where those files are missing.",
          kRenderOptions};
}

// A file of the player's and a built-in both choosing what a pedal or the cabinet plays.
void refuseFileWithBuiltIn(const RenderSources& sources,
                           const std::vector<std::pair<std::string, std::string>>& params)
{
  // file refers to the optional inside sources, so each Choice sees the value the caller set. The
  // array lives only during this call.
  struct Choice
  {
    const std::optional<std::string>& file;
    const char *option, *id, *what;
  };
  const Choice choices[] = {{sources.modelA, "--model-a", "pedalAProfile", "pedal A"},
                            {sources.modelB, "--model-b", "pedalBProfile", "pedal B"},
                            {sources.cab, "--cab", "cabinet", "the cabinet"}};
  // For example, --model-a x.nam with --param pedalAProfile=2 is refused, while --model-a x.nam
  // with --param pedalBProfile=2 passes, because the id and the file must belong to the same
  // choice.
  for (const auto& [id, value] : params)
    for (const auto& choice : choices)
      if (id == choice.id && choice.file)
        throw CommandError(std::string(choice.option) + " and --param " + id + " both choose what " +
                           choice.what + " plays; give one of them");
  // --cab-as-is only changes how a --cab file is levelled, so it is refused on its own.
  if (sources.cabAsIs && !sources.cab)
    throw CommandError("--cab-as-is plays the --cab file at its own level; give it with --cab FILE");
}

// Indices start at 0, matching the index form the profile and cabinet parameters accept.
std::vector<HelpEntry> indexedNames(const juce::StringArray& names)
{
  std::vector<HelpEntry> entries;
  for (int i = 0; i < names.size(); ++i)
    entries.push_back({std::to_string(i), names[i].toStdString()});
  return entries;
}

// True when the id appears at least once, even if the value given equals the current one. This
// marks an explicit choice of a built-in profile or cabinet.
bool isGiven(const std::vector<std::pair<std::string, std::string>>& params, const std::string& id)
{
  return std::any_of(params.begin(), params.end(), [&](const auto& param) { return param.first == id; });
}

// Splits `--param ID=VALUE` assignments.
std::vector<std::pair<std::string, std::string>> parseAssignments(const std::vector<std::string>& texts)
{
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& assignment : texts)
  {
    // Only the first '=' splits, so "a=b=c" gives the id "a" and the value "b=c". Text with no
    // '=', an empty id ("=5") or an empty value ("gain=") is refused.
    const auto equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == assignment.size())
      throw CommandError("--param takes ID=VALUE, not \"" + assignment + "\"");
    params.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  return params;
}

// A progress bar on standard error, drawn only when that is a terminal.
class Progress
{
public:
  // total is held at least 1, so an empty input of 0 frames cannot divide by zero. Descriptor 2 is
  // standard error, and the bar is drawn only when it is a terminal.
  explicit Progress(juce::int64 total) : total(std::max<juce::int64>(1, total)), shown(isatty(2) != 0) {}

  void update(juce::int64 done)
  {
    if (!shown)
      return;
    // done is capped at total, so the percentage never exceeds 100. For example, done 250 of total
    // 1000 gives 25.
    const int percent = static_cast<int>(100 * std::min(done, total) / total);
    // Redraws only when the whole percentage changes, so the bar is drawn at most 101 times
    // however many blocks there are.
    if (percent == lastPercent)
      return;
    lastPercent = percent;
    // 25 percent of the 40-cell bar fills 10 cells. The leading \r returns to the start of the
    // line so each draw overwrites the last.
    const int filled = percent * kWidth / 100;
    std::cerr << "\rrender [" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << percent << "%"
              << std::flush;
  }
  void finish()
  {
    // Ends the bar's line only if something was drawn, so later messages start on a fresh line.
    if (shown && lastPercent >= 0)
      std::cerr << '\n';
  }

private:
  static constexpr int kWidth = 40;
  juce::int64 total;
  bool shown;
  // Starts at -1 so the first update draws even at 0 percent.
  int lastPercent = -1;
};
} // namespace

CommandHelp renderHelp()
{
  // Starts from the usage, then adds the lists whose ranges, defaults and names come from the
  // processor.
  CommandHelp help = renderUsage();
  // The parameters' ranges and defaults are the processor's own.
  const juce::ScopedJuceInitialiser_GUI framework;
  // Built only to read its parameters. The initialiser declared above is destroyed after it, in
  // reverse declaration order, so the framework outlives the processor.
  MorrowgateAudioProcessor processor;
  help.lists.push_back(
      {"parameters (--param ID=VALUE; switches also take true/false or 1/0)", describeParameters(processor)});
  help.lists.push_back({"profiles (index and name; names in any case)",
                        indexedNames(MorrowgateAudioProcessor::getProfileNames())});
  help.lists.push_back({"cabinets (index and name; names in any case; gravelhorn cabinets describes them)",
                        indexedNames(MorrowgateAudioProcessor::getCabinetNames())});
  return help;
}

int runRenderCommand(const std::vector<std::string>& args)
{
  const CommandLine line(args, kRenderOptions);
  line.expectPositional(2, usageLine("gravelhorn", renderUsage()));
  // Parsed first so that a malformed --param fails before any file is touched.
  const auto params = parseAssignments(line.values("--param"));
  const int block = line.wholeNumber("--block", kDefaultBlock);
  RenderSources sources;
  sources.state = line.value("--state");
  sources.preset = line.value("--preset");
  sources.modelA = line.value("--model-a");
  sources.modelB = line.value("--model-b");
  sources.cab = line.value("--cab");
  sources.cabAsIs = line.hasFlag("--cab-as-is");
  sources.saveState = line.value("--save-state");
  sources.savePreset = line.value("--save-preset");
  // Conflicting choices are refused before any file is read or written.
  refuseFileWithBuiltIn(sources, params);
  // OUT.wav heads the outputs and IN.wav the inputs; any --save files join the outputs, and any
  // --state, model and --cab files join the inputs.
  std::vector<std::string> outputs = {line.positional()[1]}, inputs = {line.positional()[0]};
  for (const auto* path : {&sources.saveState, &sources.savePreset})
    if (*path)
      outputs.push_back(**path);
  for (const auto* path : {&sources.state, &sources.modelA, &sources.modelB, &sources.cab})
    if (*path)
      inputs.push_back(**path);
  // findPreset may resolve a name to a player's preset file, which then counts as an input too; a
  // factory preset yields no file. It also records the matched entry that applyPreset uses later,
  // so it must run first.
  if (const auto presetFile = sources.findPreset())
    inputs.push_back(*presetFile);
  refuseOutputsOverInputs(outputs, inputs);

  InputWav input(line.positional()[0]);
  const int channels = input.numChannels();
  // Only mono and stereo layouts are offered to the processor below.
  if (channels != 1 && channels != 2)
    throw std::runtime_error(line.positional()[0] + ": has " + std::to_string(channels) +
                             " channels; render takes mono or stereo files");
  const double sampleRate = input.sampleRate();
  // The --cab file is read and checked before the processor exists, so an impulse response that
  // cannot be played is refused before any rendering.
  sources.readCabinet();

  // The processor's parameter tree and loader thread expect the framework's message system.
  const juce::ScopedJuceInitialiser_GUI framework;
  auto processor = std::make_unique<MorrowgateAudioProcessor>();
  // Each step overrides the one before. For example, --preset Sputter followed by --param
  // output=-3 leaves the preset 3 dB down.
  sources.applyState(*processor);
  sources.applyPreset(*processor);
  std::vector<std::string> notes;
  for (const auto& [id, value] : params)
    if (auto note = applyParameter(*processor, id, value))
      notes.push_back(std::move(*note));
  // Requested after the parameters, so the profile and cabinet selectors already hold their final
  // values when they are read.
  sources.requestModels(*processor, {isGiven(params, "pedalAProfile"), isGiven(params, "pedalBProfile")});
  sources.requestCabinet(*processor, isGiven(params, "cabinet"), isGiven(params, "cabActive"));

  // Input and output buses match the file, so the output has the same channel count as the input.
  const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
  juce::AudioProcessor::BusesLayout layout;
  layout.inputBuses.add(set);
  layout.outputBuses.add(set);
  if (!processor->setBusesLayout(layout))
    throw std::runtime_error("the processor refused a " + std::to_string(channels) + "-channel layout");
  // The file's own rate is used, so OUT.wav keeps IN.wav's rate. Both the rate and the block size
  // are set before prepareToPlay.
  processor->setRateAndBufferSizeDetails(sampleRate, block);
  processor->prepareToPlay(sampleRate, block);
  // Each wait is bounded by kLoadTimeoutMs, which is 120000 ms. Hitting the limit aborts before
  // anything is written.
  if (!processor->waitForPendingModelLoads(kLoadTimeoutMs))
    throw std::runtime_error("profile models did not finish loading");
  // Checked only after the wait, so errors raised by the background loader are counted.
  sources.checkModels(*processor);
  if (!processor->waitForCabinet(kLoadTimeoutMs))
    throw std::runtime_error("the cabinet did not finish loading");
  sources.checkCabinet(*processor);
  for (const auto& note : notes)
    std::cerr << "gravelhorn: note: " << note << std::endl;
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  // A profile that did not load is a warning, not an error; the render goes on with that pedal
  // passing its dry signal.
  if (!processor->arePedalAModelsLoaded())
    std::cerr << "gravelhorn: warning: pedal A's profile " << names[processor->getLoadedProfileA()]
              << " did not load; pedal A passes its dry signal" << std::endl;
  if (!processor->arePedalBModelsLoaded())
    std::cerr << "gravelhorn: warning: pedal B's profile " << names[processor->getLoadedProfileB()]
              << " did not load; pedal B passes its dry signal" << std::endl;
  // Created only after loading and checking, so they capture the final settings. Their bytes go to
  // temporary files that are committed only after the render finishes.
  std::optional<PendingStateFile> savedState;
  if (sources.saveState)
    savedState.emplace(*sources.saveState, *processor);
  std::optional<PendingPresetFile> savedPreset;
  if (sources.savePreset)
    savedPreset.emplace(*sources.savePreset, *processor);

  // The first `latency` output samples precede the input; running that many samples of silence past
  // the end brings out the tail, so output sample i lines up with input sample i.
  const juce::int64 frames = input.numFrames();
  // A negative reported latency is treated as 0.
  const juce::int64 latency = std::max(0, processor->getLatencySamples());
  OutputWav output(line.positional()[1], sampleRate, channels);
  juce::AudioBuffer<float> buffer(channels, block);
  juce::MidiBuffer midi;
  Progress progress(frames);
  // Example: 1000 frames, latency 64 and block 512 give a total of 1064 and blocks of 512, 512 and
  // 40. The first block skips 64 samples and writes 448, so 448 + 512 + 40 = 1000 frames are
  // written, one per input frame.
  const juce::int64 total = frames + latency;
  juce::int64 pushed = 0;
  while (pushed < total)
  {
    const int n = static_cast<int>(std::min<juce::int64>(block, total - pushed));
    // Cleared so that frames past the end of the file are silence.
    buffer.clear();
    // The frames still left in the file, clamped to this block: 1000 - 512 = 488 for the second
    // block in the example above, and 0 once pushed passes frames.
    const int fromFile = static_cast<int>(std::clamp<juce::int64>(frames - pushed, 0, n));
    if (fromFile > 0)
      input.readNext(buffer, fromFile);
    // piece refers to the first n samples of buffer without copying, so processBlock sees exactly
    // n frames, including in a short final block.
    juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), channels, 0, n);
    processor->processBlock(piece, midi);
    // Output sample pushed + k belongs to input sample pushed + k - latency.
    const int skip = static_cast<int>(std::clamp<juce::int64>(latency - pushed, 0, n));
    // A block lying wholly inside the latency writes nothing.
    if (n > skip)
    {
      juce::AudioBuffer<float> kept(buffer.getArrayOfWritePointers(), channels, skip, n - skip);
      output.write(kept, n - skip);
    }
    pushed += n;
    // Progress counts input frames whose output has been written, reaching frames at the end.
    progress.update(std::max<juce::int64>(0, pushed - latency));
  }
  progress.finish();
  processor->releaseResources();
  // Committed only after the whole loop, so if any earlier step throws, OUT.wav and the saved
  // files are not committed.
  output.commit();
  if (savedState)
    savedState->commit();
  if (savedPreset)
    savedPreset->commit();
  // The output is already committed; samples over 0 dBFS are kept and only reported.
  if (const auto overload = output.overload())
    std::cerr << "gravelhorn: warning: " << *overload << std::endl;
  return 0;
}
} // namespace quenby_sound::cli
