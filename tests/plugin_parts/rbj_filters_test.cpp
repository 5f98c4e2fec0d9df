/*
 * Tests a high-pass biquad configured by rate, corner and Q, and a general biquad fed six
 * coefficients from the JUCE framework's design functions. A helper drives any per-sample filter
 * with a one-second sine and reads its steady-state gain; the high-pass buffer interface is
 * adapted to it one sample at a time. Other tests check coefficient identities, state handling and
 * buffer bounds. They also compare output against a double-precision difference equation or
 * against the framework's own IIR filter bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "plugin/audio/RBJFilters.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Steady-state gain (linear) of a filter at frequency hz: a one-second sine is run through it and the
// last half second is correlated with sine and cosine of the same frequency.
double measuredGain(const std::function<double(double)>& filter, double sampleRate, double hz)
{
  // n equals the sample rate, so the sine lasts exactly one second whatever the rate.
  const int n = static_cast<int>(sampleRate);
  double c = 0.0, s = 0.0;
  for (int i = 0; i < n; ++i)
  {
    const double phase = kTwoPi * hz * i / sampleRate;
    const double y = filter(std::sin(phase));
    // Only the second half is correlated, so the filter's start-up transient has time to decay
    // first.
    if (i >= n / 2)
    {
      s += y * std::sin(phase);
      c += y * std::cos(phase);
    }
  }
  // Correlating A sin(phase + p) with sin and cos gives about A/2 per sample in quadrature, so
  // twice the magnitude over the sample count recovers A; a unity filter gives s ≈ count/2, c ≈ 0
  // and a gain of 1.
  return 2.0 * std::sqrt(s * s + c * c) / (n - n / 2);
}

double db(double gain)
{
  return 20.0 * std::log10(gain);
}

double highPassGain(RBJHighPass& f, double sampleRate, double hz)
{
  // The one-element vector carries each sample through process, and the filter keeps its state
  // between calls.
  std::vector<double> one(1);
  return measuredGain(
      [&](double x)
      {
        one[0] = x;
        f.process(one, 1);
        return one[0];
      },
      sampleRate, hz);
}
} // namespace

TEST(RBJHighPass, defaultAndUnconfiguredFiltersPassAudioUnchanged)
{
  RBJHighPass f;
  // Both a zero and a negative rate must leave the filter passing audio untouched, as the
  // comparison below requires.
  f.setParams(0.0, 100.0, 0.7071);
  f.setParams(-44100.0, 100.0, 0.7071);
  std::vector<double> buffer{0.5, -1.0, 0.25, 3.0};
  const auto original = buffer;
  f.process(buffer, 4);
  EXPECT_EQ(buffer, original);
}

TEST(RBJHighPass, matchesTheCookbookResponse)
{
  struct Case
  {
    double sampleRate, corner, q;
    double expectedCorner; // after the 1 Hz floor and the 0.45 x rate ceiling
  };
  // Worked clamps: a 0 Hz corner is raised to 1 Hz, and 20000 Hz at 22050 Hz is cut to 0.45 ×
  // 22050 = 9922.5 Hz.
  const Case cases[] = {
      {48000.0, 100.0, 0.7071, 100.0}, {44100.0, 600.0, 0.7071, 600.0},    {96000.0, 250.0, 2.0, 250.0},
      {48000.0, 0.0, 0.7071, 1.0},     {22050.0, 20000.0, 0.7071, 9922.5},
  };
  for (const Case& c : cases)
  {
    RBJHighPass f;
    f.setParams(c.sampleRate, c.corner, c.q);
    // The bilinear design keeps the analogue prototype's gain at the corner, Q; zeros at DC, unity at
    // Nyquist.
    EXPECT_NEAR(f.b0 + f.b1 + f.b2, 0.0, 1e-12) << c.corner;
    // This ratio is the response at z = −1 (Nyquist) with a0 taken as 1.
    EXPECT_NEAR((f.b0 - f.b1 + f.b2) / (1.0 - f.a1 + f.a2), 1.0, 1e-9) << c.corner;
    // Only the clamped 1 Hz case falls below 20 Hz; it is checked through its coefficients
    // instead.
    if (c.expectedCorner >= 20.0)
    {
      // The corner gain equals Q: 0.7071 gives −3.01 dB and Q 2 gives +6.02 dB, each within 0.02
      // dB.
      EXPECT_NEAR(db(highPassGain(f, c.sampleRate, c.expectedCorner)), db(c.q), 0.02)
          << c.sampleRate << " Hz, corner " << c.corner;
      // Clears the state left by the first sine, so the second measurement starts from rest.
      f.reset();
      // Three octaves below the corner, a second-order high-pass falls by about 36 dB, so at least
      // 30 dB under the corner gain is required.
      EXPECT_LT(db(highPassGain(f, c.sampleRate, c.expectedCorner / 8.0)), db(c.q) - 30.0);
    }
    else
    {
      // 1 Hz corner: the poles sit at w0 = 2 pi / rate, which the coefficients reveal directly.
      const double cosW0 = -f.a1 / (1.0 + f.a2);
      // acos gives w0 in radians per sample; multiplying by rate / 2π turns it into hertz.
      EXPECT_NEAR(std::acos(cosW0) * c.sampleRate / kTwoPi, 1.0, 1e-3);
      f.reset();
      // At 100 Hz, two decades above a 1 Hz corner, the gain must be within 0.01 dB of unity.
      EXPECT_NEAR(db(highPassGain(f, c.sampleRate, 100.0)), 0.0, 0.01);
    }
  }
}

TEST(RBJHighPass, keepsStateAcrossCoefficientChangesAndClearsItOnReset)
{
  RBJHighPass f;
  f.setParams(48000.0, 100.0, 0.7071);
  std::vector<double> buffer(64, 1.0);
  f.process(buffer, 64);
  // A new corner must not clear the history built up by the 64 samples of constant input.
  f.setParams(48000.0, 200.0, 0.7071);
  EXPECT_NE(f.x1, 0.0);
  EXPECT_NE(f.y1, 0.0);
  f.reset();
  EXPECT_EQ(f.x1 + f.x2 + f.y1 + f.y2, 0.0);
}

TEST(RBJHighPass, processesOnlyTheRequestedSamplesAndNeverPastTheBuffer)
{
  RBJHighPass f;
  f.setParams(48000.0, 500.0, 0.7071);
  std::vector<double> buffer(8, 1.0);
  f.process(buffer, 3);
  EXPECT_NE(buffer[2], 1.0);
  EXPECT_EQ(buffer[3], 1.0);
  // Zero and negative counts must leave the buffer alone.
  f.process(buffer, 0);
  f.process(buffer, -5);
  EXPECT_EQ(buffer[3], 1.0);
  std::vector<double> small(4, 1.0);
  f.process(small, 1 << 20); // a count beyond the buffer stops at its end
  EXPECT_NE(small[3], 1.0);
}

TEST(RBJHighPass, aPairFiltersEachChannelAsItsOwnCallWould)
{
  // Different corners and signals per side, and buffers of different lengths (the shorter one stops
  // its side, as process does), over several blocks so that the state carries.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (size_t rightLength : {size_t(96), size_t(40)})
  {
    RBJHighPass pairLeft, pairRight, aloneLeft, aloneRight;
    pairLeft.setParams(48000.0, 120.0, 0.7071);
    aloneLeft.setParams(48000.0, 120.0, 0.7071);
    pairRight.setParams(44100.0, 900.0, 2.0);
    aloneRight.setParams(44100.0, 900.0, 2.0);
    for (int block = 0; block < 5; ++block)
    {
      std::vector<double> left(96), right(rightLength);
      for (auto& x : left)
        x = value(rng);
      for (auto& x : right)
        x = value(rng);
      auto expectedLeft = left, expectedRight = right;
      // With the 40-sample right buffer, a count of 64 + block stops the right side at 40 while
      // the left runs the full count.
      RBJHighPass::processPair(pairLeft, left, pairRight, right, 64 + block);
      aloneLeft.process(expectedLeft, 64 + block);
      aloneRight.process(expectedRight, 64 + block);
      EXPECT_EQ(left, expectedLeft) << "block " << block;
      EXPECT_EQ(right, expectedRight) << "block " << block;
    }
  }
}

TEST(RBJBiquad, normalisesByA0UnlessItIsZero)
{
  RBJBiquad f;
  // The order is b0, b1, b2, a0, a1, a2; dividing by a0 = 2 gives 1, 2, 3 and 0.5, 0.25.
  f.setCoefficients({2.0f, 4.0f, 6.0f, 2.0f, 1.0f, 0.5f});
  EXPECT_FLOAT_EQ(f.b0, 1.0f);
  EXPECT_FLOAT_EQ(f.b1, 2.0f);
  EXPECT_FLOAT_EQ(f.b2, 3.0f);
  EXPECT_FLOAT_EQ(f.a1, 0.5f);
  EXPECT_FLOAT_EQ(f.a2, 0.25f);
  // With a0 zero, the coefficients are stored as given, unscaled.
  f.setCoefficients({2.0f, 4.0f, 6.0f, 0.0f, 1.0f, 0.5f});
  EXPECT_FLOAT_EQ(f.b0, 2.0f);
  EXPECT_FLOAT_EQ(f.a2, 0.5f);
}

TEST(RBJBiquad, runsTheDifferenceEquationOfItsCoefficients)
{
  RBJBiquad f;
  f.setCoefficients(juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter(48000.0, 850.0f, 0.7f, 2.0f));
  // Direct form I in double precision as the reference for the transposed form in single precision.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int i = 0; i < 2000; ++i)
  {
    // A slow sine plus a pattern that repeats every 13 samples, centred near zero.
    const double x = std::sin(0.013 * i) + ((i * 7919) % 13) / 13.0 - 0.5;
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    // The 1e-4 tolerance covers the single-precision rounding of the transposed form.
    ASSERT_NEAR(f.process(static_cast<float>(x)), y, 1e-4) << "sample " << i;
  }
}

TEST(RBJBiquad, reproducesTheFrameworkDesignsResponses)
{
  using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
  struct Case
  {
    const char* name;
    std::array<float, 6> coefficients;
    double hz;
    double expectedDb;
  };
  const double rate = 48000.0;
  // Linear gains 10^0.3, 10^−0.15 and 10^0.15 are about +6, −3 and +3 dB; the shelves are measured
  // deep in their shelf bands, at 40 Hz and 15 kHz.
  const Case cases[] = {
      {"low-pass corner", Designs::makeLowPass(rate, 11000.0f, 0.7071f), 11000.0, -3.01},
      {"low-pass DC", Designs::makeLowPass(rate, 2000.0f, 0.7071f), 30.0, 0.0},
      {"peak centre", Designs::makePeakFilter(rate, 850.0f, 1.0f, std::pow(10.0f, 0.3f)), 850.0, 6.0},
      {"low shelf", Designs::makeLowShelf(rate, 500.0f, 0.7071f, std::pow(10.0f, -0.15f)), 40.0, -3.0},
      {"high shelf", Designs::makeHighShelf(rate, 2000.0f, 0.7071f, std::pow(10.0f, 0.15f)), 15000.0, 3.0},
      {"unity peak", Designs::makePeakFilter(rate, 850.0f, 0.7071f, 1.0f), 850.0, 0.0},
  };
  for (const Case& c : cases)
  {
    RBJBiquad f;
    f.setCoefficients(c.coefficients);
    const double gain = measuredGain([&](double x) { return f.process(static_cast<float>(x)); }, rate, c.hz);
    EXPECT_NEAR(db(gain), c.expectedDb, 0.05) << c.name;
  }
}

TEST(RBJBiquad, givesTheFrameworkFiltersSamplesBitForBit)
{
  // The resampler's Butterworth sections at their rates, the DC blocker, and random low-pass designs;
  // long input with denormals, signed zeros and peaks far above full scale.
  using Arrays = juce::dsp::IIR::ArrayCoefficients<float>;
  using Objects = juce::dsp::IIR::Coefficients<float>;
  struct Design
  {
    double rate;
    float hz, q;
    bool highPass;
  };
  std::vector<Design> designs;
  // Each rate gets a 20 Hz high-pass; rates above 48 kHz also get 21.5 kHz low-pass sections with
  // the two section Qs of a fourth-order Butterworth.
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
  {
    designs.push_back({rate, 20.0f, 0.70710678f, true});
    if (rate > 48000.0)
      for (float q : {0.541196108f, 1.3065629f})
        designs.push_back({rate, 21500.0f, q, false});
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 12; ++i)
  {
    const double rate = i % 2 == 0 ? 44100.0 : 96000.0;
    // Random corners run from 20 Hz up to 20 + 0.45 × rate and Q from 0.3 to 3.3, alternating 44.1
    // and 96 kHz.
    designs.push_back(
        {rate, 20.0f + unit(rng) * 0.45f * static_cast<float>(rate), 0.3f + 3.0f * unit(rng), false});
  }
  std::vector<float> input(50000);
  for (size_t i = 0; i < input.size(); ++i)
  {
    const float v = 2.0f * unit(rng) - 1.0f;
    // Every 1009th sample from offset 3 is subnormal, every 1013th from offset 5 is negative zero,
    // and every 4999th from offset 7 is scaled up to ±3000.
    input[i] = i % 1009 == 3 ? 1e-41f : i % 1013 == 5 ? -0.0f : i % 4999 == 7 ? 3000.0f * v : v;
  }
  for (const Design& d : designs)
  {
    juce::dsp::IIR::Filter<float> framework(d.highPass ? Objects::makeHighPass(d.rate, d.hz, d.q)
                                                       : Objects::makeLowPass(d.rate, d.hz, d.q));
    // Both filters start from zeroed state, so any difference comes from the arithmetic alone.
    framework.reset();
    RBJBiquad biquad;
    biquad.setCoefficients(d.highPass ? Arrays::makeHighPass(d.rate, d.hz, d.q)
                                      : Arrays::makeLowPass(d.rate, d.hz, d.q));
    for (size_t i = 0; i < input.size(); ++i)
    {
      const float expected = framework.processSample(input[i]);
      const float got = biquad.process(input[i]);
      // memcmp compares bit patterns, so a +0 against a −0 counts as a mismatch, unlike ==.
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
          << (d.highPass ? "high-pass " : "low-pass ") << d.hz << " Hz, Q " << d.q << " at " << d.rate
          << " Hz, sample " << i << ": " << got << " vs " << expected;
    }
  }
}
