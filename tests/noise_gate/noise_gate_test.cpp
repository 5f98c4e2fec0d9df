/*
 * Tests the noise gate's two stages with the plug-in's settings at 48 kHz. The trigger turns each
 * channel's smoothed power into a gain reduction in dB, moved toward its target at no more than
 * the open and close rates and held open for a while after the level falls. Gain multiplies audio
 * by ten to the reduction over ten. Most tests push a signal through reductionOf in blocks and
 * read hold and release times off sample positions; the last one checks that prepared stages
 * process without allocating.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/noise_gate.h"
#include "tests/support/allocation_counter.h"

using dsp::noise_gate::Gain;
using dsp::noise_gate::Trigger;
using dsp::noise_gate::TriggerParams;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kClosed = -250.0; // -ratio x (-120 - threshold)^2 with the settings below
constexpr double kOpenStep = 250.0 / (0.005 * kRate);
// The same swing downward over the 50 ms close time: 2400 samples, so about -0.104 dB per sample.
constexpr double kCloseStep = -250.0 / (0.05 * kRate);

// The plug-in's gate settings; fastDetector makes the smoothed power follow x^2 almost at once, so
// that the timing of hold and release can be read off sample positions.
TriggerParams gateSettings(bool fastDetector = false)
{
  TriggerParams p;
  // 1e-6 s is about a twentieth of one sample period at 48 kHz (20.8 microseconds), so the
  // detector barely smooths.
  p.time = fastDetector ? 1e-6 : 0.01;
  p.threshold = -70.0;
  p.ratio = 0.1;
  p.openTime = 0.005;
  p.holdTime = 0.01;
  p.closeTime = 0.05;
  return p;
}

// Runs one channel through the trigger in blocks of blockSize and returns its gain reduction.
std::vector<double> reductionOf(Trigger& trigger, std::vector<double> signal, size_t blockSize)
{
  std::vector<double> out;
  for (size_t start = 0; start < signal.size(); start += blockSize)
  {
    // The last block may be shorter: 44900 samples in blocks of 333 end with a block of 278.
    const size_t n = std::min(blockSize, signal.size() - start);
    // The signal is taken by value, so the trigger's in-place processing never touches the
    // caller's vector.
    double* channel = signal.data() + start;
    trigger.Process(&channel, 1, n);
    const auto& gr = trigger.GetGainReductionDB()[0];
    // Only the first n reduction values belong to this block, so no more are appended.
    out.insert(out.end(), gr.begin(), gr.begin() + static_cast<long>(n));
  }
  return out;
}

// Trigger with the plug-in's settings at 48 kHz (not copyable: listeners hold its gain stages).
struct GateTrigger : Trigger
{
  explicit GateTrigger(bool fastDetector = false)
  {
    SetParams(gateSettings(fastDetector));
    SetSampleRate(kRate);
  }
};

std::vector<double> sine(size_t n, double amplitude, double hz = 220.0)
{
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
  return s;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
} // namespace

TEST(NoiseGateTrigger, freshGateIsClosedOnSilence)
{
  GateTrigger t;
  // With no signal the reduction sits at the floor from the very first sample.
  const auto gr = reductionOf(t, std::vector<double>(256, 0.0), 256);
  for (double v : gr)
    ASSERT_EQ(v, kClosed);
}

TEST(NoiseGateTrigger, opensNoFasterThanFiveMillisecondsAndThenHolds)
{
  GateTrigger t;
  const auto gr = reductionOf(t, sine(4800, 0.5), 4800);
  double previous = kClosed;
  size_t firstOpen = gr.size();
  for (size_t i = 0; i < gr.size(); ++i)
  {
    // Each sample may rise by at most one open step and may never fall while the sine is playing.
    ASSERT_LE(gr[i] - previous, kOpenStep + 1e-9) << "sample " << i;
    ASSERT_GE(gr[i], previous) << "sample " << i;
    if (gr[i] == 0.0 && firstOpen == gr.size())
      firstOpen = i;
    previous = gr[i];
  }
  // 250 dB at 250 / 240 dB per sample takes 240 samples; the last dB or two are halved away.
  EXPECT_LT(gr[237], -1.0);
  // Sample 300 is 60 samples past the nominal 240, enough to be within 0.01 dB of fully open.
  EXPECT_GT(gr[300], -0.01);
  ASSERT_LT(firstOpen, gr.size()) << "the gate never opened fully";
  // Once fully open, the gate stays at 0 dB through the sine's zero crossings.
  for (size_t i = firstOpen; i < gr.size(); ++i)
    ASSERT_EQ(gr[i], 0.0) << "sample " << i;
}

TEST(NoiseGateTrigger, holdsTenMillisecondsThenClosesAtTheCloseRate)
{
  GateTrigger t(true);
  const size_t loud = 4800;
  // Blocks of 512 do not divide 4800, so the loud part ends in the middle of a block and the hold
  // spans block boundaries.
  const auto gr = reductionOf(t, concat(std::vector<double>(loud, 0.1), std::vector<double>(9600, 0.0)), 512);
  ASSERT_EQ(gr[loud - 1], 0.0);
  // 480 silent samples of hold (10 ms); accumulating 1/48000 may need one sample more to reach it.
  for (size_t i = loud; i < loud + 479; ++i)
    ASSERT_EQ(gr[i], 0.0) << "sample " << i;
  size_t releaseStart = loud + 479;
  // Looks for the first sample that leaves 0 dB; it may lie up to two samples past the 479 checked
  // above.
  while (gr[releaseStart] == 0.0)
    ++releaseStart;
  EXPECT_LE(releaseStart, loud + 481);
  // Toward -250 dB at no more than 250 / 2400 dB per sample (50 ms), never below the floor; the last
  // fraction of a dB is halved away.
  for (size_t i = releaseStart; i < gr.size(); ++i)
  {
    // The first release step is measured from 0 dB, the level during the hold.
    const double step = gr[i] - (i == releaseStart ? 0.0 : gr[i - 1]);
    ASSERT_LE(step, 0.0) << "sample " << i;
    ASSERT_GE(step, kCloseStep - 1e-9) << "sample " << i;
    ASSERT_GE(gr[i], kClosed) << "sample " << i;
  }
  // releaseStart itself is the first step, so sample releaseStart + 1000 is 1001 steps down: about
  // -104.3 dB.
  EXPECT_NEAR(gr[releaseStart + 1000], 1001 * kCloseStep, 1e-6);
  // After 2391 steps the reduction is about -249.06 dB, still more than half a dB above the floor.
  EXPECT_GT(gr[releaseStart + 2390], kClosed + 0.5);
  // About 9100 silent samples follow the hold, far more than the 2400 the close takes.
  EXPECT_NEAR(gr.back(), kClosed, 1e-9);
}

TEST(NoiseGateTrigger, settlesAtTheRatioCurveBelowThreshold)
{
  struct Case
  {
    double levelDb;
    double expectedReduction;
  };
  // -ratio x (L - threshold)^2 with ratio 0.1 and threshold -70.
  const Case cases[] = {{-75.0, -2.5}, {-80.0, -10.0}, {-90.0, -40.0}, {-110.0, -160.0}};
  for (const Case& c : cases)
  {
    GateTrigger t(true);
    // A constant amplitude of 10^(L/20) has power 10^(L/10), i.e. level L dB; for -80 dB that is
    // 1e-4.
    const double amplitude = std::pow(10.0, c.levelDb / 20.0);
    // 9600 samples (200 ms) give the gate time to settle at its target.
    const auto gr = reductionOf(t, std::vector<double>(9600, amplitude), 1024);
    EXPECT_NEAR(gr.back(), c.expectedReduction, 1e-6) << "level " << c.levelDb;
    for (double v : gr)
      ASSERT_LT(v, 0.0) << "a signal below threshold must never open the gate fully";
  }
}

TEST(NoiseGateTrigger, doesNotChatterAroundTheThreshold)
{
  GateTrigger t(true);
  std::vector<double> signal(4800, 0.1);
  // Bursts under the threshold shorter than the hold time, each ended by one sample above it.
  const double quiet = std::pow(10.0, -75.0 / 20.0);
  for (int burst = 0; burst < 100; ++burst)
  {
    // 400 samples (8.3 ms) under the threshold is shorter than the 480-sample hold, so the sample
    // above it arrives before release can begin.
    signal.insert(signal.end(), 400, quiet);
    signal.push_back(0.1);
  }
  // A block size of 333 does not divide the 401-sample burst period, so bursts straddle block
  // boundaries.
  const auto gr = reductionOf(t, signal, 333);
  for (size_t i = 4800; i < gr.size(); ++i)
    ASSERT_EQ(gr[i], 0.0) << "sample " << i;
}

// The open gate compares the level with the threshold's power rather than in dB; right at the threshold
// (a part in a million, and a part in a million million) the decision must be the one the level in dB gives.
TEST(NoiseGateTrigger, decidesAtTheThresholdAsTheLevelInDecibelsDoes)
{
  // The threshold of -70 dB gives a power of 1e-7; the square root of that power times the factor
  // is the amplitude to feed.
  const double thresholdPower = std::pow(10.0, gateSettings().threshold / 10.0);
  for (const double factor : {1.0 + 1e-6, 1.0 + 1e-12, 1.0 - 1e-12, 1.0 - 1e-6})
  {
    GateTrigger t(true);
    std::vector<double> signal(4800, 0.1);
    signal.insert(signal.end(), 4800, std::sqrt(thresholdPower * factor));
    const auto gr = reductionOf(t, signal, 64);
    // Sample 4799 is the last loud sample, which must find the gate open before the level near the
    // threshold begins.
    ASSERT_EQ(gr[4799], 0.0) << "the loud part opens the gate";
    if (factor > 1.0)
      EXPECT_EQ(gr.back(), 0.0) << "a level above the threshold by " << factor - 1.0 << " keeps it open";
    else
      EXPECT_LT(gr.back(), 0.0) << "a level below the threshold by " << 1.0 - factor << " closes it";
  }
}

TEST(NoiseGateTrigger, resultDoesNotDependOnBlockSize)
{
  // 1000 silent samples, then 6000 of sine, then 20000 of silence: enough to open, hold and close
  // fully.
  const auto signal =
      concat(concat(std::vector<double>(1000, 0.0), sine(6000, 0.3)), std::vector<double>(20000, 0.0));
  GateTrigger whole;
  const auto reference = reductionOf(whole, signal, signal.size());
  // Sizes of 1 and 7 split every step of the timing across block boundaries.
  for (size_t block : {1u, 7u, 64u, 1000u})
  {
    GateTrigger pieces;
    EXPECT_EQ(reductionOf(pieces, signal, block), reference) << "block " << block;
  }
}

TEST(NoiseGateTrigger, changingTheChannelCountRestartsClosed)
{
  GateTrigger t;
  std::vector<double> left = sine(4800, 0.5), right = sine(4800, 0.5);
  double* stereo[] = {left.data(), right.data()};
  t.Process(stereo, 2, 4800);
  ASSERT_EQ(t.GetGainReductionDB()[1].back(), 0.0);
  std::vector<double> loud(16, 0.5);
  double* mono[] = {loud.data()};
  // After stereo processing opened the gate, a mono block restarts closed, so its first sample is
  // one open step above the floor.
  t.Process(mono, 1, 16);
  EXPECT_NEAR(t.GetGainReductionDB()[0][0], kClosed + kOpenStep, 1e-9);
}

TEST(NoiseGateTrigger, passesItsInputThroughAndFeedsListeners)
{
  GateTrigger t;
  Gain listener;
  t.AddListener(&listener);
  auto input = sine(300, 0.25);
  double* channel = input.data();
  double** out = t.Process(&channel, 1, input.size());
  for (size_t i = 0; i < input.size(); ++i)
    ASSERT_EQ(out[0][i], input[i]);
  // The listener receives the same per-channel reductions that the trigger reports.
  EXPECT_EQ(listener.GetGainReductionDB(), t.GetGainReductionDB());
}

TEST(NoiseGateTrigger, recoversFromANotANumberSample)
{
  GateTrigger t(true);
  auto signal = std::vector<double>(4800, 0.1);
  // A single NaN at sample 100 must not stick: the reduction stays free of NaN and ends open.
  signal[100] = std::numeric_limits<double>::quiet_NaN();
  const auto gr = reductionOf(t, signal, 4800);
  EXPECT_EQ(gr.back(), 0.0);
  for (double v : gr)
    ASSERT_FALSE(std::isnan(v));
}

TEST(NoiseGateGain, appliesTheReductionAsTenToTheDbOverTen)
{
  Gain g;
  g.SetGainReductionDB({{0.0, -10.0, -20.0, -250.0}, {-3.0, 0.0, -1.0, -6.0}});
  std::vector<double> a{1.0, 1.0, -2.0, 1.0}, b{0.5, 0.5, 0.5, 0.5};
  double* in[] = {a.data(), b.data()};
  double** out = g.Process(in, 2, 4);
  // For example, -250 dB gives 10^-25 times 1.0 = 1e-25, and -20 dB gives 0.01 x -2.0 = -0.02.
  const double expected[2][4] = {
      {1.0, 0.1, -0.02, 1e-25},
      {0.5 * std::pow(10.0, -0.3), 0.5, 0.5 * std::pow(10.0, -0.1), 0.5 * std::pow(10.0, -0.6)}};
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < 4; ++f)
      EXPECT_NEAR(out[c][f], expected[c][f], 1e-12 * std::abs(expected[c][f]) + 1e-30) << c << "," << f;
  EXPECT_EQ(a[1], 1.0) << "the input must stay untouched";
}

TEST(NoiseGateGain, rejectsMismatchedSizesWithClearMessages)
{
  struct Case
  {
    std::vector<std::vector<double>> reduction;
    size_t channels;
    size_t frames;
    std::string message;
  };
  // Each message is compared exactly as thrown, including the missing spaces before "channels" and
  // "frames".
  const std::vector<Case> cases = {
      {{{0.0, 0.0}}, 2, 2, "Gain module expected to operate on 1channels, but 2 were provided."},
      {{}, 0, 5, "No channels expected by gain module, yet 5 were provided?"},
      {{{0.0, 0.0, 0.0}}, 1, 2, "Gain module expected to operate on 3frames, but 2 were provided."},
      {{{0.0, 0.0}, {0.0}}, 2, 2, "Gain module expected to operate on 1frames, but 2 were provided."},
      {{{}}, 1, 0, "Output buffer not allocated!"},
      {{}, 0, 0, "Output pointers not allocated!"},
  };
  for (const Case& c : cases)
  {
    Gain g;
    g.SetGainReductionDB(c.reduction);
    std::vector<double> a(8, 1.0), b(8, 1.0);
    // Both input buffers hold 8 frames, so every case passes valid pointers and any error comes
    // from the size checks.
    double* in[] = {a.data(), b.data()};
    try
    {
      g.Process(in, c.channels, c.frames);
      ADD_FAILURE() << "no error for: " << c.message;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(NoiseGate, preparedGateAllocatesNothingWhileProcessing)
{
  GateTrigger t;
  Gain g;
  t.AddListener(&g);
  // Prepared for two channels of up to 1024 frames before the counter starts, so allocations made
  // during preparation are not counted.
  t.Prepare(2, 1024);
  g.Prepare(2, 1024);
  std::vector<double> left = sine(1024, 0.2), right = sine(1024, 0.1);
  double* channels[] = {left.data(), right.data()};
  gravelhorn::testing::AllocationCounter counter;
  // The block sizes vary and fall below the prepared maximum, including a single frame.
  for (size_t n : {1024u, 17u, 512u, 1024u, 1u})
  {
    t.Process(channels, 2, n);
    g.SetGainReductionDB(t.GetGainReductionDB());
    g.Process(channels, 2, n);
  }
  EXPECT_EQ(counter.count(), 0u);
}
