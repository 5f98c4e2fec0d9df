/*
 * Turns CommandHelp and ToolHelp records into plain help text wrapped to a column width and into a
 * roff man page. Option lines in both come from the same Option records through optionTerm and
 * optionDescription, so ranges, defaults and repeatability read the same in each. Plain text flows
 * through appendWrapped, with appendTermList laying out term and description columns; man page
 * text passes through roff for escaping. usageLine serves both formats and also the usage errors
 * that commands throw.
 */
#include "help_text.h"

#include <algorithm>
#include <sstream>

namespace quenby_sound::cli
{
namespace
{
// "--block" with placeholder "N" gives "--block N"; an option with no placeholder is its bare
// name.
std::string optionTerm(const Option& option)
{
  return option.placeholder.empty() ? option.name : option.name + " " + option.placeholder;
}

// What an option does, with the values it accepts and what applies without it.
std::string optionDescription(const Option& option)
{
  // Description "block size" with range "1 to 65536 frames" and default "256" becomes "block size:
  // 1 to 65536 frames (default 256)".
  std::string text = option.description;
  const std::string range = rangeText(option);
  if (!range.empty())
    text += ": " + range;
  if (!option.defaultText.empty())
    text += " (default " + option.defaultText + ")";
  if (option.repeatable)
    text += "; may be given more than once";
  return text;
}

std::vector<std::string> paragraphs(const std::string& text)
{
  std::vector<std::string> found;
  size_t start = 0;
  // Splits on blank lines: "a\n\nb" gives "a" and "b"; empty text gives none, and a trailing
  // "\n\n" adds no empty paragraph because start then reaches the end.
  while (start < text.size())
  {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos)
      end = text.size();
    found.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return found;
}

// Words of `text` on lines of at most `width` columns where the words allow it; the first line starts
// after `lead` (already `indent` columns wide), the others with `indent` spaces.
void appendWrapped(std::ostringstream& out, const std::string& lead, size_t indent, const std::string& text,
                   size_t width)
{
  std::istringstream words(text);
  std::string word;
  std::string line = lead;
  // A word always goes onto a line that is still empty, so a word wider than the width, or one
  // that does not fit after the lead, overflows the line instead of leaving a blank line before
  // it.
  bool empty = true;
  while (words >> word)
  {
    // Width 20, line "usage: gravelhorn" (17 columns) and word "cabinets": 17 + 1 + 8 = 26 > 20,
    // so the line is printed and "cabinets" starts the next one after indent spaces.
    if (!empty && line.size() + 1 + word.size() > width)
    {
      out << line << '\n';
      line = std::string(indent, ' ');
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  out << line << '\n';
}

void appendTermList(std::ostringstream& out, const std::vector<HelpEntry>& entries, size_t width)
{
  size_t column = 0;
  for (const auto& entry : entries)
    column = std::max(column, entry.term.size());
  // Descriptions start 4 columns after the longest term, capped at 24: terms of 9 and 18
  // characters put descriptions at column 22; a term longer than the cap is printed on its own
  // line and its description starts at column 28 below it.
  column = std::min<size_t>(column, 24);
  for (const auto& entry : entries)
  {
    std::string lead = "  " + entry.term;
    if (entry.term.size() > column)
    {
      out << lead << '\n';
      lead.clear();
    }
    lead.resize(column + 4, ' ');
    appendWrapped(out, lead, column + 4, entry.description, width);
  }
}

std::vector<HelpEntry> optionEntries(const std::vector<Option>& options)
{
  std::vector<HelpEntry> entries;
  for (const auto& option : options)
    entries.push_back({optionTerm(option), optionDescription(option)});
  return entries;
}

// Text for roff: backslashes and minus signs escaped, no line taken for a request.
std::string roff(const std::string& text)
{
  std::string escaped;
  for (char c : text)
  {
    // \e prints a backslash and \- a minus sign rather than a hyphen; the \& after each newline is
    // a zero-width character, so a line beginning with '.' or '\'' is not read as a request.
    if (c == '\\')
      escaped += "\\e";
    else if (c == '-')
      escaped += "\\-";
    else
      escaped += c;
    if (c == '\n')
      escaped += "\\&";
  }
  // The first line has no newline before it, so it gets the same \& guard here, only when it
  // starts with '.' or '\''.
  return (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) ? "\\&" + escaped : escaped;
}

void appendManEntries(std::ostringstream& out, const std::vector<HelpEntry>& entries)
{
  for (const auto& entry : entries)
    out << ".TP\n.B " << roff(entry.term) << '\n' << roff(entry.description) << '\n';
}

void appendManParagraphs(std::ostringstream& out, const std::string& text)
{
  for (const auto& paragraph : paragraphs(text))
    out << ".PP\n" << roff(paragraph) << '\n';
}
} // namespace

std::string usageLine(const std::string& tool, const CommandHelp& command)
{
  std::string line = tool + " " + command.name;
  // For cabinets this is "gravelhorn cabinets"; a repeatable option adds "...", as in "[--param
  // ID=VALUE]...".
  if (!command.arguments.empty())
    line += " " + command.arguments;
  for (const auto& option : command.options)
    line += " [" + optionTerm(option) + "]" + (option.repeatable ? "..." : "");
  return line;
}

std::string formatCommandHelp(const std::string& tool, const CommandHelp& command, int width)
{
  const auto columns = static_cast<size_t>(width);
  std::ostringstream out;
  // Indent 7 is the width of "usage: ", so wrapped usage lines line up under the tool name.
  appendWrapped(out, "usage: ", 7, usageLine(tool, command), columns);
  out << '\n';
  appendWrapped(out, "", 0, tool + " " + command.name + ": " + command.summary + ".", columns);
  for (const auto& paragraph : paragraphs(command.details))
  {
    out << '\n';
    appendWrapped(out, "", 0, paragraph, columns);
  }
  if (!command.options.empty())
  {
    out << "\noptions:\n";
    appendTermList(out, optionEntries(command.options), columns);
  }
  for (const auto& list : command.lists)
  {
    out << '\n' << list.title << ":\n";
    appendTermList(out, list.entries, columns);
  }
  return out.str();
}

std::string formatToolHelp(const ToolHelp& tool, int width)
{
  const auto columns = static_cast<size_t>(width);
  std::ostringstream out;
  out << "usage: " << tool.name << " COMMAND [ARGUMENTS] [OPTIONS]\n";
  for (const auto& option : tool.options)
    out << "       " << tool.name << " " << optionTerm(option) << '\n';
  out << '\n';
  appendWrapped(out, "", 0, tool.name + " " + tool.version + ": " + tool.summary + ".", columns);
  for (const auto& paragraph : paragraphs(tool.details))
  {
    out << '\n';
    appendWrapped(out, "", 0, paragraph, columns);
  }
  out << "\ncommands:\n";
  std::vector<HelpEntry> commands;
  for (const auto& command : tool.commands)
    commands.push_back({command.name, command.summary});
  appendTermList(out, commands, columns);
  out << "\noptions:\n";
  appendTermList(out, optionEntries(tool.options), columns);
  out << "\nexit status:\n";
  appendTermList(out, tool.exitStatus, columns);
  out << '\n';
  appendWrapped(out, "", 0, tool.name + " COMMAND --help describes a command's arguments and options.",
                columns);
  return out.str();
}

std::string formatManPage(const ToolHelp& tool)
{
  std::string upper = tool.name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::ostringstream out;
  // .TH gets the upper-cased name, section 1, an empty date field, the name and version, and the
  // manual title.
  out << ".TH " << upper << " 1 \"\" \"" << roff(tool.name + " " + tool.version) << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << roff(tool.name) << " \\- " << roff(tool.summary) << '\n'
      << ".SH SYNOPSIS\n.nf\n";
  // Between .nf and .fi filling is off, so each usage line of the synopsis stays on its own line.
  for (const auto& command : tool.commands)
    out << roff(usageLine(tool.name, command)) << '\n';
  for (const auto& option : tool.options)
    out << roff(tool.name + " " + optionTerm(option)) << '\n';
  out << ".fi\n.SH DESCRIPTION\n";
  appendManParagraphs(out, tool.details);
  out << ".SH OPTIONS\n";
  appendManEntries(out, optionEntries(tool.options));
  out << ".SH COMMANDS\n";
  for (const auto& command : tool.commands)
  {
    // The subsection title is quoted because it holds a space; the summary gets the same closing
    // period that formatCommandHelp adds.
    out << ".SS \"" << roff(tool.name + " " + command.name) << "\"\n" << roff(command.summary) << ".\n";
    appendManParagraphs(out, command.details);
    if (!command.options.empty())
    {
      out << ".PP\nOptions:\n";
      appendManEntries(out, optionEntries(command.options));
    }
    for (const auto& list : command.lists)
    {
      out << ".PP\n" << roff(list.title) << ":\n";
      appendManEntries(out, list.entries);
    }
  }
  out << ".SH \"EXIT STATUS\"\n";
  appendManEntries(out, tool.exitStatus);
  return out.str();
}
} // namespace quenby_sound::cli
