#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/audio/ParameterRamp.h"
#include "plugin/audio/PedalStage.h"
#include "plugin/audio/SwitchFade.h"

// How a pedal switches: a new model fades in over the old one, which runs until it is out and not a
// sample longer; the footswitch fades between the pedal and its input; a turned mix knob ramps.
namespace
{
constexpr double kRate = 48000.0; // the models' own rate: no resampling, no latency

// A 48 kHz model that multiplies its input and counts the samples it was given.
class GainModel : public nam::DSP
{
public:
  explicit GainModel(double gain, long* frames) : nam::DSP(1, 1, kRate), gain(gain), frames(frames) {}
  void process(double** input, double** output, int n) override
  {
    *frames += n;
    for (int i = 0; i < n; ++i)
      output[0][i] = gain * input[0][i];
  }

private:
  double gain;
  long* frames;
};

struct Pedal
{
  SwitchFade fade;
  PedalStage stage;
  std::vector<double> main, wet, dry, previousWet;
  long framesX = 0, framesY = 0;
  std::unique_ptr<ResamplingNAM> x, y;

  explicit Pedal(bool bypassed = false, double mix = 1.0, int rampLength = 960)
      : main(4096), wet(4096), dry(4096), previousWet(4096)
  {
    fade.prepare(kRate);
    stage.prepare(fade, rampLength, bypassed, mix);
    stage.restartDryDelays();
    x = wrap(1.0, &framesX);
    y = wrap(3.0, &framesY);
  }

  static std::unique_ptr<ResamplingNAM> wrap(double gain, long* frames)
  {
    auto model = std::make_unique<ResamplingNAM>(std::make_unique<GainModel>(gain, frames), kRate);
    model->Reset(kRate, 4096);
    return model;
  }

