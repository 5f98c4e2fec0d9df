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

bool anyModel(const std::array<ResamplingNAM*, 2>& models)
{
  return models[0] != nullptr || models[1] != nullptr;
}
} // namespace

void PedalStage::prepare(const SwitchFade& switchFade, int rampLength, bool bypassed, double mix)
{
  fade = &switchFade;
  mixRamp.prepare(rampLength, mix);
  engaged = bypassed ? 0 : fade->length();
  modelsKnown = false;
  modelFading = false;
  modelFadePosition = 0;
}

void PedalStage::restartDryDelays()
{
  for (auto& line : dryDelays)
    line = DryDelayLine{};
}

int PedalStage::latencyOf(const std::array<ResamplingNAM*, 2>& models, int latencyWithoutModel)
{
  const ResamplingNAM* timing = models[0] != nullptr ? models[0] : models[1];
  return juce::jlimit(0, dryDelayCapacity - 1, timing != nullptr ? timing->getLatency() : latencyWithoutModel);
}

bool PedalStage::runModels(const std::array<ResamplingNAM*, 2>& models, const std::array<double*, 2>& input,
                           const std::array<double*, 2>& wet, bool normalise, int numChannels, int numSamples,
                           std::array<bool, 2>& nonFinite)
{
  bool anyNonFinite = false;
  for (int k = 0; k < numChannels; ++k)
    std::fill(wet[(size_t)k], wet[(size_t)k] + numSamples, 0.0);
  // A stereo pedal's two models run together: their resamplers then share loops.
  const bool runsPair = numChannels == 2 && models[0] != nullptr && models[1] != nullptr;
  if (runsPair)
    ResamplingNAM::processPair(*models[0], input[0], wet[0], *models[1], input[1], wet[1], numSamples);
  for (int k = 0; k < numChannels; ++k)
  {
    ResamplingNAM* model = models[(size_t)k];
    nonFinite[(size_t)k] = false;
    if (model == nullptr)
      continue;
    if (!runsPair)
      model->process(input[(size_t)k], wet[(size_t)k], numSamples);
    // A model whose state went non-finite would stay that way: its output is silenced.
    nonFinite[(size_t)k] = !keepFinite(wet[(size_t)k], numSamples);
    anyNonFinite = anyNonFinite || nonFinite[(size_t)k];
    const double gain = model->getLevelGain();
    if (normalise && gain != 1.0)
      for (int s = 0; s < numSamples; ++s)
        wet[(size_t)k][s] *= gain;
  }
  return anyNonFinite;
}

bool PedalStage::process(const Buffers& buffers, const Models& models, bool bypassed, bool normalise, double mix,
                         int latencyWithoutModel, int numChannels, int numSamples)
{
  jassert(fade != nullptr); // prepare comes first
  const SwitchFade& curve = *fade;
  const int fadeLength = curve.length();

  // A new model fades in over the one it replaces while the pedal is heard; a pedal bypassed all
  // through, or one whose previous models were withdrawn, takes the new one at once.
  if (!modelsKnown || models.current[0] != lastModels[0] || models.current[1] != lastModels[1])
  {
    modelFading = modelsKnown && anyModel(models.previous) && engaged > 0;
    modelFadePosition = 0;
    lastModels = {models.current[0], models.current[1]};
    modelsKnown = true;
  }
  if (!anyModel(models.previous))
    modelFading = false;

  mixRamp.setTarget(mix);
  const int engagedTarget = bypassed ? 0 : fadeLength;
  // Settled bypassed: the models do not run and keep their state. Settled engaged: no footswitch fade.
  const bool settledBypassed = engaged == 0 && bypassed;
  const bool footswitchFading = !settledBypassed && !(engaged == fadeLength && !bypassed);
  if (settledBypassed)
    modelFading = false;

  for (int k = 0; k < numChannels; ++k)
    std::copy(buffers.main[(size_t)k], buffers.main[(size_t)k] + numSamples, buffers.dry[(size_t)k]);

  bool rebuild = false;
  std::array<bool, 2> nonFinite{};
  if (settledBypassed)
    for (int k = 0; k < numChannels; ++k)
      std::fill(buffers.wet[(size_t)k], buffers.wet[(size_t)k] + numSamples, 0.0);
  else if (runModels(models.current, buffers.main, buffers.wet, normalise, numChannels, numSamples, nonFinite))
  {
    // Asked for once per model, in case a model file produces it on its own.
    for (int k = 0; k < numChannels; ++k)
    {
      const ResamplingNAM* model = models.current[(size_t)k];
      if (nonFinite[(size_t)k] && rebuildRequestedFor != model)
      {
        rebuildRequestedFor = model;
        rebuild = true;
      }
    }
  }
  if (modelFading)
    runModels(models.previous, buffers.main, buffers.previousWet, normalise, numChannels, numSamples, nonFinite);

  const int latency = latencyOf(models.current, latencyWithoutModel);
  // The previous models are touched only while they fade: once a pedal has settled, their owner may
  // destroy them before it withdraws the pointers.
  const int previousLatency = modelFading ? latencyOf(models.previous, latencyWithoutModel) : 0;
  const int startEngaged = engaged, startModelFade = modelFadePosition;
  const ParameterRamp<double> startMix = mixRamp;

  for (int k = 0; k < numChannels; ++k)
  {
    double* main = buffers.main[(size_t)k];
    const double* wet = buffers.wet[(size_t)k];
    const double* previousWet = buffers.previousWet[(size_t)k];
    const double* dry = buffers.dry[(size_t)k];
    auto& line = dryDelays[(size_t)k];
    const bool wetHeard = !settledBypassed && models.current[(size_t)k] != nullptr;
    const bool previousWetHeard = modelFading && models.previous[(size_t)k] != nullptr;
    // Each channel walks the same fades and ramp.
    engaged = startEngaged;
    modelFadePosition = startModelFade;
    mixRamp = startMix;

    for (int s = 0; s < numSamples; ++s)
    {
      const double x = dry[s];
      const double m = mixRamp.next();
      const double d = latency == 0 ? x : line.read(latency);
      double out = d * (1.0 - m) + (wetHeard ? wet[s] : d) * m;
      if (modelFading)
      {
        const double p = previousLatency == 0 ? x : line.read(previousLatency);
        const double previousOut = p * (1.0 - m) + (previousWetHeard ? previousWet[s] : p) * m;
        const double g = curve.gain(++modelFadePosition);
        out = g * out + (1.0 - g) * previousOut;
      }
      if (footswitchFading)
      {
        engaged += engaged < engagedTarget ? 1 : engaged > engagedTarget ? -1 : 0;
        const double e = curve.gain(engaged);
        out = e * out + (1.0 - e) * (d * (1.0 - m) + d * m);
      }
      line.write(x);
      main[s] = out;
    }
  }
  if (modelFading && modelFadePosition >= fadeLength)
    modelFading = false;
  return rebuild;
}
