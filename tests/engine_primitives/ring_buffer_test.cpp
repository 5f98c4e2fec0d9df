#include <gtest/gtest.h>

#include "nam/ring_buffer.h"

namespace
{
// Columns numbered from `first`: column j holds first + j in every row, so positions are visible.
Eigen::MatrixXf numbered(int rows, int cols, float first)
{
  Eigen::MatrixXf m(rows, cols);
  for (int c = 0; c < cols; c++)
    m.col(c).setConstant(first + c);
  return m;
}

TEST(RingBuffer, ResetSizesForTwoLookbacksPlusABlockAndStartsAtTheLookback)
{
  nam::RingBuffer buffer;
  buffer.SetMaxLookback(1195);
  buffer.Reset(3, 64);
  EXPECT_EQ(buffer.GetStorage().rows(), 3);
  EXPECT_EQ(buffer.GetStorage().cols(), 2454);
  EXPECT_EQ(buffer.GetWritePosition(), 1195);
  EXPECT_TRUE(buffer.GetStorage().isZero());
}

TEST(RingBuffer, ReadLooksBackFromTheBlockJustWritten)
{
  nam::RingBuffer buffer;
  buffer.SetMaxLookback(4);
  buffer.Reset(2, 3);
  buffer.Write(numbered(2, 3, 1.0f), 3);
  EXPECT_EQ(buffer.GetWritePosition(), 4) << "Write must not move the write position";
  EXPECT_EQ(Eigen::MatrixXf(buffer.Read(3, 0)), numbered(2, 3, 1.0f));
  // Two columns back: the zeros from before the first block, then the block's first sample.
  Eigen::MatrixXf expected = numbered(2, 3, -1.0f);
  expected.leftCols(2).setZero();
  EXPECT_EQ(Eigen::MatrixXf(buffer.Read(3, 2)), expected);
  buffer.Advance(3);
  EXPECT_EQ(buffer.GetWritePosition(), 7);
}

TEST(RingBuffer, WriteRewindsWhenTheBlockWouldNotFitAndKeepsTheHistory)
{
  nam::RingBuffer buffer;
  buffer.SetMaxLookback(3);
  buffer.Reset(2, 4); // 10 columns
  float next = 1.0f;
  bool rewound = false;
  for (int block = 0; block < 6; block++)
  {
    const long before = buffer.GetWritePosition();
    const bool needs = buffer.NeedsRewind(4);
    EXPECT_EQ(needs, before + 4 > 10);
    buffer.Write(numbered(2, 4, next), 4);
    if (needs)
    {
      rewound = true;
      EXPECT_EQ(buffer.GetWritePosition(), 3);
    }
    // The three samples before the block are still the previous ones, rewind or not.
    if (block > 0)
    {
      EXPECT_EQ(Eigen::MatrixXf(buffer.Read(7, 3)), numbered(2, 7, next - 3.0f)) << "block " << block;
    }
    buffer.Advance(4);
    next += 4.0f;
  }
  EXPECT_TRUE(rewound);
}

TEST(RingBuffer, RewindWithoutLookbackGoesBackToColumnZero)
{
  nam::RingBuffer buffer;
  buffer.SetMaxLookback(0);
  buffer.Reset(1, 4);
  buffer.Write(numbered(1, 4, 1.0f), 4);
  buffer.Advance(4);
  EXPECT_TRUE(buffer.NeedsRewind(1));
  buffer.Write(numbered(1, 2, 9.0f), 2);
  EXPECT_EQ(buffer.GetWritePosition(), 0);
  EXPECT_EQ(Eigen::MatrixXf(buffer.Read(2, 0)), numbered(1, 2, 9.0f));
}

TEST(RingBuffer, WritesOnlyTheRequestedColumnsOfAWiderInput)
{
  nam::RingBuffer buffer;
  buffer.SetMaxLookback(1);
  buffer.Reset(2, 8);
  Eigen::MatrixXf wide = numbered(3, 8, 5.0f);
  buffer.Write(wide.topRows(2), 2); // a strided view, as layers pass
  EXPECT_EQ(Eigen::MatrixXf(buffer.Read(2, 0)), numbered(2, 2, 5.0f));
  EXPECT_TRUE(buffer.GetStorage().rightCols(7).isZero());
}
} // namespace
