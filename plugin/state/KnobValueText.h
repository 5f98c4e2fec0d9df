#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a knob's value reads as in its own unit, and the reverse for typed values. Both work on the
// parameter's plain value (the range the processor declares), keyed by parameter ID.
namespace KnobValueText
{
// "+3.5 dB", "62 %", "Tight 180 Hz", "Tame 7.2 kHz", "Q 1.4"; an unknown ID gives the number alone.
juce::String format(const juce::String& parameterID, float value);

// The plain value a typed text stands for, or nothing when it holds no number (or "off" for a
// parameter without an off position). The unit may be left out; "k" multiplies a frequency by
// 1000, and a Tame value below 100 is taken in kHz. The result is not clamped to the parameter's range.
std::optional<float> parse(const juce::String& parameterID, const juce::String& text);
} // namespace KnobValueText
