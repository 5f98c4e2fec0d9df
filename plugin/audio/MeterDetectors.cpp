#include "plugin/audio/MeterDetectors.h"

#include <algorithm>
#include <cmath>

namespace MeterDetectors
{
float levelToDb(double level)
{
  if (level <= 1e-12)
    return floorDb;
  const auto db = std::max(20.0f * std::log10((float)level), -100.0f);
  return std::max(db, floorDb);
}

void raise(std::atomic<float>& slot, float levelDb)
{
  // Only ever raised here; the reader lowers it by exchanging in the floor.
  float current = slot.load();
  while (current < levelDb && !slot.compare_exchange_weak(current, levelDb))
  {
  }
}

void raisePeak(std::atomic<float>& slot, const float* samples, int numSamples)
{
  float peak = 0.0f;
  for (int s = 0; s < numSamples; ++s)
    peak = std::max(peak, std::abs(samples[s]));
  raise(slot, levelToDb(peak));
}

void RollingRms::prepare(double sampleRate)
{
  const auto window = (size_t)std::max(1L, std::lround(0.3 * sampleRate));
  squares.assign(window, 0.0f);
  writeIndex = 0;
  sum = 0.0;
}

float RollingRms::update(const float* samples, int numSamples)
{
  const int window = (int)squares.size();
  if (window == 0)
    return floorDb;
  // Locals, and a wrap instead of a division: this runs for every sample of four meters.
  float* squaresData = squares.data();
  int index = writeIndex;
  double runningSum = sum;
  for (int s = 0; s < numSamples; ++s)
  {
    const float q = samples[s] * samples[s];
    runningSum += (double)(q - squaresData[index]);
    squaresData[index] = q;
    if (++index == window)
      index = 0;
  }
  if (!std::isfinite(runningSum))
  {
    // Overflowed squares would keep the meter at NaN for good: start the window afresh.
    std::fill(squares.begin(), squares.end(), 0.0f);
    index = 0;
    runningSum = 0.0;
  }
  writeIndex = index;
  sum = runningSum;
  const double r = std::sqrt(std::max(runningSum / window, 0.0));
  if (r <= 1e-12)
    return floorDb;
  const float db = std::max(20.0f * std::log10((float)r), -100.0f) + 3.0103f;
  return std::max(db, floorDb);
}

float RollingRms::update(const double* samples, int numSamples)
{
  // Converted one short run at a time, on the stack.
  constexpr int run = 256;
  float converted[run];
  float level = floorDb;
  if (numSamples <= 0)
    return update(converted, 0);
  for (int offset = 0; offset < numSamples; offset += run)
  {
    const int count = std::min(run, numSamples - offset);
    for (int s = 0; s < count; ++s)
      converted[s] = (float)samples[offset + s];
    level = update(converted, count);
  }
  return level;
}
} // namespace MeterDetectors
