#pragma once

#include <optional>
#include <string>
#include <vector>

#include "help_text.h"

class MorrowgateAudioProcessor;

namespace quenby_sound::cli
{
// The processor's parameters as the command line sees them: values as plain numbers in their own units
// (dB, fraction, Q, profile index or name, on/off), or with the unit the editor shows them in (6dB,
// 25%, 180Hz, 5.1kHz), checked against the ranges the processor declares. The help text and the
// checks both come from the processor's parameters, so a new or changed parameter shows up in both at
// once.

// Sets parameter `id` from `text`. Throws CommandError naming the parameter, the value and the accepted
// range or units, or for an unknown id listing the known ones. Returns a note when the parameter holds
// another value than the one given (its nearest step), saying which.
std::optional<std::string> applyParameter(MorrowgateAudioProcessor& processor, const std::string& id,
                                          const std::string& text);

// One entry per parameter, in the host's order: its id, name, accepted values with unit, and default.
std::vector<HelpEntry> describeParameters(MorrowgateAudioProcessor& processor);
} // namespace quenby_sound::cli
