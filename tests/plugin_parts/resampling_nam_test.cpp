#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "plugin/audio/ResamplingNAM.h"
#include "tests/support/allocation_counter.h"

using quenby_sound::FixedRateNamIsland;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// A 48 kHz model that records how it is driven. With a decay it is a one-pole low-pass
// (y = x + decay * previous y), otherwise the identity.
class RecordingModel : public nam::DSP
{
public:
  explicit RecordingModel(double decay = 0.0) : nam::DSP(1, 1, 48000.0), decay(decay) {}

  void process(double** input, double** output, int n) override
  {
    largestBlock = std::max(largestBlock, n);
    smallestResetSize = std::min(smallestResetSize, GetMaxBufferSize());
    framesSeen += n;
    exceededResetSize = exceededResetSize || n > GetMaxBufferSize();
    for (int i = 0; i < n; ++i)
    {
      state = decay == 0.0 ? input[0][i] : input[0][i] + decay * state;
      output[0][i] = state;
    }
  }
  int GetPrewarmSamples() override { return prewarmSamples; }
  void SetMaxBufferSize(int size) override
  {
    nam::DSP::SetMaxBufferSize(size);
    resetSizes.push_back(size);
  }

  double decay;
  double state = 0.0;
  int prewarmSamples = 0;
  int largestBlock = 0;
  int smallestResetSize = std::numeric_limits<int>::max();
  long framesSeen = 0;
  bool exceededResetSize = false;
  std::vector<int> resetSizes;
};

struct Wrapped
{
  RecordingModel* model;
  std::unique_ptr<ResamplingNAM> wrapper;
};

Wrapped wrap(double hostRate, int maxBlock, double decay = 0.0, double modelRate = 48000.0)
{
  auto model = std::make_unique<RecordingModel>(decay);
  RecordingModel* raw = model.get();
  auto wrapper = std::make_unique<ResamplingNAM>(std::move(model), hostRate, modelRate);
  wrapper->Reset(hostRate, maxBlock);
  return {raw, std::move(wrapper)};
}

// Runs signal through the wrapper in blocks whose sizes cycle through blockSizes.
std::vector<double> run(ResamplingNAM& wrapper, const std::vector<double>& signal,
                        const std::vector<int>& blockSizes)
{
  std::vector<double> out(signal.size());
  std::vector<double> in = signal;
  size_t start = 0;
  for (size_t b = 0; start < signal.size(); ++b)
  {
    const int n = std::min<int>(blockSizes[b % blockSizes.size()], static_cast<int>(signal.size() - start));
    wrapper.process(in.data() + start, out.data() + start, n);
    start += static_cast<size_t>(n);
  }
  return out;
}

std::vector<double> sine(size_t n, double hz, double rate, double amplitude = 0.5)
{
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = amplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / rate);
  return s;
}

// Lagrange polynomial through (k - 2, samples[k]), k = 0..4, evaluated at t; the textbook formula.
double lagrangeReference(const double* samples, double t)
{
  double sum = 0.0;
  for (int k = 0; k < 5; ++k)
  {
    double basis = 1.0;
    for (int j = 0; j < 5; ++j)
      if (j != k)
        basis *= (t - (j - 2)) / static_cast<double>(k - j);
    sum += samples[k] * basis;
  }
  return sum;
}
} // namespace

TEST(FixedRateNamIsland, lagrangeInterpolationMatchesTheFormulaForEveryRingPosition)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f), offset(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial)
  {
    double ordered[5];
    for (double& v : ordered)
      v = value(rng);
    const float t = trial < 3 ? static_cast<float>(trial) * 0.5f : offset(rng);
    for (int index = 0; index < 5; ++index)
    {
      // The oldest sample sits at ring[index], the others follow with wrap-around.
      float ring[5];
      for (int k = 0; k < 5; ++k)
        ring[(index + k) % 5] = static_cast<float>(ordered[k]);
      EXPECT_NEAR(FixedRateNamIsland::lagrangeValueAtOffset(ring, t, index), lagrangeReference(ordered, t),
                  2e-6)
          << "offset " << t << ", index " << index;
    }
  }
  // Nodes are reproduced exactly, and a quartic is reproduced everywhere.
  const float ring[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  EXPECT_EQ(FixedRateNamIsland::lagrangeValueAtOffset(ring, 0.0f, 0), 3.0f);
  EXPECT_EQ(FixedRateNamIsland::lagrangeValueAtOffset(ring, 1.0f, 0), 4.0f);
  auto quartic = [](double x) { return 0.1 * x * x * x * x - 0.3 * x * x * x + 0.2 * x - 0.5; };
  const float quarticRing[5] = {float(quartic(-2)), float(quartic(-1)), float(quartic(0)), float(quartic(1)),
                                float(quartic(2))};
  EXPECT_NEAR(FixedRateNamIsland::lagrangeValueAtOffset(quarticRing, 0.37f, 0), quartic(0.37), 1e-6);
}

