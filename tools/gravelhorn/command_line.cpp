#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quenby_sound::cli
{
namespace
{
bool contains(const std::vector<std::string>& list, const std::string& word)
{
  return std::find(list.begin(), list.end(), word) != list.end();
}
} // namespace

CommandLine::CommandLine(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
                         const std::vector<std::string>& flagOptions)
{
  for (size_t i = 0; i < words.size(); ++i)
  {
    const std::string& word = words[i];
    if (word.rfind("--", 0) != 0)
    {
      positionals.push_back(word);
      continue;
    }
    if (contains(flagOptions, word))
    {
      flags.push_back(word);
      continue;
    }
    if (!contains(valueOptions, word))
      throw CommandError("unknown option " + word);
    if (i + 1 >= words.size())
      throw CommandError("option " + word + " needs a value");
    if (value(word))
      throw CommandError("option " + word + " given twice");
    values.emplace_back(word, words[++i]);
  }
}

bool CommandLine::hasFlag(const std::string& name) const
{
  return contains(flags, name);
}

std::optional<std::string> CommandLine::value(const std::string& name) const
{
  for (const auto& [key, text] : values)
    if (key == name)
      return text;
  return std::nullopt;
}

void CommandLine::expectPositional(size_t count, const std::string& usage) const
{
  if (positionals.size() != count)
    throw CommandError("usage: " + usage);
}

int parseInt(const std::string& text, const std::string& what, int minimum, int maximum)
{
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < minimum || value > maximum)
    throw CommandError(what + " must be a whole number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum) + ", not \"" + text + "\"");
  return static_cast<int>(value);
}

double parseDouble(const std::string& text, const std::string& what, double minimum, double maximum)
{
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value < minimum ||
      value > maximum)
    throw CommandError(what + " must be a number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum) + ", not \"" + text + "\"");
  return value;
}

bool parseOnOff(const std::string& text, const std::string& what)
{
  if (text == "on")
    return true;
  if (text == "off")
    return false;
  throw CommandError(what + " must be on or off, not \"" + text + "\"");
}
} // namespace quenby_sound::cli
