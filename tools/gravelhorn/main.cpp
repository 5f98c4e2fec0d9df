// gravelhorn: command-line access to the model engine and the plug-in's processor. The first word
// selects the command.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "help_text.h"
#include "register_parsers.h"

namespace
{
using namespace quenby_sound::cli;

const char* const kTool = "gravelhorn";

// One row of the command table: the first word that selects it, the function that receives the
// words after that word, and a function returning its help, which may describe several
// sub-commands, as modelHelp does.
struct CommandEntry
{
  const char* name;
  Command run;
  std::vector<CommandHelp> (*help)();
};

// New commands go here, each implemented in its own file and declared in commands.h.
const CommandEntry kCommands[] = {
    {"profiles", runProfilesCommand, [] { return std::vector<CommandHelp>{profilesHelp()}; }},
    {"cabinets", runCabinetsCommand, [] { return std::vector<CommandHelp>{cabinetsHelp()}; }},
    {"presets", runPresetsCommand, [] { return std::vector<CommandHelp>{presetsHelp()}; }},
    {"render", runRenderCommand, [] { return std::vector<CommandHelp>{renderHelp()}; }},
    {"model", runModelCommand, modelHelp},
};

// Options that stand alone before any command; run also checks them to tell a known option
// followed by extra words from an unknown one.
const std::vector<Option> kToolOptions = {
    {"--help", OptionValue::none, "", "prints this help; after a command, that command's help"},
    {"--version", OptionValue::none, "", "prints the version"},
    {"--man-page", OptionValue::none, "", "prints this help as a manual page in roff (for gravelhorn.1)"},
};

// Builds the whole help from the fixed texts plus each command's own help in table order, so the
// tool help and the manual page list commands in kCommands order.
ToolHelp toolHelp()
{
  ToolHelp tool{kTool,
                GRAVELHORN_VERSION,
                "command-line tool of the GRAVELHORN guitar effect",
                "Renders WAV files through the plug-in's processor with any parameter settings or presets, "
                "lists the built-in profiles and cabinets and the factory and player's presets, and describes "
                "or runs model files on their own.\n\n"
                "Files are WAV (a cabinet's impulse response may also be AIFF or FLAC); output files are "
                "written as 32-bit float and appear only once complete, so a failed or interrupted "
                "command leaves an existing output untouched. An output that "
                "names an input file (directly or through a link) is refused. Every error is one line on "
                "standard error.",
                kToolOptions,
                {},
                {{"0", "success"},
                 {"1", "a file is the problem: an input is missing, unreadable, invalid or unsuited to the "
                       "command (a model that cannot be built, a WAV with the wrong channels), or an output "
                       "cannot be written"},
                 {"2", "bad usage: an unknown command, option or parameter, a malformed value or one outside "
                       "its range, options that exclude each other, an output that is also an input"}}};
  // A command with sub-commands adds one entry for each of them.
  for (const auto& command : kCommands)
    for (auto& help : command.help())
      tool.commands.push_back(std::move(help));
  return tool;
}

bool isHelp(const std::string& word)
{
  return word == "--help" || word == "-h";
}

// Help for `words` (a command and what follows it): the sub-command's alone when one is named.
std::string commandHelp(const CommandEntry& command, const std::vector<std::string>& words)
{
  const auto helps = command.help();
  std::string text;
  // A second word naming a sub-command gives that help alone, e.g. {"model","run","--help"}
  // matches "model run"; otherwise every help of the command is returned, joined with an extra
  // newline.
  for (const auto& help : helps)
    if (words.size() > 1 && help.name == std::string(command.name) + " " + words[1])
      return formatCommandHelp(kTool, help);
  for (const auto& help : helps)
    text += (text.empty() ? "" : "\n") + formatCommandHelp(kTool, help);
  return text;
}

// Failures are reported as exactly one line.
std::string oneLine(std::string text)
{
  // Trailing line ends are dropped first so they do not become trailing spaces; inner ones become
  // spaces, e.g. "a\nb\n" gives "a b".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r')
      c = ' ';
  return text;
}

// Dispatches the words after the program name and returns the exit status; usage faults throw
// CommandError and file faults throw other exceptions, which main maps to 2 and 1.
int run(const std::vector<std::string>& words)
{
  if (words.empty())
  {
    std::string names;
    for (const auto& command : kCommands)
      names += std::string(names.empty() ? "" : ", ") + command.name;
    throw CommandError("usage: gravelhorn COMMAND ... (commands: " + names + "; --help for details)");
  }
  // `gravelhorn --help COMMAND` is `gravelhorn COMMAND --help`.
  if (words.size() > 1 && isHelp(words[0]) && words[1].rfind("-", 0) != 0)
  {
    // Moving --help behind the command reuses the command path, e.g. {"--help","model","run"}
    // becomes {"model","run","--help"}; a second word starting with "-" is left to the checks
    // below.
    std::vector<std::string> asked(words.begin() + 1, words.end());
    asked.push_back("--help");
    return run(asked);
  }
  // The tool options count only as the sole word; with anything after them they fall through to
  // the option error at the end.
  if (words.size() == 1 && isHelp(words[0]))
  {
    std::cout << formatToolHelp(toolHelp());
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version")
  {
    std::cout << kTool << ' ' << GRAVELHORN_VERSION << '\n';
    return 0;
  }
  if (words.size() == 1 && words[0] == "--man-page")
  {
    std::cout << formatManPage(toolHelp());
    return 0;
  }
  for (const auto& command : kCommands)
  {
    if (words[0] != command.name)
      continue;
    // --help anywhere after the command wins over running it, so help needs no parsers registered
    // and no valid arguments.
    if (std::any_of(words.begin() + 1, words.end(), isHelp))
    {
      std::cout << commandHelp(command, words);
      return 0;
    }
    // Parsers are registered only when a command really runs, after every help request has already
    // returned.
    registerParsers();
    return command.run(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  // A leading dash that matched nothing: a known tool option reaching here must have had words
  // after it, since its single-word form returned above.
  if (words[0].rfind("-", 0) == 0)
  {
    const bool known = std::any_of(kToolOptions.begin(), kToolOptions.end(),
                                   [&](const Option& option) { return option.name == words[0]; });
    throw CommandError(known || isHelp(words[0]) ? words[0] + " takes nothing after it"
                                                 : "unknown option " + words[0] +
                                                       "; before a command: --help, --version, --man-page");
  }
  throw CommandError("unknown command \"" + words[0] + "\"");
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    // argv[0], the program's own path, is skipped.
    return run(std::vector<std::string>(argv + 1, argv + argc));
  }
  catch (const CommandError& e)
  {
    std::cerr << "gravelhorn: " << oneLine(e.what()) << std::endl;
    // CommandError is caught before std::exception, so usage faults end with 2 even if
    // CommandError derives from it.
    return 2;
  }
  catch (const std::exception& e)
  {
    std::cerr << "gravelhorn: " << oneLine(e.what()) << std::endl;
    return 1;
  }
  catch (...)
  {
    // Anything thrown that is not a std::exception has no message to show, so a fixed line is
    // printed.
    std::cerr << "gravelhorn: unknown failure" << std::endl;
    return 1;
  }
}
