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

namespace
{
// The whole transform of two points, the same both ways.
void transformOfTwo(float* re, float* im)
{
  const float dr = re[0] - re[1], di = im[0] - im[1];
  re[0] += re[1];
  im[0] += im[1];
  re[1] = dr;
  im[1] = di;
}
} // namespace

// Twice as wide where AVX2 is there; every operation rounds alone, so both versions give the same bits.
GRAVELHORN_WIDE_LOOP void SplitFft::forward(float* re, float* im) const
{
  // Decimation in frequency; the last two spans, whose twiddles are 1 and -i, as one pass of fours.
  const int last = n >= 4 ? 4 : 2;
  for (int h = n / 2; h >= last; h /= 2)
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
  if (n == 2)
  {
    transformOfTwo(re, im);
    return;
  }
  for (int g = 0; g < n; g += 4)
  {
    float* r = re + g;
    float* i = im + g;
    const float sr0 = r[0] + r[2], si0 = i[0] + i[2], sr1 = r[1] + r[3], si1 = i[1] + i[3];
    const float dr0 = r[0] - r[2], di0 = i[0] - i[2];
    // (x1 - x3) times -i
    const float dr1 = i[1] - i[3], di1 = r[3] - r[1];
    r[0] = sr0 + sr1;
    i[0] = si0 + si1;
    r[1] = sr0 - sr1;
    i[1] = si0 - si1;
    r[2] = dr0 + dr1;
    i[2] = di0 + di1;
    r[3] = dr0 - dr1;
    i[3] = di0 - di1;
  }
}

GRAVELHORN_WIDE_LOOP void SplitFft::inverse(float* re, float* im) const
{
  // Decimation in time with the conjugate twiddles; the first two spans (1 and +i) as one pass of fours.
  int h = 1;
  if (n == 2)
  {
    transformOfTwo(re, im);
    return;
  }
  for (int g = 0; g < n; g += 4)
  {
    float* r = re + g;
    float* i = im + g;
    const float sr0 = r[0] + r[1], si0 = i[0] + i[1], dr0 = r[0] - r[1], di0 = i[0] - i[1];
    const float sr1 = r[2] + r[3], si1 = i[2] + i[3];
    // (x2 - x3) times +i
    const float dr1 = i[3] - i[2], di1 = r[2] - r[3];
    r[0] = sr0 + sr1;
    i[0] = si0 + si1;
    r[2] = sr0 - sr1;
    i[2] = si0 - si1;
    r[1] = dr0 + dr1;
    i[1] = di0 + di1;
    r[3] = dr0 - dr1;
    i[3] = di0 - di1;
  }
  for (h = 4; h < n; h *= 2)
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
