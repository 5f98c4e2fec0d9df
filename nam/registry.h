#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"

namespace nam
{
// An architecture's parsed configuration; builds the model from the file's flat weight list.
class ModelConfig
{
public:
  virtual ~ModelConfig() = default;
  // Throws the architecture's exception when the weights do not fit the configuration.
  virtual std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) = 0;
};

// Turns an architecture's "config" JSON into its configuration object.
using ConfigParser =
    std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double expected_sample_rate)>;

// Process-wide map from architecture name to parser. Written during static initialisation and by the
// plug-in's one-time registration before any load; only read afterwards, so it has no lock.
class ConfigParserRegistry
{
public:
  static ConfigParserRegistry& instance();

  // Throws std::runtime_error when the name is already registered.
  void registerParser(const std::string& name, ConfigParser parser);
  bool has(const std::string& name) const;
  // Throws std::runtime_error when no parser is registered under the exact name.
  std::unique_ptr<ModelConfig> parse(const std::string& name, const nlohmann::json& config,
                                     double expected_sample_rate) const;

private:
  ConfigParserRegistry() = default;
  std::unordered_map<std::string, ConfigParser> parsers;
};

// A file-static instance registers an architecture during static initialisation.
struct ConfigParserHelper
{
  ConfigParserHelper(const std::string& name, ConfigParser parser);
};

std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config,
                                                     double expected_sample_rate);
} // namespace nam
