#include "plugin/audio/PedalStage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// True when every sample is finite; otherwise non-finite samples are replaced by 0.
bool keepFinite(double* samples, int numSamples)
{
  bool finite = true;
  for (int s = 0; s < numSamples; ++s)
    finite &= std::isfinite(samples[s]);
  if (!finite)
    for (int s = 0; s < numSamples; ++s)
      if (!std::isfinite(samples[s]))
        samples[s] = 0.0;
  return finite;
}
} // namespace

void PedalStage::restartDryDelays(int latency)
{
  for (auto& line : dryDelays)
    line.restart(latency);
}

bool PedalStage::process(const Buffers& buffers, ResamplingNAM* left, ResamplingNAM* right, bool bypassed,
                         bool normalise, double mix, int latencyWithoutModel, int numChannels, int numSamples)
{
  bool rebuild = false;
  // The dry path follows the latency of the model the pedal runs; a new model at another rate
  // restarts it.
  const ResamplingNAM* timing = left != nullptr ? left : right;
  const int latency =
      juce::jlimit(0, dryDelayCapacity, timing != nullptr ? timing->getLatency() : latencyWithoutModel);
  for (int k = 0; k < numChannels; ++k)
  {
    std::copy(buffers.main[(size_t)k], buffers.main[(size_t)k] + numSamples, buffers.dry[(size_t)k]);
    std::fill(buffers.wet[(size_t)k], buffers.wet[(size_t)k] + numSamples, 0.0);
  }
  // A stereo pedal's two models run together: their resamplers then share loops.
  const bool runsPair = numChannels == 2 && left != nullptr && right != nullptr && !bypassed;
  if (runsPair)
    ResamplingNAM::processPair(*left, buffers.main[0], buffers.wet[0], *right, buffers.main[1],
                               buffers.wet[1], numSamples);

  for (int k = 0; k < numChannels; ++k)
  {
    double* main = buffers.main[(size_t)k];
    double* wet = buffers.wet[(size_t)k];
    double* dry = buffers.dry[(size_t)k];
    auto& line = dryDelays[(size_t)k];
    ResamplingNAM* model = k == 0 ? left : right;
    if (line.length != latency)
      line.restart(latency);

    const bool runsModel = model != nullptr && !bypassed;
    if (runsModel)
    {
      if (!runsPair)
        model->process(main, wet, numSamples);
      // A model whose state went non-finite would stay that way: its output is silenced and a fresh one
      // is asked for (once per model, in case a model file produces it on its own).
      if (!keepFinite(wet, numSamples) && rebuildRequestedFor != model)
      {
        rebuildRequestedFor = model;
        rebuild = true;
      }
      const double gain = model->getLevelGain();
      if (normalise && gain != 1.0)
        for (int s = 0; s < numSamples; ++s)
          wet[s] *= gain;
    }

    if (line.length == 0)
    {
      if (runsModel)
        for (int s = 0; s < numSamples; ++s)
          main[s] = dry[s] * (1.0 - mix) + wet[s] * mix;
      else
        for (int s = 0; s < numSamples; ++s)
          main[s] = dry[s] * mix + dry[s] * (1.0 - mix);
      continue;
    }

    for (int s = 0; s < numSamples; ++s)
    {
      const double d = line.buffer[(size_t)line.writeIndex];
      line.buffer[(size_t)line.writeIndex] = dry[s];
      line.writeIndex = line.writeIndex + 1 < line.length ? line.writeIndex + 1 : 0;
      const double w = runsModel ? wet[s] : d;
      main[s] = d * (1.0 - mix) + w * mix;
    }
  }
  return rebuild;
}
