/*
 * Prints the built-in cabinet list for the `cabinets` command, one line per entry of
 * CabinetLibrary::entries(): its zero-based index, its name padded with spaces to the longest
 * name's length, two spaces, and its character text.
 */
#include "commands.h"

#include <algorithm>
#include <iostream>

#include "command_line.h"
#include "help_text.h"
#include "plugin/cabinet/CabinetLibrary.h"

namespace quenby_sound::cli
{
CommandHelp cabinetsHelp()
{
  return {"cabinets",
          "",
          "lists the built-in cabinets, one per line: index, name and character",
          "render's --param cabinet=... takes the index or the name (in any case); --param cabActive=on "
          "switches the cabinet on.",
          {}};
}

int runCabinetsCommand(const std::vector<std::string>& args)
{
  // No options are accepted, so any word starting with "--" throws as an unknown option, and the
  // next line rejects any other word with the usage line.
  const CommandLine line(args, {}, {});
  line.expectPositional(0, usageLine("gravelhorn", cabinetsHelp()));
  const auto& cabinets = CabinetLibrary::entries();
  // Names hold spaces, so the characters start in one column after the longest name.
  size_t width = 0;
  for (const auto& cabinet : cabinets)
    width = std::max(width, (size_t)cabinet.name.length());
  for (size_t i = 0; i < cabinets.size(); ++i)
  {
    std::string name = cabinets[i].name.toStdString();
    name.resize(width, ' ');
    std::cout << i << ' ' << name << "  " << cabinets[i].character << '\n';
  }
  return 0;
}
} // namespace quenby_sound::cli
