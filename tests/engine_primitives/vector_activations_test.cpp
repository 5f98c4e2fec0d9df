/*
 * Checks the vectorised tanh, sigmoid, swish and fast tanh kernels under every instruction set the
 * CPU can run, each chosen in turn with InstructionSetLimit. Accuracy is measured in ulps against
 * a double-precision result rounded to float, over a sampled sweep of all float bit patterns.
 * Special inputs must match the library functions bit for bit, and runs of every short length must
 * be processed whole without touching their neighbours. Fast tanh must equal its scalar form
 * exactly, and a last test checks that the limit is put back after its scope.
 */
#include "nam/vector_activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "nam/activations.h"
#include "nam/instruction_sets.h"

namespace
{
using nam::detail::InstructionSet;
using nam::detail::InstructionSetLimit;
using nam::detail::instruction_set_name;
using nam::detail::runnable_instruction_sets;

// Position of a float on the line of all floats, so that the difference of two positions counts the floats
// between them (ulps). +0 and -0 share a position.
int64_t float_position(float f)
{
  int32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  // Negative floats map below zero in reverse bit order: -0 (bits INT32_MIN) lands at 0 with +0,
  // and the smallest negative subnormal (INT32_MIN + 1) lands at -1, next to the smallest positive
  // one at 1.
  return bits < 0 ? (int64_t)INT32_MIN - bits : bits;
}

int64_t ulps_between(float a, float b)
{
  // Computed in 64 bits, so the span from the most negative float to the most positive cannot
  // overflow.
  const int64_t d = float_position(a) - float_position(b);
  return d < 0 ? -d : d;
}

float from_bits(uint32_t u)
{
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}

// Every 4093rd bit pattern (both signs, subnormals to NaNs), every subnormal step near zero, and the
// special values.
std::vector<float> whole_float_range()
{
  std::vector<float> xs;
  // A 64-bit counter, since a 32-bit one would wrap past 0xffffffff and the loop would never end.
  for (uint64_t b = 0; b <= 0xffffffffu; b += 4093)
    xs.push_back(from_bits((uint32_t)b));
  // Both signs of the first 4096 bit patterns, zero and the smallest subnormals, which the coarse
  // sweep steps over.
  for (uint32_t b = 0; b < 4096; b++)
  {
    xs.push_back(from_bits(b));
    xs.push_back(from_bits(b | 0x80000000u));
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float x : {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0.55f, -0.55f,
                  88.72f, -88.72f, 9.5f, -9.5f})
    xs.push_back(x);
  return xs;
}

struct VectorCase
{
  std::string name;
  // The kernel under test, which rewrites a run of floats in place.
  void (*in_place)(float*, long) noexcept;
  // The reference, computed in double and rounded to float when compared.
  std::function<double(double)> exact;
  // The largest distance allowed from that rounded reference.
  int64_t max_ulps;
};

const std::vector<VectorCase>& vector_cases()
{
  static const std::vector<VectorCase> cases = {
      {"tanh", nam::activations::tanh_in_place, [](double x) { return std::tanh(x); }, 3},
      {"sigmoid", nam::activations::sigmoid_in_place, [](double x) { return 1.0 / (1.0 + std::exp(-x)); }, 3},
      {"swish", nam::activations::swish_in_place, [](double x) { return x / (1.0 + std::exp(-x)); }, 4},
  };
  return cases;
}

TEST(VectorActivations, stayWithinAFewUlpsOfTheCorrectlyRoundedResultOnEveryInstructionSet)
{
  const std::vector<float> xs = whole_float_range();
  for (InstructionSet set : runnable_instruction_sets())
  {
    InstructionSetLimit limit(set);
    for (const VectorCase& c : vector_cases())
    {
      std::vector<float> ys = xs;
      c.in_place(ys.data(), (long)ys.size());
      int64_t worst = 0;
      for (size_t i = 0; i < xs.size(); i++)
      {
        const float expected = (float)c.exact(xs[i]);
        const std::string where = std::string(instruction_set_name(set)) + " " + c.name + "(" +
                                  std::to_string(xs[i]) + ") = " + std::to_string(ys[i]);
        // Where the reference is NaN the kernel must give NaN; everywhere else it must not.
        if (std::isnan(expected))
        {
          ASSERT_TRUE(std::isnan(ys[i])) << where;
          continue;
        }
        ASSERT_FALSE(std::isnan(ys[i])) << where;
        const int64_t ulps = ulps_between(ys[i], expected);
        // Below -87, x e^x underflows through e^x first: its one subnormal step of rounding, times |x|, is
        // all the precision there is (the library form gives 0 there).
        if (c.name == "swish" && xs[i] < -87.0f && ulps > c.max_ulps)
        {
          // The bound is |x| times two smallest-subnormal steps of 2^-149 each.
          ASSERT_LE(std::abs((double)ys[i] - (double)expected), -xs[i] * 2.0 * std::ldexp(1.0, -149)) << where;
          continue;
        }
        ASSERT_LE(ulps, c.max_ulps) << where;
        worst = std::max(worst, ulps);
      }
      // The worst distance for each set and function is written to the test report.
      RecordProperty(std::string(instruction_set_name(set)) + "_" + c.name + "_worst_ulps", (int)worst);
    }
  }
}

TEST(VectorActivations, specialValuesFollowTheLibraryFunctions)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float subnormal = 3.0e-42f;
  struct Special
  {
    std::string name;
    void (*in_place)(float*, long) noexcept;
    float x;
    float expected; // compared bit for bit, so signed zeros count
  };
  const std::vector<Special> specials = {
      {"tanh", nam::activations::tanh_in_place, 0.0f, 0.0f},
      {"tanh", nam::activations::tanh_in_place, -0.0f, -0.0f},
      {"tanh", nam::activations::tanh_in_place, subnormal, subnormal},
      {"tanh", nam::activations::tanh_in_place, -subnormal, -subnormal},
      {"tanh", nam::activations::tanh_in_place, inf, 1.0f},
      {"tanh", nam::activations::tanh_in_place, -inf, -1.0f},
      {"tanh", nam::activations::tanh_in_place, 20.0f, 1.0f},
      {"sigmoid", nam::activations::sigmoid_in_place, -0.0f, 0.5f},
      {"sigmoid", nam::activations::sigmoid_in_place, subnormal, 0.5f},
      {"sigmoid", nam::activations::sigmoid_in_place, inf, 1.0f},
      {"sigmoid", nam::activations::sigmoid_in_place, -inf, 0.0f},
      {"swish", nam::activations::swish_in_place, -0.0f, -0.0f},
      {"swish", nam::activations::swish_in_place, inf, inf},
  };
  for (InstructionSet set : runnable_instruction_sets())
  {
    InstructionSetLimit limit(set);
    for (const Special& s : specials)
    {
      float y = s.x;
      s.in_place(&y, 1);
      // float_position treats ±0 alike, so the sign bit is compared separately below.
      EXPECT_EQ(float_position(y), float_position(s.expected))
          << instruction_set_name(set) << " " << s.name << "(" << s.x << ") = " << y;
      EXPECT_EQ(std::signbit(y), std::signbit(s.expected)) << instruction_set_name(set) << " " << s.name;
    }
    // As with the library forms: NaN stays NaN, and x times its sigmoid at -inf is -inf * 0.
    for (auto in_place : {nam::activations::tanh_in_place, nam::activations::sigmoid_in_place,
                          nam::activations::swish_in_place, nam::activations::fast_tanh_in_place})
    {
      float y = std::numeric_limits<float>::quiet_NaN();
      in_place(&y, 1);
      EXPECT_TRUE(std::isnan(y)) << instruction_set_name(set);
    }
    // Swish at -inf is -inf times a sigmoid of 0, which is NaN.
    float y = -inf;
    nam::activations::swish_in_place(&y, 1);
    EXPECT_TRUE(std::isnan(y)) << instruction_set_name(set);
  }
}

