#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam
{
// The envelope of a model file.
struct dspData
{
  std::string version;
  std::string architecture;
  nlohmann::json config;
  nlohmann::json metadata; // null when the file has none
  std::vector<float> weights;
  double expected_sample_rate = -1.0; // -1.0 when the file gives no "sample_rate"
};

// What a model needs besides its configuration and weights.
struct ModelMetadata
{
  std::string version;
  double expected_sample_rate = -1.0;
  std::optional<double> loudness;
  std::optional<double> input_level;
  std::optional<double> output_level;
};

struct DspLoadOptions
{
  // When set, fixes the prewarm-on-reset flag of the model built and of every model built inside it;
  // when empty the calling thread's default applies.
  std::optional<bool> prewarm_on_reset;
};

// The "weights" member as floats; std::runtime_error when missing.
std::vector<float> GetWeights(const nlohmann::json& j);
// The "sample_rate" member, or -1.0 when absent.
double get_sample_rate_from_nam_file(const nlohmann::json& j);
// Reads and version-checks the envelope; a failure leaves out partly filled.
void populate_dsp_data(const nlohmann::json& j, dspData& out);
// Builds the model from its configuration and copies the metadata values onto it.
std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata);

// Every form throws on a bad file and leaves nothing behind. May run on any thread.
// Builds from data, moving data.weights out (left empty).
std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, DspLoadOptions options = {});
// As above, also handing back the parsed envelope (weights included).
std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, dspData& out, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const std::filesystem::path& file, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const std::filesystem::path& file, dspData& out, DspLoadOptions options = {});
} // namespace nam
