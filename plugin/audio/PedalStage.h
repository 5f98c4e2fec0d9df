#pragma once

#include <array>

#include "plugin/audio/ParameterRamp.h"
#include "plugin/audio/ResamplingNAM.h"
#include "plugin/audio/SwitchFade.h"

// One drive pedal of the stage: its model's output (wet) mixed with its input (dry), the dry path
// delayed by the model's resampling latency so that wet and dry stay aligned. Every switch fades
// (SwitchFade): a new model fades in over the one it replaces, which keeps running until it is out, and
// the footswitch fades between the pedal and its delayed input, the model running until it is out; a
// turned mix knob ramps. The pedal works in buffers its owner lends it for each block; it owns only its
// dry delay lines and where its fades and ramps are.
// Lifecycle: prepare and restartDryDelays while no audio runs (message thread); process on the audio
// thread, which neither allocates nor locks.
class PedalStage
{
public:
  // The longest dry delay, in host samples.
  static constexpr int dryDelayCapacity = 4096;

  // The block's buffers, per channel (left, right): the pedal's input, replaced by its output (main),
  // where its models write (wet, and previousWet for a model fading out), and room for a copy of the
  // input (dry).
  struct Buffers
  {
    std::array<double*, 2> main, wet, dry, previousWet;
  };

  // The models of a block (left, right; null where there is none): the ones the pedal plays, and, while
  // a change fades in, the ones they replace. Previous models may be withdrawn (null) at any block; the
  // fade then ends at once.
  struct Models
  {
    std::array<ResamplingNAM*, 2> current{}, previous{};
  };


  // Message thread, while no audio runs. Switches and knobs start where the settings are, without a
  // fade; the models of the next block count as the pedal's own, not as a change.
  void prepare(const SwitchFade& fade, int rampLength, bool bypassed, double mix);
  // Empties both dry delay lines.
  void restartDryDelays();

  // Audio thread. Runs numSamples samples of numChannels channels (1 or 2) through the models unless
  // bypassed (a pedal without a model passes its dry signal), and mixes (0 dry ... 1 wet). With
  // normalise, the wet signal takes the model's level gain. The dry delay follows the latency of the
  // model the pedal runs, or latencyWithoutModel without one. Returns true when a current model's output
  // went non-finite (it is silenced) and that model had not been reported before: its owner should have
  // a fresh one built.
  bool process(const Buffers& buffers, const Models& models, bool bypassed, bool normalise, double mix,
               int latencyWithoutModel, int numChannels, int numSamples);
  // After process: false while a model change is still fading, that is while the previous models may
  // still be run.
  bool hasSettled() const { return !modelFading; }

private:
  // A fixed ring that every input sample passes through, read at the delay of whichever model is
  // heard, so that a change of latency needs no restart.
  struct DryDelayLine
  {
    static constexpr int mask = dryDelayCapacity - 1;
    std::array<double, dryDelayCapacity> buffer{};
    int writeIndex = 0;

    // The sample delay samples before the one about to be written (0: nothing is read).
    double read(int delay) const { return buffer[(size_t)((writeIndex - delay) & mask)]; }
    void write(double x)
    {
      buffer[(size_t)writeIndex] = x;
      writeIndex = (writeIndex + 1) & mask;
    }
  };
  static_assert((dryDelayCapacity & (dryDelayCapacity - 1)) == 0, "the dry ring wraps by a mask");

  // Runs a pair of models (either may be null) into wet, each channel's output finite and normalised;
  // true when a model's output went non-finite.
  static bool runModels(const std::array<ResamplingNAM*, 2>& models, const std::array<double*, 2>& input,
                        const std::array<double*, 2>& wet, bool normalise, int numChannels, int numSamples,
                        std::array<bool, 2>& nonFinite);
  static int latencyOf(const std::array<ResamplingNAM*, 2>& models, int latencyWithoutModel);

  const SwitchFade* fade = nullptr;
  std::array<DryDelayLine, 2> dryDelays{};
  ParameterRamp<double> mixRamp;
  // How far the pedal is engaged: fade->length() fully, 0 bypassed.
  int engaged = 0;
  // The models of the last block, to tell a change; and how far a change has faded in.
  std::array<const ResamplingNAM*, 2> lastModels{};
  bool modelsKnown = false;
  bool modelFading = false;
  int modelFadePosition = 0;
  // The model last reported for non-finite output, so that a model that keeps producing it is rebuilt
  // once, not on every block. Audio thread only.
  const ResamplingNAM* rebuildRequestedFor = nullptr;
};
