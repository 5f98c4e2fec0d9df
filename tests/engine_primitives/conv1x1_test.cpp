/*
 * Checks Conv1x1 against fixture answers on whole matrices and on row views, on hand-built grouped
 * and depthwise cases, and for its errors when channel counts do not split into groups.
 * conv_from_case builds the layer from one fixture entry and checks that it reads exactly the
 * weights given.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "nam/conv1x1.h"

namespace
{
using primitives_test::close_to;
using primitives_test::fixtures;
using primitives_test::to_matrix;

nam::Conv1x1 conv_from_case(const nlohmann::json& c)
{
  nam::Conv1x1 conv(c["in_channels"], c["out_channels"], c["bias"], c["groups"]);
  std::vector<float> weights = primitives_test::weights_of(c);
  auto it = weights.begin();
  conv.set_weights_(it);
  EXPECT_EQ(it, weights.end()) << c["name"];
  EXPECT_EQ(conv.get_num_weights(), (long)weights.size()) << c["name"];
  return conv;
}

TEST(Conv1x1, MatchesTheReferenceOnWholeMatricesAndOnStridedViews)
{
  for (const auto& c : fixtures()["conv1x1"])
  {
    const Eigen::MatrixXf input = to_matrix(c["input"]);
    const Eigen::MatrixXf expected = to_matrix(c["expected"]);
    nam::Conv1x1 conv = conv_from_case(c);
    // The bound is 5 wider than the input, so the output has spare columns and only its left part
    // is compared.
    conv.SetMaxBufferSize((int)input.cols() + 5);

    conv.process_(input, (int)input.cols());
    EXPECT_TRUE(close_to(conv.GetOutput().leftCols(input.cols()), expected)) << c["name"];

    // The same input as rows 1.. of a taller matrix, and only the first 7 frames.
    Eigen::MatrixXf tall = Eigen::MatrixXf::Constant(input.rows() + 3, input.cols(), -9.0f);
    // The rows around the copy hold -9, so a read outside the view shows in the result.
    tall.middleRows(1, input.rows()) = input;
    conv.process_(tall.middleRows(1, input.rows()), 7);
    EXPECT_TRUE(close_to(conv.GetOutput().leftCols(7), expected.leftCols(7))) << c["name"] << " (view)";
  }
}

TEST(Conv1x1, GroupedWeightsFillOnlyTheDiagonalBlocks)
{
  // 4 -> 6 in 2 groups: rows 0-2 read inputs 0-1, rows 3-5 read inputs 2-3.
  nam::Conv1x1 conv(4, 6, false, 2);
  // Two groups of 3 outputs by 2 inputs: 2 * 3 * 2 = 12 weights, no bias.
  ASSERT_EQ(conv.get_num_weights(), 12);
  std::vector<float> weights(12);
  for (int i = 0; i < 12; i++)
    weights[i] = i + 1.0f;
  auto it = weights.begin();
  conv.set_weights_(it);
  EXPECT_EQ(it, weights.end());
  conv.SetMaxBufferSize(4);
  conv.process_(Eigen::MatrixXf::Identity(4, 4), 4); // column j = response to input j = column j of W
  Eigen::MatrixXf expected(6, 4);
  // Weights run row by row within each group: group 0 takes 1-6, group 1 takes 7-12, and the
  // off-diagonal blocks stay zero.
  expected << 1, 2, 0, 0, //
      3, 4, 0, 0,         //
      5, 6, 0, 0,         //
      0, 0, 7, 8,         //
      0, 0, 9, 10,        //
      0, 0, 11, 12;
  EXPECT_EQ(conv.GetOutput(), expected);
}

TEST(Conv1x1, DepthwiseFormScalesEachChannelThenAddsTheBias)
{
  nam::Conv1x1 conv(4, 4, true, 4);
  EXPECT_TRUE(conv.is_depthwise());
  // Four scales, then four biases; the trailing 99 must be left unread, as the iterator check
  // shows.
  std::vector<float> weights = {1, 2, 3, 4, 10, 20, 30, 40, 99};
  auto it = weights.begin();
  conv.set_weights_(it);
  EXPECT_EQ(it - weights.begin(), 8);
  conv.SetMaxBufferSize(2);
  Eigen::MatrixXf x(4, 2);
  x << 1, -1, 1, -1, 1, -1, 1, -1;
  conv.process_(x, 2);
  Eigen::MatrixXf expected(4, 2);
  // Each row is scale * x + bias: row 0 gives 1 + 10 = 11 and -1 + 10 = 9.
  expected << 11, 9, 22, 18, 33, 27, 44, 36;
  EXPECT_EQ(conv.GetOutput(), expected);
}

TEST(Conv1x1, RejectsChannelCountsThatDoNotSplitIntoGroups)
{
  struct Case
  {
    int in, out, groups;
    const char* message;
  };
  for (const Case& c : {Case{3, 4, 2, "in_channels (3) must be divisible by numGroups (2)"},
                        Case{4, 6, 4, "out_channels (6) must be divisible by numGroups (4)"},
                        Case{2, 2, -1, "numGroups (-1) must be at least 1"}})
  {
    // Both counts are checked in turn, in before out; only a std::runtime_error with exactly the
    // listed text passes.
    try
    {
      nam::Conv1x1 conv(c.in, c.out, false, c.groups);
      ADD_FAILURE() << "no error for " << c.message;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}
} // namespace
