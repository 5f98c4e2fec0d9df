#pragma once

#include <memory>
#include <vector>

#include "plugin/audio/SplitFft.h"

// Convolves one or two channels with an impulse response, without latency and at a cost that does not
// depend on the host's block size. The response is cut into partitions whose spectra are multiplied
// with the spectra of past input blocks: its first taps in short partitions that answer at once, the
// rest (a long room or a reverb tail) in long partitions whose work is spread evenly over the samples
// while it waits to be heard. Left and right travel together as the real and imaginary parts of one
// complex signal, so a stereo pair costs one transform. Sums run in a fixed order: the output is the
// same on every processor.
// Lifecycle: constructed (allocates) off the audio thread; process and reset on one audio thread,
// which they never make allocate, lock or wait.
class PartitionedConvolver
{
public:
  // Partition lengths of the short and the long part, and where the long part starts when there is one:
  // two of its blocks in, which leaves it one block's time to compute each of its blocks. Responses of
  // up to twice headTaps are all short partitions.
  static constexpr int headBlock = 64;
  static constexpr int tailBlock = 1024;
  static constexpr int headTaps = 2 * tailBlock;

  // impulse: one or two channels of equal length (at least one sample), at the rate it will run at.
  explicit PartitionedConvolver(const std::vector<std::vector<float>>& impulse);
  ~PartitionedConvolver();
  PartitionedConvolver(const PartitionedConvolver&) = delete;
  PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

  // Forgets all input, as if it had been silent forever.
  void reset();
  // Convolves numSamples samples in place. right may be null: one channel, which a stereo response
  // convolves with its left channel.
  void process(float* left, float* right, int numSamples);

  int getLength() const { return length; }

private:
  class Level;

  void processChunk(float* left, float* right, int count);
  void runTailStep(int step);

  int length = 0;
  std::unique_ptr<Level> head, tail;

  // The short part's block so far, and the second half of the last complete block's output.
  std::vector<float> inputRe, inputIm, overlapRe, overlapIm;
  int headPos = 0;
  // The long part: its input block being filled, the block its work in progress transforms, and the
  // ring its results are added into, indexed by time.
  std::vector<float> tailInputRe, tailInputIm, jobInputRe, jobInputIm, ringRe, ringIm;
  int tailPos = 0, ringPos = 0, jobStep = 0, jobWriteAt = 0;
};
