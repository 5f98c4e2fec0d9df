#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

#include "plugin/audio/PedalStage.h"
#include "plugin/audio/SwitchFade.h"

// The host's bypass of the whole plug-in: the input, delayed by the latency the plug-in reports, so that
// a host that compensates that latency keeps a bypassed track in time; faded against the processed
// sound (SwitchFade) whenever bypass goes on or off. Every block's input passes through its delay lines,
// bypassed or not, so that a fade always has the delayed input at hand.
// Lifecycle: prepare (allocates) while no audio runs; then one audio thread, which allocates nothing.
class HostBypass
{
public:
  // The longest delay: both pedals' longest dry delays.
  static constexpr int capacity = 2 * PedalStage::dryDelayCapacity;

  // Sized for blocks of up to maxBlock samples; starts processing (not bypassed), lines empty.
  void prepare(const SwitchFade& fade, int maxBlock);
  // Audio thread. Takes the first numChannels (up to 2) channels of the block's input into the delay
  // lines, and keeps them delayed by latency samples for finish.
  void takeInput(const juce::AudioBuffer<float>& buffer, int numChannels, int latency);
  // Audio thread. Whether the block's sound must be processed: not once bypass has faded in fully.
  bool needsProcessing(bool bypassed) const { return !(bypassed && processed == 0); }
  // Audio thread, after the block was processed (if it needed to be). Writes the first numChannels
  // channels: the processed sound, the delayed input, or the fade between them.
  void finish(juce::AudioBuffer<float>& buffer, int numChannels, bool bypassed);

private:
  static constexpr int mask = capacity - 1;
  static_assert((capacity & mask) == 0, "the lines wrap by a mask");

  const SwitchFade* fade = nullptr;
  std::array<std::vector<float>, 2> lines;
  int writeIndex = 0;
  // The block's input, delayed.
  juce::AudioBuffer<float> delayed;
  // How far the processed sound is heard: the fade's length fully, 0 bypassed.
  int processed = 0;
};
