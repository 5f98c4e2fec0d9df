#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "plugin/cabinet/ImpulsePreparation.h"
#include "tests/cabinet/impulse_files.h"

using namespace gravelhorn::testing;

namespace
{
ImpulseResponse mono(double rate, std::vector<float> samples)
{
  ImpulseResponse impulse;
  impulse.sampleRate = rate;
  impulse.channels.push_back(std::move(samples));
  return impulse;
}

ImpulseResponse sine(double rate, double frequency, double seconds, double amplitude = 0.5)
{
  std::vector<float> samples((size_t)std::lround(seconds * rate));
  for (size_t n = 0; n < samples.size(); ++n)
    samples[n] = (float)(amplitude * std::sin(2.0 * M_PI * frequency * (double)n / rate));
  return mono(rate, std::move(samples));
}

ImpulseResponse unitImpulse(double rate, size_t length = 4096)
{
  std::vector<float> samples(length, 0.0f);
  samples[0] = 1.0f;
  return mono(rate, std::move(samples));
}

std::complex<double> dtft(const std::vector<float>& h, double frequency, double rate)
{
  std::complex<double> sum;
  for (size_t n = 0; n < h.size(); ++n)
    sum += (double)h[n] * std::polar(1.0, -2.0 * M_PI * frequency * (double)n / rate);
  return sum;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Fits a sine of the given frequency to the middle of a signal (away from the ends, where the kernel
// reaches past the samples): its amplitude, and what is left once it is taken away, relative to it.
struct SineFit
{
  double amplitude, residual;
};
SineFit fitSine(const std::vector<float>& y, double frequency, double rate)
{
  const size_t begin = y.size() / 4, end = 3 * y.size() / 4;
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t m = begin; m < end; ++m)
  {
    const double c = std::cos(2.0 * M_PI * frequency * (double)m / rate);
    const double s = std::sin(2.0 * M_PI * frequency * (double)m / rate);
    cc += c * c, ss += s * s, cs += c * s, yc += y[m] * c, ys += y[m] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  double left = 0.0;
  for (size_t m = begin; m < end; ++m)
  {
    const double fit = a * std::cos(2.0 * M_PI * frequency * (double)m / rate) +
                       b * std::sin(2.0 * M_PI * frequency * (double)m / rate);
    left += (y[m] - fit) * (y[m] - fit);
  }
  const double amplitude = std::hypot(a, b);
  return {amplitude, std::sqrt(2.0 * left / (double)(end - begin)) / amplitude};
}

double rms(const std::vector<float>& y)
{
  double sum = 0.0;
  for (size_t m = y.size() / 4; m < 3 * y.size() / 4; ++m)
    sum += (double)y[m] * y[m];
  return std::sqrt(sum / (double)(y.size() / 2));
}

// The loudness rule written out: the points, and the mean of |H|^2 over them and the channels.
std::vector<double> loudnessPoints(double rate)
{
  std::vector<double> points;
  for (int k = 0; 100.0 * std::pow(2.0, k / 12.0) <= 5000.0; ++k)
    if (100.0 * std::pow(2.0, k / 12.0) < 0.45 * rate)
      points.push_back(100.0 * std::pow(2.0, k / 12.0));
  return points;
}

// An IR keeps its response: the tone passes at the level the IR gave it, and so the samples scale
// by from/to (a filter with more taps per second needs smaller ones).
TEST(ResampleImpulse, ASineBelowTheLowerNyquistKeepsItsFrequencyAndLevel)
{
  struct Case
  {
    double from, to, frequency;
  };
  // Each at 0.4 of the lower rate (near the top of the band kept) and at 1 kHz.
  const Case cases[] = {{44100, 48000, 17640}, {48000, 44100, 17640}, {8000, 48000, 3200},
                        {384000, 48000, 19200}, {44100, 48000, 1000}, {48000, 44100, 1000},
                        {8000, 48000, 1000},     {384000, 48000, 1000}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.frequency << " Hz");
    const auto out = resampleImpulse(sine(c.from, c.frequency, 0.2), c.to);
    EXPECT_EQ(out.sampleRate, c.to);
    const auto fit = fitSine(out.channels[0], c.frequency, c.to);
    EXPECT_NEAR(db(fit.amplitude / (0.5 * c.from / c.to)), 0.0, 0.1);
    // Nothing else but that sine: no other frequency, no folded image.
    EXPECT_LT(fit.residual, 1e-3);
  }
}

TEST(ResampleImpulse, WhatTheLowerRateCannotHoldIsAttenuatedBy60Db)
{
  struct Case
  {
    double from, to, frequency;
  };
  const Case cases[] = {{48000, 44100, 23000}, {384000, 48000, 30000}, {384000, 48000, 150000},
                        {96000, 48000, 25000}, {44100, 8000, 5000}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.frequency << " Hz");
    const double amplitude = 0.5;
    const auto out = resampleImpulse(sine(c.from, c.frequency, 0.2, amplitude), c.to);
    const double passed = rms(out.channels[0]) * std::sqrt(2.0) / (amplitude * c.from / c.to);
    EXPECT_LT(db(passed), -60.0);
  }
}

TEST(ResampleImpulse, KeepsTheResponseAt1KhzAndTheLoudness)
{
  struct Case
  {
    const char* what;
    double from, to;
    bool sameLoudnessPoints; // 8 kHz has fewer points than 48 kHz, so its loudness differs by rule
  };
  const Case cases[] = {{"44.1 -> 48", 44100, 48000, true},
                        {"48 -> 44.1", 48000, 44100, true},
                        {"8 -> 48", 8000, 48000, false},
                        {"384 -> 48", 384000, 48000, true}};
  for (const auto& c : cases)
    for (bool startsAtOnce : {true, false})
    {
      SCOPED_TRACE(testing::Message() << c.what << (startsAtOnce ? ", unit impulse" : ", cabinet-like"));
      const auto in = startsAtOnce ? unitImpulse(c.from, (size_t)(c.from / 10)) : cabinetLike(c.from, 1, 0.1);
      const auto out = resampleImpulse(in, c.to);
      EXPECT_NEAR(db(std::abs(dtft(out.channels[0], 1000.0, c.to)) / std::abs(dtft(in.channels[0], 1000.0, c.from))),
                  0.0, 0.1);
      if (c.sameLoudnessPoints)
      {
        EXPECT_NEAR(impulseLoudnessDb(out), impulseLoudnessDb(in), 0.1);
      }
    }
}

TEST(ResampleImpulse, LengthScalesWithTheRatioAndEqualRatesCopy)
{
  const auto in = cabinetLike(44100.0, 2, 0.1); // 4410 samples
  EXPECT_EQ(resampleImpulse(in, 48000.0).length(), 4800u);
  EXPECT_EQ(resampleImpulse(in, 22050.0).length(), 2205u);
  EXPECT_EQ(resampleImpulse(in, 96000.0).length(), 9600u);
  const auto odd = cabinetLike(48000.0, 1, 0.0101); // 485 samples
  EXPECT_EQ(resampleImpulse(odd, 44100.0).length(), (size_t)std::ceil(485 * 44100.0 / 48000.0));
  const auto same = resampleImpulse(in, 44100.0);
  EXPECT_EQ(same.channels, in.channels);
  EXPECT_EQ(same.sampleRate, 44100.0);
}

TEST(ImpulseLoudness, FollowsTheRuleToTheLetter)
{
  EXPECT_EQ(loudnessPoints(48000.0).size(), 68u);
  EXPECT_NEAR(impulseLoudnessDb(unitImpulse(48000.0, 100)), 0.0, 1e-9);

  auto twice = unitImpulse(48000.0, 100);
  twice.channels[0][0] = 2.0f;
  EXPECT_NEAR(impulseLoudnessDb(twice), 20.0 * std::log10(2.0), 1e-9);

  // A two-tap filter h = [1, a] at n = 0 and n = d: |H(f)|^2 = 1 + a^2 + 2a cos(2 pi f d / fs), meaned
  // over the points the rate has (at 8 kHz, those below 3.6 kHz).
  for (double rate : {48000.0, 44100.0, 8000.0})
  {
    SCOPED_TRACE(rate);
    const double a = -0.6;
    const int d = 3;
    std::vector<float> taps(50, 0.0f);
    taps[0] = 1.0f;
    taps[(size_t)d] = (float)a;
    const auto points = loudnessPoints(rate);
    double sum = 0.0;
    for (double f : points)
      sum += 1.0 + a * a + 2.0 * a * std::cos(2.0 * M_PI * f * d / rate);
    EXPECT_NEAR(impulseLoudnessDb(mono(rate, taps)), 10.0 * std::log10(sum / (double)points.size()), 1e-6);
    if (rate == 8000.0)
    {
      EXPECT_EQ(points.size(), 63u);
    }

    // A silent second channel halves the mean.
    auto stereo = mono(rate, taps);
    stereo.channels.push_back(std::vector<float>(taps.size(), 0.0f));
    EXPECT_NEAR(impulseLoudnessDb(stereo), impulseLoudnessDb(mono(rate, taps)) - 10.0 * std::log10(2.0), 1e-9);
  }
  EXPECT_EQ(impulseLoudnessDb(mono(48000.0, std::vector<float>(10, 0.0f))), -INFINITY);
}

TEST(PrepareImpulse, NormalisesEveryChannelByOneGainOrPlaysAsIs)
{
  auto stereo = cabinetLike(44100.0, 2, 0.2);
  for (auto& sample : stereo.channels[1])
    sample *= 0.25f;
  const auto prepared = prepareImpulse(stereo, 48000.0, true);
  EXPECT_EQ(prepared.sampleRate, 48000.0);
  EXPECT_NEAR(impulseLoudnessDb(prepared), 0.0, 1e-3);
  const auto resampled = resampleImpulse(stereo, 48000.0);
  const double gain = prepared.channels[0][200] / resampled.channels[0][200];
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t n = 0; n < resampled.length(); n += 97)
      ASSERT_NEAR(prepared.channels[ch][n], gain * resampled.channels[ch][n], 1e-5) << ch << " " << n;
  EXPECT_NEAR(db(gain), -impulseLoudnessDb(resampled), 1e-3);

