#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

#include "dsp/noise_gate.h"
#include "plugin/audio/CabinetStage.h"
#include "plugin/audio/MeterDetectors.h"
#include "plugin/audio/ParameterRamp.h"
#include "plugin/audio/PedalStage.h"
#include "plugin/audio/RBJFilters.h"
#include "plugin/audio/ResamplingNAM.h"
#include "plugin/audio/SwitchFade.h"

// The whole audio path of the plug-in, one block at a time: input gain, input meters, noise gate,
// tight high-pass, pedal A, pedal B, tame low-pass, the three EQ bands, output gain, DC blocker and
// output meters. It owns every piece of audio-thread state; the models it runs and the settings it
// follows are handed to it for each block, and it knows nothing of hosts, parameters or loaders.
// Nothing changes between two samples: switches fade (SwitchFade) and knobs ramp (ParameterRamp), and
// settings that stay put render exactly as they would have from the start.
// Lifecycle: construction (sized for blocks of minimumScratchCapacity) and prepare allocate, on the
// message thread while no audio runs; then process runs on one audio thread, which never allocates,
// locks or waits. restartDryDelays is for the message thread while no audio runs too; pedalLatency may
// be called from any thread, the getters from the message thread and the audio thread.
class StageChain
{
public:
  static constexpr int minimumScratchCapacity = 4096;
  static constexpr int dryDelayCapacity = PedalStage::dryDelayCapacity;
  // How long a turned knob takes to arrive, and how many samples a moving filter keeps each design.
  static constexpr double rampSeconds = 0.02;
  static constexpr int rampPiece = 32;

  // What the chain follows in one block: the parameters' plain values, as the parameter layout declares
  // them (the defaults here are the layout's), and each pedal's "Normalise level" switch.
  struct Settings
  {
    struct Pedal
    {
      bool bypass = false;
      float mix = 0.5f; // 0 dry ... 1 wet
      bool normaliseLevel = true;
    };

    float input = 0.0f; // dB
    bool gateActive = true;
    float tight = 0.0f; // high-pass corner in kHz, 0 ... 0.6
    std::array<Pedal, 2> pedals{Pedal{}, Pedal{true, 0.5f, true}};
    float highCut = 0.0f; // the tame low-pass, 0 (off) ... 1
    float tone = 0.0f;    // -100 ... 100 %
    float mid = 0.0f;     // dB
    float shape = 1.0f;   // the mid band's Q
    float output = 0.0f;  // dB
    CabinetStage::Settings cabinet;
  };

  // One pedal's models for this block (left, right); null where the pedal has none.
  using PedalModels = std::array<ResamplingNAM*, 2>;
  // The same, with the models a change replaces while it fades in.
  using FadingModels = PedalStage::Models;

  // Where the chain publishes its meter readings (left, right), in dB; see MeterDetectors.
  struct MeterSlots
  {
    std::array<std::atomic<float>*, 2> inputPeak, inputRms, outputPeak, outputRms;
  };

  explicit StageChain(const MeterSlots& meters);
  StageChain(const StageChain&) = delete;
  StageChain& operator=(const StageChain&) = delete;

  // Message thread, while no audio runs. Sizes the chain for blocks of up to maxBlock samples (at least
  // minimumScratchCapacity) and channels processed channels (1 or 2), empties every filter, detector
  // and the gate, designs the filters for settings and puts every switch and knob where they are,
  // without a fade.
  void prepare(double sampleRate, int maxBlock, int channels, const Settings& settings);
  // Message thread, while no audio runs. The dry delay of a pedal without a model becomes the one at
  // sampleRate, and both pedals' dry delay lines restart empty.
  void restartDryDelays(double sampleRate);

