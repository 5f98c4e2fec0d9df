#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/dsp.h"

// Checks of what nam::DSP::GetMemorySamples promises, on any model: that the figure is exactly how far
// back an input still reaches the output, and that the outputs are a function of that much input alone,
// bit for bit, whatever the block cutting and however many samples of a held value were left out.
namespace gravelhorn::testing
{
using ModelFactory = std::function<std::unique_ptr<nam::DSP>()>;

inline bool sameBits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A model from factory, reset for blocks of up to maxBlock frames and prewarmed.
inline std::unique_ptr<nam::DSP> preparedModel(const ModelFactory& factory, int maxBlock)
{
  auto model = factory();
  model->ResetAndPrewarm(48000.0, maxBlock);
  return model;
}

// Runs inputs (one signal per input channel) in blocks whose sizes cycle through blocks; every output
// channel.
using Outputs = std::vector<std::vector<double>>;
inline Outputs runInBlocks(nam::DSP& model, Outputs in, const std::vector<int>& blocks)
{
  const size_t length = in.front().size();
  Outputs out((size_t)model.NumOutputChannels(), std::vector<double>(length));
  size_t start = 0;
  for (size_t b = 0; start < length; ++b)
  {
    const int n = (int)std::min<size_t>((size_t)blocks[b % blocks.size()], length - start);
    std::vector<double*> i, o;
    for (auto& channel : in)
      i.push_back(channel.data() + start);
    for (auto& channel : out)
      o.push_back(channel.data() + start);
    model.process(i.data(), o.data(), n);
    start += (size_t)n;
  }
  return out;
}

// The same signal on every input channel.
inline Outputs runInBlocks(nam::DSP& model, const std::vector<double>& signal, const std::vector<int>& blocks)
{
  return runInBlocks(model, Outputs((size_t)model.NumInputChannels(), signal), blocks);
}

// A decaying mixture of tones: a model's input while something is played.
inline std::vector<double> playedNotes(size_t n, double seed)
{
  std::vector<double> s(n);
  for (size_t t = 0; t < n; ++t)
    s[t] = 0.4 * std::exp(-2e-4 * (double)t) *
           (std::sin(0.031 * seed * (double)t) + 0.5 * std::sin(0.197 * (double)t + seed));
  return s;
}

// How far ahead an impulse added to played notes moves an output: the largest lag at which the outputs
// with and without it differ, for a few impulses on each input channel (a saturated or rectified path
// may hide one).
inline long impulseReach(const ModelFactory& factory, long memory, int block)
{
  const size_t at = (size_t)memory + 3 * (size_t)block + 1;
  auto plain = preparedModel(factory, block);
  Outputs notes;
  for (int c = 0; c < plain->NumInputChannels(); ++c)
    notes.push_back(playedNotes(at + 2 * (size_t)memory + 3 * (size_t)block + 2, 0.7 + c));
  const Outputs without = runInBlocks(*plain, notes, {block});
  long reach = -1;
  for (size_t channel = 0; channel < notes.size(); ++channel)
    for (double impulse : {0.5, -0.5, 4.0})
    {
      auto model = preparedModel(factory, block);
      Outputs signal = notes;
      signal[channel][at] += impulse;
      const Outputs with = runInBlocks(*model, signal, {block});
      for (size_t c = 0; c < with.size(); ++c)
        for (size_t t = at; t < with[c].size(); ++t)
          if (!sameBits(with[c][t], without[c][t]))
            reach = std::max(reach, (long)(t - at));
    }
  return reach;
}

// Played notes, then `held` for memory + 1 + leftOut + tail samples, then notes again. A second model
// is run on the same input without leftOut of the held samples (taken out just after the first memory
// + 1) and in other blocks: where both run, the outputs must match bit for bit, and the samples left
// out must all have given the output for the last held sample the second model ran.
inline ::testing::AssertionResult leavingOutAHeldStretchChangesNothing(const ModelFactory& factory,
                                                                       long memory, double held, long leftOut,
                                                                       long tail,
                                                                       const std::vector<int>& fullBlocks,
                                                                       const std::vector<int>& skippingBlocks)
{
  const size_t before = 1500, after = 1500 + (size_t)memory;
  const size_t heldFrom = before, skipFrom = before + (size_t)memory + 1;
  const size_t heldLength = (size_t)(memory + 1 + leftOut + tail);
  std::vector<double> signal = playedNotes(before, 1.0);
  signal.resize(before + heldLength, held);
  const auto notes = playedNotes(after, 2.3);
  signal.insert(signal.end(), notes.begin(), notes.end());
  std::vector<double> shortened(signal.begin(), signal.begin() + (long)skipFrom);
  shortened.insert(shortened.end(), signal.begin() + (long)skipFrom + leftOut, signal.end());

  int largest = 1;
  for (int b : fullBlocks)
    largest = std::max(largest, b);
  for (int b : skippingBlocks)
    largest = std::max(largest, b);
  auto full = preparedModel(factory, largest);
  auto skipping = preparedModel(factory, largest);
  const Outputs fullOut = runInBlocks(*full, signal, fullBlocks);
  const Outputs skippingOut = runInBlocks(*skipping, shortened, skippingBlocks);

  for (size_t c = 0; c < fullOut.size(); ++c)
  {
    const double resting = skippingOut[c][skipFrom - 1];
    for (size_t t = 0; t < signal.size(); ++t)
    {
      const bool leftOutHere = t >= skipFrom && t < skipFrom + (size_t)leftOut;
      const double expected = leftOutHere ? resting : skippingOut[c][t < skipFrom ? t : t - (size_t)leftOut];
      if (!sameBits(fullOut[c][t], expected))
        return ::testing::AssertionFailure()
               << "output " << c << ", sample " << t << " (the held stretch runs from " << heldFrom << " to "
               << heldFrom + heldLength << ", samples " << skipFrom << " to " << skipFrom + (size_t)leftOut
               << " left out): " << fullOut[c][t] << " with every sample run, " << expected
               << (leftOutHere ? " resting" : " with some left out");
    }
  }
  return ::testing::AssertionSuccess();
}

// Both checks over a model's held values (+0.0, -0.0 and a constant) and several block cuttings. With
// exactReach the impulse must reach the memory figure; trained weights can leave the far end of the
// longest path below the output's rounding, so there it need only stay within it.
inline void expectMemoryContract(const ModelFactory& factory, const std::string& what, bool exactReach = true)
{
  const long memory = factory()->GetMemorySamples();
  ASSERT_GE(memory, 0) << what;
  for (int block : {1, 64, 97})
  {
    const long reach = impulseReach(factory, memory, block);
    if (exactReach)
      EXPECT_EQ(reach, memory) << what << ", blocks of " << block;
    else
      EXPECT_LE(reach, memory) << what << ", blocks of " << block;
  }
  struct Cutting
  {
    std::vector<int> full, skipping;
  };
  const Cutting cuttings[] = {{{64}, {64}}, {{1, 7, 64}, {97, 3}}, {{512}, {13, 256, 5}}};
  for (double held : {0.0, -0.0, 0.25})
    for (const auto& cutting : cuttings)
      EXPECT_TRUE(leavingOutAHeldStretchChangesNothing(factory, memory, held, 777 + memory, 40, cutting.full,
                                                       cutting.skipping))
          << what << ", held " << held;
}
} // namespace gravelhorn::testing
