/*
 * Implements the profiles command, which takes no arguments and prints each built-in profile's
 * zero-based index and name, the two forms the pedal profile parameters accept.
 */
#include "commands.h"

#include <iostream>

#include "command_line.h"
#include "help_text.h"
#include "plugin/PluginProcessor.h"

namespace quenby_sound::cli
{
CommandHelp profilesHelp()
{
  return {"profiles",
          "",
          "lists the built-in profiles, one per line: index and name",
          "render's --param pedalAProfile=... and pedalBProfile=... take either.",
          {}};
}

int runProfilesCommand(const std::vector<std::string>& args)
{
  const CommandLine line(args, {}, {});
  line.expectPositional(0, usageLine("gravelhorn", profilesHelp()));
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int i = 0; i < names.size(); ++i)
    std::cout << i << ' ' << names[i] << '\n';
  return 0;
}
} // namespace quenby_sound::cli
