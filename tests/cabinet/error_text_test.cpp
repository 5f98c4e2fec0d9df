#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/files/ErrorText.h"

namespace
{
juce::String fromCodePoints(std::initializer_list<juce::juce_wchar> characters)
{
  juce::String text;
  for (auto c : characters)
    text += juce::String::charToString(c);
  return text;
}

// Errors carry UTF-8; what is shown must be the characters it encodes, and anything that is not UTF-8
// one replacement character per byte that cannot start one, never a byte read past the end.
TEST(ErrorText, DecodesUtf8AndReplacesWhatIsNot)
{
  const juce::juce_wchar r = 0xfffd;
  struct Case
  {
    const char* what;
    const char* bytes;
    juce::String expected;
  };
  const Case cases[] = {
      {"ASCII", "box.wav: silent", "box.wav: silent"},
      {"two-byte characters", "\xc3\x9c" "berdrive.wav", fromCodePoints({0xdc, 'b', 'e', 'r', 'd', 'r', 'i', 'v', 'e', '.', 'w', 'a', 'v'})},
      {"three and four bytes", "\xe2\x80\x93\xf0\x9f\x8e\xb8", fromCodePoints({0x2013, 0x1f3b8})},
      {"a continuation byte alone", "a\x80z", fromCodePoints({'a', r, 'z'})},
      {"a character cut short by the end", "a\xe2\x80", fromCodePoints({'a', r, r})},
      {"a character cut short by another", "\xe2" "ab", fromCodePoints({r, 'a', 'b'})},
      {"an overlong slash", "\xc0\xaf", fromCodePoints({r, r})},
      {"an overlong three-byte form", "\xe0\x80\xaf", fromCodePoints({r, r, r})},
      {"a surrogate", "\xed\xa0\x80", fromCodePoints({r, r, r})},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", fromCodePoints({r, r, r, r})},
      {"a byte no character starts with", "\xff", fromCodePoints({r})},
      {"nothing", "", juce::String()},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorText(c.bytes), c.expected);
  }
  EXPECT_EQ(errorText(std::runtime_error("\xc3\xa9t\xc3\xa9.wav: empty")), juce::String::fromUTF8("\xc3\xa9t\xc3\xa9.wav: empty"));
}
} // namespace
