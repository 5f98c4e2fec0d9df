/*
 * Splits a command's words into positional arguments, flags and option assignments, checked
 * against a table of Option records, and parses values as whole numbers, plain decimals or on/off.
 * Typed values are checked once while the constructor walks the words, so a bad value throws
 * CommandError before any work starts. The accessors later parse the stored text again with the
 * same ranges, so for a typed option they cannot fail on a value the constructor accepted.
 * formatNumber and rangeText turn the same ranges into help text.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quenby_sound::cli
{
namespace
{
bool contains(const std::vector<std::string>& list, const std::string& word)
{
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Options named by plain string lists: value options become text, which the constructor accepts
// unchecked, and flags become none, with empty placeholders and zero ranges.
std::vector<Option> untypedTable(const std::vector<std::string>& valueOptions,
                                 const std::vector<std::string>& flagOptions)
{
  std::vector<Option> table;
  for (const auto& name : valueOptions)
    table.push_back({name, OptionValue::text});
  for (const auto& name : flagOptions)
    table.push_back({name, OptionValue::none});
  return table;
}

std::string withUnit(const std::string& text, const std::string& unit)
{
  return unit.empty() ? text : text + " " + unit;
}
} // namespace

// %.6g keeps at most six significant digits and drops trailing zeros: 0.6 gives "0.6", 65536 gives
// "65536", 1234567 gives "1.23457e+06".
std::string formatNumber(double value)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

std::string rangeText(const Option& option)
{
  switch (option.value)
  {
  case OptionValue::wholeNumber:
  case OptionValue::number:
    // Whole-number ranges are stored as doubles and printed through formatNumber too: minimum 1,
    // maximum 65536 and unit "frames" give "1 to 65536 frames".
    return withUnit(formatNumber(option.minimum) + " to " + formatNumber(option.maximum), option.unit);
  case OptionValue::onOff:
    return "on or off";
  default:
    return "";
  }
}

CommandLine::CommandLine(const std::vector<std::string>& words, const std::vector<Option>& options)
    : table(options)
{
  for (size_t i = 0; i < words.size(); ++i)
  {
    const std::string& word = words[i];
    // Only a "--" prefix marks an option; "-5" or "-x" are kept as positional words.
    if (word.rfind("--", 0) != 0)
    {
      positionals.push_back(word);
      continue;
    }
    // Names match exactly, so "--block=4" is an unknown option rather than --block with a value.
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == word; });
    if (found == table.end())
      throw CommandError("unknown option " + word);
    if (found->value == OptionValue::none)
    {
      flags.push_back(word);
      continue;
    }
    if (i + 1 >= words.size())
      throw CommandError("option " + word + " needs a value" +
                         (found->placeholder.empty() ? "" : " " + found->placeholder));
    // value() finds an earlier assignment of the same option, so a second use of a non-repeatable
    // option throws before its value is checked.
    if (!found->repeatable && value(word))
      throw CommandError("option " + word + " given twice");
    // The next word is taken as the value even if it starts with "--", and ++i keeps the loop from
    // reading it again: "--block --json" makes "--json" the value of --block.
    const std::string& text = words[++i];
    // Checked here, so that a bad value fails before any work starts.
    if (found->value == OptionValue::wholeNumber)
      parseInt(text, word, static_cast<int>(found->minimum), static_cast<int>(found->maximum), found->unit);
    else if (found->value == OptionValue::number)
      parseDouble(text, word, found->minimum, found->maximum, found->unit);
    else if (found->value == OptionValue::onOff)
      parseOnOff(text, word);
    // The raw text is stored; the parsed results above are discarded and the accessors parse the
    // text again.
    assignments.emplace_back(word, text);
  }
}

CommandLine::CommandLine(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
                         const std::vector<std::string>& flagOptions)
    : CommandLine(words, untypedTable(valueOptions, flagOptions))
{
}

bool CommandLine::hasFlag(const std::string& name) const
{
  return contains(flags, name);
}

std::optional<std::string> CommandLine::value(const std::string& name) const
{
  for (const auto& [key, text] : assignments)
    if (key == name)
      return text;
  return std::nullopt;
}

std::vector<std::string> CommandLine::values(const std::string& name) const
{
  std::vector<std::string> found;
  for (const auto& [key, text] : assignments)
    if (key == name)
      found.push_back(text);
  return found;
}

// A name missing from the table throws std::logic_error rather than CommandError.
const Option& CommandLine::option(const std::string& name) const
{
  for (const auto& o : table)
    if (o.name == name)
      return o;
  throw std::logic_error("option " + name + " is not in the command's table");
}

int CommandLine::wholeNumber(const std::string& name, int fallback) const
{
  const Option& o = option(name);
  const auto text = value(name);
  return text ? parseInt(*text, name, static_cast<int>(o.minimum), static_cast<int>(o.maximum), o.unit)
              : fallback;
}

std::optional<double> CommandLine::number(const std::string& name) const
{
  const Option& o = option(name);
  const auto text = value(name);
  if (!text)
    return std::nullopt;
  return parseDouble(*text, name, o.minimum, o.maximum, o.unit);
}

bool CommandLine::onOff(const std::string& name, bool fallback) const
{
  // Called only for its check that the name is in the table; the Option itself is not used.
  option(name);
  const auto text = value(name);
  return text ? parseOnOff(*text, name) : fallback;
}

void CommandLine::expectPositional(size_t count, const std::string& usage) const
{
  if (positionals.size() != count)
    throw CommandError("usage: " + usage);
}

size_t plainDecimalLength(const std::string& text)
{
  // Traces: "-12", ".25" and "+3." each give 3, while "1e5" stops at 1, and "-" or "." give 0
  // because no digit was seen.
  size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  size_t digits = 0;
  const auto skipDigits = [&]
  {
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
      ++digits;
  };
  skipDigits();
  if (at < text.size() && text[at] == '.')
  {
    ++at;
    skipDigits();
  }
  return digits > 0 ? at : 0;
}

int parseInt(const std::string& text, const std::string& what, int minimum, int maximum,
             const std::string& unit)
{
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // text.empty() is tested because strtol on "" leaves end at the terminator without an error;
  // *end != '\0' rejects trailing text such as "12abc", and ERANGE catches values beyond long
  // before the range test.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < minimum || value > maximum)
    throw CommandError(what + " must be a whole number from " +
                       withUnit(std::to_string(minimum) + " to " + std::to_string(maximum), unit) +
                       ", not \"" + text + "\"");
  return static_cast<int>(value);
}

double parseDouble(const std::string& text, const std::string& what, double minimum, double maximum,
                   const std::string& unit)
{
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Requiring the whole word to be a plain decimal rejects forms strtod would accept, such as
  // "1e3", "inf", "nan", hexadecimal and leading spaces.
  if (text.empty() || plainDecimalLength(text) != text.size() || *end != '\0' || errno == ERANGE ||
      !std::isfinite(value) || value < minimum || value > maximum)
    throw CommandError(what + " must be a number from " +
                       withUnit(formatNumber(minimum) + " to " + formatNumber(maximum), unit) + ", not \"" +
                       text + "\"");
  return value;
}

bool parseOnOff(const std::string& text, const std::string& what)
{
  // Only the exact lowercase words match; "On" or "1" throw.
  if (text == "on")
    return true;
  if (text == "off")
    return false;
  throw CommandError(what + " must be on or off, not \"" + text + "\"");
}
} // namespace quenby_sound::cli
