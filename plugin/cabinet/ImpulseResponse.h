#pragma once

#include <cstddef>
#include <vector>

// An impulse response in memory: one or two channels of equal length at one rate.
struct ImpulseResponse
{
  double sampleRate = 48000.0;
  std::vector<std::vector<float>> channels; // 1 or 2, of equal length

  size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};
