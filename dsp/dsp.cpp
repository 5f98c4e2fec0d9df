/*
 * Keeps the per-channel output vectors and a reusable array of raw pointers to them in step.
 * _PrepareBuffers sizes both, and _GetPointers refreshes the array before Process returns it.
 */
#include "dsp/dsp.h"

#include <stdexcept>

namespace dsp
{
void DSP::_PrepareBuffers(const size_t numChannels, const size_t numFrames)
{
  const size_t oldChannels = mOutputPointersSize;
  const size_t oldFrames = mOutputs.empty() ? 0 : mOutputs[0].size();
  if (numChannels == oldChannels && numFrames == oldFrames && mOutputs.size() == numChannels)
    return;
  mOutputs.resize(numChannels);
  if (numChannels != oldChannels || !mOutputPointers)
  {
    if (numChannels > mOutputPointersCapacity || !mOutputPointers)
    {
      // At least one entry is allocated, so a zero-channel call still leaves a non-null array and
      // _GetPointers does not throw.
      mOutputPointers.reset(new double*[numChannels > 0 ? numChannels : 1]());
      mOutputPointersCapacity = numChannels;
    }
    mOutputPointersSize = numChannels;
  }
  for (auto& channel : mOutputs)
    channel.resize(numFrames, 0.0);
}

double** DSP::_GetPointers()
{
  if (!mOutputPointers)
    throw std::runtime_error("Output pointers not allocated!");
  for (size_t c = 0; c < mOutputs.size() && c < mOutputPointersSize; ++c)
  {
    if (mOutputs[c].empty())
      throw std::runtime_error("Output buffer not allocated!");
    // Repointed on each call, since a resize in _PrepareBuffers may have moved the channel's data.
    mOutputPointers[c] = mOutputs[c].data();
  }
  return mOutputPointers.get();
}
} // namespace dsp
