/*
 * Turns the command line's ID=VALUE text into settings of the plug-in processor's parameters, and
 * describes those parameters for help. applyParameter finds the parameter by its ID and reads the
 * text according to the parameter's kind: a switch word, a choice name or index, or a continuous
 * value. Continuous values go through givenValue. It accepts a plain decimal number inside the
 * parameter's range or, for parameters listed in kEditorUnits, a number with one of the editor's
 * units, which KnobValueText parses. describeParameters builds one help entry for each ranged
 * parameter from the same kUnits and kEditorUnits tables, so the help describes the same values
 * that are accepted.
 */
#include "parameter_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "command_line.h"
#include "plugin/state/KnobValueText.h"
#include "plugin/PluginProcessor.h"

namespace quenby_sound::cli
{
namespace
{
// Units of the continuous parameters, where the processor's own labels leave them out.
const std::map<std::string, std::string> kUnits = {{"input", "dB"},
                                                   {"output", "dB"},
                                                   {"pedalAMix", "(wet fraction)"},
                                                   {"pedalBMix", "(wet fraction)"},
                                                   {"highCut", "(amount)"},
                                                   {"tight", "kHz (high-pass corner)"},
                                                   {"tone", "%"},
                                                   {"mid", "dB"},
                                                   {"shape", "Q"}};

// The units the editor shows a parameter in, which a value may carry instead of being a plain number
// in the unit above; such a value is read by the editor's own parser. Tight and Tame also take "off".
struct EditorUnits
{
  // Compared with the text after the number, ignoring case; they appear in this order in messages
  // and help.
  std::vector<std::string> suffixes;
  std::string example;
  // Only then is "off" accepted as a whole value.
  bool takesOff = false;
};
const std::map<std::string, EditorUnits> kEditorUnits = {
    {"input", {{"dB"}, "6dB"}},
    {"output", {{"dB"}, "-3dB"}},
    {"mid", {{"dB"}, "2dB"}},
    {"cabLevel", {{"dB"}, "-6dB"}},
    {"pedalAMix", {{"%"}, "25%"}},
    {"pedalBMix", {{"%"}, "25%"}},
    {"tone", {{"%"}, "-20%"}},
    {"tight", {{"Hz", "kHz"}, "180Hz", true}},
    {"highCut", {{"kHz", "Hz"}, "5.1kHz", true}},
};

// An entry in kUnits wins over the processor's label, e.g. tight gives "kHz (high-pass corner)".
std::string unitOf(juce::RangedAudioParameter& parameter)
{
  const auto found = kUnits.find(parameter.paramID.toStdString());
  return found != kUnits.end() ? found->second : parameter.getLabel().toStdString();
}

float plainDefault(juce::RangedAudioParameter& parameter)
{
  // The default is held normalised to 0..1, and convertFrom0to1 maps it back into the parameter's
  // own range.
  return parameter.convertFrom0to1(parameter.getDefaultValue());
}

// Every parameter that has an ID, comma-joined in processor order, for the unknown-parameter
// message.
std::string knownIds(MorrowgateAudioProcessor& processor)
{
  std::string ids;
  for (auto* parameter : processor.getParameters())
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
      ids += (ids.empty() ? "" : ", ") + withId->paramID.toStdString();
  return ids;
}

// What a choice parameter chooses among: the pedals' profiles or the built-in cabinets.
std::string choiceNoun(const juce::AudioParameterChoice& choice)
{
  // Any choice parameter not named cabinet is called a profile.
  return choice.paramID == "cabinet" ? "cabinet" : "profile";
}

std::string choiceRange(const juce::AudioParameterChoice& choice)
{
  const auto noun = choiceNoun(choice);
  // E.g. a cabinet choice with 12 entries gives "cabinet index 0 to 11 or cabinet name".
  return noun + " index 0 to " + std::to_string(choice.choices.size() - 1) + " or " + noun + " name";
}

std::string joined(const std::vector<std::string>& words, const std::string& separator)
{
  std::string text;
  for (const auto& word : words)
    text += (text.empty() ? "" : separator) + word;
  return text;
}

// "-12 to 12 dB": the range of plain numbers.
std::string plainRange(juce::RangedAudioParameter& parameter)
{
  const auto& range = parameter.getNormalisableRange();
  // The Option is built only so that rangeText words the range the same way as other numeric
  // options.
  Option asOption{parameter.paramID.toStdString(), OptionValue::number};
  asOption.unit = unitOf(parameter);
  asOption.minimum = range.start;
  asOption.maximum = range.end;
  return rangeText(asOption);
}

// "Tight off to Tight 600 Hz": the range's ends as the editor shows them.
std::string editorRange(juce::RangedAudioParameter& parameter)
{
  const auto& range = parameter.getNormalisableRange();
  return KnobValueText::format(parameter.paramID, range.start).toStdString() + " to " +
         KnobValueText::format(parameter.paramID, range.end).toStdString();
}

// A continuous parameter's value as given: a plain decimal number in the parameter's own unit, or a
// number with one of the editor's units (or "off").
struct GivenValue
{
  float plain;
  bool inEditorUnits;
};

// Reads a continuous parameter's text. Throws CommandError.
GivenValue givenValue(juce::RangedAudioParameter& parameter, const std::string& text)
{
  const std::string id = parameter.paramID.toStdString();
  const std::string what = "parameter " + id;
  const auto& range = parameter.getNormalisableRange();
  const auto editor = kEditorUnits.find(id);
  const auto outOfRange = [&]
  {
    return CommandError(
        what + " must be a number from " + plainRange(parameter) +
        (editor != kEditorUnits.end() ? ", or " + editorRange(parameter) + " in the editor's units" : "") +
        ", not \"" + text + "\"");
  };

  // The text splits into a leading plain decimal and the rest, e.g. "6dB" gives number "6" and
  // suffix "dB"; text that is wholly a number takes the plain path.
  const size_t numberLength = plainDecimalLength(text);
  const juce::String suffix = juce::String(text.substr(numberLength)).trim();
  if (numberLength > 0 && numberLength == text.size())
  {
    const double plain = std::strtod(text.c_str(), nullptr);
    // Plain numbers must lie within the range, ends included, with no tolerance.
    if (!(plain >= range.start && plain <= range.end))
      throw outOfRange();
    return {static_cast<float>(plain), false};
  }

  // "off" is checked before the number length because it has no number part.
  if (editor != kEditorUnits.end() && editor->second.takesOff && juce::String(text).equalsIgnoreCase("off"))
    return {*KnobValueText::parse(parameter.paramID, "off"), true};
  // Text that neither starts with a number nor is an accepted "off", e.g. "dB6", is refused.
  if (numberLength == 0)
    throw outOfRange();
  const std::vector<std::string> none;
  // A parameter without editor units gets an empty list, so any suffix is refused with a message
  // offering plain numbers only.
  const auto& suffixes = editor != kEditorUnits.end() ? editor->second.suffixes : none;
  const auto unit =
      std::find_if(suffixes.begin(), suffixes.end(),
                   [&](const std::string& s) { return suffix.equalsIgnoreCase(juce::String(s)); });
  if (unit == suffixes.end())
    throw CommandError(what + " takes " + (suffixes.empty() ? "" : joined(suffixes, ", ") + " or ") +
                       "a plain number from " + plainRange(parameter) + ", not \"" + text + "\"");

  // Number and matched unit are rejoined with a space, so the editor's parser sees one form
  // whatever spacing or case was typed.
  const float plain = *KnobValueText::parse(parameter.paramID, text.substr(0, numberLength) + " " + *unit);
  // Conversions in float land a hair outside the range for its very ends.
  const float slack = 1e-6f * (range.end - range.start);
  if (!(plain >= range.start - slack && plain <= range.end + slack))
    throw outOfRange();
  return {juce::jlimit(range.start, range.end, plain), true};
}
} // namespace

std::optional<std::string> applyParameter(MorrowgateAudioProcessor& processor, const std::string& id,
                                          const std::string& text)
{
  // Null for an ID the processor does not have.
  auto* parameter = processor.parameters.getParameter(id);
  if (parameter == nullptr)
    throw CommandError("unknown parameter \"" + id + "\"; known: " + knownIds(processor));
  const std::string what = "parameter " + id;

  if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
  {
    const juce::String word = juce::String(text).toLowerCase();
    // Lowercasing first makes the switch words case-insensitive, so "ON" and "True" are accepted.
    if (word == "on" || word == "true" || word == "1")
      parameter->setValueNotifyingHost(1.0f);
    else if (word == "off" || word == "false" || word == "0")
      parameter->setValueNotifyingHost(0.0f);
    else
      throw CommandError(what + " is a switch: on/off, true/false or 1/0, not \"" + text + "\"");
    return std::nullopt;
  }
  if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
  {
    // A choice name is tried first, ignoring case, so a name that looks like a number is matched
    // as a name before the index is tried.
    int index = choice->choices.indexOf(juce::String(text), true);
    if (index < 0)
    {
      try
      {
        // A failure of parseInt is replaced by one message that lists every choice.
        index = parseInt(text, what, 0, choice->choices.size() - 1);
      }
      catch (const CommandError&)
      {
        throw CommandError(what + " takes a " + choiceRange(*choice) + "; " + choiceNoun(*choice) + "s: " +
                           choice->choices.joinIntoString(", ").toStdString() + "; not \"" + text + "\"");
      }
    }
    // The index is converted to the normalised 0..1 value that setValueNotifyingHost takes.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
    return std::nullopt;
  }

  const GivenValue given = givenValue(*parameter, text);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(given.plain));
  // The parameter holds its nearest step to the value given; that is worth a note where it shows in the
  // form the value was given in.
  const float used = parameter->convertFrom0to1(parameter->getValue());
  const auto editorForm = [&](float v) { return KnobValueText::format(parameter->paramID, v).toStdString(); };
  const auto plainForm = [&](float v) { return formatNumber(v); };
  if (given.inEditorUnits ? editorForm(used) == editorForm(given.plain)
                          : plainForm(used) == plainForm(given.plain))
    return std::nullopt;
  // The note shows the used value in the given form first and in the other form in brackets.
  const std::string usedText = given.inEditorUnits
                                   ? editorForm(used) + " (" + id + "=" + plainForm(used) + ")"
                                   : plainForm(used) + " (" + editorForm(used) + ")";
  return id + "=" + text + " is set to " + usedText + ", the nearest value the parameter holds";
}

