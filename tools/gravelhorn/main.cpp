// gravelhorn: command-line access to the model engine. The first word selects the command.

#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "register_parsers.h"

namespace
{
using namespace quenby_sound::cli;

struct CommandEntry
{
  const char* name;
  const char* summary;
  Command run;
};

// New commands go here, each implemented in its own file and declared in commands.h.
const CommandEntry kCommands[] = {
    {"model",
     "model info FILE [--json] | model run FILE IN.wav OUT.wav [--block N] [--fast-tanh on|off] [--size X]",
     runModelCommand},
    {"render", "render IN.wav OUT.wav [--param ID=VALUE]... [--block N]", runRenderCommand},
    {"profiles", "profiles", runProfilesCommand},
};

void printUsage(std::ostream& out)
{
  out << "usage: gravelhorn COMMAND ...\n";
  for (const auto& command : kCommands)
    out << "  gravelhorn " << command.summary << '\n';
}

// Failures are reported as exactly one line.
std::string oneLine(std::string text)
{
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r')
      c = ' ';
  return text;
}
} // namespace

int main(int argc, char** argv)
{
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h"))
  {
    printUsage(std::cout);
    return 0;
  }
  try
  {
    if (words.empty())
    {
      std::string names;
      for (const auto& command : kCommands)
        names += std::string(names.empty() ? "" : ", ") + command.name;
      throw CommandError("usage: gravelhorn COMMAND ... (commands: " + names + "; --help for details)");
    }
    registerParsers();
    for (const auto& command : kCommands)
      if (words[0] == command.name)
        return command.run(std::vector<std::string>(words.begin() + 1, words.end()));
    throw CommandError("unknown command \"" + words[0] + "\"");
  }
  catch (const CommandError& e)
  {
    std::cerr << "gravelhorn: " << oneLine(e.what()) << std::endl;
    return 2;
  }
  catch (const std::exception& e)
  {
    std::cerr << "gravelhorn: " << oneLine(e.what()) << std::endl;
    return 1;
  }
  catch (...)
  {
    std::cerr << "gravelhorn: unknown failure" << std::endl;
    return 1;
  }
}
