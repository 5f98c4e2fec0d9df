/*
 * Checks Conv1D against known answers from the fixtures and against hand-built cases. It covers
 * block-by-block streaming, history that survives the caller reusing its buffers, weight order,
 * history sizing, the depthwise form, shape errors and kernel size zero. conv_from_case builds a
 * layer from one fixture entry and checks that it used exactly the weights given. run_in_blocks
 * feeds an input through Process in chunks, joins the outputs and counts history rewinds along the
 * way. with_each_kernel_set repeats a test body under each instruction set the CPU can run, so
 * every kernel variant meets the same reference.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "nam/conv1d.h"
#include "nam/instruction_sets.h"
#include "nam/fixed_size_dispatch.h"

namespace
{
using primitives_test::close_to;
using primitives_test::fixtures;
using primitives_test::to_matrix;

nam::Conv1D conv_from_case(const nlohmann::json& c)
{
  // Default-built, then sized and weighted in one call; the iterator is advanced past every weight
  // it reads.
  nam::Conv1D conv;
  std::vector<float> weights = primitives_test::weights_of(c);
  auto it = weights.begin();
  conv.set_size_and_weights_(c["in_channels"], c["out_channels"], c["kernel_size"], c["dilation"], c["bias"],
                             c["groups"], it);
  // Together these catch any mismatch between the weight count the layer reports and the count it
  // actually reads.
  EXPECT_EQ(it, weights.end()) << "weights left over or overrun";
  EXPECT_EQ(conv.get_num_weights(), (long)weights.size());
  return conv;
}

// Runs the whole input through in blocks of the given sizes (cycled) and returns the joined output.
Eigen::MatrixXf run_in_blocks(nam::Conv1D& conv, const Eigen::MatrixXf& input, const std::vector<int>& sizes,
                              int max_buffer_size, int* rewinds = nullptr)
{
  // This also clears the history, so each run starts from silence as the reference does.
  conv.SetMaxBufferSize(max_buffer_size);
  Eigen::MatrixXf result(conv.get_out_channels(), input.cols());
  // A fixed staging matrix of the full bound; each chunk uses only its left n columns.
  Eigen::MatrixXf block(input.rows(), max_buffer_size);
  long start = 0;
  for (size_t b = 0; start < input.cols(); b++)
  {
    // Sizes cycle and the last chunk is clipped to what is left: with sizes {5, 16, 1, 9, 3} and
    // 20 columns, the chunks are 5 and then 15.
    const int n = (int)std::min<long>(sizes[b % sizes.size()], input.cols() - start);
    block.leftCols(n) = input.middleCols(start, n);
    // Write position before the call; a rewind moves it back, so after the call it stands below
    // position + n.
    const long position = conv.GetInputHistory().GetWritePosition();
    conv.Process(block, n);
    if (rewinds != nullptr && conv.GetInputHistory().GetWritePosition() < position + n)
      ++*rewinds;
    // Only the first n output columns belong to this chunk.
    result.middleCols(start, n) = conv.GetOutput().leftCols(n);
    start += n;
  }
  return result;
}

// Runs a test body once per instruction set the CPU has, kernels picked for that set.
template <typename Body> void with_each_kernel_set(Body body)
{
  // InstructionSetLimit caps the kernel choice while it lives and is destroyed at the end of each
  // pass, putting the previous limit back.
  for (nam::detail::InstructionSet set : nam::detail::runnable_instruction_sets())
  {
    SCOPED_TRACE(nam::detail::instruction_set_name(set));
    nam::detail::InstructionSetLimit limit(set);
    body();
  }
}

TEST(Conv1D, MatchesTheReferenceWhateverTheBlockSizes)
{
  with_each_kernel_set(
      []
      {
        // Each pair is a cycle of chunk sizes and a block bound; the bound is clipped to the input
        // length below.
        const std::vector<std::pair<std::vector<int>, int>> schedules = {
            {{1000}, 1000},         // one block
            {{1}, 1},               // sample by sample, rewinding often
            {{5, 16, 1, 9, 3}, 16}, // uneven blocks crossing rewinds
        };
        for (const auto& c : fixtures()["conv1d"])
        {
          const Eigen::MatrixXf input = to_matrix(c["input"]);
          const Eigen::MatrixXf expected = to_matrix(c["expected"]);
          for (const auto& [sizes, max_size] : schedules)
          {
            // A fresh layer for each schedule, so no history carries over between schedules.
            nam::Conv1D conv = conv_from_case(c);
            int rewinds = 0;
            const Eigen::MatrixXf actual =
                run_in_blocks(conv, input, sizes, std::min<int>(max_size, input.cols()), &rewinds);
            EXPECT_TRUE(close_to(actual, expected)) << c["name"] << ", max block " << max_size;
            // Rewinds are required only for the schedules with small bounds, and only for kernels
            // that look back at all.
            if (max_size < 20 && (int)c["kernel_size"] > 1)
            {
              EXPECT_GT(rewinds, 0) << c["name"] << ": the schedule should cross a history rewind";
            }
          }
        }
      });
}

TEST(Conv1D, KeepsItsOwnHistoryWhenTheCallerReusesTheInputMatrix)
{
  // Layers pass the same scratch matrix every block; the history must not alias it.
  const auto& c = fixtures()["conv1d"][0];
  const Eigen::MatrixXf input = to_matrix(c["input"]);
  nam::Conv1D conv = conv_from_case(c);
  conv.SetMaxBufferSize(8);
  Eigen::MatrixXf scratch(input.rows(), 8);
  Eigen::MatrixXf joined(conv.get_out_channels(), 16);
  for (int b = 0; b < 2; b++)
  {
    scratch = input.middleCols(8 * b, 8);
    conv.Process(scratch, 8);
    // Overwrites the caller's matrix after each call; if the layer read its past from scratch
    // instead of its own history, the second block would see 1e6 values.
    scratch.setConstant(1e6f);
    joined.middleCols(8 * b, 8) = conv.GetOutput();
  }
  // Two blocks of 8 must match the first 16 reference frames.
  EXPECT_TRUE(close_to(joined, to_matrix(c["expected"]).leftCols(16)));
}

TEST(Conv1D, TakesAStridedViewAsInput)
{
  const auto& c = fixtures()["conv1d"][0];
  const Eigen::MatrixXf input = to_matrix(c["input"]);
  // The extra rows hold 7, so reading past the view's rows would change the result.
  Eigen::MatrixXf padded = Eigen::MatrixXf::Constant(input.rows() + 2, input.cols(), 7.0f);
  padded.topRows(input.rows()) = input;
  nam::Conv1D conv = conv_from_case(c);
  conv.SetMaxBufferSize((int)input.cols());
  conv.Process(padded.topRows(input.rows()), (int)input.cols());
  EXPECT_TRUE(close_to(conv.GetOutput(), to_matrix(c["expected"])));
}

TEST(Conv1D, ImpulseResponseOfTwoTapsCrossesTheBlockBoundary)
{
  // One input and one output channel: tap 0 = 2 (looks one sample back), tap 1 = 3 (current sample).
  std::vector<float> weights = {2.0f, 3.0f};
  auto it = weights.begin();
  nam::Conv1D conv(1, 1, 2, 0, 1, 1);
  conv.set_weights_(it);
  conv.SetMaxBufferSize(4);

  Eigen::MatrixXf block = Eigen::MatrixXf::Zero(1, 4);
  block(0, 0) = 1.0f;
  conv.Process(block, 4);
  // Tap 1 passes the impulse at once (3) and tap 0 one sample later (2).
  EXPECT_EQ(Eigen::RowVector4f(conv.GetOutput()), Eigen::RowVector4f(3.0f, 2.0f, 0.0f, 0.0f));

  block.setZero();
  block(0, 3) = 1.0f; // last sample of the block
  conv.Process(block, 4);
  // The delayed tap of the sample at column 3 falls outside this block.
  EXPECT_EQ(Eigen::RowVector4f(conv.GetOutput()), Eigen::RowVector4f(0.0f, 0.0f, 0.0f, 3.0f));
  block.setZero();
  conv.Process(block, 4);
  // It appears as the first sample of the next block, taken from the history.
  EXPECT_EQ(conv.GetOutput()(0, 0), 2.0f);
}

TEST(Conv1D, WeightOrderIsOutputThenInputThenTap)
{
  // Weight w from input i to output o at tap k is 100 o + 10 i + k + 1 when listed in that order.
  nam::Conv1D conv(2, 2, 2, 1, 1, 1);
  std::vector<float> weights;
  for (int o = 0; o < 2; o++)
    for (int i = 0; i < 2; i++)
      for (int k = 0; k < 2; k++)
        weights.push_back(100.0f * o + 10.0f * i + k + 1.0f);
  // The biases of the two outputs follow all the taps.
  weights.push_back(0.5f);
  weights.push_back(-0.5f);
  auto it = weights.begin();
  conv.set_weights_(it);
  conv.SetMaxBufferSize(2);
  // Input 1 on channel 1 at t = 0: output t = 0 sees tap 1, t = 1 sees tap 0.
  Eigen::MatrixXf x = Eigen::MatrixXf::Zero(2, 2);
  x(1, 0) = 1.0f;
  conv.Process(x, 2);
  Eigen::Matrix2f expected;
  // Row o at t = 0 is 100 o + 12 (tap 1 of input 1) plus its bias, and at t = 1 it is 100 o + 11
  // (tap 0); for o = 1 that gives 111.5 and 110.5.
  expected << 12.0f + 0.5f, 11.0f + 0.5f, 112.0f - 0.5f, 111.0f - 0.5f;
  EXPECT_EQ(Eigen::Matrix2f(conv.GetOutput()), expected);
}

TEST(Conv1D, HistoryIsSizedForTheLongestLookback)
{
  // Kernel 6 with dilation 239 looks back 5 * 239 = 1195 samples. The history holds two lookbacks
  // plus a block, 2 * 1195 + 64 = 2454 columns, and writing starts at column 1195.
  nam::Conv1D conv(3, 3, 6, 1, 239, 1);
  conv.SetMaxBufferSize(64);
  EXPECT_EQ(conv.GetInputHistory().GetStorage().rows(), 3);
  EXPECT_EQ(conv.GetInputHistory().GetStorage().cols(), 2454);
  EXPECT_EQ(conv.GetInputHistory().GetWritePosition(), 1195);
  EXPECT_EQ(conv.GetOutput().rows(), 3);
  EXPECT_EQ(conv.GetOutput().cols(), 64);
  // 3 inputs * 3 outputs * 6 taps = 54 weights, plus 3 biases.
  EXPECT_EQ(conv.get_num_weights(), 6 * 9 + 3);
}

TEST(Conv1D, SetMaxBufferSizeForgetsThePast)
{
  const auto& c = fixtures()["conv1d"][0];
  const Eigen::MatrixXf input = to_matrix(c["input"]);
  nam::Conv1D conv = conv_from_case(c);
  conv.SetMaxBufferSize(40);
  conv.Process(input.leftCols(40), 40);
  // Sizing again clears the history, so the second run over the same 40 frames must match the
  // reference from silence.
  conv.SetMaxBufferSize(40);
  conv.Process(input.leftCols(40), 40);
  EXPECT_TRUE(close_to(conv.GetOutput(), to_matrix(c["expected"]).leftCols(40)));
}

TEST(Conv1D, DepthwiseFormIsChosenWhenEveryGroupHasOneChannel)
{
  struct Case
  {
    int in, out, groups;
    bool depthwise;
    long weights; // kernel 3 with bias
  };
  // Weight counts for kernel 3: depthwise 4 channels take 4 * 3; 4 -> 4 in 2 groups take 2 * 2 * 2
  // * 3 = 24; 4 -> 8 in 4 groups, with two outputs per group, also take 24. Only in = out = groups
  // counts as depthwise.
  for (const Case& c : {Case{4, 4, 4, true, 12 + 4}, Case{1, 1, 1, true, 3 + 1}, Case{4, 4, 2, false, 24 + 4},
                        Case{4, 8, 4, false, 24 + 8}})
  {
    nam::Conv1D conv(c.in, c.out, 3, 1, 1, c.groups);
    EXPECT_EQ(conv.is_depthwise(), c.depthwise) << c.in << "/" << c.out << "/" << c.groups;
    EXPECT_EQ(conv.get_num_weights(), c.weights) << c.in << "/" << c.out << "/" << c.groups;
  }
}

TEST(Conv1D, RejectsShapesThatCannotBeBuilt)
{
  struct Case
  {
    int in, out, kernel, dilation, groups;
    const char* message;
  };
  const Case cases[] = {
      {3, 4, 2, 1, 2, "in_channels (3) must be divisible by numGroups (2)"},
      {4, 3, 2, 1, 2, "out_channels (3) must be divisible by numGroups (2)"},
      {3, 5, 2, 1, 2, "in_channels (3) must be divisible by numGroups (2)"}, // in is checked first
      {4, 4, 2, 1, 0, "numGroups (0) must be at least 1"},
      {4, 4, -1, 1, 1, "Conv1D: kernel_size (-1) must not be negative"},
      {4, 4, 2, -3, 1, "Conv1D: dilation (-3) must not be negative"},
  };
  // Each case must throw std::runtime_error with exactly this text. Building without an error is
  // recorded as a failure, and any other exception type escapes and fails the test.
  for (const Case& c : cases)
  {
    try
    {
      nam::Conv1D conv(c.in, c.out, c.kernel, 1, c.dilation, c.groups);
      ADD_FAILURE() << "no error for " << c.message;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Conv1D, ZeroTapsGiveTheBiasAlone)
{
  std::vector<float> weights = {1.5f, -2.0f};
  auto it = weights.begin();
  // No taps, so the dilation of 5 has no effect and only the two biases are read.
  nam::Conv1D conv(3, 2, 0, 1, 5, 1);
  conv.set_weights_(it);
  conv.SetMaxBufferSize(3);
  conv.Process(Eigen::MatrixXf::Ones(3, 3), 3);
  EXPECT_EQ(conv.GetOutput(), (Eigen::MatrixXf(2, 3) << 1.5f, 1.5f, 1.5f, -2.0f, -2.0f, -2.0f).finished());
}
} // namespace
