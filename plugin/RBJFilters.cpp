#include "plugin/RBJFilters.h"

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

void RBJHighPass::process(std::vector<double>& buffer, int numSamples)
{
  const int n = std::min(numSamples, static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7fffffff)));
  // The state in locals: stores into the buffer could otherwise overwrite it as far as the compiler
  // knows, and it would go through memory on every sample.
  double in1 = x1, in2 = x2, out1 = y1, out2 = y2;
  double* samples = buffer.data();
  for (int i = 0; i < n; ++i)
  {
    const double x = samples[i];
    const double y = b0 * x + b1 * in1 + b2 * in2 - a1 * out1 - a2 * out2;
    in2 = in1;
    in1 = x;
    out2 = out1;
    out1 = y;
    samples[i] = y;
  }
  x1 = in1;
  x2 = in2;
  y1 = out1;
  y2 = out2;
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
