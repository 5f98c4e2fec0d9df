#include "plugin/state/StoredNumber.h"

#include <limits>
#include <string>

namespace
{
bool isDigit(juce::juce_wchar c)
{
  return c >= '0' && c <= '9';
}
} // namespace

double StoredNumber::toDouble(const juce::var& value)
{
  if (!value.isString())
    return (double)value;
  const auto text = value.toString();
  auto at = text.getCharPointer().findEndOfWhitespace();

  // The number's characters, as the framework's parser takes them, with the exponent's digits limited
  // to four (anything longer puts the value beyond a double's range either way).
  std::string number;
  if (*at == '-' || *at == '+')
    number += (char)at.getAndAdvance();
  if (!isDigit(*at) && *at != '.')
    return text.getDoubleValue(); // "nan", "inf" or no number: nothing for the parser to add up
  bool point = false;
  for (; isDigit(*at) || (*at == '.' && !point); ++at)
  {
    point = point || *at == '.';
    number += (char)*at;
  }
  if (*at == 'e' || *at == 'E')
  {
    auto exponent = at + 1;
    std::string sign;
    if (*exponent == '-' || *exponent == '+')
      sign += (char)exponent.getAndAdvance();
    while (*exponent == '0' && isDigit(exponent[1]))
      ++exponent;
    std::string digits;
    for (; isDigit(*exponent); ++exponent)
      digits += (char)*exponent;
    if (!digits.empty())
      number += "e" + sign + (digits.size() > 4 ? std::string("9999") : digits);
  }
  if ((int)number.size() > longestNumberText)
    return std::numeric_limits<double>::quiet_NaN();
  return juce::String(number).getDoubleValue();
}

bool StoredNumber::toBool(const juce::var& value)
{
  if (!value.isString())
    return (bool)value;
  const auto text = value.toString();
  // The framework's whole-number reading, kept in unsigned arithmetic: zero is all that matters.
  auto at = text.getCharPointer().findEndOfWhitespace();
  if (*at == '-')
    ++at;
  juce::uint32 number = 0;
  for (; isDigit(*at); ++at)
    number = number * 10u + (juce::uint32)(*at - '0');
  const auto word = text.trim();
  return number != 0 || word.equalsIgnoreCase("true") || word.equalsIgnoreCase("yes");
}
