#pragma once

#include <unordered_set>
#include <vector>

#include "dsp/dsp.h"

namespace dsp
{
namespace noise_gate
{
class Gain;

// Settings of a Trigger. Times in seconds, threshold in dB (power), ratio in dB per dB squared.
struct TriggerParams
{
  double time = 0.05; // half-life of the power smoothing
  double threshold = -60.0;
  double ratio = 1.5;
  double openTime = 0.002; // from fully closed to open, at the fastest
  double holdTime = 0.05;  // below threshold before closing starts
  double closeTime = 0.05; // from open to fully closed, at the fastest
};

// Follows each channel's smoothed power and computes a gain reduction in dB per channel and frame,
// handed to its listeners (and readable through GetGainReductionDB) after every Process. The input
// passes through unchanged. A channel starts closed; the per-channel state persists across calls and
// is rebuilt (closed) only when the channel count changes.
//
// Real-time use: call Prepare(channels, maxFrames) before audio runs, with the channel count every
// later Process will use and the largest frame count. Process then allocates nothing for any frame
// count up to maxFrames, and neither does a Gain prepared the same way that receives the reduction,
// either as a listener or through Gain::SetGainReductionDB(trigger.GetGainReductionDB()).
class Trigger : public DSP
{
public:
  enum class State
  {
    MOVING = 0,
    HOLDING = 1
  };

  // Message thread or before audio runs.
  void SetParams(const TriggerParams& newParams) { params = newParams; }
  const TriggerParams& GetParams() const { return params; }
  void SetSampleRate(double newSampleRate) { sampleRate = newSampleRate; }
  double GetSampleRate() const { return sampleRate; }
  // Registers a gain stage that receives a copy of the gain reduction after every Process.
  void AddListener(Gain* gain);
  // Sizes every buffer for numChannels channels and up to maxFrames frames. A changed channel count
  // restarts the gate closed, as a Process with that count would.
  void Prepare(size_t numChannels, size_t maxFrames);

  // Audio thread. Computes the gain reduction of these frames and returns the unchanged input copies.
  double** Process(double** inputs, const size_t numChannels, const size_t numFrames) override;

  // Gain reduction of the last Process, [channel][frame], in dB (0 = open).
  const std::vector<std::vector<double>>& GetGainReductionDB() const { return gainReductionDB; }

private:
  void _PrepareBuffers(const size_t numChannels, const size_t numFrames) override;
  double _GetMaxGainReduction() const;

  TriggerParams params;
  std::vector<State> states;
  std::vector<double> levels; // smoothed power per channel
  std::vector<std::vector<double>> gainReductionDB;
  std::vector<double> lastGainReductionDB;
  double sampleRate = 48000.0;
  std::vector<double> timeHeld; // seconds below threshold while holding
  std::unordered_set<Gain*> listeners;
};

// Applies a gain reduction in dB to each channel and frame: output = input x 10^(dB / 10).
// Real-time use: Prepare(channels, maxFrames) before audio runs; SetGainReductionDB and Process then
// allocate nothing for up to that many channels and frames.
class Gain : public DSP
{
public:
  void Prepare(size_t numChannels, size_t maxFrames);
  // Copies the table into this stage's storage, reusing it where it is large enough.
  void SetGainReductionDB(const std::vector<std::vector<double>>& gainReduction);
  const std::vector<std::vector<double>>& GetGainReductionDB() const { return gainReductionDB; }

  // Audio thread. Throws std::runtime_error when the channel or frame count differs from the
  // gain-reduction table's.
  double** Process(double** inputs, const size_t numChannels, const size_t numFrames) override;

private:
  std::vector<std::vector<double>> gainReductionDB;
};
} // namespace noise_gate
} // namespace dsp
