/*
 * Implements the model command's two sub-commands: info loads a model file and prints what the
 * file and the network built from it report, either as aligned text or as one JSON object, and run
 * streams a WAV file through that network alone, block by block, into an output WAV. Both
 * sub-commands use loadModel, which reads the file through UserModelFile, builds the network and
 * keeps the file alive beside it. runModelCommand picks the sub-command from the first word.
 * modelHelp hands both help texts to the tool's command table, and the same CommandHelp values
 * list the options that each sub-command's CommandLine accepts.
 */
#include "commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "help_text.h"
#include "nam/activations.h"
#include "nam/get_dsp.h"
#include "output_files.h"
#include "plugin/models/UserModelFile.h"
#include "wav_io.h"

namespace quenby_sound::cli
{
namespace
{
// Frames per block when --block is not given; kLargestBlock, 65536, is the largest --block that
// runHelp declares.
constexpr int kDefaultBlock = 512;
constexpr int kLargestBlock = 1 << 16;

CommandHelp infoHelp()
{
  // These options are the only ones info's CommandLine accepts.
  return {"model info",
          "FILE",
          "describes a model file: version, architecture, sample rate, weights, channels, levels",
          "Values the file does not give are shown as \"not given\" (null in JSON).",
          {{"--json", OptionValue::none, "", "prints one JSON object instead of text"}}};
}

CommandHelp runHelp()
{
  return {
      "model run",
      "FILE IN.wav OUT.wav",
      "runs a WAV file through a model file alone, without the rest of the plug-in",
      "The model runs at its own sample rate without resampling; IN.wav must have as many channels as "
      "the model takes. OUT.wav is 32-bit float at the input's rate.",
      {{"--block", OptionValue::wholeNumber, "N", "frames per processing block", "frames", 1.0, kLargestBlock,
        std::to_string(kDefaultBlock)},
       {"--fast-tanh", OptionValue::onOff, "on|off", "uses the fast tanh approximation in the activations",
        "", 0.0, 0.0, "off"},
       {"--size", OptionValue::number, "X", "size of a slimmable model, from its smallest to its full size",
        "", 0.0, 1.0, "the model's full size"}}};
}

// Keeps the parsed file beside the network built from it; info reads the envelope from file while
// querying model.
struct LoadedModel
{
  std::shared_ptr<const UserModelFile> file;
  std::unique_ptr<nam::DSP> model;
};

// Read and refused with the same one-line messages as a pedal's model file.
LoadedModel loadModel(const std::string& path)
{
  auto file = UserModelFile::fromFile(fileFor(path));
  auto model = file->buildNetwork();
  return {std::move(file), std::move(model)};
}

// A JSON null when the value is unknown, which the text output then shows as "not given".
nlohmann::json optionalNumber(bool known, double value)
{
  return known ? nlohmann::json(value) : nlohmann::json();
}

// What a captured model says about itself (its name, when it was made, its test ESR), as far as the
// file's metadata holds it in the expected form; null for anything missing or malformed.
nlohmann::json describedMetadata(const nlohmann::json& metadata)
{
  // Every key is present from the start, so the result always has name, date and test_esr, each
  // null unless filled below.
  nlohmann::json described = {{"name", nullptr}, {"date", nullptr}, {"test_esr", nullptr}};
  if (!metadata.is_object())
    return described;
  if (metadata.contains("name") && metadata["name"].is_string())
    described["name"] = metadata["name"];
  if (metadata.contains("date") && metadata["date"].is_object())
  {
    const nlohmann::json& date = metadata["date"];
    int fields[6] = {};
    const char* keys[6] = {"year", "month", "day", "hour", "minute", "second"};
    bool complete = true;
    // complete turns false at the first missing or non-integer field and stays false, so later
    // fields are not read and a date lacking any one of the six fields stays null.
    for (int i = 0; i < 6; ++i)
    {
      complete = complete && date.contains(keys[i]) && date[keys[i]].is_number_integer();
      if (complete)
        fields[i] = date[keys[i]].get<int>();
    }
    if (complete)
    {
      char text[64];
      // The year is padded to four digits and the other fields to two; snprintf cuts off at 64
      // bytes rather than overrunning for very large integers.
      std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", fields[0], fields[1], fields[2],
                    fields[3], fields[4], fields[5]);
      described["date"] = text;
    }
  }
  if (metadata.contains("test_esr") && metadata["test_esr"].is_number())
    described["test_esr"] = metadata["test_esr"];
  return described;
}

int info(const std::vector<std::string>& args)
{
  const CommandHelp help = infoHelp();
  const CommandLine line(args, help.options);
  line.expectPositional(1, usageLine("gravelhorn", help));
  LoadedModel loaded = loadModel(line.positional()[0]);
  nam::DSP& model = *loaded.model;
  const nam::dspData& envelope = loaded.file->getEnvelope();
  const auto* slimmable = dynamic_cast<const nam::SlimmableModel*>(&model);

  // GetLoudness is called only when HasLoudness holds; the level getters are called either way,
  // and their values are dropped when absent.
  nlohmann::json description = {
      {"version", envelope.version},
      {"architecture", envelope.architecture},
      {"expected_sample_rate",
       optionalNumber(model.GetExpectedSampleRate() > 0.0, model.GetExpectedSampleRate())},
      {"weight_count", envelope.weights.size()},
      {"input_channels", model.NumInputChannels()},
      {"output_channels", model.NumOutputChannels()},
      {"prewarm_samples", model.GetPrewarmSamples()},
      {"loudness", optionalNumber(model.HasLoudness(), model.HasLoudness() ? model.GetLoudness() : 0.0)},
      {"input_level_dbu", optionalNumber(model.HasInputLevel(), model.GetInputLevel())},
      {"output_level_dbu", optionalNumber(model.HasOutputLevel(), model.GetOutputLevel())},
      {"slimmable_size_breakpoints",
       slimmable != nullptr ? nlohmann::json(slimmable->GetSlimmableSizeBreakpoints()) : nlohmann::json()},
  };
  const nlohmann::json described = describedMetadata(envelope.metadata);
  // update merges name, date and test_esr into the model's fields, so the JSON output is one flat
  // object.
  description.update(described);
  if (line.hasFlag("--json"))
  {
    std::cout << description.dump() << std::endl;
    return 0;
  }

  // Formats one JSON value for the text output: null as "not given", strings as they are, and
  // numbers through a stream with the unit added, e.g. 48000 with " Hz" gives "48000 Hz".
  auto text = [](const nlohmann::json& value, const char* unit = "")
  {
    if (value.is_null())
      return std::string("not given");
    if (value.is_string())
      return value.get<std::string>();
    std::ostringstream out;
    out << value.get<double>() << unit;
    return out.str();
  };
  // Version, weights and channels come straight from the envelope and the model; the optional
  // values are taken from the JSON so that null prints as "not given".
  std::cout << "name:                 " << text(described["name"]) << '\n'
            << "date:                 " << text(described["date"]) << '\n'
            << "version:              " << envelope.version << '\n'
            << "architecture:         " << envelope.architecture << '\n'
            << "expected sample rate: " << text(description["expected_sample_rate"], " Hz") << '\n'
            << "weights:              " << envelope.weights.size() << '\n'
            << "input channels:       " << model.NumInputChannels() << '\n'
            << "output channels:      " << model.NumOutputChannels() << '\n'
            << "prewarm samples:      " << model.GetPrewarmSamples() << '\n'
            << "loudness:             " << text(description["loudness"], " dB") << '\n'
            << "input level:          " << text(description["input_level_dbu"], " dBu") << '\n'
            << "output level:         " << text(description["output_level_dbu"], " dBu") << '\n'
            << "test ESR:             " << text(described["test_esr"]) << '\n';
  if (slimmable != nullptr)
  {
    std::cout << "size breakpoints:     ";
    const char* separator = "";
    for (double breakpoint : slimmable->GetSlimmableSizeBreakpoints())
    {
      std::cout << separator << breakpoint;
      separator = ", ";
    }
    std::cout << '\n';
  }
  std::cout << std::flush;
  return 0;
}

int run(const std::vector<std::string>& args)
{
  const CommandHelp help = runHelp();
  const CommandLine line(args, help.options);
  // Exactly three positionals: the model, the input and the output.
  line.expectPositional(3, usageLine("gravelhorn", help));
  const std::string& modelPath = line.positional()[0];
  const std::string& inputPath = line.positional()[1];
  const std::string& outputPath = line.positional()[2];
  const int block = line.wholeNumber("--block", kDefaultBlock);
  const bool fastTanh = line.onOff("--fast-tanh", false);
  const std::optional<double> size = line.number("--size");
  // Checked before anything is read or written, so an output that names the model or the input
  // leaves every file as it was.
  refuseOutputsOverInputs({outputPath}, {modelPath, inputPath});

  // Fast tanh is chosen when activations are created, so it must be set before the model is built.
  if (fastTanh)
    nam::activations::Activation::enable_fast_tanh();
  else
    nam::activations::Activation::disable_fast_tanh();

  InputWav input(inputPath);
  LoadedModel loaded = loadModel(modelPath);
  nam::DSP& model = *loaded.model;
  // The channel count can only be compared once the network is built, since the model reports it.
  if (input.numChannels() != model.NumInputChannels())
    throw std::runtime_error(inputPath + ": has " + std::to_string(input.numChannels()) +
                             " channel(s) but the model takes " + std::to_string(model.NumInputChannels()));
  // Only the built network shows whether it is slimmable; runHelp declares the --size range as 0
  // to 1.
  if (size)
  {
    auto* slimmable = dynamic_cast<nam::SlimmableModel*>(&model);
    if (slimmable == nullptr)
      throw std::runtime_error("--size needs a slimmable model; " + loaded.file->getArchitecture() +
                               " is not");
    slimmable->SetSlimmableSize(*size);
  }

  // A model that gives no rate runs at the input's rate; the output is always labelled with the
  // input's rate, since nothing is resampled.
  const double modelRate =
      model.GetExpectedSampleRate() > 0.0 ? model.GetExpectedSampleRate() : input.sampleRate();
  // block is given as the size, and the loop keeps every process call at or under block frames.
  model.Reset(modelRate, block);
  model.prewarm();

  const int inChannels = model.NumInputChannels();
  const int outChannels = model.NumOutputChannels();
  // JUCE float buffers carry audio to and from the WAV objects, and the double vectors feed the
  // model; all are sized once for block frames and reused, so the pointer arrays into the vectors
  // stay valid.
  juce::AudioBuffer<float> inputBlock(inChannels, block);
  juce::AudioBuffer<float> outputBlock(outChannels, block);
  std::vector<std::vector<double>> inputSamples(inChannels, std::vector<double>(block));
  std::vector<std::vector<double>> outputSamples(outChannels, std::vector<double>(block));
  std::vector<double*> inputPointers, outputPointers;
  for (auto& channel : inputSamples)
    inputPointers.push_back(channel.data());
  for (auto& channel : outputSamples)
    outputPointers.push_back(channel.data());

  OutputWav output(outputPath, input.sampleRate(), outChannels);
  // The last block may be short, e.g. 1000 frames with block 512 gives 512, then 488; buffer
  // frames past `frames` keep old data but are neither processed nor written.
  for (juce::int64 done = 0; done < input.numFrames();)
  {
    const int frames = static_cast<int>(std::min<juce::int64>(block, input.numFrames() - done));
    input.readNext(inputBlock, frames);
    for (int c = 0; c < inChannels; ++c)
      for (int t = 0; t < frames; ++t)
        inputSamples[c][t] = inputBlock.getSample(c, t);
    model.process(inputPointers.data(), outputPointers.data(), frames);
    for (int c = 0; c < outChannels; ++c)
      for (int t = 0; t < frames; ++t)
        outputBlock.setSample(c, t, static_cast<float>(outputSamples[c][t]));
    output.write(outputBlock, frames);
    done += frames;
  }
  // Commit comes only after every block is written; the overload warning follows it on standard
  // error and leaves the exit status at 0.
  output.commit();
  if (const auto overload = output.overload())
    std::cerr << "gravelhorn: warning: " << *overload << std::endl;
  return 0;
}
} // namespace

std::vector<CommandHelp> modelHelp()
{
  return {infoHelp(), runHelp()};
}

int runModelCommand(const std::vector<std::string>& args)
{
  // Without a sub-command, both usage lines are shown in one message.
  if (args.empty())
    throw CommandError("usage: " + usageLine("gravelhorn", infoHelp()) + " | " +
                       usageLine("gravelhorn", runHelp()));
  // The sub-command's own arguments, without its name.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "info")
    return info(rest);
  if (args[0] == "run")
    return run(rest);
  throw CommandError("unknown model command \"" + args[0] + "\"; use info or run");
}
} // namespace quenby_sound::cli
