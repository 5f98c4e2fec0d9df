/*
 * Loads a model file by reading its JSON and filling a dspData envelope (version checked, weights
 * as floats, sample rate or -1.0). get_dsp(dspData&) then parses the architecture's config through
 * the parser registry, builds the DSP via create_dsp and copies loudness and levels from the
 * metadata onto it. The path and JSON overloads all funnel into that one form. A prewarm-on-reset
 * default is held for the whole build when the options request one.
 */
#include "nam/get_dsp.h"

#include <fstream>
#include <stdexcept>

#include "nam/config_reading.h"
#include "nam/version.h"

namespace nam
{
namespace
{
// A metadata value counts only when its key is present and not null; anything else must be a number.
std::optional<double> read_metadata_number(const nlohmann::json& metadata, const char* key)
{
  const auto found = metadata.find(key);
  if (found == metadata.end() || found->is_null())
    return std::nullopt;
  // get<double> throws for a present, non-null value that is not a number, so such a value fails
  // the load.
  return found->get<double>();
}

nlohmann::json read_json_file(const std::filesystem::path& file)
{
  if (!std::filesystem::exists(file))
    throw std::runtime_error("Config file doesn't exist!\n");
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    throw std::runtime_error("Cannot open model file " + file.string());
  // A malformed file makes the JSON parser throw here.
  return nlohmann::json::parse(stream);
}
} // namespace

std::vector<float> GetWeights(const nlohmann::json& j)
{
  if (!j.contains("weights"))
    throw std::runtime_error("Corrupted model file is missing weights.");
  return json_to_float_vector(j.at("weights"), "Corrupted model file: a weight");
}

double get_sample_rate_from_nam_file(const nlohmann::json& j)
{
  if (j.contains("sample_rate"))
    return j.at("sample_rate").get<double>();
  return -1.0;
}

void populate_dsp_data(const nlohmann::json& j, dspData& out)
{
  const std::string version = j.at("version").get<std::string>();
  verify_config_version(version);
  const nlohmann::json& config = j.at("config");
  // The version, config and weights are all read before out is written, so a failure in them
  // leaves out untouched.
  std::vector<float> weights = GetWeights(j);

  out.version = version;
  out.architecture = j.at("architecture").get<std::string>();
  out.config = config;
  // A file without metadata stores null, which get_dsp skips because it only reads an object.
  out.metadata = j.contains("metadata") ? j.at("metadata") : nlohmann::json();
  out.weights = std::move(weights);
  out.expected_sample_rate = get_sample_rate_from_nam_file(j);
}

std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata)
{
  if (!config)
    throw std::runtime_error("No model configuration to build from");
  std::unique_ptr<DSP> model = config->create(std::move(weights), metadata.expected_sample_rate);
  // A null model from the config is returned as is, with no metadata applied.
  if (!model)
    return model;
  if (metadata.loudness)
    model->SetLoudness(*metadata.loudness);
  if (metadata.input_level)
    model->SetInputLevel(*metadata.input_level);
  if (metadata.output_level)
    model->SetOutputLevel(*metadata.output_level);
  return model;
}

std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options)
{
  // Every model constructed during this build, nested ones included, starts with the requested flag.
  std::optional<ScopedPrewarmOnResetDefault> prewarm_default;
  // The optional lives until this function returns, so the default covers both parsing and
  // construction.
  if (options.prewarm_on_reset)
    prewarm_default.emplace(*options.prewarm_on_reset);

  // data may be filled by a caller rather than by populate_dsp_data, so the version is checked
  // again here.
  verify_config_version(data.version);

  ModelMetadata metadata;
  metadata.version = data.version;
  metadata.expected_sample_rate = data.expected_sample_rate;
  // Keys the metadata lacks, or holds as null, leave the matching optional empty, and create_dsp
  // then skips that setter.
  if (data.metadata.is_object())
  {
    metadata.loudness = read_metadata_number(data.metadata, "loudness");
    metadata.input_level = read_metadata_number(data.metadata, "input_level_dbu");
    metadata.output_level = read_metadata_number(data.metadata, "output_level_dbu");
  }

  std::unique_ptr<ModelConfig> config =
      ConfigParserRegistry::instance().parse(data.architecture, data.config, data.expected_sample_rate);
  if (!config)
    throw std::runtime_error("Config parser for architecture " + data.architecture +
                             " returned no configuration");

  std::vector<float> weights;
  // The swap leaves data.weights empty and hands the floats on without copying them.
  weights.swap(data.weights);
  std::unique_ptr<DSP> model = create_dsp(std::move(config), std::move(weights), metadata);
  if (options.prewarm_on_reset && model)
    model->SetPrewarmOnReset(*options.prewarm_on_reset);
  return model;
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, DspLoadOptions options)
{
  dspData data;
  populate_dsp_data(file, data);
  return get_dsp(data, options);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, dspData& out, DspLoadOptions options)
{
  populate_dsp_data(file, out);
  // get_dsp empties its argument's weights, so building from a copy lets out keep them.
  dspData copy = out;
  return get_dsp(copy, options);
}

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& file, DspLoadOptions options)
{
  return get_dsp(read_json_file(file), options);
}

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& file, dspData& out, DspLoadOptions options)
{
  return get_dsp(read_json_file(file), out, options);
}
} // namespace nam
