#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace quenby_sound::cli
{
// A term and what it means, for lists in a help text: parameters, profiles.
struct HelpEntry
{
  std::string term{};
  std::string description{};
};

// A titled list of further values a command takes, such as the processor's parameters.
struct HelpList
{
  std::string title{};
  std::vector<HelpEntry> entries{};
};

// Everything the help text and the manual page say about one command.
struct CommandHelp
{
  std::string name{};      // "model run"
  std::string arguments{}; // positional arguments: "FILE IN.wav OUT.wav"
  std::string summary{};   // one line, lower case, no full stop
  std::string details{};   // paragraphs separated by blank lines; may be empty
  std::vector<Option> options{};
  std::vector<HelpList> lists{};
};

// The whole tool: its commands and the options that stand alone (--help, --version).
struct ToolHelp
{
  std::string name{};    // "gravelhorn"
  std::string version{}; // "3.2.0"
  std::string summary{};
  std::string details{};
  std::vector<Option> options{};
  std::vector<CommandHelp> commands{};
  std::vector<HelpEntry> exitStatus{};
};

// "gravelhorn render IN.wav OUT.wav [--param ID=VALUE]... [--block N]"
std::string usageLine(const std::string& tool, const CommandHelp& command);

// Plain text for a terminal, lines wrapped at `width` columns.
std::string formatToolHelp(const ToolHelp& tool, int width = 100);
std::string formatCommandHelp(const std::string& tool, const CommandHelp& command, int width = 100);

// The same content as a manual page in section 1, in roff's man macros.
std::string formatManPage(const ToolHelp& tool);
} // namespace quenby_sound::cli
