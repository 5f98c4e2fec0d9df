#include "plugin/audio/RBJFilters.h"

#include <algorithm>
#include <cmath>

void RBJHighPass::setParams(double sampleRate, double cornerHz, double q)
{
  if (!(sampleRate > 0.0))
    return;
  const double f = cornerHz < 1.0 ? 1.0 : std::min(cornerHz, 0.45 * sampleRate);
  const double w0 = 6.283185307179586 * f / sampleRate;
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  const double alpha = s / (2.0 * q);
  const double a0 = 1.0 + alpha;
  b0 = (1.0 + c) / 2.0 / a0;
  b1 = -(1.0 + c) / a0;
  b2 = (1.0 + c) / 2.0 / a0;
  a1 = -2.0 * c / a0;
  a2 = (1.0 - alpha) / a0;
}

void RBJHighPass::reset()
{
  x1 = x2 = y1 = y2 = 0.0;
}

namespace
{
// How many of a buffer's samples to filter: never beyond its end.
int clampedCount(const std::vector<double>& buffer, int numSamples)
{
  return std::min(numSamples, static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7fffffff)));
}
} // namespace

template <std::size_t N>
void RBJHighPass::processChannels(const std::array<RBJHighPass*, N>& filters,
                                  const std::array<double*, N>& channels, int n)
{
  // The state in locals: stores into the buffer could otherwise overwrite it as far as the compiler
  // knows, and it would go through memory on every sample. Each channel's samples form a chain of
  // dependent multiply-adds; channels share the loop so that their chains overlap.
  std::array<RBJHighPass, N> f;
  for (std::size_t c = 0; c < N; ++c)
    f[c] = *filters[c];
  for (int i = 0; i < n; ++i)
    for (std::size_t c = 0; c < N; ++c)
    {
      const double x = channels[c][i];
      const double y = f[c].b0 * x + f[c].b1 * f[c].x1 + f[c].b2 * f[c].x2 - f[c].a1 * f[c].y1 - f[c].a2 * f[c].y2;
      f[c].x2 = f[c].x1;
      f[c].x1 = x;
      f[c].y2 = f[c].y1;
      f[c].y1 = y;
      channels[c][i] = y;
    }
  for (std::size_t c = 0; c < N; ++c)
    *filters[c] = f[c];
}

void RBJHighPass::process(std::vector<double>& buffer, int numSamples)
{
  processChannels<1>({this}, {buffer.data()}, clampedCount(buffer, numSamples));
}

void RBJHighPass::processPair(RBJHighPass& left, std::vector<double>& leftBuffer, RBJHighPass& right,
                              std::vector<double>& rightBuffer, int numSamples)
{
  const int leftCount = clampedCount(leftBuffer, numSamples), rightCount = clampedCount(rightBuffer, numSamples);
  if (leftCount != rightCount)
  {
    left.process(leftBuffer, numSamples);
    right.process(rightBuffer, numSamples);
    return;
  }
  processChannels<2>({&left, &right}, {leftBuffer.data(), rightBuffer.data()}, leftCount);
}

void RBJHighPass::process(double* samples, int numSamples)
{
  processChannels<1>({this}, {samples}, numSamples);
}

void RBJHighPass::processPair(RBJHighPass& left, double* leftSamples, RBJHighPass& right, double* rightSamples,
                              int numSamples)
{
  processChannels<2>({&left, &right}, {leftSamples, rightSamples}, numSamples);
}

void RBJBiquad::setCoefficients(const std::array<float, 6>& c)
{
  // A NaN a0 compares unequal to 0 and is divided through like any other value.
  const float s = c[3] == 0.0f ? 1.0f : 1.0f / c[3];
  b0 = c[0] * s;
  b1 = c[1] * s;
  b2 = c[2] * s;
  a1 = c[4] * s;
  a2 = c[5] * s;
}
