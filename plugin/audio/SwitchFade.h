#pragma once

#include <cstddef>
#include <vector>

// The curve along which the stage switches between two sounds: a profile or model change, a footswitch,
// the host's bypass, the tame filter going on or off. The old and the new sound are the same guitar
// through two paths, so they add largely in phase: their gains sum to one, which keeps the level (gains
// of equal power would swell by up to 3 dB in the middle of the fade). The new sound's gain follows half
// a cosine, whose slope is zero at both ends, so the fade itself starts and ends without a kink.
// Lifecycle: prepare (allocates) while no audio runs; then any thread reads it.
class SwitchFade
{
public:
  // Long enough that a fade between two distorted sounds makes no step larger than either sound's own,
  // short enough to feel immediate under the foot.
  static constexpr double seconds = 0.03;

  void prepare(double sampleRate);
  // Samples from one side to the other; at least 1.
  int length() const { return (int)curve.size() - 1; }
  // The new sound's gain position samples into the fade: 0 at 0, 1 at length() and beyond.
  double gain(int position) const { return curve[(std::size_t)(position < length() ? position : length())]; }

private:
  std::vector<double> curve{0.0, 1.0};
};
