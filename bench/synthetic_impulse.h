#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A player's impulse response of our own making for the cabinet benchmarks: stereo white noise (a
// different sequence per channel) under an exponential decay of 60 dB over its length. Its cost in the
// convolution depends only on its length, and noise keeps the FFTs from meeting runs of zeros.
inline std::vector<std::vector<float>> decayingStereoNoise(double rate, double seconds)
{
  const size_t length = (size_t)(rate * seconds);
  std::vector<std::vector<float>> channels(2, std::vector<float>(length));
  uint32_t state = 0x2545f491u;
  for (size_t i = 0; i < length; ++i)
  {
    const double envelope = 0.5 * std::pow(10.0, -3.0 * (double)i / (double)length);
    for (auto& channel : channels)
    {
      state = state * 1664525u + 1013904223u;
      channel[i] = (float)(envelope * ((double)(state >> 8) / 8388608.0 - 1.0));
    }
  }
  return channels;
}