namespace
{
// One output sample at a time through a five-sample ring, the formula applied to each: what the
// interpolator must reproduce bit for bit.
struct RingInterpolator
{
  float ring[5] = {};
  int writeIndex = 0;
  double position = 1.0;

  size_t run(const float* input, size_t available, double step, float* out, int numOut)
  {
    size_t used = 0;
    for (int i = 0; i < numOut; ++i)
    {
      while (position >= 1.0 && used < available)
      {
        ring[writeIndex] = input[used++];
        writeIndex = (writeIndex + 1) % 5;
        position -= 1.0;
      }
      out[i] = FixedRateNamIsland::lagrangeValueAtOffset(ring, static_cast<float>(position), writeIndex);
      position += step;
    }
    return used;
  }
};

uint32_t bitsOf(float v)
{
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
} // namespace

TEST(FixedRateNamIsland, interpolatorGivesTheFormulasSamplesBitForBit)
{
  // Both directions at the common rates, a few awkward ratios, and calls of every size around the
  // four-sample groups, with input that sometimes runs out before the outputs do.
  const double steps[] = {44100.0 / 48000.0, 48000.0 / 44100.0, 2.0, 0.5, 4.0, 0.9999, 6.37};
  const float specials[] = {-0.0f, 1e-40f, -3e38f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  const int sizes[] = {1, 3, 4, 5, 7, 8, 63, 64, 65, 130, 200};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (double step : steps)
  {
    std::vector<float> stream(40000);
    for (size_t i = 0; i < stream.size(); ++i)
      stream[i] = i % 997 == 500 ? specials[(i / 997) % 5] : value(rng);
    FixedRateNamIsland::Interpolator fast;
    RingInterpolator reference;
    size_t read = 0;
    for (int call = 0; read + 2000 < stream.size(); ++call)
    {
      const int numOut = sizes[call % 11];
      const size_t enough = static_cast<size_t>(std::ceil(numOut * step)) + 2;
      const size_t available = call % 5 == 4 ? enough / 2 : enough + static_cast<size_t>(call % 3);
      std::vector<float> input(stream.begin() + static_cast<long>(read),
                               stream.begin() + static_cast<long>(read + available));
      std::vector<float> expected(static_cast<size_t>(numOut)), got(static_cast<size_t>(numOut));
      const size_t used = reference.run(input.data(), available, step, expected.data(), numOut);
      ASSERT_EQ(fast.run(input.data(), available, step, got.data(), numOut), used) << "step " << step;
      for (int i = 0; i < numOut; ++i)
        ASSERT_EQ(bitsOf(got[static_cast<size_t>(i)]), bitsOf(expected[static_cast<size_t>(i)]))
            << "step " << step << ", call " << call << ", output " << i;
      ASSERT_EQ(fast.position, reference.position);
      read += used;
    }
  }
}

TEST(FixedRateNamIsland, lowPassPairMatchesTheFrameworkFiltersThroughNonFiniteInput)
{
  // The pair as the framework's filters run it, clearing both on a non-finite result.
  const auto frameworkPair =
      [](juce::dsp::IIR::Filter<float>& first, juce::dsp::IIR::Filter<float>& second, float x)
  {
    const float y = second.processSample(first.processSample(x));
    if (std::isfinite(y))
      return y;
    first.reset();
    second.reset();
    return 0.0f;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> input(30000);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = value(rng);
  input[7000] = std::numeric_limits<float>::quiet_NaN();
  input[15000] = std::numeric_limits<float>::infinity();
  input[15001] = -std::numeric_limits<float>::infinity();
  input[22000] = 3e38f; // overflows inside the sections
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
  {
    const float hz = static_cast<float>(std::min(21500.0, 0.45 * rate));
    const auto design = [&](float q)
    { return juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass(rate, hz, q); };
    juce::dsp::IIR::Filter<float> f1(new juce::dsp::IIR::Coefficients<float>(design(0.541196108f)));
    juce::dsp::IIR::Filter<float> f2(new juce::dsp::IIR::Coefficients<float>(design(1.3065629f)));
    f1.reset();
    f2.reset();
    RBJBiquad s1, s2;
    s1.setCoefficients(design(0.541196108f));
    s2.setCoefficients(design(1.3065629f));
    int cleared = 0;
    for (size_t i = 0; i < input.size(); ++i)
    {
      const float expected = frameworkPair(f1, f2, input[i]);
      const float got = FixedRateNamIsland::lowPassPair(s1, s2, input[i]);
      cleared += got == 0.0f && !std::isfinite(input[i]) ? 1 : 0;
      ASSERT_EQ(bitsOf(got), bitsOf(expected)) << rate << " Hz, sample " << i;
    }
    EXPECT_GE(cleared, 3) << rate << " Hz";
  }
}

TEST(ResamplingNAM, reportsTheLatencyOfItsRate)
{
  struct Case
  {
    double rate;
    int latency;
  };
  // The 16 model-rate samples queued ahead of the output, in host samples, and the filters' and
  // interpolators' own delay, measured.
  const Case cases[] = {{48000.0, 0},  {48000.4, 0},  {47999.6, 0},  {0.0, 0},      {44100.0, 19},
                        {22050.0, 11}, {96000.0, 41}, {88200.0, 38}, {192000.0, 81}};
  for (const Case& c : cases)
    EXPECT_EQ(wrap(c.rate, 256).wrapper->getLatency(), c.latency) << c.rate << " Hz";
  // Two pedals in series, as the processor reports them.
  EXPECT_EQ(2 * wrap(44100.0, 512).wrapper->getLatency(), 38);
  EXPECT_EQ(2 * wrap(96000.0, 512).wrapper->getLatency(), 82);
}

// The reported latency is where an impulse comes out: every host rate against every model rate a model
// file may have, with a model that passes its input, whatever the impulse's phase against the
// resampler's steps. Where it comes out is the delay of the band a guitar plays in (the phase of the
// impulse response's spectrum from 100 Hz to 1 kHz): the anti-aliasing filters hold back only the top
// octave more, which moves the largest output sample up to one sample later at 88.2 and 96 kHz.
TEST(ResamplingNAM, anImpulseComesOutAtTheReportedLatency)
{
  for (double host : {44100.0, 48000.0, 88200.0, 96000.0})
    for (double model : {44100.0, 48000.0, 96000.0})
    {
      SCOPED_TRACE(std::to_string(host) + " Hz host, " + std::to_string(model) + " Hz model");
      for (size_t at : {3000, 3001, 3002, 3017})
      {
        auto w = wrap(host, 64, 0.0, model);
        std::vector<double> input(8192, 0.0);
        input[at] = 1.0;
        const auto output = run(*w.wrapper, input, {64});
        for (double hz : {100.0, 500.0, 1000.0})
        {
          double re = 0.0, im = 0.0;
          for (size_t i = at; i < output.size(); ++i)
          {
            const double phase = kTwoPi * hz * static_cast<double>(i - at) / host;
            re += output[i] * std::cos(phase);
            im -= output[i] * std::sin(phase);
          }
          const double delay = -std::atan2(im, re) / (kTwoPi * hz / host);
          EXPECT_NEAR(delay, w.wrapper->getLatency(), 0.5) << "impulse at " << at << ", " << hz << " Hz";
        }
      }
    }
}

TEST(ResamplingNAM, atTheModelRateItIsTheModelItself)
{
  for (double rate : {48000.0, 48000.4})
  {
    auto w = wrap(rate, 128, 0.9);
    RecordingModel direct(0.9);
    const auto input = sine(1000, 440.0, 48000.0);
    const auto output = run(*w.wrapper, input, {128, 77, 3});
    std::vector<double> expected = input;
    double* p = expected.data();
    direct.process(&p, &p, 1000);
    for (size_t i = 0; i < input.size(); ++i)
      ASSERT_EQ(output[i], expected[i]) << rate << " Hz, sample " << i;
  }
}

TEST(ResamplingNAM, returnsASineDelayedByItsLatency)
{
  struct Case
  {
    double rate;
    double tolerance; // samples between the reported whole-sample latency and the true delay
  };
  // At every rate the reported figure is the true delay rounded to whole samples.
  const Case cases[] = {{22050.0, 0.5}, {44100.0, 0.5}, {88200.0, 0.5}, {96000.0, 0.5}, {192000.0, 0.5}};
  for (const Case& c : cases)
  {
    for (double hz : {100.0, 1000.0})
    {
      auto w = wrap(c.rate, 512);
      const int latency = w.wrapper->getLatency();
      const size_t n = static_cast<size_t>(c.rate);
      const auto input = sine(n, hz, c.rate);
      const auto output = run(*w.wrapper, input, {512});
      // Amplitude and phase of the settled second half, against the input's sine and cosine.
      double sinPart = 0.0, cosPart = 0.0;
      for (size_t i = n / 2; i < n; ++i)
      {
        const double phase = kTwoPi * hz * static_cast<double>(i) / c.rate;
        sinPart += output[i] * std::sin(phase);
        cosPart += output[i] * std::cos(phase);
      }
      const double gain = 2.0 * std::hypot(sinPart, cosPart) / static_cast<double>(n - n / 2) / 0.5;
      const double delay = -std::atan2(cosPart, sinPart) / (kTwoPi * hz / c.rate);
      const double period = c.rate / hz;
      const double wrapped = delay - period * std::round((delay - latency) / period);
      EXPECT_NEAR(gain, 1.0, 1e-3) << c.rate << " Hz host, " << hz << " Hz sine";
      EXPECT_LE(wrapped, latency + 0.5) << c.rate << " Hz host, " << hz << " Hz sine";
      EXPECT_GE(wrapped, latency - c.tolerance) << c.rate << " Hz host, " << hz << " Hz sine";
      // Sample by sample, the whole-sample alignment leaves only the sub-sample remainder.
      double worst = 0.0;
      for (size_t i = n / 10; i < n; ++i)
        worst = std::max(worst, std::abs(output[i] - input[i - static_cast<size_t>(latency)]));
      EXPECT_LT(worst, 0.5 * kTwoPi * hz / c.rate * (c.tolerance + 0.05))
          << c.rate << " Hz host, " << hz << " Hz";
    }
  }
}

// Models at rates of their own: the reported figure is the true delay of a tone rounded to whole host
// samples, and the model is never handed more frames than it was reset for.
TEST(ResamplingNAM, modelsAtOtherRatesReportTheirDelayRounded)
{
  struct Case
  {
    double host, model;
  };
  const Case cases[] = {{48000.0, 44100.0}, {48000.0, 22050.0}, {48000.0, 96000.0},  {44100.0, 88200.0},
                        {96000.0, 44100.0}, {96000.0, 88200.0}, {192000.0, 96000.0}, {44100.0, 8000.0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.host) + " Hz host, " + std::to_string(c.model) + " Hz model");
    auto w = wrap(c.host, 256, 0.0, c.model);
    EXPECT_EQ(w.wrapper->getEncapsulatedSampleRate(), c.model);
    EXPECT_EQ(w.model->resetSizes.back(), int(std::ceil(256 * c.model / c.host)));
    const int latency = w.wrapper->getLatency();
    const size_t n = static_cast<size_t>(c.host);
    const double hz = 0.01 * std::min(c.host, c.model);
    const auto input = sine(n, hz, c.host);
    const auto output = run(*w.wrapper, input, {256, 100});
    EXPECT_FALSE(w.model->exceededResetSize);
    double sinPart = 0.0, cosPart = 0.0;
    for (size_t i = n / 2; i < n; ++i)
    {
      const double phase = kTwoPi * hz * static_cast<double>(i) / c.host;
      sinPart += output[i] * std::sin(phase);
      cosPart += output[i] * std::cos(phase);
    }
    const double delay = -std::atan2(cosPart, sinPart) / (kTwoPi * hz / c.host);
    const double period = c.host / hz;
    EXPECT_NEAR(delay - period * std::round((delay - latency) / period), latency, 0.5);
  }
}

TEST(ResamplingNAM, outputDoesNotDependOnHowTheHostSplitsItsBlocks)
{
  for (double rate : {44100.0, 96000.0})
  {
    const auto input = sine(20000, 1234.5, rate);
    auto reference = wrap(rate, 512, 0.5);
    const auto expected = run(*reference.wrapper, input, {512});
    // Blocks longer than the prepared size are cut into prepared-size chunks.
    auto longBlocks = wrap(rate, 512, 0.5);
    EXPECT_EQ(run(*longBlocks.wrapper, input, {2048, 1536}), expected) << rate << " Hz";
    auto irregular = wrap(rate, 512, 0.5);
    const auto got = run(*irregular.wrapper, input, {1, 511, 100, 412, 17, 495, 512, 64, 448});
    for (size_t i = 0; i < input.size(); ++i)
      ASSERT_EQ(got[i], expected[i]) << rate << " Hz, sample " << i;
  }
}

TEST(ResamplingNAM, aPairGivesEachChannelWhatItGivesAlone)
{
  struct Case
  {
    double host, model;
    int leftBlock, rightBlock; // prepared sizes; unequal ones cannot share loops
    bool leftRunsAloneFirst;   // then the islands are out of step
  };
  const Case cases[] = {{44100.0, 48000.0, 256, 256, false}, {96000.0, 48000.0, 256, 256, false},
                        {22050.0, 48000.0, 256, 256, false}, {48000.0, 48000.0, 256, 256, false},
                        {48000.0, 44100.0, 256, 256, false}, {44100.0, 48000.0, 256, 200, false},
                        {44100.0, 48000.0, 256, 256, true}};
  const std::vector<int> blocks = {64, 1, 255, 256, 17, 100, 512};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.host) + " Hz host, " + std::to_string(c.model) + " Hz model");
    // Different models and different signals on the two sides. A NaN and an overflow on the side whose
    // model keeps no state clear that side's filters.
    const auto left = sine(30000, 220.0, c.host);
    auto right = sine(30000, 3100.0, c.host, 0.8);
    right[9000] = std::numeric_limits<double>::quiet_NaN();
    right[15000] = 1e39;
    auto pairLeft = wrap(c.host, c.leftBlock, 0.9, c.model);
    auto pairRight = wrap(c.host, c.rightBlock, 0.0, c.model);
    auto aloneLeft = wrap(c.host, c.leftBlock, 0.9, c.model);
    auto aloneRight = wrap(c.host, c.rightBlock, 0.0, c.model);
    std::vector<double> pairOut[2] = {std::vector<double>(left.size()), std::vector<double>(left.size())};
    std::vector<double> aloneOut[2] = {pairOut[0], pairOut[1]};
    size_t start = 0;
    if (c.leftRunsAloneFirst)
    {
      std::vector<double> lead(left.begin(), left.begin() + 7), out(7);
      pairLeft.wrapper->process(lead.data(), out.data(), 7);
      aloneLeft.wrapper->process(lead.data(), out.data(), 7);
    }
    for (size_t b = 0; start < left.size(); ++b)
    {
      const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(left.size() - start));
      std::vector<double> leftIn(left.begin() + static_cast<long>(start), left.begin() + static_cast<long>(start) + n);
      ResamplingNAM::processPair(*pairLeft.wrapper, leftIn.data(), pairOut[0].data() + start, *pairRight.wrapper,
                                 right.data() + start, pairOut[1].data() + start, n);
      aloneLeft.wrapper->process(leftIn.data(), aloneOut[0].data() + start, n);
      aloneRight.wrapper->process(right.data() + start, aloneOut[1].data() + start, n);
      start += static_cast<size_t>(n);
    }
    for (int side = 0; side < 2; ++side)
      for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(bitsOf(static_cast<float>(pairOut[side][i])), bitsOf(static_cast<float>(aloneOut[side][i])))
            << (side == 0 ? "left" : "right") << ", sample " << i;
    EXPECT_GT(std::abs(pairOut[1][20000]) + std::abs(pairOut[1][20001]), 0.0) << "silent after the overflow";
  }
}

