#pragma once

#include <climits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace nam
{
// Reads an integer member of an architecture's "config" object. A missing key, a value that is not an
// integer, or one outside [min_value, max_value] throws std::runtime_error naming the architecture, so a
// malformed file never reaches a constructor with a size it cannot honour.
inline int read_config_int(const nlohmann::json& config, const char* key, const char* architecture,
                           int min_value = INT_MIN, int max_value = INT_MAX)
{
  const std::string prefix = std::string(architecture) + ": \"" + key + "\"";
  if (!config.is_object() || !config.contains(key))
    throw std::runtime_error(prefix + " is missing from the config");
  const auto& value = config.at(key);
  if (!value.is_number_integer())
    throw std::runtime_error(prefix + " must be an integer");
  // Non-negative integers arrive as unsigned; anything beyond long long is out of range either way.
  const bool too_large = value.is_number_unsigned() && value.get<unsigned long long>() > INT_MAX;
  const long long number = too_large ? LLONG_MAX : value.get<long long>();
  if (number < min_value || number > max_value)
    throw std::runtime_error(prefix + " must be between " + std::to_string(min_value) + " and " +
                             std::to_string(max_value));
  return static_cast<int>(number);
}

// As above for an optional member that takes fallback when absent.
inline int read_config_int_or(const nlohmann::json& config, const char* key, int fallback,
                              const char* architecture, int min_value = INT_MIN, int max_value = INT_MAX)
{
  if (config.is_object() && !config.contains(key))
    return fallback;
  return read_config_int(config, key, architecture, min_value, max_value);
}
} // namespace nam
