#pragma once

#include <string>
#include <vector>

#include "help_text.h"

class MorrowgateAudioProcessor;

namespace quenby_sound::cli
{
// The processor's parameters as the command line sees them: values in their own units (dB, fraction,
// Q, profile index or name, on/off), checked against the ranges the processor declares. The help text
// and the checks both come from the processor's parameters, so a new or changed parameter shows up in
// both at once.

// Sets parameter `id` from `text`. Throws CommandError naming the parameter, the value and the accepted
// range, or for an unknown id listing the known ones.
void applyParameter(MorrowgateAudioProcessor& processor, const std::string& id, const std::string& text);

// One entry per parameter, in the host's order: its id, name, accepted values with unit, and default.
std::vector<HelpEntry> describeParameters(MorrowgateAudioProcessor& processor);
} // namespace quenby_sound::cli
