#include "plugin/state/KnobValueText.h"

#include <cmath>

namespace
{
// Corner frequencies of the two filter knobs, as the processor computes them.
float tameCornerHz(float amount)
{
  return juce::jmax(20.0f, 20000.0f - 18000.0f * amount);
}

juce::String signedFixed(float v, int decimals)
{
  // Rounded first so that -0.04 reads "0.0" and not "-0.0".
  const float scale = std::pow(10.0f, (float)decimals);
  float r = std::round(v * scale) / scale;
  if (r == 0.0f)
    r = 0.0f;
  const auto text = juce::String(r, decimals);
  return r > 0.0f ? "+" + text : text;
}

juce::String frequency(float hz)
{
  if (hz >= 999.5f)
    return juce::String(hz / 1000.0f, 1) + " kHz";
  return juce::String(juce::roundToInt(hz)) + " Hz";
}

// The first number in the text, with a following "k" (kilo) applied.
std::optional<float> numberIn(const juce::String& text)
{
  const auto t = text.trim().toLowerCase();
  const int start = t.indexOfAnyOf("+-.0123456789");
  if (start < 0)
    return std::nullopt;
  int end = start + 1;
  while (end < t.length() && juce::String(".0123456789").containsChar(t[end]))
    ++end;
  const auto digits = t.substring(start, end);
  if (!digits.containsAnyOf("0123456789"))
    return std::nullopt;
  float v = digits.getFloatValue();
  if (t.substring(end).trimStart().startsWithChar('k'))
    v *= 1000.0f;
  return v;
}

bool saysOff(const juce::String& text)
{
  return text.trim().equalsIgnoreCase("off") || text.containsIgnoreCase(" off");
}
} // namespace

juce::String KnobValueText::format(const juce::String& id, float v)
{
  if (id == "input" || id == "output" || id == "mid" || id == "cabLevel")
    return signedFixed(v, 1) + " dB";
  if (id == "pedalAMix" || id == "pedalBMix")
    return juce::String(juce::roundToInt(v * 100.0f)) + " %";
  if (id == "tone")
    return signedFixed(v, 0) + " %";
  if (id == "shape")
    return "Q " + juce::String(v, v < 0.995f ? 2 : 1);
  if (id == "tight")
  {
    const float hz = v * 1000.0f;
    return hz < 1.0f ? juce::String("Tight off") : "Tight " + frequency(hz);
  }
  if (id == "highCut")
    return v <= 1e-5f ? juce::String("Tame off") : "Tame " + frequency(tameCornerHz(v));
  return juce::String(v, 2);
}

std::optional<float> KnobValueText::parse(const juce::String& id, const juce::String& text)
{
  if (id == "tight" && saysOff(text))
    return 0.0f;
  if (id == "highCut" && saysOff(text))
    return 0.0f;
  const auto number = numberIn(text);
  if (!number)
    return std::nullopt;
  const float v = *number;
  if (id == "pedalAMix" || id == "pedalBMix")
    return v / 100.0f;
  if (id == "tight")
    return v / 1000.0f;
  if (id == "highCut")
  {
    // The corner only runs from 2 to 20 kHz, so a small number typed without its unit means
    // kilohertz; one typed with its unit (hertz, or kilo- already applied) is taken as typed.
    const bool unitTyped = text.toLowerCase().containsAnyOf("hk");
    const float hz = v < 100.0f && !unitTyped ? v * 1000.0f : v;
    return (20000.0f - hz) / 18000.0f;
  }
  return v;
}
