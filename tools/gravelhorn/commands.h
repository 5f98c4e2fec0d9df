#pragma once

#include <string>
#include <vector>

#include "help_text.h"

namespace quenby_sound::cli
{
// One command of the tool: `args` are the words after the command's name. Returns the exit status;
// failures throw (CommandError for bad usage), and main prints them as one line.
using Command = int (*)(const std::vector<std::string>& args);

// `model info FILE [--json]`, `model run FILE IN.wav OUT.wav [--block N] [--fast-tanh on|off] [--size X]`.
int runModelCommand(const std::vector<std::string>& args);
std::vector<CommandHelp> modelHelp();

// `render IN.wav OUT.wav [--param ID=VALUE]... [--block N] [--state FILE] [--preset NAME|FILE] [--model-a FILE]
// [--model-b FILE] [--cab FILE] [--cab-as-is] [--save-state FILE] [--save-preset FILE]`: the input through
// the plug-in's processor.
int runRenderCommand(const std::vector<std::string>& args);
// Builds a processor to describe its parameters.
CommandHelp renderHelp();

// `profiles`: the built-in profiles with their index.
int runProfilesCommand(const std::vector<std::string>& args);
CommandHelp profilesHelp();

// `cabinets`: the built-in cabinets with their index and character.
int runCabinetsCommand(const std::vector<std::string>& args);
CommandHelp cabinetsHelp();

// `presets`: the factory presets (group, name, description), then the player's (group, name, file).
int runPresetsCommand(const std::vector<std::string>& args);
CommandHelp presetsHelp();
} // namespace quenby_sound::cli
