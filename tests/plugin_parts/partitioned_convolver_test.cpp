/*
 * Checks the FFT and the partitioned convolver against plain sums computed in double. Seeded noise
 * gives fixed inputs and responses, and `direct` gives the exact convolution to compare with. The
 * parameterised cases feed the convolver in calls of fixed or random size, so block boundaries
 * fall anywhere. A last test shows that `reset` leaves no trace of earlier input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "plugin/audio/PartitionedConvolver.h"
#include "plugin/audio/SplitFft.h"

namespace
{
// The same seed always gives the same samples, so failures repeat.
std::vector<float> noise(size_t n, unsigned seed, float scale = 0.5f)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float> v(n);
  for (auto& x : v)
    x = uniform(random);
  return v;
}

// A decaying noise response, like a cabinet's or a room's.
std::vector<float> response(size_t n, unsigned seed)
{
  // Noise with an envelope that falls to e^-3 (about 5 %) by the last tap.
  auto h = noise(n, seed, 1.0f);
  for (size_t k = 0; k < n; ++k)
    h[k] *= (float)std::exp(-3.0 * (double)k / (double)n);
  return h;
}

// Reference output: the sum only covers k ≤ i, so input before sample 0 counts as silence, as it
// does for a fresh convolver.
std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h)
{
  std::vector<double> y(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t k = 0; k <= i && k < h.size(); ++k)
      y[i] += (double)h[k] * (double)x[i - k];
  return y;
}

TEST(SplitFft, MatchesTheDefinitionAndInvertsToSizeTimesTheSignal)
{
  for (int n : {2, 8, 128, 2048})
  {
    const SplitFft fft(n);
    auto re = noise((size_t)n, 1), im = noise((size_t)n, 2);
    auto outRe = re, outIm = im;
    fft.forward(outRe.data(), outIm.data());
    // Reads the first bins, the bins on either side of the middle, and the last bin, where an
    // indexing error is most likely to show.
    for (int bin : {0, 1, n / 2 - 1, n / 2, n - 1})
    {
      std::complex<double> expected;
      for (int t = 0; t < n; ++t)
        expected += std::complex<double>(re[(size_t)t], im[(size_t)t]) * std::polar(1.0, -2.0 * M_PI * bin * t / n);
      // The forward transform's bins are read at `positionOf(bin)`, not at `bin` itself.
      const auto at = (size_t)fft.positionOf(bin);
      EXPECT_NEAR(outRe[at], expected.real(), 1e-5 * n) << "size " << n << " bin " << bin;
      EXPECT_NEAR(outIm[at], expected.imag(), 1e-5 * n) << "size " << n << " bin " << bin;
    }
    // The inverse takes those positions back to natural order and gives n times the input, so each
    // sample is divided by n before the comparison.
    fft.inverse(outRe.data(), outIm.data());
    for (size_t t = 0; t < (size_t)n; ++t)
    {
      ASSERT_NEAR(outRe[t] / n, re[t], 1e-5) << "size " << n;
      ASSERT_NEAR(outIm[t] / n, im[t], 1e-5) << "size " << n;
    }
  }
}

struct ConvolutionCase
{
  size_t taps;
  bool stereoResponse, stereoInput;
  int callSize; // 0: calls of varied sizes
};

class PartitionedConvolverCases : public ::testing::TestWithParam<ConvolutionCase>
{
};

// Every partition boundary (the short part's, where the long part starts, several long partitions), with
// calls shorter, equal to and longer than the short blocks, and of varied sizes that split them anywhere.
TEST_P(PartitionedConvolverCases, EqualsTheDirectConvolution)
{
  const auto c = GetParam();
  std::vector<std::vector<float>> impulse{response(c.taps, 3)};
  if (c.stereoResponse)
    impulse.push_back(response(c.taps, 4));
  PartitionedConvolver convolver(impulse);
  // The input outlasts the response and four long blocks, so the output covers every partition's
  // share of the tail.
  const size_t length = 4 * PartitionedConvolver::tailBlock + c.taps + 777;
  const auto inLeft = noise(length, 5), inRight = noise(length, 6);
  auto left = inLeft, right = inRight;

  std::mt19937 random(7);
  std::uniform_int_distribution<int> sizes(1, 300);
  for (size_t done = 0; done < length;)
  {
    // With `callSize` 0, each call takes 1 to 300 samples from the seeded generator, so the calls
    // split blocks at many points.
    const int n = (int)std::min<size_t>(length - done, (size_t)(c.callSize > 0 ? c.callSize : sizes(random)));
    convolver.process(left.data() + done, c.stereoInput ? right.data() + done : nullptr, n);
    done += (size_t)n;
  }

  // A mono input plays the left response; a stereo one each side's own.
  const std::vector<std::vector<double>> expected{direct(inLeft, impulse[0]),
                                                  direct(inRight, impulse[c.stereoResponse ? 1 : 0])};
  for (int channel = 0; channel < (c.stereoInput ? 2 : 1); ++channel)
  {
    const auto& got = channel == 0 ? left : right;
    double power = 0.0, worst = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
      power += expected[(size_t)channel][i] * expected[(size_t)channel][i];
      worst = std::max(worst, std::abs(got[i] - expected[(size_t)channel][i]));
    }
    const double rms = std::sqrt(power / (double)length);
    // The error limit scales with the expected RMS. The small absolute floor covers outputs near
    // zero, as in the one-tap case.
    EXPECT_LT(worst, 2e-5 * rms + 1e-7) << "channel " << channel << ", rms " << rms;
  }
  // A null right pointer means mono input, so the right buffer must come back untouched.
  if (!c.stereoInput)
  {
    EXPECT_EQ(right, inRight);
  }
}

// Tap counts sit on either side of 64, 2048 and 4096, and stretch to 20000 to cover many long
// partitions.
INSTANTIATE_TEST_SUITE_P(
    Partitions, PartitionedConvolverCases,
    ::testing::Values(ConvolutionCase{1, false, true, 0}, ConvolutionCase{63, false, true, 64},
                      ConvolutionCase{64, true, true, 0}, ConvolutionCase{65, false, false, 1},
                      ConvolutionCase{2048, true, true, 512}, ConvolutionCase{2049, false, true, 0},
                      ConvolutionCase{4096, true, true, 0}, ConvolutionCase{4097, false, true, 64},
                      ConvolutionCase{5000, true, false, 0}, ConvolutionCase{9000, true, true, 0},
                      ConvolutionCase{9000, false, true, 4096}, ConvolutionCase{20000, true, true, 64}));

TEST(PartitionedConvolver, ResetForgetsEverythingItHeard)
{
  const std::vector<std::vector<float>> impulse{response(6000, 8)};
  PartitionedConvolver used(impulse), fresh(impulse);
  auto first = noise(5000, 9);
  used.process(first.data(), nullptr, (int)first.size());
  // After `reset`, the used convolver must match a fresh one bit for bit. Any history left over
  // from `first` would change `a`.
  used.reset();
  auto a = noise(9000, 10), b = a;
  used.process(a.data(), nullptr, 100);
  used.process(a.data() + 100, nullptr, (int)a.size() - 100);
  fresh.process(b.data(), nullptr, 100);
  fresh.process(b.data() + 100, nullptr, (int)b.size() - 100);
  EXPECT_EQ(a, b);
}
} // namespace
