#pragma once

#include <juce_core/juce_core.h>

// What the about card says: the credit lines, the version and build date of this build, and the
// licence texts of the bundled typefaces and libraries that its four link rows open.
namespace AboutCredits
{
constexpr int numLicencePages = 4;

// Fifteen lines (the last one empty); lines 2, 3, 6 and 9 name the licence pages 0 to 3.
const juce::String& creditsText();
// The version the plug-in reports to hosts, e.g. "3.2.0".
juce::String version();
// The day this build was compiled, e.g. "13 Dec 2026".
juce::String buildDate();
juce::String licenceTitle(int page);
// The full licence texts of a page, one after another; empty for a page that does not exist.
juce::String licenceText(int page);
} // namespace AboutCredits
