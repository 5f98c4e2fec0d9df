/*
 * Implements the presets command, which takes no arguments and checks for none, with its usage
 * line coming from presetsHelp. It prints the factory presets from the library's static list and
 * then the player's own presets, which a PresetLibrary instance finds under its user folder. Each
 * list is printed as an aligned table by printColumns.
 */
#include "commands.h"

#include <algorithm>
#include <iostream>

#include "command_line.h"
#include "help_text.h"
#include "plugin/presets/PresetLibrary.h"

namespace quenby_sound::cli
{
namespace
{
using Row = std::vector<juce::String>;

// Rows under a heading row, every column but the last padded to its widest cell (in characters, so
// names with accents line up too).
void printColumns(const Row& heading, std::vector<Row> rows)
{
  // The heading goes in first so its cells count toward the column widths. rows is taken by value,
  // so the caller's vector is not changed.
  rows.insert(rows.begin(), heading);
  // widths has one slot per heading cell, so every row must have no more cells than the heading.
  std::vector<int> widths(heading.size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], row[c].length());
  for (const auto& row : rows)
  {
    juce::String line("  ");
    for (size_t c = 0; c < row.size(); ++c)
      line << (c + 1 < row.size() ? row[c].paddedRight(' ', widths[c] + 2) : row[c]);
    std::cout << line.trimEnd() << '\n';
  }
}
} // namespace

CommandHelp presetsHelp()
{
  return {"presets",
          "",
          "lists the factory presets (group, name, description), then your own (group, name, file)",
          "Your presets are the .ghpreset files in $XDG_DATA_HOME/Quenby Sound/GRAVELHORN/Presets "
          "(~/.local/share when XDG_DATA_HOME is not set), as the plug-in saves them; a sub-folder is a "
          "group. render's --preset takes a name from either list (in any case; \"group/name\" for one of "
          "yours in a group) or the path of a preset file.",
          {}};
}

int runPresetsCommand(const std::vector<std::string>& args)
{
  const CommandLine line(args, {}, {});
  line.expectPositional(0, usageLine("gravelhorn", presetsHelp()));
  std::vector<Row> factory;
  for (const auto& entry : PresetLibrary::factoryEntries())
    factory.push_back({entry.group, entry.name, entry.description});
  std::cout << "Factory presets:\n";
  printColumns({"GROUP", "NAME", "DESCRIPTION"}, factory);

  const PresetLibrary library;
  const auto folder = library.getUserFolder().getFullPathName();
  std::vector<Row> own;
  for (const auto& entry : library.userEntries())
    own.push_back({entry.group.isEmpty() ? juce::String("-") : entry.group, entry.name,
                   entry.file.getFullPathName()});
  // With no presets of the player's own, the folder is still printed so they can see where saving
  // puts presets, and no table is drawn.
  if (own.empty())
  {
    std::cout << "\nYour presets: none yet; the plug-in saves them in " << folder << '\n';
    return 0;
  }
  std::cout << "\nYour presets, in " << folder << ":\n";
  printColumns({"GROUP", "NAME", "FILE"}, own);
  return 0;
}
} // namespace quenby_sound::cli