  const auto asIs = prepareImpulse(stereo, 48000.0, false);
  EXPECT_EQ(asIs.channels, resampled.channels);
}

TEST(PrepareImpulse, AnIRThatPreparesToSilenceIsLeftAsItIs)
{
  // The fuzzer's file: three frames at 384 kHz whose first is two subnormal floats. At 48 kHz it keeps
  // one sample, about 1e-40: normalising it took a gain of 1e40, infinite as a float.
  ImpulseResponse fromTheFuzzer = mono(384000.0, {4.5e-39f, -0.315f, 0.0f});
  fromTheFuzzer.channels.push_back({5.8e-39f, 0.0f, 0.0f});
  ASSERT_GT(impulseLoudnessDb(fromTheFuzzer), quietestNormalisedDb); // the reader takes it

  struct Case
  {
    const char* what;
    ImpulseResponse impulse;
    bool normalised;
  };
  const Case cases[] = {{"the fuzzer's file", fromTheFuzzer, false},
                        {"190 dB down", mono(48000.0, {3.1623e-10f, 0.0f}), true},
                        {"210 dB down", mono(48000.0, {3.1623e-11f, 0.0f}), false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto prepared = prepareImpulse(c.impulse, 48000.0, true);
    for (const auto& channel : prepared.channels)
      for (float sample : channel)
        ASSERT_TRUE(std::isfinite(sample));
    if (c.normalised)
      EXPECT_NEAR(impulseLoudnessDb(prepared), 0.0, 1e-3);
    else
      EXPECT_EQ(prepared.channels, resampleImpulse(c.impulse, 48000.0).channels);
  }
}
} // namespace
