#pragma once

#include <array>

#include "plugin/audio/ResamplingNAM.h"

// One drive pedal of the stage: its model's output (wet) mixed with its input (dry), the dry path
// delayed by the model's resampling latency so that wet and dry stay aligned. The pedal works in
// buffers its owner lends it for each block; it owns only its dry delay lines.
// Lifecycle: restartDryDelays while no audio runs (message thread); process on the audio thread, which
// neither allocates nor locks.
class PedalStage
{
public:
  // The longest dry delay, in host samples.
  static constexpr int dryDelayCapacity = 4096;

  // The block's buffers, per channel (left, right): the pedal's input, replaced by its output (main),
  // where its model writes (wet), and room for a copy of the input (dry).
  struct Buffers
  {
    std::array<double*, 2> main, wet, dry;
  };

  // Empties both dry delay lines and gives them this length (0 ... dryDelayCapacity).
  void restartDryDelays(int latency);

  // Audio thread. Runs numSamples samples of numChannels channels (1 or 2) through the models (left,
  // right; either may be null, and a pedal without a model passes its dry signal) unless bypassed, and
  // mixes (0 dry ... 1 wet). With normalise, the wet signal takes the model's level gain. The dry delay
  // follows the latency of the model the pedal runs, or latencyWithoutModel without one; a new latency
  // restarts it. Returns true when a model's output went non-finite (it is silenced) and that model had
  // not been reported before: its owner should have a fresh one built.
  bool process(const Buffers& buffers, ResamplingNAM* left, ResamplingNAM* right, bool bypassed,
               bool normalise, double mix, int latencyWithoutModel, int numChannels, int numSamples);

private:
  struct DryDelayLine
  {
    std::array<double, dryDelayCapacity> buffer{};
    int length = 0;
    int writeIndex = 0;

    // Empties the line and gives it a new length.
    void restart(int newLength)
    {
      buffer.fill(0.0);
      length = newLength;
      writeIndex = 0;
    }
  };

  std::array<DryDelayLine, 2> dryDelays{};
  // The model last reported for non-finite output, so that a model that keeps producing it is rebuilt
  // once, not on every block. Audio thread only.
  const ResamplingNAM* rebuildRequestedFor = nullptr;
};
