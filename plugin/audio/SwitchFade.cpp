#include "plugin/audio/SwitchFade.h"

#include <algorithm>
#include <cmath>

void SwitchFade::prepare(double sampleRate)
{
  const int samples = std::max(1, (int)std::lround(seconds * (sampleRate > 1.0 ? sampleRate : 48000.0)));
  curve.resize((size_t)samples + 1);
  for (int i = 0; i <= samples; ++i)
    curve[(size_t)i] = 0.5 - 0.5 * std::cos(M_PI * (double)i / (double)samples);
  curve.front() = 0.0;
  curve.back() = 1.0;
}
