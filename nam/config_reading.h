#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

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

// The JSON reader turns a number into an int or a float with a plain cast, which is undefined when the
// value does not fit (a kernel size of 1e95, say). These convert the same way but refuse such values
// with "<what> is out of range"; a value of the wrong JSON type still raises the reader's own error.
inline int json_to_int(const nlohmann::json& value, const std::string& what)
{
  bool fits = true;
  if (value.is_number_unsigned())
    fits = value.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX);
  else if (value.is_number_integer())
    fits = value.get<long long>() >= INT_MIN && value.get<long long>() <= INT_MAX;
  else if (value.is_number_float())
  {
    const double d = value.get<double>();
    fits = d > static_cast<double>(INT_MIN) - 1.0 && d < static_cast<double>(INT_MAX) + 1.0; // NaN fails
  }
  if (!fits)
    throw std::runtime_error(what + " is out of range");
  return value.get<int>();
}

inline float json_to_float(const nlohmann::json& value, const std::string& what)
{
  if (value.is_number_float())
  {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
      throw std::runtime_error(what + " is out of range");
  }
  return value.get<float>();
}

inline std::vector<int> json_to_int_vector(const nlohmann::json& value, const std::string& what)
{
  if (!value.is_array())
    return value.get<std::vector<int>>(); // the reader's type error
  std::vector<int> result;
  result.reserve(value.size());
  for (const auto& element : value)
    result.push_back(json_to_int(element, what));
  return result;
}

inline std::vector<float> json_to_float_vector(const nlohmann::json& value, const std::string& what)
{
  if (!value.is_array())
    return value.get<std::vector<float>>(); // the reader's type error
  std::vector<float> result;
  result.reserve(value.size());
  for (const auto& element : value)
    result.push_back(json_to_float(element, what));
  return result;
}

// As json::value(key, fallback) for an int or a float member, through the checked conversions above.
inline int json_int_or(const nlohmann::json& object, const char* key, int fallback, const std::string& what)
{
  if (!object.is_object())
    return object.value(key, fallback); // the reader's type error
  const auto found = object.find(key);
  return found == object.end() ? fallback : json_to_int(*found, what);
}

inline float json_float_or(const nlohmann::json& object, const char* key, float fallback,
                           const std::string& what)
{
  if (!object.is_object())
    return object.value(key, fallback); // the reader's type error
  const auto found = object.find(key);
  return found == object.end() ? fallback : json_to_float(*found, what);
}
} // namespace nam