  // Audio thread. Runs one block of at most getScratchCapacity() samples in place. The buffer holds
  // numInputs input channels; numOutputs output channels are written, those beyond the processed ones
  // (the first one or two channels both sides have) silent. A mono block runs the left models only.
  // Returns the pedals (bit 1: A, bit 2: B) whose model's output went non-finite, each model reported
  // once, so that their owner can have fresh models built.
  int process(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, const Settings& settings,
              const FadingModels& pedalA, const FadingModels& pedalB);
  int process(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, const Settings& settings,
              const PedalModels& pedalA, const PedalModels& pedalB)
  {
    return process(buffer, numInputs, numOutputs, settings, FadingModels{pedalA, {}}, FadingModels{pedalB, {}});
  }
  // After process: false while a pedal (0 or 1) still fades from the previous models it was handed.
  bool hasPedalSettled(int pedal) const { return pedals[(size_t)pedal].hasSettled(); }
  const SwitchFade& getSwitchFade() const { return switchFade; }
  // The cabinet, for its loader to hand it responses (see CabinetStage for the threads).
  CabinetStage& getCabinet() { return cabinet; }

  // A pedal's latency in host samples: its model's, or without a model the rate's dry delay. Any thread.
  int pedalLatency(const ResamplingNAM* model) const;
  // The latency a model at 48 kHz adds at sampleRate, in host samples.
  static int pedalLatencyFor(double sampleRate);
  int getScratchCapacity() const { return (int)scratch[0][0].size(); }
  double getSampleRate() const { return sampleRate; }

private:
  void prepareScratch(int capacity);
  void updateTightFilterIfNeeded(float tight);
  void updateTameFilterIfNeeded(float highCut);
  void runTight(double* left, double* right, int numSamples);
  void runTame(float highCut, int numChannels, int numSamples);
  void prepareSwitches(const Settings& settings);
  void runTonesAndOutput(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                         const CabinetStage::Settings& cabinetSettings);
  void updateEqFilters(float tone, float mid, float shape);
  // The gate's detector follows the signal whether or not the gate is on, so that switching it on
  // finds it open on a ringing note instead of closed (a cut to silence); its gain applies only when on.
  void updateGate(double thresholdDb, int numChannels, int numSamples, bool active);
  void clearNonFiniteFilterStates();

  const MeterSlots meters;

  // Pairs (left, right): main signal, pedal A wet, pedal B wet, dry copy, wet of models fading out.
  std::array<std::array<std::vector<double>, 2>, 5> scratch;
  // Per-sample gains of a block (input, output), as their ramps give them.
  std::vector<float> inputGains, outputGains;
  std::array<double*, 2> channelPointers{};
  // Pedal A and B, and the parts of the scratch each works in.
  std::array<PedalStage, 2> pedals;
  std::array<PedalStage::Buffers, 2> pedalBuffers{};
  // Dry delay of a pedal without a model; written while no audio runs, read by the audio thread, which
  // otherwise follows the latency of the model it runs.
  std::atomic<int> dryLatencyWithoutModel{0};
  std::array<MeterDetectors::RollingRms, 2> inputRms, outputRms;

  dsp::noise_gate::Trigger gateTrigger;
  dsp::noise_gate::Gain gateGain;

  std::array<RBJHighPass, 2> tightFilters;
  std::array<RBJBiquad, 2> tameFilters, lowShelfFilters, highShelfFilters, peakFilters;
  std::array<RBJBiquad, 2> dcBlockers; // the framework's 20 Hz high-pass design

  CabinetStage cabinet;
  SwitchFade switchFade;
  ParameterRamp<float> inputGainRamp, outputGainRamp, tightRamp, tameRamp, toneRamp, midRamp, shapeRamp;
  // The tame low-pass fades in and out like a switch (tameFade: 0 unfiltered ... the fade's length
  // filtered); it runs while it is heard at all.
  int tameFade = 0;
  double sampleRate = 44100.0;
  float lastTight = -1.0f, lastTame = -1.0f;
  bool tameActive = false;
  float lastTone = -1000.0f, lastMid = -1000.0f, lastShape = -1.0f;
  double lastEqSampleRate = -1.0;
};
