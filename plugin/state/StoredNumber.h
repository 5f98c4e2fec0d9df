#pragma once

#include <juce_core/juce_core.h>

// Numbers and switches a saved state holds as text, read as the framework's own conversions read them
// ((double) and (bool) on a var), without their overflows: the framework's parser adds up an exponent's
// digits in an int, and its integer reading negates the lowest int. Any thread.
class StoredNumber
{
public:
  // Longest run of a number's characters (sign, digits, point, exponent) taken; a longer one reads as
  // NaN. Far more than any value needs, short enough that no sum of exponents overflows.
  static constexpr int longestNumberText = 400;

  // What (double) value gives: the number at the start of a text (after spaces; 0 if there is none;
  // "nan" and "inf" as those values), an exponent too large or small for a double as infinity or 0.
  static double toDouble(const juce::var& value);
  // What (bool) value gives: for a text, a whole number at its start that is not 0 (as a 32-bit
  // number), or "true" or "yes" in any case.
  static bool toBool(const juce::var& value);

  StoredNumber() = delete;
};
