#pragma once

#include <array>
#include <cmath>
#include <vector>

// Second-order filters of the tone stage (tight high-pass, tame low-pass, EQ bands), the output's DC
// blocker and the resampler's low-passes.
// Coefficients are set on the message or audio thread between blocks; processing is audio-thread only,
// allocation-free, and never touches coefficients. Both start as pass-through.

// Second-order high-pass in double precision, coefficients from the audio-EQ cookbook.
// Direct form I, normalised so that a0 = 1.
class RBJHighPass
{
public:
  // Designs a high-pass at cornerHz (below 1 Hz: 1 Hz; above 0.45 x sampleRate: that ceiling) with
  // quality q. Leaves the filter as it was when sampleRate <= 0. Filter state is kept.
  void setParams(double sampleRate, double cornerHz, double q);
  void reset();
  // Audio thread. Filters the first numSamples samples of buffer in place (never beyond its end).
  void process(std::vector<double>& buffer, int numSamples);
  // Audio thread. Two channels at once, each exactly as process would filter it, in less time.
  static void processPair(RBJHighPass& left, std::vector<double>& leftBuffer, RBJHighPass& right,
                          std::vector<double>& rightBuffer, int numSamples);
  // Audio thread. The same on numSamples samples from a pointer (a piece of a block).
  void process(double* samples, int numSamples);
  static void processPair(RBJHighPass& left, double* leftSamples, RBJHighPass& right, double* rightSamples,
                          int numSamples);
  // Audio thread, between blocks. A non-finite value would stay in the state for good; clear it.
  void resetIfNonFinite()
  {
    if (!std::isfinite(x1 + x2 + y1 + y2))
      reset();
  }

  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

private:
  template <std::size_t N>
  static void processChannels(const std::array<RBJHighPass*, N>& filters, const std::array<double*, N>& channels,
                              int n);
};

// General biquad in single precision, transposed direct form II. Given one of the framework's designs
// (whose a0 is 1), it computes every sample exactly as the framework's IIR filter does one at a time,
// in the same order of operations, but inline and without its per-sample checks and indirections.
class RBJBiquad
{
public:
  // c in the order b0, b1, b2, a0, a1, a2 (as the framework's array coefficient designers return them);
  // divided through by a0 unless a0 is exactly 0. Filter state is kept.
  void setCoefficients(const std::array<float, 6>& c);
  // Inline, so that a copy in a caller's loop can stay in registers.
  void reset() { z1 = z2 = 0.0f; }
  // Audio thread, between blocks. A non-finite value would stay in the state for good; clear it.
  void resetIfNonFinite()
  {
    if (!std::isfinite(z1 + z2))
      reset();
  }
  // Audio thread. One sample in, one sample out.
  float process(float x)
  {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }

  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float z1 = 0.0f, z2 = 0.0f;
};
