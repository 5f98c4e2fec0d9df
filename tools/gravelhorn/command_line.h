#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenby_sound::cli
{
// Bad usage: unknown words, missing or malformed values.
struct CommandError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// What follows an option on the command line.
enum class OptionValue
{
  none,        // a flag
  wholeNumber, // checked against [minimum, maximum]
  number,      // finite, checked against [minimum, maximum]
  onOff,       // "on" or "off"
  text         // anything: a path, an assignment
};

// One option of a command. The command's help, the manual page and the checks of its value are all
// made from this one record, so that what the help promises is what the parser enforces.
struct Option
{
  std::string name{}; // "--block"
  OptionValue value = OptionValue::none;
  std::string placeholder{}; // the value's name in the help: "N", "ID=VALUE"
  std::string description{}; // what the option does
  std::string unit{};        // unit of a number ("frames"); may be empty
  double minimum = 0.0;      // inclusive range of a number
  double maximum = 0.0;
  std::string defaultText{}; // what applies without the option; empty when nothing does
  bool repeatable = false;   // may be given more than once
};

// "1 to 65536 frames": the accepted values of an option that takes a number, "on or off" for a switch,
// empty for the others.
std::string rangeText(const Option& option);

// Shortest plain form of a number: 0.6, -100, 0.35.
std::string formatNumber(double value);

// The words of a command split into positional arguments and `--name value` / `--flag` options.
class CommandLine
{
public:
  // Options come from the command's table; anything else that starts with "--" is an error, as is a
  // value outside the option's range or an option given twice that is not repeatable.
  CommandLine(const std::vector<std::string>& words, const std::vector<Option>& options);

  // valueOptions take the following word as their value; flagOptions take none.
  CommandLine(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
              const std::vector<std::string>& flagOptions);

  const std::vector<std::string>& positional() const { return positionals; }
  bool hasFlag(const std::string& name) const;
  // The value of an option given once, or nothing.
  std::optional<std::string> value(const std::string& name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> values(const std::string& name) const;

  // Checked values of table options (the check happens in the constructor); `fallback` when absent.
  int wholeNumber(const std::string& name, int fallback) const;
  std::optional<double> number(const std::string& name) const;
  bool onOff(const std::string& name, bool fallback) const;

  // Throws CommandError unless there are exactly `count` positional arguments.
  void expectPositional(size_t count, const std::string& usage) const;

private:
  const Option& option(const std::string& name) const;

  std::vector<Option> table;
  std::vector<std::string> positionals;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> assignments;
};

// Length of the plain decimal number at the start of `text` ("-12", "0.5", ".25", "+3."); 0 when there
// is none. Exponents, hexadecimal, inf and nan are not plain decimal numbers.
size_t plainDecimalLength(const std::string& text);

// Whole-word number parsing; throws CommandError naming the option, the value and the range. Numbers
// are plain decimals.
int parseInt(const std::string& text, const std::string& what, int minimum, int maximum,
             const std::string& unit = "");
double parseDouble(const std::string& text, const std::string& what, double minimum, double maximum,
                   const std::string& unit = "");
bool parseOnOff(const std::string& text, const std::string& what);
} // namespace quenby_sound::cli
