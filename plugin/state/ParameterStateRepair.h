#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quenby_sound
{
// Repairs a stored parameter tree before it is restored, so that a damaged or hand-edited project
// comes back with values the chain and the host can trust. Message thread, like the restore itself.

// Gives every parameter whose stored value is not a finite number ("nan", "inf") its default value.
// Children of state are matched to processor's parameters by their "id" property; the values sit in
// their "value" property, as the framework's parameter tree stores them. A parameter stated by more
// than one child is repaired in each of them (the framework applies them all, the last one winning).
// A value stored as text is replaced by the number it reads as (StoredNumber).
void replaceNonFiniteParameterValues(juce::ValueTree& state, juce::AudioProcessor& processor);
} // namespace quenby_sound
