/*
 * Tests nam::Buffer's input history through WindowSum, a subclass whose output at each frame is
 * the sum of the last receptive-field inputs, read straight from the history. The history starts
 * at 32 × R samples with the write offset at R. Blocks larger than that grow it to a power of two.
 * When a block no longer fits, the last R samples are rewound to the front. The tests check sizes
 * and offsets after growth and rewinds, compare random-length runs against a direct reference sum,
 * and confirm that nothing is allocated after SetMaxBufferSize.
 */
#include "nam/dsp.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace
{
// y[t] = sum of the last R inputs (including x[t]) per channel, read from the history window the way an
// architecture does; exposes the history for inspection.
class WindowSum : public nam::Buffer
{
public:
  // Input and output channel counts are both the given count.
  WindowSum(int channels, int receptive_field) : nam::Buffer(channels, channels, receptive_field, 48000.0) {}

  void process(double** input, double** output, int num_frames) override
  {
    // The block is copied into the history at the current offset before it is read, so each window
    // includes its own frame.
    _update_buffers_(input, num_frames);
    for (int c = 0; c < NumInputChannels(); ++c)
      for (int t = 0; t < num_frames; ++t)
      {
        double sum = 0.0;
        // k runs over R slots ending at offset + t. With R = 10, offset 10 and t = 0, that is
        // slots 1 to 10: nine zeros of look-back plus the first input.
        for (long k = input_buffer_offset + t - receptive_field + 1; k <= input_buffer_offset + t; ++k)
          sum += input_buffers[c][k];
        output_buffers[c][t] = static_cast<float>(sum);
        output[c][t] = sum;
      }
    // The offset advances only after reading, so the next block is written just past this one.
    _advance_input_buffer_(num_frames);
  }
  void _rewind_buffers_() override
  {
    // Counts each rewind, then lets the base class move the look-back window.
    ++rewinds;
    nam::Buffer::_rewind_buffers_();
  }

  long offset() const { return input_buffer_offset; }
  const std::vector<std::vector<float>>& history() const { return input_buffers; }
  const std::vector<std::vector<float>>& outputs() const { return output_buffers; }
  // Exposes the protected setter that takes an explicit history size instead of the 32 × R
  // default.
  void set_receptive_field(int r, int size) { _set_receptive_field(r, size); }
  int rewinds = 0;
};

struct Signal
{
  explicit Signal(int channels, int frames) : data(channels, std::vector<double>(frames)), pointers(channels)
  {
    for (int c = 0; c < channels; ++c)
      pointers[c] = data[c].data();
  }
  // Repoints every channel at frame start, so a block reads and writes a slice of the whole
  // signal; the pointer array is shared, so each call replaces the previous view.
  double** at(int start)
  {
    for (size_t c = 0; c < data.size(); ++c)
      pointers[c] = data[c].data() + start;
    return pointers.data();
  }
  std::vector<std::vector<double>> data;
  std::vector<double*> pointers;
};
} // namespace

TEST(Buffer, sizesHistoryFromReceptiveFieldAndGrowsForLargeBlocks)
{
  WindowSum model(2, 10);
  ASSERT_EQ(model.history().size(), 2u);
  // 32 × R = 32 × 10 = 320 samples, with the offset starting at R = 10.
  EXPECT_EQ(model.history()[0].size(), 320u);
  EXPECT_EQ(model.offset(), 10);
  EXPECT_EQ(model.outputs().size(), 2u);

  Signal in(2, 64), out(2, 64);
  for (int t = 0; t < 64; ++t)
    in.data[0][t] = in.data[1][t] = 1.0;
  model.process(in.at(0), out.at(0), 64);
  // 32 x 64 + 10 = 2058, rounded up to a power of two.
  EXPECT_EQ(model.history()[0].size(), 4096u);
  EXPECT_EQ(model.history()[1].size(), 4096u);
  // 10 + 64 frames written.
  EXPECT_EQ(model.offset(), 74);
  EXPECT_EQ(model.outputs()[0].size(), 64u);
  EXPECT_EQ(out.data[0][0], 1.0); // the look-back window was zeroed with the growth
  // By the last frame the window holds ten ones.
  EXPECT_EQ(out.data[0][63], 10.0);
}

