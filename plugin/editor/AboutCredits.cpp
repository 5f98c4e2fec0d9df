#include "plugin/editor/AboutCredits.h"

#include <LicenceData.h>

namespace
{
struct Page
{
  const char* title;
  // Unused second slots are null, and licenceText skips them.
  const char* files[2]; // the second may be empty
};

const Page pages[AboutCredits::numLicencePages] = {
    {"Roboto typeface: Apache License 2.0", {"Roboto-Apache-2.0.txt", nullptr}},
    {"Michroma and Krona One: SIL OFL 1.1", {"Michroma-OFL.txt", "KronaOne-OFL.txt"}},
    {"JUCE 7 framework: ISC and GNU GPL 3.0", {"JUCE-ISC.txt", "JUCE-GPL-3.0.txt"}},
    {"Eigen (MPL 2.0), nlohmann/json (MIT)", {"Eigen-MPL-2.0.txt", "nlohmann-json-MIT.txt"}},
};

// Searches the bundled resources by original file name and returns the first match as UTF-8 text.
// Returns an empty string when no resource has that name.
juce::String embeddedText(const char* fileName)
{
  for (int i = 0; i < LicenceData::namedResourceListSize; ++i)
    if (juce::String(LicenceData::originalFilenames[i]) == fileName)
    {
      int size = 0;
      const char* data = LicenceData::getNamedResource(LicenceData::namedResourceList[i], size);
      return juce::String::fromUTF8(data, size);
    }
  return {};
}
} // namespace

juce::String AboutCredits::version()
{
  return JucePlugin_VersionString;
}

// Reorders the three space-separated tokens of the compiler's date, so "Mmm dd yyyy" becomes "dd
// Mmm yyyy".
juce::String AboutCredits::buildDate()
{
  // __DATE__ reads "Mmm dd yyyy" with a space for a leading zero.
  const auto parts = juce::StringArray::fromTokens(__DATE__, " ", "");
  // When the date does not split into exactly three tokens, it is returned as the compiler wrote
  // it.
  if (parts.size() != 3)
    return __DATE__;
  return parts[1] + " " + parts[0] + " " + parts[2];
}

const juce::String& AboutCredits::creditsText()
{
  static const juce::String text =
      juce::StringArray{"GRAVELHORN",
                        "By Quenby Sound",
                        pages[0].title,
                        pages[1].title,
                        "",
                        "Built with",
                        pages[2].title,
                        "Neural engine, sound and editor: Quenby Sound",
                        "Artwork: drawn by the project's own tools",
                        pages[3].title,
                        "VST is a registered trademark of Steinberg Media Technologies GmbH",
                        "",
                        "",
                        // The version has its own place on the card, beside the printed VERSION.
                        "Built " + buildDate(),
                        ""}
          .joinIntoString("\n");
  return text;
}

juce::String AboutCredits::licenceTitle(int page)
{
  // A page outside 0 to numLicencePages - 1 gives an empty title.
  return juce::isPositiveAndBelow(page, numLicencePages) ? juce::String(pages[page].title) : juce::String();
}

juce::String AboutCredits::licenceText(int page)
{
  if (!juce::isPositiveAndBelow(page, numLicencePages))
    return {};
  juce::StringArray texts;
  // The page's files are trimmed at the end and separated by two blank lines.
  for (const char* file : pages[page].files)
    if (file != nullptr)
      texts.add(embeddedText(file).trimEnd());
  return texts.joinIntoString("\n\n\n");
}
