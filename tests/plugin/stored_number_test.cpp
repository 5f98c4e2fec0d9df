#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plugin/state/StoredNumber.h"

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// Texts the framework reads without overflowing give exactly what it gives; an exponent beyond any
// int (which the framework adds up in an int, undefined behaviour) reads as infinity or 0.
TEST(StoredNumber, ReadsTextAsTheFrameworkDoesWithoutItsOverflow)
{
  const char* alike[] = {"12.5",   " -3e2",  "+4",       "1e308",    "1e400",
                         "-1e400", "1e-400", "2.5e0003", ".5",       "5.",
                         "1.2.3",  "7e",     "7e+",      "abc",      "",
                         "  nan",  "-inf",   "0.0",      "-0.25e-1", "12px",
                         "1E3",    "000012", ".e5",      "+e5",      "9.87654321098765432109876543210"};
  for (const char* text : alike)
  {
    SCOPED_TRACE(text);
    const double expected = juce::String(text).getDoubleValue();
    const double read = StoredNumber::toDouble(juce::var(juce::String(text)));
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(read));
    else
      EXPECT_EQ(read, expected);
  }

  const std::pair<const char*, double> beyondInt[] = {{"-1e9922513962", -inf},
                                                      {"1e99999999999999999999", inf},
                                                      {"3.5e-2147483649", 0.0},
                                                      {"1e0000000000000000000002", 100.0}};
  for (const auto& [text, expected] : beyondInt)
  {
    SCOPED_TRACE(text);
    EXPECT_EQ(StoredNumber::toDouble(juce::var(juce::String(text))), expected);
  }
  // Numbers, switches and the like are read as they are.
  EXPECT_EQ(StoredNumber::toDouble(juce::var(2.75)), 2.75);
  EXPECT_EQ(StoredNumber::toDouble(juce::var(true)), 1.0);
  EXPECT_EQ(StoredNumber::toDouble(juce::var((juce::int64)1 << 40)), std::ldexp(1.0, 40));
  // A number written out over more characters than any value needs is not taken.
  EXPECT_TRUE(std::isnan(StoredNumber::toDouble(juce::var(juce::String::repeatedString("1", 401)))));
  EXPECT_EQ(StoredNumber::toDouble(juce::var(juce::String::repeatedString("0", 399) + "7")), 7.0);
}

// The framework reads a text as a switch from the whole number at its start; it negates the lowest
// int as an int (undefined behaviour) for "-2147483648" and anything equal to it in 32 bits.
TEST(StoredNumber, ReadsSwitchesAsTheFrameworkDoesWithoutItsOverflow)
{
  const std::pair<const char*, bool> cases[] = {
      {"0", false},          {"1", true},           {"-1", true},          {" 0", false},   {"true", true},
      {" Yes ", true},       {"false", false},      {"0.9", false},        {"+5", false},   {"x1", false},
      {"-2147483648", true}, {"4294967296", false}, {"-6442450944", true}, {"12abc", true},
  };
  for (const auto& [text, expected] : cases)
  {
    SCOPED_TRACE(text);
    EXPECT_EQ(StoredNumber::toBool(juce::var(juce::String(text))), expected);
  }
  EXPECT_FALSE(StoredNumber::toBool(juce::var(false)));
  EXPECT_TRUE(StoredNumber::toBool(juce::var(0.5)));
}
} // namespace
