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

// The words of a command split into positional arguments and `--name value` / `--flag` options.
class CommandLine
{
public:
  // valueOptions take the following word as their value; flagOptions take none. Anything else that
  // starts with "--" is an error.
  CommandLine(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
              const std::vector<std::string>& flagOptions);

  const std::vector<std::string>& positional() const { return positionals; }
  bool hasFlag(const std::string& name) const;
  std::optional<std::string> value(const std::string& name) const;

  // Throws CommandError unless there are exactly `count` positional arguments.
  void expectPositional(size_t count, const std::string& usage) const;

private:
  std::vector<std::string> positionals;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;
};

// Whole-word number parsing; throws CommandError naming the option.
int parseInt(const std::string& text, const std::string& what, int minimum, int maximum);
double parseDouble(const std::string& text, const std::string& what, double minimum, double maximum);
bool parseOnOff(const std::string& text, const std::string& what);
} // namespace quenby_sound::cli
