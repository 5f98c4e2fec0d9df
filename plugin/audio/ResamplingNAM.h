#pragma once

#include <array>
#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "plugin/audio/RBJFilters.h"
#include "plugin/audio/SteadyInputSkipper.h"

namespace quenby_sound
{
// Runs a model at its own rate (48 kHz for the built-in profiles) inside a stream at another rate: the
// host-rate input is low-passed (host above the model), interpolated down or up to the model's rate,
// run through the model in chunks, low-passed (host below the model), and interpolated back. The added
// delay is a fixed, whole number of host samples (getLatency). Within 0.5 Hz of the model's rate the
// model is called directly on the host samples. Every call of the model goes through a
// SteadyInputSkipper, which leaves the model out where its input has held one value (silence), or
// repeated one cycle of the two rates (a resting pedal before it), for longer than it remembers, and
// gives the same samples.
// Lifecycle: prepare (allocates; not on the audio thread), then process from one thread; forgetModelHistory
// whenever the model is reset or run elsewhere.
class FixedRateNamIsland
{
public:
  static constexpr double kModelRate = 48000.0;

  // hostRate <= 1 counts as the model's rate, modelRate <= 1 as 48 kHz, maxBlock < 1 as 1. Discards all
  // queued audio and filter state.
  void prepare(double hostRate, int maxBlock, double modelRate = kModelRate);
  // Audio thread. Converts n host samples; input and output may be the same buffer.
  void process(nam::DSP& model, double* input, double* output, int n);
  // Audio thread. The resampling path on one chunk of at most the prepared block size, in place.
  void processActive(nam::DSP& model, float* buffer, int n);
  // Audio thread. The same on two channels' islands (a stereo pedal), bit for bit as two calls of
  // process; when the islands are in step their filters and interpolators share loops.
  static void processPair(FixedRateNamIsland& left, nam::DSP& leftModel, double* leftInput, double* leftOutput,
                          FixedRateNamIsland& right, nam::DSP& rightModel, double* rightInput,
                          double* rightOutput, int n);
  // True when both resample, were prepared alike and have been fed the same numbers of samples since.
  bool inStepWith(const FixedRateNamIsland& other) const noexcept;
  // After the model was reset or fed outside process: what it was fed before is no longer known.
  void forgetModelHistory() noexcept { modelCalls.forget(); }

  int getLatency() const { return latency; }
  // The latency of an island prepared for these rates (allocates; not on the audio thread).
  static int latencyFor(double hostRate, double modelRate = kModelRate);
  bool isActive() const { return active; }
  double getModelRate() const { return modelRate; }
  // The largest block the model is given in one call; models must be sized for at least this.
  int getModelBlockLimit() const { return modelBlockLimit; }

  // Five-point Lagrange interpolation over a ring of five samples whose oldest sample is at
  // ring[index]; offset 0 gives the middle sample, 1 the one after it.
  static float lagrangeValueAtOffset(const float* ring, float offset, int index) noexcept;
  // Audio thread. x through both sections; a non-finite result clears both and gives 0.
  static float lowPassPair(RBJBiquad& first, RBJBiquad& second, float x) noexcept;
  // Audio thread. The same on n samples in place.
  static void lowPassPair(RBJBiquad& first, RBJBiquad& second, float* samples, int n) noexcept;

  // Steps through a stream of samples at a fixed ratio, interpolating each output sample from the five
  // most recent input samples with lagrangeValueAtOffset (bit for bit).
  struct Interpolator
  {
    // The five samples consumed last, oldest first (zeros before any).
    std::array<float, 5> window{};
    double position = 1.0;

    // Produces numOut samples from input[0...available), stepping by step input samples per output.
    // Never reads past input[available - 1]. Returns the number of input samples consumed.
    size_t run(const float* input, size_t available, double step, float* out, int numOut) noexcept;
    // The same for N channels at once, whose positions must be equal: they step together.
    template <size_t N>
    static size_t runLinked(Interpolator* const* channels, const float* const* inputs, size_t available,
                            double step, float* const* outs, int numOut) noexcept;

  private:
    // Outputs are stepped, then interpolated, a tile at a time.
    static constexpr int kTile = 64;
    // The window followed by the input's first five samples (zeros past available).
    void prepareHead(const float* input, size_t available, float* head) const noexcept;
    static void lagrangeTile(const float* const* windows, const float* offsets, float* out, int count) noexcept;
  };

private:
  // A channel's two sections and the samples they filter in place.
  struct SectionPair
  {
    RBJBiquad* first;
    RBJBiquad* second;
    float* samples;
  };
  template <size_t N>
  using Sections = std::array<SectionPair, N>;
  template <size_t N>
  static void lowPassPairs(const Sections<N>& channels, int n) noexcept;