TEST(ResamplingNAM, neverGivesTheModelMoreFramesThanItWasResetFor)
{
  for (double rate : {22050.0, 44100.0, 88200.0, 96000.0, 176400.0, 48000.4})
  {
    for (int block : {1, 7, 64, 333, 1024})
    {
      auto w = wrap(rate, block);
      ASSERT_EQ(w.model->resetSizes.back(), std::max(1, int(std::ceil(block * 48000.0 / rate))));
      const auto input = sine(static_cast<size_t>(rate / 4), 500.0, rate);
      run(*w.wrapper, input, {block, std::max(1, block / 3), 4 * block});
      EXPECT_FALSE(w.model->exceededResetSize)
          << rate << " Hz, block " << block << ": largest " << w.model->largestBlock << " > "
          << w.model->resetSizes.back();
      // Every host sample turns into a model sample: nothing is dropped by splitting.
      // (apart from the four host samples and the interpolator's few model samples held back).
      EXPECT_NEAR(static_cast<double>(w.model->framesSeen), input.size() * 48000.0 / rate,
                  4.0 * 48000.0 / rate + 4.0);
    }
  }
}

TEST(ResamplingNAM, processAllocatesNothingOnceReset)
{
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    auto w = wrap(rate, 256);
    auto input = sine(static_cast<size_t>(rate), 200.0, rate);
    std::vector<double> output(input.size());
    gravelhorn::testing::AllocationCounter counter;
    // Long enough for both queues to be compacted several times.
    size_t start = 0;
    for (int n : {256, 1, 100, 255, 256})
      for (int repeat = 0; repeat < 40; ++repeat, start += static_cast<size_t>(n))
        w.wrapper->process(input.data() + start, output.data() + start, n);
    EXPECT_EQ(counter.count(), 0u) << rate << " Hz";
  }
}

