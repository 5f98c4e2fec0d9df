/*
 * Builds the 17 parameters that hosts and saved states see, in a fixed order: input, pedal A and
 * pedal B (profile, mix, bypass), the filter and tone controls, output, and then the cabinet. The
 * caller supplies the option lists for the profile and cabinet selectors, so a stored choice is an
 * index into the list that was passed in. Every on/off control is a SwitchParameter, so it reads
 * back as exactly 0 or 1.
 */
#include "plugin/state/ParameterLayout.h"

#include "plugin/state/SwitchParameter.h"

juce::AudioProcessorValueTreeState::ParameterLayout
ParameterLayout::create(const juce::StringArray& profileNames, const juce::StringArray& cabinetNames)
{
  using Float = juce::AudioParameterFloat;
  using Range = juce::NormalisableRange<float>;
  // Builds the attributes that give a float parameter its unit label; only tone, mid, shape and
  // cabLevel use it.
  const auto withLabel = [](const char* label)
  { return juce::AudioParameterFloatAttributes().withLabel(label); };
  // Every ID carries version hint 1.
  const auto id = [](const char* name) { return juce::ParameterID{name, 1}; };

  juce::AudioProcessorValueTreeState::ParameterLayout layout;
  layout.add(std::make_unique<Float>(id("input"), "Input", Range(-24.0f, 24.0f, 0.01f, 1.0f), 0.0f));
  // Both profile defaults are indices into profileNames: pedal A starts on index 2 and pedal B on
  // index 0.
  layout.add(std::make_unique<juce::AudioParameterChoice>(id("pedalAProfile"), "Pedal A", profileNames,
                                                          defaultPedalAProfile));
  layout.add(std::make_unique<Float>(id("pedalAMix"), "A Mix", Range(0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
  layout.add(std::make_unique<SwitchParameter>(id("pedalABypass"), "A Bypass", false));
  layout.add(std::make_unique<juce::AudioParameterChoice>(id("pedalBProfile"), "Pedal B", profileNames,
                                                          defaultPedalBProfile));
  layout.add(std::make_unique<Float>(id("pedalBMix"), "B Mix", Range(0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
  // Pedal B defaults to bypassed, so a fresh instance runs only pedal A.
  layout.add(std::make_unique<SwitchParameter>(id("pedalBBypass"), "B Bypass", true));
  // At 0 the value reads as "Tame off"; at 1 the corner is 20000 - 18000 = 2000 Hz, which reads as
  // "Tame 2.0 kHz".
  layout.add(std::make_unique<Float>(id("highCut"), "Tame", Range(0.0f, 1.0f, 0.01f, 1.0f), 0.0f));
  layout.add(std::make_unique<SwitchParameter>(id("gateActive"), "Gate On", true));
  // The plain value times 1000 is the frequency in Hz, so the top of the range reads as "Tight 600
  // Hz" and 0 reads as "Tight off".
  layout.add(std::make_unique<Float>(id("tight"), "Tight", Range(0.0f, 0.6f, 0.0001f, 1.0f), 0.0f));
  layout.add(
      std::make_unique<Float>(id("tone"), "Tone", Range(-100.0f, 100.0f, 0.1f, 1.0f), 0.0f, withLabel("%")));
  layout.add(
      std::make_unique<Float>(id("mid"), "Mid", Range(-8.0f, 8.0f, 0.01f, 1.0f), 0.0f, withLabel("dB")));
  // This skew puts Q 1.0 at mid-travel.
  layout.add(std::make_unique<Float>(id("shape"), "Shape", Range(0.35f, 4.0f, 0.001f, 0.40170565f), 1.0f,
                                     withLabel("Q")));
  layout.add(std::make_unique<Float>(id("output"), "Output", Range(-12.0f, 12.0f, 0.01f, 1.0f), 0.0f));
  // The cabinet came later: its parameters go last, and off by default an older project sounds as before.
  layout.add(std::make_unique<SwitchParameter>(id("cabActive"), "Cab On", false));
  // The default is index 0, the first entry of cabinetNames.
  layout.add(std::make_unique<juce::AudioParameterChoice>(id("cabinet"), "Cabinet", cabinetNames, 0));
  layout.add(std::make_unique<Float>(id("cabLevel"), "Cab Level", Range(-24.0f, 12.0f, 0.01f, 1.0f), 0.0f,
                                     withLabel("dB")));
  return layout;
}
