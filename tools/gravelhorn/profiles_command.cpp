#include "commands.h"

#include <iostream>

#include "command_line.h"
#include "plugin/PluginProcessor.h"

namespace quenby_sound::cli
{
int runProfilesCommand(const std::vector<std::string>& args)
{
  const CommandLine line(args, {}, {});
  line.expectPositional(0, "gravelhorn profiles");
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int i = 0; i < names.size(); ++i)
    std::cout << i << ' ' << names[i] << '\n';
  return 0;
}
} // namespace quenby_sound::cli