TEST(ResamplingNAM, carriesTheModelsMetadataAndPrewarmsOnlyWhenAsked)
{
  auto model = std::make_unique<RecordingModel>();
  model->SetLoudness(-18.5);
  model->SetOutputLevel(12.0);
  model->prewarmSamples = 1000;
  RecordingModel* raw = model.get();
  ResamplingNAM wrapper(std::move(model), 44100.0);
  EXPECT_DOUBLE_EQ(wrapper.GetLoudness(), -18.5);
  EXPECT_FALSE(wrapper.HasInputLevel());
  EXPECT_DOUBLE_EQ(wrapper.GetOutputLevel(), 12.0);
  EXPECT_DOUBLE_EQ(wrapper.GetExpectedSampleRate(), 44100.0);
  EXPECT_DOUBLE_EQ(wrapper.getEncapsulatedSampleRate(), 48000.0);
  EXPECT_EQ(raw->resetSizes.back(), 2230); // ceil(2048 x 48000 / 44100)
  wrapper.Reset(44100.0, 300);
  EXPECT_EQ(raw->framesSeen, 0) << "Reset must not prewarm";
  wrapper.prewarm();
  EXPECT_EQ(raw->framesSeen, 4 * 327) << "prewarm runs the model alone at 48 kHz, in its own blocks";
}

