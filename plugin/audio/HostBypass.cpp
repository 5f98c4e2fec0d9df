/*
 * Delays up to two input channels by the reported latency through power-of-two ring lines, then
 * writes the processed sound, that delayed input, or a per-sample crossfade between them, with
 * processed tracking how far the fade has moved.
 */
#include "plugin/audio/HostBypass.h"

#include <algorithm>

void HostBypass::prepare(const SwitchFade& switchFade, int maxBlock)
{
  fade = &switchFade;
  for (auto& line : lines)
    line.assign((size_t)capacity, 0.0f);
  writeIndex = 0;
  delayed.setSize(2, std::max(1, maxBlock));
  delayed.clear();
  // Starts fully processed, so the first block needs no fade.
  processed = fade->length();
}

void HostBypass::takeInput(const juce::AudioBuffer<float>& buffer, int numChannels, int latency)
{
  const int n = std::min(buffer.getNumSamples(), delayed.getNumSamples());
  const int channels = std::min({numChannels, 2, buffer.getNumChannels()});
  // Clamped below capacity so that the masked read stays inside the line.
  const int delay = juce::jlimit(0, capacity - 1, latency);
  int index = writeIndex;
  for (int k = 0; k < channels; ++k)
  {
    const float* in = buffer.getReadPointer(k);
    float* out = delayed.getWritePointer(k);
    float* line = lines[(size_t)k].data();
    // Each channel restarts at the same write index, so all lines stay aligned and advance
    // together.
    index = writeIndex;
    for (int s = 0; s < n; ++s)
    {
      const float x = in[s];
      // With delay 0 the masked read would hit the slot about to be written, which still holds a
      // sample from capacity ago.
      out[s] = delay == 0 ? x : line[(index - delay) & mask];
      line[index] = x;
      index = (index + 1) & mask;
    }
  }
  writeIndex = index;
}

void HostBypass::finish(juce::AudioBuffer<float>& buffer, int numChannels, bool bypassed)
{
  const int full = fade->length();
  const int target = bypassed ? 0 : full;
  // Settled at either end: processed output stays untouched, or the delayed input replaces it.
  if (processed == target && (processed == 0 || processed == full))
  {
    if (bypassed)
      for (int k = 0; k < std::min({numChannels, 2, buffer.getNumChannels()}); ++k)
        buffer.copyFrom(k, 0, delayed, k, 0, std::min(buffer.getNumSamples(), delayed.getNumSamples()));
    return;
  }
  const int n = std::min(buffer.getNumSamples(), delayed.getNumSamples());
  const int channels = std::min({numChannels, 2, buffer.getNumChannels()});
  const int start = processed;
  for (int k = 0; k < channels; ++k)
  {
    float* out = buffer.getWritePointer(k);
    const float* dry = delayed.getReadPointer(k);
    processed = start;
    for (int s = 0; s < n; ++s)
    {
      // Moves one step per sample toward the target; with a fade length of 64, turning bypass on
      // from 64 leaves processed at 54 after ten samples.
      processed += processed < target ? 1 : processed > target ? -1 : 0;
      const double g = fade->gain(processed);
      out[s] = (float)(g * (double)out[s] + (1.0 - g) * (double)dry[s]);
    }
  }
}