TEST(Buffer, rewindKeepsTheLookBackWindow)
{
  WindowSum model(1, 10);
  Signal in(1, 100), out(1, 100);
  for (int t = 0; t < 100; ++t)
    in.data[0][t] = t + 1;
  model.process(in.at(0), out.at(0), 5); // fits 320: no growth for 32 x 5 + 10 = 170
  for (int block = 0; block < 61; ++block)
    model.process(in.at(0), out.at(0), 5);
  // 10 + 62 x 5 = 320 fills the buffer exactly; the next block must rewind.
  EXPECT_EQ(model.offset(), 320);
  EXPECT_EQ(model.rewinds, 0);
  // The last R = 10 history samples before the rewind, to compare with the front afterwards.
  const std::vector<float> last(model.history()[0].end() - 10, model.history()[0].end());
  model.process(in.at(0), out.at(0), 5);
  EXPECT_EQ(model.rewinds, 1);
  // The rewind puts the offset back at 10, and the 5-frame block then moves it to 15.
  EXPECT_EQ(model.offset(), 15);
  EXPECT_EQ(std::vector<float>(model.history()[0].begin(), model.history()[0].begin() + 10), last);
}

TEST(Buffer, windowsMatchReferenceAcrossGrowthAndRewinds)
{
  const int channels = 2, receptive_field = 37, total = 20000;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  std::uniform_int_distribution<int> block_size(1, 96);
  Signal in(channels, total), out(channels, total);
  for (auto& channel : in.data)
    for (auto& x : channel)
      x = sample(rng);

  WindowSum model(channels, receptive_field);
  // Presized for the largest block; the run must still pass through several rewinds.
  model.SetMaxBufferSize(96);
  for (int start = 0; start < total;)
  {
    const int n = std::min(block_size(rng), total - start);
    model.process(in.at(start), out.at(start), n);
    start += n;
  }
  EXPECT_GT(model.rewinds, 3);
  for (int c = 0; c < channels; ++c)
    for (int t = 0; t < total; ++t)
    {
      double reference = 0.0;
      for (int k = std::max(0, t - receptive_field + 1); k <= t; ++k)
        reference += static_cast<float>(in.data[c][k]);
      ASSERT_NEAR(out.data[c][t], reference, 1e-9) << "channel " << c << " frame " << t;
    }
}

TEST(Buffer, processDoesNotAllocateAfterSetMaxBufferSize)
{
  WindowSum model(2, 300);
  model.SetMaxBufferSize(512);
  Signal in(2, 512), out(2, 512);
  gravelhorn::testing::AllocationCounter counter;
  for (int block = 0; block < 200; ++block)
    model.process(in.at(0), out.at(0), block % 2 == 0 ? 512 : 17);
  EXPECT_GT(model.rewinds, 0);
  EXPECT_EQ(counter.count(), 0u);
}

TEST(Buffer, explicitHistorySizeAndBadReceptiveFields)
{
  WindowSum model(1, 4);
  model.set_receptive_field(6, 50);
  // The explicit size of 50 replaces 32 × 6, while the offset still starts at R.
  EXPECT_EQ(model.history()[0].size(), 50u);
  EXPECT_EQ(model.offset(), 6);

  // A negative receptive field is refused.
  EXPECT_THROW(WindowSum(1, -1), std::runtime_error);
  EXPECT_THROW(WindowSum(1, 1 << 30), std::runtime_error); // 32 x R would overflow an int
  // Zero channels are refused.
  EXPECT_THROW(WindowSum(0, 4), std::runtime_error);
}
