/*
 * Reads and checks a user's model file, and keeps its parsed weights together with a gzip copy of
 * the raw bytes. fromBytes checks the size, the JSON envelope, the version and whether the
 * architecture is registered. It then records the sample rate and loudness. Each refusal throws
 * Error, prefixed with the file name. build turns the weights into a mono network at full
 * slimmable size and wraps it for both the host rate and the model's rate. It also gives the
 * network a gain that brings its stated loudness to the median of the built-in profiles.
 */
#include "plugin/models/UserModelFile.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "nam/registry.h"
#include "nam/version.h"
#include "plugin/files/ErrorText.h"
#include "plugin/files/PlayerFile.h"

namespace
{
std::optional<double> loudnessOf(const nlohmann::json& metadata)
{
  if (!metadata.is_object())
    return std::nullopt;
  const auto loudness = metadata.find("loudness");
  if (loudness == metadata.end() || !loudness->is_number())
    return std::nullopt;
  const double value = loudness->get<double>();
  // NaN or infinite loudness counts as not stated, which later gives a gain of 1.
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}
} // namespace

std::shared_ptr<const UserModelFile> UserModelFile::fromFile(const juce::File& file)
{
  const auto bytes = PlayerFile::read<Error>(file, maxFileBytes);
  // fromBytes checks the size again, so bytes from other sources, such as a saved state, face the
  // same limit.
  return fromBytes(file.getFileName(), bytes.getData(), bytes.getSize());
}

std::shared_ptr<const UserModelFile> UserModelFile::fromBytes(const juce::String& fileName, const void* bytes,
                                                              size_t size)
{
  const auto fail = [&](const juce::String& reason)
  { return Error((fileName + ": " + reason).toStdString()); };
  if ((juce::int64)size > maxFileBytes)
    throw Error(PlayerFile::tooLarge(fileName, (juce::int64)size, maxFileBytes).toStdString());

  nlohmann::json root;
  try
  {
    const auto* begin = static_cast<const char*>(bytes);
    // Comments are not allowed. Any parse error becomes the "not JSON" refusal below.
    root = nlohmann::json::parse(begin, begin + size, nullptr, true, false);
  }
  catch (const nlohmann::json::exception&)
  {
    throw fail("not a model file (not JSON)");
  }
  if (!root.is_object())
    throw fail("not a model file (not a JSON object)");
  for (const char* key : {"version", "architecture", "config", "weights"})
    if (!root.contains(key))
      throw fail(juce::String("not a model file (no \"") + key + "\")");
  // Presence alone is not enough: the version and architecture must be strings and the weights an
  // array.
  if (!root["version"].is_string() || !root["architecture"].is_string() || !root["weights"].is_array())
    throw fail("not a model file (wrong types in its envelope)");

  const auto version = root["version"].get<std::string>();
  int support = 0;
  try
  {
    // A throw here leaves support at 0, so it is refused like an unsupported version.
    support = nam::is_version_supported(version);
  }
  catch (const std::exception&)
  {
  }
  if (support == 0)
    throw fail("unsupported model file version \"" + juce::String(version) + "\"");
  const auto architecture = root["architecture"].get<std::string>();
  // An unregistered architecture is refused at reading time, with its name, not later when it is
  // built.
  if (!nam::ConfigParserRegistry::instance().has(architecture))
    throw fail("unsupported architecture \"" + juce::String(architecture) + "\"");

  std::shared_ptr<UserModelFile> model(new UserModelFile());
  model->fileName = fileName;
  try
  {
    nam::populate_dsp_data(root, model->data);
  }
  catch (const std::exception& e)
  {
    throw fail("not a model file (" + errorText(e) + ")");
  }
  root = nullptr; // the weights now live in data; free the tree before compressing

  if (model->data.expected_sample_rate > 0.0)
  {
    const double rate = model->data.expected_sample_rate;
    // Written as a negated range test, so a NaN rate, which fails both comparisons, is refused
    // too.
    if (!(rate >= lowestSampleRate && rate <= highestSampleRate))
      throw fail("unsupported sample rate " + juce::String(rate) + " Hz (takes " +
                 juce::String(lowestSampleRate) + " to " + juce::String(highestSampleRate) + " Hz)");
    model->sampleRate = rate;
  }
  model->loudness = loudnessOf(model->data.metadata);

  // The whole original file is compressed, not the parsed data. The inner scope ends the gzip
  // stream so that it flushes into compressed before the function returns.
  juce::MemoryOutputStream packed(model->compressed, false);
  {
    juce::GZIPCompressorOutputStream zip(packed, 9);
    zip.write(bytes, size);
  }
  model->originalSize = size;
  return model;
}

