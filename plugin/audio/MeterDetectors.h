#pragma once

#include <atomic>
#include <vector>

// The meters' detectors, in dB with a floor of -60. A meter slot is an atomic the audio thread writes
// and the editor reads: a peak slot is only ever raised here (its reader lowers it by exchanging in
// the floor), an RMS slot takes the latest block's value. Everything here runs on the audio thread
// without allocating, except RollingRms::prepare.
namespace MeterDetectors
{
constexpr float floorDb = -60.0f;

// A linear level in dB, no lower than the floor.
float levelToDb(double level);
// Raises slot to levelDb if that is higher; lock-free.
void raise(std::atomic<float>& slot, float levelDb);
// Raises slot to the peak of numSamples samples.
void raisePeak(std::atomic<float>& slot, const float* samples, int numSamples);

// Moving sum of squares over a fixed window of 0.3 s, giving the RMS level in dB (+3 dB, so that a
// full-scale sine reads 0 dB).
class RollingRms
{
public:
  // Message thread, while no audio runs: sizes the window for sampleRate (allocates) and empties it.
  void prepare(double sampleRate);
  // Audio thread. Takes numSamples more samples; returns the level over the window. Unprepared: the floor.
  float update(const float* samples, int numSamples);
  // The same for the chain's double samples, metered in single precision.
  float update(const double* samples, int numSamples);

private:
  std::vector<float> squares;
  int writeIndex = 0;
  double sum = 0.0;
};
} // namespace MeterDetectors