TEST(ResamplingNAM, withoutAModelWritesNothing)
{
  ResamplingNAM wrapper(nullptr, 96000.0);
  wrapper.Reset(0.5, 0);
  EXPECT_EQ(wrapper.getLatency(), 0);
  EXPECT_DOUBLE_EQ(wrapper.GetExpectedSampleRate(), 48000.0);
  wrapper.prewarm();
  std::vector<double> in(64, 1.0), out(64, 7.0);
  wrapper.process(in.data(), out.data(), 64);
  double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  wrapper.process(ins, outs, 64);
  wrapper.process(nullptr, outs, 64);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 7.0; }));
}

TEST(ResamplingNAM, recoversFromNonFiniteInput)
{
  for (double rate : {44100.0, 96000.0})
  {
    auto w = wrap(rate, 256);
    auto input = sine(static_cast<size_t>(rate / 2), 300.0, rate);
    input[1000] = std::numeric_limits<double>::quiet_NaN();
    input[1001] = std::numeric_limits<double>::infinity();
    const auto output = run(*w.wrapper, input, {256});
    const size_t latency = static_cast<size_t>(w.wrapper->getLatency());
    for (double v : output)
      ASSERT_TRUE(std::isfinite(v)) << rate << " Hz";
    for (size_t i = output.size() - 2000; i < output.size(); ++i)
      ASSERT_NEAR(output[i], input[i - latency], 0.02) << rate << " Hz, sample " << i;
  }
}
