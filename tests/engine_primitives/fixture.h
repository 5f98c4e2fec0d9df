/*
 * Shared helpers for the primitive tests. They load the known-answer file once, turn its nested
 * lists into Eigen matrices, pull out a case's flat weight list, and compare float results with a
 * tolerance scaled to the expected value.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace primitives_test
{
// Known answers written by make_fixtures.py (plain-Python reference) beside this file.
inline const nlohmann::json& fixtures()
{
  // Parsed on first use and kept for the whole run; nlohmann's parse throws on a missing or
  // malformed file, so every test that needs fixtures fails.
  static const nlohmann::json data = []
  {
    std::ifstream file(std::string(GRAVELHORN_SOURCE_DIR) +
                       "/tests/engine_primitives/fixtures/primitives.json");
    return nlohmann::json::parse(file);
  }();
  return data;
}

// A list of channels, each a list of samples, as a channels x frames matrix.
inline Eigen::MatrixXf to_matrix(const nlohmann::json& channels)
{
  const auto rows = (Eigen::Index)channels.size();
  // The column count comes from the first channel; an empty list gives a 0 x 0 matrix.
  const auto cols = rows > 0 ? (Eigen::Index)channels[0].size() : 0;
  Eigen::MatrixXf m(rows, cols);
  for (Eigen::Index r = 0; r < rows; r++)
    for (Eigen::Index c = 0; c < cols; c++)
      m(r, c) = channels[r][c].get<float>();
  return m;
}

inline std::vector<float> weights_of(const nlohmann::json& c)
{
  // at() throws if the case has no weights entry.
  return c.at("weights").get<std::vector<float>>();
}

// Relative-and-absolute closeness for float results against the double-precision reference.
inline ::testing::AssertionResult close_to(const Eigen::MatrixXf& actual, const Eigen::MatrixXf& expected,
                                           float tolerance = 2e-5f)
{
  if (actual.rows() != expected.rows() || actual.cols() != expected.cols())
    return ::testing::AssertionFailure() << "shape " << actual.rows() << "x" << actual.cols() << " vs "
                                         << expected.rows() << "x" << expected.cols();
  for (Eigen::Index c = 0; c < actual.cols(); c++)
    for (Eigen::Index r = 0; r < actual.rows(); r++)
    {
      const float e = expected(r, c);
      // The allowed error grows with the expected size: 2e-5 at 0, about 2e-3 at 100. It is
      // written as a negated <= so that a NaN on either side fails.
      if (!(std::abs(actual(r, c) - e) <= tolerance * (1.0f + std::abs(e))))
        return ::testing::AssertionFailure()
               << "at (" << r << ", " << c << "): " << actual(r, c) << " vs " << e;
    }
  return ::testing::AssertionSuccess();
}
} // namespace primitives_test