std::vector<HelpEntry> describeParameters(MorrowgateAudioProcessor& processor)
{
  std::vector<HelpEntry> entries;
  for (auto* base : processor.getParameters())
  {
    // Parameters without a range cannot be described here and are skipped.
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
    if (parameter == nullptr)
      continue;
    const std::string id = parameter->paramID.toStdString();
    const std::string name = parameter->getName(64).toStdString();
    std::string text;
    if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
      text = name + ": on or off (default " + (plainDefault(*parameter) > 0.5f ? "on" : "off") + ")";
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
      // The default comes back as a float, so it is rounded to the nearest choice index.
      const int index = static_cast<int>(std::lround(plainDefault(*parameter)));
      text = name + ": " + choiceRange(*choice) + " (default " + std::to_string(index) + ", " +
             choice->choices[index].toStdString() + ")";
    }
    else
    {
      text =
          name + ": " + plainRange(*parameter) + " (default " + formatNumber(plainDefault(*parameter)) + ")";
      const auto editor = kEditorUnits.find(id);
      if (editor != kEditorUnits.end())
        text += "; or in " + joined(editor->second.suffixes, " or ") + " as the editor shows it (" +
                editorRange(*parameter) + "), e.g. " + id + "=" + editor->second.example +
                (editor->second.takesOff ? " or " + id + "=off" : "");
    }
    entries.push_back({id, text});
  }
  return entries;
}
} // namespace quenby_sound::cli
