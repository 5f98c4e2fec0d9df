#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/plugin/processor_harness.h"

// Values no real control produces, arriving as host automation.
namespace
{
using namespace gravelhorn::testing;

std::vector<float> tone(int length, double rate)
{
  std::vector<float> signal((size_t)length);
  for (int i = 0; i < length; ++i)
    signal[(size_t)i] = 0.3f * (float)std::sin(2.0 * M_PI * 196.0 * i / rate);
  return signal;
}

TEST(ProcessorRobustness, NonFiniteAutomationPlaysTheParametersDefault)
{
  const double rate = 44100.0;
  const auto input = tone(8192, rate);
  for (const char* id : {"input", "pedalAProfile", "pedalAMix", "pedalABypass", "pedalBProfile", "pedalBMix",
                         "pedalBBypass", "highCut", "gateActive", "tight", "tone", "mid", "shape", "output"})
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
      SCOPED_TRACE(testing::Message() << id << " = " << value);
      auto reference = makeProcessor();
      reference->prepareToPlay(rate, 512);
      auto processor = makeProcessor();
      processor->prepareToPlay(rate, 512);
      // Straight into the parameter, as a host's normalised value: the framework stores a NaN as it is.
      processor->parameters.getParameter(id)->setValueNotifyingHost(value);
      const auto expected = runChannels(*reference, {input}, 512);
      const auto output = runChannels(*processor, {input}, 512);
      for (size_t c = 0; c < output.size(); ++c)
        for (size_t s = 0; s < output[c].size(); ++s)
          ASSERT_TRUE(std::isfinite(output[c][s])) << "channel " << c << " sample " << s;
      // A continuous parameter keeps the NaN, and the chain plays its default, as the reference does.
      // (The framework snaps a NaN given to a switch or a selector to one of its legal values, and
      // clamps infinity to the range.)
      const bool continuous = !processor->parameters.getParameter(id)->isDiscrete();
      if (std::isnan(value) && continuous)
      {
        EXPECT_TRUE(std::isnan(rawParameter(*processor, id)));
        EXPECT_EQ(output, expected);
      }
    }
}
} // namespace
