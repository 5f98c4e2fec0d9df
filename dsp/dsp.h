#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace dsp
{
// Multichannel block processor on double samples: Process() reads one array per channel and returns
// one output array per channel, owned by the object and valid until the next call.
// Buffers follow the channel and frame counts of the calls; they are only reallocated when a count
// exceeds what was seen before, so after one call at the largest size (or a Prepare step of a derived
// class) processing allocates nothing.
class DSP
{
public:
  DSP() = default;
  virtual ~DSP() = default;
  DSP(const DSP&) = delete;
  DSP& operator=(const DSP&) = delete;

  // Audio thread. inputs holds numChannels pointers to numFrames samples each.
  virtual double** Process(double** inputs, const size_t numChannels, const size_t numFrames) = 0;

protected:
  // Resizes the outputs to numChannels x numFrames (new samples are 0).
  virtual void _PrepareBuffers(const size_t numChannels, const size_t numFrames);
  // The output pointer array, filled with the data of each output channel.
  // Throws std::runtime_error when the array or a channel buffer is missing.
  double** _GetPointers();

  std::vector<std::vector<double>> mOutputs;
  // Owned array of mOutputPointersSize entries, one per output channel.
  std::unique_ptr<double*[]> mOutputPointers;
  size_t mOutputPointersSize = 0;
  // Entries allocated behind mOutputPointers; a channel count up to this reuses the array.
  size_t mOutputPointersCapacity = 0;
};
} // namespace dsp