std::unique_ptr<nam::DSP> UserModelFile::buildNetwork() const
{
  std::unique_ptr<nam::DSP> network;
  try
  {
    // get_dsp receives a copy, so data stays whole and one file can build any number of models.
    nam::dspData copy = data;
    nam::DspLoadOptions options;
    options.prewarm_on_reset = false;
    network = nam::get_dsp(copy, options);
  }
  catch (const std::exception& e)
  {
    throw Error((fileName + ": the model does not build (" + errorText(e) + ")").toStdString());
  }
  if (network == nullptr)
    throw Error((fileName + ": the model does not build").toStdString());
  return network;
}

std::unique_ptr<nam::DSP> UserModelFile::buildPedalNetwork() const
{
  auto network = buildNetwork();
  // A pedal runs one channel per model, so a network that is not mono in and mono out is refused.
  if (network->NumInputChannels() != 1 || network->NumOutputChannels() != 1)
    throw Error((fileName + ": the model has " + juce::String(network->NumInputChannels()) + " input and " +
                 juce::String(network->NumOutputChannels()) +
                 " output channels; a pedal takes 1 input and 1 output channel")
                    .toStdString());
  // The player asked for this model, so it plays at its full size.
  if (auto* slimmable = dynamic_cast<nam::SlimmableModel*>(network.get()))
    slimmable->SetSlimmableSize(1.0);
  network->SetPrewarmOnReset(false);
  return network;
}

std::unique_ptr<ResamplingNAM> UserModelFile::build(double hostRate, int blockSize) const
{
  auto network = buildPedalNetwork();
  try
  {
    // Unlike a built-in profile, the wrapper is told the model's own rate as well as the host
    // rate.
    auto wrapped = std::make_unique<ResamplingNAM>(std::move(network), hostRate, sampleRate);
    wrapped->Reset(hostRate, blockSize);
    wrapped->prewarm();
    wrapped->setLevelGain(getLevelGain());
    return wrapped;
  }
  catch (const std::exception& e)
  {
    throw Error((fileName + ": the model does not run (" + errorText(e) + ")").toStdString());
  }
}

juce::String UserModelFile::getDisplayName() const
{
  // Drops the last extension: "Crunch.nam" shows as "Crunch". A name like ".nam", with nothing
  // before the dot, is shown whole.
  return fileName.upToLastOccurrenceOf(".", false, false).isEmpty()
             ? fileName
             : fileName.upToLastOccurrenceOf(".", false, false);
}

double UserModelFile::getLevelGain() const
{
  if (!loudness)
    return 1.0;
  // Gain is 10^((median - loudness) / 20). With a median of -18 dB and a file at -12 dB, this is
  // 10^-0.3, about 0.501.
  return std::pow(10.0, 0.05 * (builtInLoudnessDb() - *loudness));
}

juce::StringArray UserModelFile::describe() const
{
  juce::StringArray lines;
  lines.add("File: " + fileName);
  lines.add("Architecture: " + juce::String(data.architecture));
  // The rate is shown in kHz with one decimal, and it is marked as assumed when the file stated
  // none.
  lines.add("Sample rate: " + juce::String(sampleRate / 1000.0, 1) + " kHz" +
            (statesSampleRate() ? juce::String() : juce::String(" (not stated; assumed)")));
  lines.add("Weights: " + juce::String((juce::int64)data.weights.size()));
  lines.add("Loudness: " + (loudness ? juce::String(*loudness, 1) + " dB" : juce::String("not stated")));
  return lines;
}

double UserModelFile::builtInLoudnessDb()
{
  // Computed once, on the first call. Files that fail to parse, or that state no finite loudness,
  // are left out.
  static const double median = []
  {
    std::vector<double> values;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
      if (!juce::String(BinaryData::originalFilenames[i]).endsWith(".nam"))
        continue;
      int size = 0;
      const char* bytes = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
      try
      {
        const auto root = nlohmann::json::parse(bytes, bytes + size);
        if (const auto value = loudnessOf(root.value("metadata", nlohmann::json())))
          values.push_back(*value);
      }
      catch (const nlohmann::json::exception&)
      {
      }
    }
    if (values.empty())
      return -20.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    // An odd count takes the middle value. An even one averages the two middle values: {-20, -18,
    // -15, -12} gives -16.5.
    return values.size() % 2 == 1 ? values[half] : 0.5 * (values[half - 1] + values[half]);
  }();
  return median;
}
