#include "plugin/files/ErrorText.h"

#include <vector>

juce::String errorText(const char* utf8)
{
  constexpr juce::juce_wchar replacement = 0xfffd;
  std::vector<juce::juce_wchar> characters;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
  while (*p != 0)
  {
    const unsigned lead = *p;
    int following = 0;
    juce::juce_wchar c = lead, lowest = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
      following = 1, c = lead & 0x1f, lowest = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef)
      following = 2, c = lead & 0x0f, lowest = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4)
      following = 3, c = lead & 0x07, lowest = 0x10000;
    else if (lead >= 0x80)
      following = -1; // a continuation byte alone, or a lead byte no character has
    // A continuation byte is 10xxxxxx, which the terminating zero is not, so this never reads past it.
    bool valid = following >= 0;
    for (int i = 1; valid && i <= following; ++i)
    {
      valid = (p[i] & 0xc0) == 0x80;
      c = (c << 6) | (p[i] & 0x3f);
    }
    valid = valid && c >= lowest && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff);
    characters.push_back(valid ? c : replacement);
    p += valid ? 1 + following : 1;
  }
  characters.push_back(0);
  return juce::String(juce::CharPointer_UTF32(characters.data()));
}

juce::String errorText(const std::exception& e)
{
  return errorText(e.what());
}