  // An island with its model and its chunk of samples.
  struct Lane
  {
    FixedRateNamIsland* island;
    nam::DSP* model;
    float* buffer;
  };
  template <size_t N>
  using Lanes = std::array<Lane, N>;
  // The resampling path on N islands in step with each other (see inStepWith).
  template <size_t N>
  static void processActiveLinked(const Lanes<N>& lanes, int n);
  static void processActivePair(FixedRateNamIsland& left, nam::DSP& leftModel, float* leftBuffer,
                                FixedRateNamIsland& right, nam::DSP& rightModel, float* rightBuffer, int n);

  // Drops consumed samples from the front once enough have piled up, without reallocating.
  static void compact(std::vector<float>& queue, size_t& readIndex) noexcept;
  void runModel(nam::DSP& model, double* samples, int n);
  // The delay, in whole host samples, of a low tone through the prepared island; estimate within a
  // fraction of the tone's period.
  int measureLatency(int estimate) const;

  bool active = false;
  bool hostAboveModel = false;
  bool hostBelowModel = false;
  double hostRate = kModelRate;
  double modelRate = kModelRate;
  double inputStep = 1.0;  // host samples per model sample
  double outputStep = 1.0; // model samples per host sample
  int maxChunk = 1;
  int latency = 0;
  int modelBlockLimit = 1;
  Interpolator inputInterpolator;
  Interpolator outputInterpolator;
  // Butterworth sections designed by the framework's low-pass.
  RBJBiquad inputFilter1, inputFilter2, outputFilter1, outputFilter2, modelFilter1, modelFilter2;
  std::vector<float> chunkScratch;
  std::vector<float> inputQueue;  // host-rate samples
  std::vector<float> outputQueue; // model-rate samples
  std::vector<float> modelBlock;
  std::vector<double> modelBlockDouble;
  size_t inputReadIndex = 0;
  size_t outputReadIndex = 0;
  SteadyInputSkipper modelCalls;
};
} // namespace quenby_sound

// A mono model at the host's rate that owns a model at its own rate (48 kHz unless given) and runs it
// through a FixedRateNamIsland. Lifecycle: construct and Reset (loader thread or preparation), prewarm,
// then process on the audio thread only, which allocates nothing.
class ResamplingNAM : public nam::DSP
{
public:
  // Copies the model's loudness and calibration levels; prepares for blocks of up to 2048 samples.
  // modelRate <= 1 counts as 48 kHz.
  ResamplingNAM(std::unique_ptr<nam::DSP> model, double hostRate,
                double modelRate = quenby_sound::FixedRateNamIsland::kModelRate);
  ~ResamplingNAM() override;

  // Prewarms the inner model at 48 kHz.
  void prewarm() override;
  // Audio thread. Channel 0 of input to channel 0 of output; nothing without a model or for n <= 0.
  void process(double** input, double** output, int n) override;
  // Allocates. hostRate <= 1 counts as 48 kHz, maxBlock < 1 as 1. Does not prewarm.
  void Reset(double hostRate, int maxBlock) override;

  // Audio thread. The same as process on two plain buffers, which may be the same one.
  void process(double* input, double* output, int n);
  // Audio thread. Both channels of a stereo pedal, bit for bit as left.process and right.process, in
  // less time when both resample alike.
  static void processPair(ResamplingNAM& left, double* leftInput, double* leftOutput, ResamplingNAM& right,
                          double* rightInput, double* rightOutput, int n);
  // Added delay in host samples.
  int getLatency() const { return island.getLatency(); }
  double getEncapsulatedSampleRate() const { return modelRate; }
  nam::DSP* getModel() const { return model.get(); }
  // Gain that brings this model to the built-in profiles' level; 1 unless set. Read by the audio thread,
  // set before the wrapper is handed to it.
  double getLevelGain() const { return levelGain; }
  void setLevelGain(double gain) { levelGain = gain; }

private:
  void prepareFor(double hostRate, int maxBlock);

  std::unique_ptr<nam::DSP> model;
  double modelRate;
  double levelGain = 1.0;
  quenby_sound::FixedRateNamIsland island;
};
