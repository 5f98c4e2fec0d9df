#include "dsp/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace dsp
{
namespace noise_gate
{
namespace
{
// Smoothed power is kept in [1e-12, 1000]: -120 dB is the floor of the level detector.
constexpr double kMinLevel = 1e-12;
constexpr double kMaxLevel = 1000.0;
constexpr double kFloorDB = -120.0;
// Halving the remaining distance never reaches 0 dB on its own: it stalls at the smallest denormal
// unless denormals are flushed. Within 1e-16 dB of open the applied gain 10^(dB / 10) is exactly 1.0
// in double precision, so the gate counts as open there.
constexpr double kOpenSnapDB = -1e-16;
} // namespace

void Trigger::AddListener(Gain* gain)
{
  listeners.insert(gain);
}

double Trigger::_GetMaxGainReduction() const
{
  const double headroom = kFloorDB - params.threshold;
  return params.threshold > kFloorDB ? -params.ratio * headroom * headroom : 0.0;
}

void Trigger::Prepare(size_t numChannels, size_t maxFrames)
{
  _PrepareBuffers(numChannels, maxFrames);
}

void Trigger::_PrepareBuffers(const size_t numChannels, const size_t numFrames)
{
  const size_t oldChannels = gainReductionDB.size();
  const size_t oldFrames = oldChannels > 0 ? gainReductionDB[0].size() : 0;
  DSP::_PrepareBuffers(numChannels, numFrames);
  if (numChannels == oldChannels && numFrames == oldFrames)
    return;
  const double maxGainReduction = _GetMaxGainReduction();
  if (numChannels != oldChannels)
  {
    gainReductionDB.resize(numChannels);
    lastGainReductionDB.assign(numChannels, maxGainReduction);
    states.assign(numChannels, State::MOVING);
    levels.assign(numChannels, kMinLevel);
    timeHeld.assign(numChannels, 0.0);
  }
  for (auto& channel : gainReductionDB)
    channel.assign(numFrames, maxGainReduction);
}

double** Trigger::Process(double** inputs, const size_t numChannels, const size_t numFrames)
{
  _PrepareBuffers(numChannels, numFrames);

  const double alpha = std::pow(2.0, -1.0 / (params.time * sampleRate));
  const double maxGainReduction = _GetMaxGainReduction();
  const double openStep = -maxGainReduction / params.openTime / sampleRate;
  const double closeStep = maxGainReduction / params.closeTime / sampleRate;
  const double secondsPerFrame = 1.0 / sampleRate;
  // While the gate holds open, the level is only compared with the threshold, and the logarithm is most
  // of the detector's cost. Compared with the threshold's power instead, with a margin of 1e-9 (4e-9 dB,
  // far above the logarithm's rounding) either side; within the margin the level in dB decides as before,
  // so the result is the same to the bit.
  const double thresholdLevel = std::pow(10.0, params.threshold / 10.0);
  const bool compareLevels = thresholdLevel > 0.0 && std::isfinite(thresholdLevel);
  const double surelyBelow = thresholdLevel * (1.0 - 1e-9);
  const double surelyAbove = thresholdLevel * (1.0 + 1e-9);

  for (size_t c = 0; c < numChannels; c++)
  {
    State state = states[c];
    double level = levels[c];
    double gain = lastGainReductionDB[c];
    double held = timeHeld[c];
    const double* input = inputs[c];
    double* reduction = gainReductionDB[c].data();
    double loggedLevel = kMinLevel, loggedLevelDB = 10.0 * std::log10(kMinLevel);
    for (size_t f = 0; f < numFrames; f++)
    {
      const double x = input[f];
      level = level * alpha + x * x * (1.0 - alpha);
      // Written so that a NaN sample drops to the floor instead of sticking in the detector.
      if (!(level > kMinLevel))
        level = kMinLevel;
      else if (level > kMaxLevel)
        level = kMaxLevel;

      if (state == State::HOLDING)
      {
        gain = 0.0;
        reduction[f] = 0.0;
        bool below;
        if (compareLevels && level < surelyBelow)
          below = true;
        else if (compareLevels && level > surelyAbove)
          below = false;
        else
          below = 10.0 * std::log10(level) < params.threshold;
        if (below)
        {
          held += secondsPerFrame;
          if (held >= params.holdTime)
            state = State::MOVING;
        }
        else
          held = 0.0;
      }
      if (state == State::MOVING)
      {
        // A closed gate in near-silence sees one level (the floor) sample after sample: its logarithm is
        // taken once.
        if (level != loggedLevel)
        {
          loggedLevel = level;
          loggedLevelDB = 10.0 * std::log10(level);
        }
        const double levelDB = loggedLevelDB;
        const double below = levelDB - params.threshold;
        const double target = levelDB < params.threshold ? -params.ratio * below * below : 0.0;
        // Each step covers half the remaining distance, limited by the open and close rates.
        const double halfway = (target - gain) * 0.5;
        if (target > gain)
        {
          gain += std::clamp(halfway, 0.0, openStep);
          if (gain >= kOpenSnapDB)
          {
            gain = 0.0;
            state = State::HOLDING;
            held = 0.0;
          }
        }
        else if (target < gain)
        {
          gain += std::clamp(halfway, closeStep, 0.0);
          gain = std::max(gain, maxGainReduction);
        }
        reduction[f] = gain;
      }
    }
    states[c] = state;
    levels[c] = level;
    lastGainReductionDB[c] = gain;
    timeHeld[c] = held;
  }

  for (Gain* listener : listeners)
    listener->SetGainReductionDB(gainReductionDB);

  for (size_t c = 0; c < numChannels; c++)
    std::copy(inputs[c], inputs[c] + numFrames, mOutputs[c].begin());
  return _GetPointers();
}

void Gain::Prepare(size_t numChannels, size_t maxFrames)
{
  DSP::_PrepareBuffers(numChannels, maxFrames);
  gainReductionDB.resize(numChannels);
  for (auto& channel : gainReductionDB)
    channel.reserve(maxFrames);
}

void Gain::SetGainReductionDB(const std::vector<std::vector<double>>& gainReduction)
{
  gainReductionDB.resize(gainReduction.size());
  for (size_t c = 0; c < gainReduction.size(); c++)
    gainReductionDB[c].assign(gainReduction[c].begin(), gainReduction[c].end());
}

double** Gain::Process(double** inputs, const size_t numChannels, const size_t numFrames)
{
  DSP::_PrepareBuffers(numChannels, numFrames);
  if (numChannels != gainReductionDB.size())
  {
    std::stringstream ss;
    ss << "Gain module expected to operate on " << gainReductionDB.size() << "channels, but " << numChannels
       << " were provided.";
    throw std::runtime_error(ss.str());
  }
  if (gainReductionDB.empty() && numFrames > 0)
  {
    std::stringstream ss;
    ss << "No channels expected by gain module, yet " << numFrames << " were provided?";
    throw std::runtime_error(ss.str());
  }
  if (!gainReductionDB.empty() && gainReductionDB[0].size() != numFrames)
  {
    std::stringstream ss;
    ss << "Gain module expected to operate on " << gainReductionDB[0].size() << "frames, but " << numFrames
       << " were provided.";
    throw std::runtime_error(ss.str());
  }
  for (size_t c = 0; c < numChannels; c++)
  {
    // Only the first channel's length is part of the contract; a shorter later channel must not be
    // read past its end.
    if (gainReductionDB[c].size() < numFrames)
    {
      std::stringstream ss;
      ss << "Gain module expected to operate on " << gainReductionDB[c].size() << "frames, but " << numFrames
         << " were provided.";
      throw std::runtime_error(ss.str());
    }
    // An open gate's 0 dB is a gain of exactly 1 (10 to the power of a zero is exactly 1), so the
    // power is left out there; the product stays. A gate that has closed all the way holds one reduction:
    // its power is taken once.
    const double* reduction = gainReductionDB[c].data();
    double* output = mOutputs[c].data();
    double poweredReduction = 0.0, gain = 1.0;
    for (size_t f = 0; f < numFrames; f++)
    {
      if (!(reduction[f] == poweredReduction))
      {
        poweredReduction = reduction[f];
        gain = poweredReduction == 0.0 ? 1.0 : std::pow(10.0, poweredReduction / 10.0);
      }
      output[f] = inputs[c][f] * gain;
    }
  }
  return _GetPointers();
}
} // namespace noise_gate
} // namespace dsp
