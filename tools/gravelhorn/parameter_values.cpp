#include "parameter_values.h"

#include <cmath>
#include <map>

#include "command_line.h"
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

std::string unitOf(juce::RangedAudioParameter& parameter)
{
  const auto found = kUnits.find(parameter.paramID.toStdString());
  return found != kUnits.end() ? found->second : parameter.getLabel().toStdString();
}

float plainDefault(juce::RangedAudioParameter& parameter)
{
  return parameter.convertFrom0to1(parameter.getDefaultValue());
}

std::string knownIds(MorrowgateAudioProcessor& processor)
{
  std::string ids;
  for (auto* parameter : processor.getParameters())
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
      ids += (ids.empty() ? "" : ", ") + withId->paramID.toStdString();
  return ids;
}

std::string choiceRange(const juce::AudioParameterChoice& choice)
{
  return "profile index 0 to " + std::to_string(choice.choices.size() - 1) + " or profile name";
}
} // namespace

void applyParameter(MorrowgateAudioProcessor& processor, const std::string& id, const std::string& text)
{
  auto* parameter = processor.parameters.getParameter(id);
  if (parameter == nullptr)
    throw CommandError("unknown parameter \"" + id + "\"; known: " + knownIds(processor));
  const std::string what = "parameter " + id;

  float plain = 0.0f;
  if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
  {
    const juce::String word = juce::String(text).toLowerCase();
    if (word == "on" || word == "true" || word == "1")
      plain = 1.0f;
    else if (word == "off" || word == "false" || word == "0")
      plain = 0.0f;
    else
      throw CommandError(what + " is a switch: on/off, true/false or 1/0, not \"" + text + "\"");
  }
  else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
  {
    const int byName = choice->choices.indexOf(juce::String(text), true);
    if (byName >= 0)
      plain = static_cast<float>(byName);
    else
    {
      const int last = choice->choices.size() - 1;
      try
      {
        plain = static_cast<float>(parseInt(text, what, 0, last));
      }
      catch (const CommandError&)
      {
        throw CommandError(what + " takes a " + choiceRange(*choice) + "; profiles: " +
                           choice->choices.joinIntoString(", ").toStdString() + "; not \"" + text + "\"");
      }
    }
  }
  else
  {
    const auto& range = parameter->getNormalisableRange();
    plain = static_cast<float>(parseDouble(text, what, range.start, range.end, unitOf(*parameter)));
  }
  parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

std::vector<HelpEntry> describeParameters(MorrowgateAudioProcessor& processor)
{
  std::vector<HelpEntry> entries;
  for (auto* base : processor.getParameters())
  {
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
    if (parameter == nullptr)
      continue;
    const std::string name = parameter->getName(64).toStdString();
    std::string text;
    if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
      text = name + ": on or off (default " + (plainDefault(*parameter) > 0.5f ? "on" : "off") + ")";
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
      const int index = static_cast<int>(std::lround(plainDefault(*parameter)));
      text = name + ": " + choiceRange(*choice) + " (default " + std::to_string(index) + ", " +
             choice->choices[index].toStdString() + ")";
    }
    else
    {
      const auto& range = parameter->getNormalisableRange();
      Option asOption{parameter->paramID.toStdString(), OptionValue::number};
      asOption.unit = unitOf(*parameter);
      asOption.minimum = range.start;
      asOption.maximum = range.end;
      text = name + ": " + rangeText(asOption) + " (default " + formatNumber(plainDefault(*parameter)) + ")";
    }
    entries.push_back({parameter->paramID.toStdString(), text});
  }
  return entries;
}
} // namespace quenby_sound::cli
