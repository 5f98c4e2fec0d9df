/*
 * Keeps one process-wide table from architecture name to config parser. File-static
 * ConfigParserHelper objects fill the table during static initialisation. parse_model_config_json
 * later looks up a name and runs its parser.
 */
#include "nam/registry.h"

#include <stdexcept>

namespace nam
{
ConfigParserRegistry& ConfigParserRegistry::instance()
{
  // A function-local static is built on first use, so registrations from other files' static
  // initialisers work whatever their order.
  static ConfigParserRegistry registry;
  return registry;
}

void ConfigParserRegistry::registerParser(const std::string& name, ConfigParser parser)
{
  // A duplicate throws before anything is inserted, so the first parser stays in place.
  if (parsers.count(name) != 0)
    throw std::runtime_error("Config parser already registered for: " + name);
  parsers.emplace(name, std::move(parser));
}

bool ConfigParserRegistry::has(const std::string& name) const
{
  return parsers.count(name) != 0;
}

std::unique_ptr<ModelConfig> ConfigParserRegistry::parse(const std::string& name,
                                                         const nlohmann::json& config,
                                                         double expected_sample_rate) const
{
  const auto found = parsers.find(name);
  if (found == parsers.end())
    throw std::runtime_error("No config parser registered for architecture: " + name);
  // Exceptions thrown by the parser pass through to the caller unchanged.
  return found->second(config, expected_sample_rate);
}

ConfigParserHelper::ConfigParserHelper(const std::string& name, ConfigParser parser)
{
  ConfigParserRegistry::instance().registerParser(name, std::move(parser));
}

std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config,
                                                     double expected_sample_rate)
{
  return ConfigParserRegistry::instance().parse(architecture, config, expected_sample_rate);
}
} // namespace nam