TEST(VectorActivations, everyRunLengthIsDoneWholeAndNothingAroundItIsTouched)
{
  // Lengths around one and two vectors of every width; the guards on both sides must stay as they were,
  // and each element must come out as it does when it sits in the middle of a long run.
  const float guard = 1234.5f;
  for (InstructionSet set : runnable_instruction_sets())
  {
    InstructionSetLimit limit(set);
    for (const VectorCase& c : vector_cases())
      for (long size = 0; size <= 40; size++)
      {
        // One guard on each side of the run.
        std::vector<float> buffer(size + 2, guard);
        std::vector<float> xs(size);
        for (long i = 0; i < size; i++)
          xs[i] = buffer[i + 1] = -4.0f + 0.37f * (float)i;
        c.in_place(buffer.data() + 1, size);
        // The same values at the start of a zero-padded 64-long run show what each element gives
        // inside a long run.
        std::vector<float> reference(64, 0.0f);
        std::copy(xs.begin(), xs.end(), reference.begin());
        c.in_place(reference.data(), (long)reference.size());
        EXPECT_EQ(buffer.front(), guard) << c.name << " size " << size;
        EXPECT_EQ(buffer.back(), guard) << c.name << " size " << size;
        // Exact equality: the short-run path must agree bit for bit with the long-run one.
        for (long i = 0; i < size; i++)
          ASSERT_EQ(buffer[i + 1], reference[i]) << instruction_set_name(set) << " " << c.name << " size " << size;
      }
  }
}

TEST(VectorActivations, fastTanhGivesTheScalarFormsFloatsOnEveryInstructionSet)
{
  std::vector<float> xs = whole_float_range();
  for (InstructionSet set : runnable_instruction_sets())
  {
    InstructionSetLimit limit(set);
    std::vector<float> ys = xs;
    nam::activations::fast_tanh_in_place(ys.data(), (long)ys.size());
    for (size_t i = 0; i < xs.size(); i++)
    {
      // Equal float positions mean the results may differ only in the sign of a zero.
      const float expected = nam::activations::fast_tanh(xs[i]);
      if (std::isnan(expected))
        ASSERT_TRUE(std::isnan(ys[i])) << xs[i];
      else
        ASSERT_EQ(float_position(ys[i]), float_position(expected)) << instruction_set_name(set) << " " << xs[i];
    }
  }
}

TEST(InstructionSets, theLimitPicksThePathAndIsPutBack)
{
  // Saved to check that the limit object puts back whatever limit was in force.
  const InstructionSet before = nam::detail::instruction_set_limit();
  {
    InstructionSetLimit limit(InstructionSet::kPortable);
    EXPECT_EQ(nam::detail::active_instruction_set(), InstructionSet::kPortable);
  }
  EXPECT_EQ(nam::detail::instruction_set_limit(), before);
  // The run list goes from the portable path up to the CPU's own set.
  EXPECT_EQ(runnable_instruction_sets().front(), InstructionSet::kPortable);
  EXPECT_EQ(runnable_instruction_sets().back(), nam::detail::cpu_instruction_set());
}
} // namespace