  // Runs n samples of a constant 1 (mono) and returns the pedal's output.
  std::vector<double> run(const PedalStage::Models& models, int n, bool bypassed = false, double mix = 1.0)
  {
    std::fill(main.begin(), main.begin() + n, 1.0);
    const PedalStage::Buffers buffers{{main.data(), nullptr}, {wet.data(), nullptr}, {dry.data(), nullptr},
                                      {previousWet.data(), nullptr}};
    stage.process(buffers, models, bypassed, true, mix, 0, 1, n);
    return {main.begin(), main.begin() + n};
  }
};

PedalStage::Models only(ResamplingNAM* model)
{
  return {{model, nullptr}, {}};
}

PedalStage::Models change(ResamplingNAM* to, ResamplingNAM* from)
{
  return {{to, nullptr}, {from, nullptr}};
}

// Checks that out rises (or falls) from `from` to `to` without overshoot, in steps no larger than the
// half cosine's steepest over the fade's length.
void expectSmoothFade(const std::vector<double>& out, double from, double to, int length)
{
  const double largestStep = std::abs(to - from) * M_PI / 2.0 / length * 1.001;
  double previous = from;
  for (size_t i = 0; i < out.size(); ++i)
  {
    ASSERT_LE(std::abs(out[i] - previous), largestStep) << "sample " << i;
    ASSERT_GE((out[i] - previous) * (to - from), -1e-12) << "sample " << i << " turns back";
    previous = out[i];
  }
  EXPECT_NEAR(out.front(), from, largestStep);
  EXPECT_EQ(out.back(), to);
}

TEST(PedalStage, aNewModelFadesInOverTheOldOneWhichRunsUntilItIsOut)
{
  Pedal pedal;
  const int length = pedal.fade.length();
  EXPECT_EQ(length, 1440); // 30 ms at 48 kHz
  for (int b = 0; b < 4; ++b)
    EXPECT_EQ(pedal.run(only(pedal.x.get()), 256), std::vector<double>(256, 1.0));
  EXPECT_TRUE(pedal.stage.hasSettled());

  // The fade spans blocks; the old model runs through every one of them.
  std::vector<double> out;
  while ((int)out.size() < length)
  {
    const auto block = pedal.run(change(pedal.y.get(), pedal.x.get()), 100);
    out.insert(out.end(), block.begin(), block.end());
    EXPECT_EQ(pedal.stage.hasSettled(), (int)out.size() >= length);
  }
  EXPECT_EQ(pedal.framesX, 1024 + (long)out.size());
  out.resize((size_t)length);
  expectSmoothFade(out, 1.0, 3.0, length);

  // Out: the old model is handed on until its owner withdraws it, but no longer run.
  const long framesX = pedal.framesX;
  EXPECT_EQ(pedal.run(change(pedal.y.get(), pedal.x.get()), 256), std::vector<double>(256, 3.0));
  EXPECT_EQ(pedal.run(only(pedal.y.get()), 256), std::vector<double>(256, 3.0));
  EXPECT_EQ(pedal.framesX, framesX);
}

TEST(PedalStage, aWithdrawnOldModelEndsTheFadeAtOnce)
{
  Pedal pedal;
  pedal.run(only(pedal.x.get()), 256);
  pedal.run(change(pedal.y.get(), pedal.x.get()), 256);
  EXPECT_FALSE(pedal.stage.hasSettled());
  const long framesX = pedal.framesX;
  EXPECT_EQ(pedal.run(only(pedal.y.get()), 256), std::vector<double>(256, 3.0));
  EXPECT_TRUE(pedal.stage.hasSettled());
  EXPECT_EQ(pedal.framesX, framesX);
}

TEST(PedalStage, aModelChangeWhileBypassedTakesEffectAtOnceWithoutRunningEither)
{
  Pedal pedal(true);
  pedal.run(only(pedal.x.get()), 256, true);
  EXPECT_EQ(pedal.run(change(pedal.y.get(), pedal.x.get()), 256, true), std::vector<double>(256, 1.0));
  EXPECT_TRUE(pedal.stage.hasSettled());
  EXPECT_EQ(pedal.framesX + pedal.framesY, 0);
}

TEST(PedalStage, theFootswitchFadesAndTheBypassedModelStops)
{
  Pedal pedal;
  const int length = pedal.fade.length();
  pedal.run(only(pedal.y.get()), 256);
  auto out = pedal.run(only(pedal.y.get()), length, true);
  expectSmoothFade(out, 3.0, 1.0, length);
  const long frames = pedal.framesY;
  EXPECT_EQ(pedal.run(only(pedal.y.get()), 256, true), std::vector<double>(256, 1.0));
  EXPECT_EQ(pedal.framesY, frames);

  // Back on, from where the model stood.
  out = pedal.run(only(pedal.y.get()), length, false);
  expectSmoothFade(out, 1.0, 3.0, length);
}

TEST(PedalStage, aTurnedMixKnobRampsAndThenHoldsExactly)
{
  const int ramp = 960; // 20 ms
  Pedal pedal(false, 0.0, ramp);
  EXPECT_EQ(pedal.run(only(pedal.y.get()), 256, false, 0.0), std::vector<double>(256, 1.0));
  const auto out = pedal.run(only(pedal.y.get()), 2 * ramp, false, 1.0);
  for (int i = 0; i < ramp; ++i)
    ASSERT_NEAR(out[(size_t)i], 1.0 + 2.0 * (i + 1) / ramp, 1e-9) << i;
  for (int i = ramp; i < 2 * ramp; ++i)
    ASSERT_EQ(out[(size_t)i], 3.0) << i;
}

TEST(ParameterRamp, reachesItsTargetExactlyHoweverItIsStepped)
{
  for (int stepSize : {1, 7, 32, 1000})
  {
    ParameterRamp<float> ramp;
    ramp.prepare(100, 0.1f);
    EXPECT_FALSE(ramp.isRamping());
    ramp.setTarget(0.7f);
    int taken = 0;
    float previous = 0.1f;
    while (ramp.isRamping())
    {
      const float value = stepSize == 1 ? ramp.next() : ramp.skip(stepSize);
      taken += stepSize;
      EXPECT_GT(value, previous);
      previous = value;
    }
    EXPECT_EQ(ramp.getCurrent(), 0.7f);
    EXPECT_EQ((taken + stepSize - 1) / stepSize, (100 + stepSize - 1) / stepSize) << stepSize;
  }
}
} // namespace
