/*
 * Shared helpers for the WaveNet tests: they load fixture JSON, convert it into per-channel
 * signals, and compare a model's output with the reference output within a tolerance.
 */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/architectures/model_files.h"

namespace gravelhorn::testing
{
using Signal = std::vector<std::vector<double>>;

inline nlohmann::json wavenet_fixture(const std::string& name)
{
  return read_json("tests/wavenet/fixtures/" + name + ".json");
}

inline Signal signal_from_json(const nlohmann::json& j)
{
  // The outer index is the channel and the inner one the frame.
  return j.get<Signal>();
}

// Compares with the numpy reference, which computes in double precision.
inline void expect_close(const Signal& expected, const Signal& actual, const std::string& what)
{
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (size_t c = 0; c < expected.size(); c++)
  {
    ASSERT_EQ(expected[c].size(), actual[c].size()) << what;
    for (size_t t = 0; t < expected[c].size(); t++)
    {
      // The tolerance has an absolute part and a relative part; an expected 0.5 allows 2e-5 + 1e-4
      // = 1.2e-4.
      const double tolerance = 2e-5 + 2e-4 * std::abs(expected[c][t]);
      ASSERT_NEAR(expected[c][t], actual[c][t], tolerance) << what << ", channel " << c << ", frame " << t;
    }
  }
}
} // namespace gravelhorn::testing
