#pragma once

#include <juce_core/juce_core.h>

// The character of each built-in profile in one line, as the profile documentation gives it.
namespace ProfileDescriptions
{
// Empty for a name that is not a built-in profile.
juce::String forName(const juce::String& profileName);
} // namespace ProfileDescriptions
