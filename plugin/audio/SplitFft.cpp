#include "plugin/audio/SplitFft.h"

#include <cassert>
#include <cmath>

SplitFft::SplitFft(int size) : n(size), twiddleRe((size_t)size), twiddleIm((size_t)size), reversed((size_t)size)
{
  assert(size >= 2 && (size & (size - 1)) == 0);
  for (int h = 1; h < n; h *= 2)
    for (int k = 0; k < h; ++k)
    {
      const double angle = -M_PI * k / h;
      twiddleRe[(size_t)(h - 1 + k)] = (float)std::cos(angle);
      twiddleIm[(size_t)(h - 1 + k)] = (float)std::sin(angle);
    }
  int bits = 0;
  while ((1 << bits) < n)
    ++bits;
  for (int k = 0; k < n; ++k)
  {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b))
        r |= 1 << (bits - 1 - b);
    reversed[(size_t)k] = r;
  }
}

void SplitFft::forward(float* re, float* im) const
{
  // Decimation in frequency.
  for (int h = n / 2; h >= 1; h /= 2)
  {
    const float* wr = twiddleRe.data() + h - 1;
    const float* wi = twiddleIm.data() + h - 1;
    for (int g = 0; g < n; g += 2 * h)
    {
      float* ar = re + g;
      float* ai = im + g;
      float* br = re + g + h;
      float* bi = im + g + h;
      for (int k = 0; k < h; ++k)
      {
        const float dr = ar[k] - br[k], di = ai[k] - bi[k];
        ar[k] = ar[k] + br[k];
        ai[k] = ai[k] + bi[k];
        br[k] = dr * wr[k] - di * wi[k];
        bi[k] = dr * wi[k] + di * wr[k];
      }
    }
  }
}

void SplitFft::inverse(float* re, float* im) const
{
  // Decimation in time with the conjugate twiddles.
  for (int h = 1; h < n; h *= 2)
  {
    const float* wr = twiddleRe.data() + h - 1;
    const float* wi = twiddleIm.data() + h - 1;
    for (int g = 0; g < n; g += 2 * h)
    {
      float* ar = re + g;
      float* ai = im + g;
      float* br = re + g + h;
      float* bi = im + g + h;
      for (int k = 0; k < h; ++k)
      {
        const float tr = br[k] * wr[k] + bi[k] * wi[k];
        const float ti = bi[k] * wr[k] - br[k] * wi[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] = ar[k] + tr;
        ai[k] = ai[k] + ti;
      }
    }
  }
}
