#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// The measure of a click, and the tone it is heard on, for the tests of switches made while audio runs.
namespace gravelhorn::testing
{
// Plays a 220 Hz tone at 0.3 in both channels for the given number of samples and returns channel 0.
// At sample changeAt (rounded up to a block) change is called; the blocks of the half second after it
// are paced as a host playing in real time would pace them, so that the loaders build a new model or
// response in a short while of audio, not in a few blocks run flat out.
inline std::vector<float> playTone(juce::AudioProcessor& processor, double rate, int block, long samples,
                                   long changeAt, const std::function<void()>& change)
{
  juce::AudioBuffer<float> buffer(2, block);
  juce::MidiBuffer midi;
  std::vector<float> out;
  bool changed = false;
  for (long position = 0; position < samples; position += block)
  {
    if (!changed && position >= changeAt)
    {
      if (change)
        change();
      changed = true;
    }
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < block; ++i)
        buffer.setSample(c, i, 0.3f * (float)std::sin(2.0 * M_PI * 220.0 * (double)(position + i) / rate));
    processor.processBlock(buffer, midi);
    out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    if (changed && position < changeAt + (long)(0.5 * rate))
      std::this_thread::sleep_for(std::chrono::microseconds((long)(1.0e6 * block / rate)));
  }
  return out;
}

// The largest sample-to-sample step of y over [from, to): a switch that fades is no steeper than the
// steady sound on either side of it; one that cuts shows a step the sound never makes.
inline double largestStep(const std::vector<float>& y, long from, long to)
{
  double largest = 0.0;
  for (long i = std::max(1L, from); i < std::min<long>(to, (long)y.size()); ++i)
    largest = std::max(largest, (double)std::abs(y[(size_t)i] - y[(size_t)i - 1]));
  return largest;
}
} // namespace gravelhorn::testing
