#include "plugin/audio/StageChain.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double gateThresholdDb = -70.0;
// The tame knob's values up to here mean "off".
constexpr float tameOffBelow = 1e-5f;

dsp::noise_gate::TriggerParams makeGateParams(double thresholdDb)
{
  dsp::noise_gate::TriggerParams params;
  params.time = 0.01;
  params.threshold = thresholdDb;
  params.ratio = 0.1;
  params.openTime = 0.005;
  params.holdTime = 0.01;
  params.closeTime = 0.05;
  return params;
}

// Samples beyond this magnitude after the input gain (60 dB above full scale, 36 dB above the
// loudest input the gain can make of a full-scale signal) are no audio but a host fault or a damaged
// buffer. Clamping them keeps every stage of the chain in range and their echoes in the filters
// short; non-finite samples become silence where they enter.
constexpr float largestInputSample = 1000.0f;

double enteringSample(float x)
{
  if (std::abs(x) <= largestInputSample)
    return (double)x;
  return std::isnan(x) || std::isinf(x) ? 0.0 : (double)std::copysign(largestInputSample, x);
}

float decibelsToGain(float db)
{
  return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}
} // namespace

StageChain::StageChain(const MeterSlots& meterSlots) : meters(meterSlots)
{
  gateTrigger.AddListener(&gateGain);
  prepareScratch(minimumScratchCapacity);
  prepareSwitches(Settings{});
}

void StageChain::prepareSwitches(const Settings& settings)
{
  switchFade.prepare(sampleRate);
  const int rampLength = std::max(1, (int)std::lround(rampSeconds * sampleRate));
  for (size_t pedal = 0; pedal < pedals.size(); ++pedal)
  {
    const auto& p = settings.pedals[pedal];
    pedals[pedal].prepare(switchFade, rampLength, p.bypass, (double)juce::jlimit(0.0f, 1.0f, p.mix));
  }
  inputGainRamp.prepare(rampLength, decibelsToGain(settings.input));
  outputGainRamp.prepare(rampLength, decibelsToGain(settings.output));
  tightRamp.prepare(rampLength, settings.tight);
  const float tame = juce::jlimit(0.0f, 1.0f, settings.highCut);
  tameRamp.prepare(rampLength, tame);
  tameFade = tame > tameOffBelow ? switchFade.length() : 0;
  toneRamp.prepare(rampLength, settings.tone);
  midRamp.prepare(rampLength, settings.mid);
  shapeRamp.prepare(rampLength, settings.shape);
  cabinet.prepare(sampleRate, getScratchCapacity(), switchFade, rampLength, settings.cabinet);
}

//==============================================================================
// Preparation

void StageChain::prepareScratch(int capacity)
{
  const size_t size = (size_t)std::max(1, capacity);
  for (auto& pair : scratch)
    for (auto& channel : pair)
      channel.assign(size, 0.0);
  channelPointers = {scratch[0][0].data(), scratch[0][1].data()};
  for (size_t pedal = 0; pedal < pedals.size(); ++pedal)
    pedalBuffers[pedal] = {channelPointers,
                           {scratch[1 + pedal][0].data(), scratch[1 + pedal][1].data()},
                           {scratch[3][0].data(), scratch[3][1].data()},
                           {scratch[4][0].data(), scratch[4][1].data()}};
  inputGains.assign(size, 0.0f);
  outputGains.assign(size, 0.0f);
}

void StageChain::prepare(double newSampleRate, int maxBlock, int channels, const Settings& settings)
{
  sampleRate = newSampleRate;
  prepareScratch(std::max(minimumScratchCapacity, maxBlock));
  gateTrigger.SetSampleRate(sampleRate);
  {
    // Sized for the processed channels and the largest block, so the gate allocates nothing while
    // audio runs. A changed channel count restarts the gate closed.
    const int gateChannels = juce::jlimit(1, 2, channels);
    // The gate starts closed at its largest reduction, which depends on its settings: give it the
    // chain's settings first, or it would start from the default settings' far deeper reduction and
    // take a tenth of a second or more to open.
    gateTrigger.SetParams(makeGateParams(gateThresholdDb));
    gateTrigger.Prepare((size_t)gateChannels, (size_t)getScratchCapacity());
    gateGain.Prepare((size_t)gateChannels, (size_t)getScratchCapacity());
  }

  for (auto& filter : tightFilters)
    filter.reset();
  lastTight = -1.0f;
  updateTightFilterIfNeeded(settings.tight);
  for (auto& filter : tameFilters)
    filter.reset();
  lastTame = -1.0f;
  updateTameFilterIfNeeded(settings.highCut);

  for (auto* stage : {&lowShelfFilters, &highShelfFilters, &peakFilters})
    for (auto& filter : *stage)
      filter.reset();

  for (auto* detectors : {&inputRms, &outputRms})
    for (auto& detector : *detectors)
      detector.prepare(sampleRate);

  lastEqSampleRate = -1.0;
  updateEqFilters(settings.tone, settings.mid, settings.shape);

  const auto dcCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(sampleRate, 20.0f);
  for (auto& filter : dcBlockers)
  {
    filter.setCoefficients(dcCoefficients);
    filter.reset();
  }
  prepareSwitches(settings);
}

//==============================================================================
// Latency

int StageChain::pedalLatencyFor(double rate)
{
  return quenby_sound::FixedRateNamIsland::latencyFor(rate);
}

int StageChain::pedalLatency(const ResamplingNAM* model) const
{
  return juce::jlimit(0, dryDelayCapacity,
                      model != nullptr ? model->getLatency() : dryLatencyWithoutModel.load());
}

void StageChain::restartDryDelays(double rate)
{
  dryLatencyWithoutModel = juce::jlimit(0, dryDelayCapacity - 1, pedalLatencyFor(rate));
  for (auto& pedal : pedals)
    pedal.restartDryDelays();
}

//==============================================================================
// Tone filters

void StageChain::updateTightFilterIfNeeded(float v)
{
  if (std::abs(v - lastTight) <= 1e-5f)
    return;
  if (sampleRate > 0.0)
    for (auto& filter : tightFilters)
      filter.setParams(sampleRate, (double)v * 1000.0, 0.7071);
  lastTight = v;
}

void StageChain::updateTameFilterIfNeeded(float highCut)
{
  const float v = juce::jlimit(0.0f, 1.0f, highCut);
  if (std::abs(v - lastTame) <= 1e-5f)
    return;
  tameActive = v > tameOffBelow;
  if (tameActive)
  {
    float corner = 20000.0f - 18000.0f * v;
    if (corner < 20.0f)
      corner = 20.0f;
    else
      corner = std::min(corner, (float)(0.45 * sampleRate));
    const auto c = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass(sampleRate, corner, 0.7071f);
    for (auto& filter : tameFilters)
      filter.setCoefficients(c);
  }
  lastTame = v;
}

void StageChain::updateEqFilters(float tone, float mid, float shape)
{
  if (tone == lastTone && mid == lastMid && shape == lastShape && sampleRate == lastEqSampleRate)
    return;
  lastTone = tone;
  lastMid = mid;
  lastShape = shape;
  lastEqSampleRate = sampleRate;

  using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
  const float t = juce::jlimit(-6.0f, 6.0f, tone * 0.06f);
  const float lowGain = std::pow(10.0f, -0.05f * t);
  const float highGain = std::pow(10.0f, 0.05f * t);
  const float midGain = decibelsToGain(mid);
  const float q = juce::jlimit(0.35f, 4.0f, shape);

  const auto low = Designer::makeLowShelf(sampleRate, 500.0f, 0.7071f, lowGain);
  const auto high = Designer::makeHighShelf(sampleRate, 2000.0f, 0.7071f, highGain);
  const auto peak = Designer::makePeakFilter(sampleRate, 850.0f, q, midGain);
  for (int channel = 0; channel < 2; ++channel)
  {
    lowShelfFilters[channel].setCoefficients(low);
    highShelfFilters[channel].setCoefficients(high);
    peakFilters[channel].setCoefficients(peak);
  }
}

void StageChain::clearNonFiniteFilterStates()
{
  // With the input clamped and model output kept finite nothing should get here; should a filter's
  // state still go non-finite, it would silence its channel until the next prepare.
  for (auto& filter : tightFilters)
    filter.resetIfNonFinite();
  for (auto* stage : {&tameFilters, &lowShelfFilters, &highShelfFilters, &peakFilters, &dcBlockers})
    for (auto& filter : *stage)
      filter.resetIfNonFinite();
}

//==============================================================================
// The block

void StageChain::updateGate(double thresholdDb, int numChannels, int numSamples, bool active)
{
  gateTrigger.SetParams(makeGateParams(thresholdDb));
  gateTrigger.SetSampleRate(sampleRate);

  gateTrigger.Process(channelPointers.data(), (size_t)numChannels, (size_t)numSamples);
  if (!active)
    return;
  // Into storage sized by prepare, so the hand-over allocates nothing.
  gateGain.SetGainReductionDB(gateTrigger.GetGainReductionDB());

  double** gained = gateGain.Process(channelPointers.data(), (size_t)numChannels, (size_t)numSamples);
  for (int c = 0; c < numChannels; ++c)
    std::copy(gained[c], gained[c] + numSamples, channelPointers[(size_t)c]);
}

int StageChain::process(juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs,
                        const Settings& settings, const FadingModels& pedalA, const FadingModels& pedalB)
{
  juce::ScopedNoDenormals noDenormals;
  const int n = buffer.getNumSamples();
  const int outs = numOutputs;

  const int ch = std::min(numInputs, outs);
  if (ch <= 0)
    return 0;
  const int c = std::min(ch, 2);
  const bool stereo = ch != 1;

  double* mainL = channelPointers[0];
  double* mainR = channelPointers[1];

  inputGainRamp.setTarget(decibelsToGain(settings.input));
  for (int s = 0; s < n; ++s)
    inputGains[(size_t)s] = inputGainRamp.next();
  const float* inL = buffer.getReadPointer(0);
  for (int s = 0; s < n; ++s)
    mainL[s] = enteringSample(inL[s] * inputGains[(size_t)s]);
  if (stereo)
  {
    const float* inR = buffer.getReadPointer(1);
    for (int s = 0; s < n; ++s)
      mainR[s] = enteringSample(inR[s] * inputGains[(size_t)s]);
  }

  {
    const double* meterR = stereo ? mainR : mainL;
    float peakL = 0.0f, peakR = 0.0f;
    for (int s = 0; s < n; ++s)
    {
      peakL = std::max(peakL, std::abs((float)mainL[s]));
      peakR = std::max(peakR, std::abs((float)meterR[s]));
    }
    MeterDetectors::raise(*meters.inputPeak[0], MeterDetectors::levelToDb(peakL));
    MeterDetectors::raise(*meters.inputPeak[1], MeterDetectors::levelToDb(peakR));
    *meters.inputRms[0] = inputRms[0].update(mainL, n);
    *meters.inputRms[1] = inputRms[1].update(meterR, n);
  }

  updateGate(gateThresholdDb, c, n, settings.gateActive);

  tightRamp.setTarget(settings.tight);
  runTight(mainL, stereo ? mainR : nullptr, n);

  // A mono block runs the left models only.
  const auto modelsFor = [stereo](const FadingModels& models)
  {
    return FadingModels{{models.current[0], stereo ? models.current[1] : nullptr},
                        {models.previous[0], stereo ? models.previous[1] : nullptr}};
  };

  const auto& a = settings.pedals[0];
  const auto& b = settings.pedals[1];
  const double mixA = juce::jlimit(0.0f, 1.0f, a.mix);
  const double mixB = juce::jlimit(0.0f, 1.0f, b.mix);

  int rebuild = 0;
  if (pedals[0].process(pedalBuffers[0], modelsFor(pedalA), a.bypass, a.normaliseLevel, mixA,
                        dryLatencyWithoutModel.load(), c, n))
    rebuild |= 1;
  if (pedals[1].process(pedalBuffers[1], modelsFor(pedalB), b.bypass, b.normaliseLevel, mixB,
                        dryLatencyWithoutModel.load(), c, n))
    rebuild |= 2;

  runTame(juce::jlimit(0.0f, 1.0f, settings.highCut), c, n);

  toneRamp.setTarget(settings.tone);
  midRamp.setTarget(settings.mid);
  shapeRamp.setTarget(settings.shape);
  outputGainRamp.setTarget(decibelsToGain(settings.output));
  runTonesAndOutput(buffer, c, n, settings.cabinet);

  for (int channel = c; channel < outs; ++channel)
    buffer.clear(channel, 0, n);
  // A second output without a processed channel of its own is cleared and still goes through its blocker.
  if (c == 1 && outs > 1)
  {
    float* out1 = buffer.getWritePointer(1);
    for (int s = 0; s < n; ++s)
      out1[s] = dcBlockers[1].process(out1[s]);
  }

  clearNonFiniteFilterStates();

  const float* meterL = buffer.getReadPointer(0);
  const float* meterR = buffer.getReadPointer(outs > 1 ? 1 : 0);
  MeterDetectors::raisePeak(*meters.outputPeak[0], meterL, n);
  MeterDetectors::raisePeak(*meters.outputPeak[1], meterR, n);
  *meters.outputRms[0] = outputRms[0].update(meterL, n);
  *meters.outputRms[1] = outputRms[1].update(meterR, n);
  return rebuild;
}

void StageChain::runTight(double* left, double* right, int n)
{
  // A moving corner is designed anew for each piece of the block.
  const int piece = tightRamp.isRamping() ? rampPiece : std::max(1, n);
  for (int start = 0; start < n; start += piece)
  {
    const int length = std::min(piece, n - start);
    updateTightFilterIfNeeded(tightRamp.skip(length));
    if (right != nullptr)
      RBJHighPass::processPair(tightFilters[0], left + start, tightFilters[1], right + start, length);
    else
      tightFilters[0].process(left + start, length);
  }
}

void StageChain::runTame(float target, int c, int n)
{
  const bool wanted = target > tameOffBelow;
  if (!tameActive && tameFade == 0)
  {
    if (!wanted)
      return;
    // Switched on: the filter starts empty at the corner asked for, and fades in.
    tameRamp.prepare(std::max(1, (int)std::lround(rampSeconds * sampleRate)), target);
    for (auto& filter : tameFilters)
      filter.reset();
  }
  // Switched off, the corner stays where it is while the filter fades out.
  if (wanted)
    tameRamp.setTarget(target);
  const int full = switchFade.length();
  const int fadeTarget = wanted ? full : 0;
  const bool fading = tameFade != fadeTarget || tameFade != full;
  const int piece = tameRamp.isRamping() && wanted ? rampPiece : std::max(1, n);
  double* mainL = channelPointers[0];
  double* mainR = channelPointers[1];
  for (int start = 0; start < n; start += piece)
  {
    const int length = std::min(piece, n - start);
    updateTameFilterIfNeeded(tameRamp.skip(length));
    tameActive = true;
    // Both channels in one loop, their chains overlapping; the sections in locals, as below.
    std::array<RBJBiquad, 2> tame = tameFilters;
    if (!fading)
    {
      if (c == 2)
        for (int s = start; s < start + length; ++s)
        {
          mainL[s] = (double)tame[0].process((float)mainL[s]);
          mainR[s] = (double)tame[1].process((float)mainR[s]);
        }
      else
        for (int s = start; s < start + length; ++s)
          mainL[s] = (double)tame[0].process((float)mainL[s]);
    }
    else
      for (int s = start; s < start + length; ++s)
      {
        tameFade += tameFade < fadeTarget ? 1 : tameFade > fadeTarget ? -1 : 0;
        const double g = switchFade.gain(tameFade);
        for (int k = 0; k < c; ++k)
        {
          double& x = channelPointers[(size_t)k][s];
          x = g * (double)tame[(size_t)k].process((float)x) + (1.0 - g) * x;
        }
      }
    tameFilters = tame;
  }
  if (tameFade == 0 && !wanted)
    tameActive = false;
}

void StageChain::runTonesAndOutput(juce::AudioBuffer<float>& buffer, int c, int n,
                                   const CabinetStage::Settings& cabinetSettings)
{
  for (int s = 0; s < n; ++s)
    outputGains[(size_t)s] = outputGainRamp.next();
  const double* mainL = channelPointers[0];
  const double* mainR = channelPointers[1];
  // Tone bands, output gain and DC blocker, sample by sample. Each channel's sections form a chain of
  // dependent multiply-adds, so both channels share one loop where their chains can overlap. The
  // sections are copied in and out: while floats are written through the output pointers the compiler
  // could not otherwise keep their state in registers. Moving bands are designed anew for each piece.
  // A cabinet that is heard comes between the bands and the gain, so the loop stops after the bands and
  // the gain and blocker follow the cabinet.
  const bool withCabinet = cabinet.isHeard(cabinetSettings);
  const bool moving = toneRamp.isRamping() || midRamp.isRamping() || shapeRamp.isRamping();
  const int piece = moving ? rampPiece : std::max(1, n);
  using Chain = std::array<RBJBiquad, 4>;
  const float* gains = outputGains.data();
  const auto bands = [](Chain& chain, double x)
  { return chain[2].process(chain[1].process(chain[0].process((float)x))); };
  const auto finish = [gains, bands](Chain& chain, double x, int s)
  { return chain[3].process(gains[s] * bands(chain, x)); };
  float* out0 = buffer.getWritePointer(0);
  float* out1 = c == 2 ? buffer.getWritePointer(1) : nullptr;
  for (int start = 0; start < n; start += piece)
  {
    const int length = std::min(piece, n - start);
    updateEqFilters(toneRamp.skip(length), midRamp.skip(length), shapeRamp.skip(length));
    Chain chains[2];
    for (int k = 0; k < c; ++k)
      chains[k] = {lowShelfFilters[(size_t)k], highShelfFilters[(size_t)k], peakFilters[(size_t)k],
                   dcBlockers[(size_t)k]};
    if (withCabinet)
      for (int k = 0; k < c; ++k)
      {
        const double* in = k == 0 ? mainL : mainR;
        float* out = k == 0 ? out0 : out1;
        for (int s = start; s < start + length; ++s)
          out[s] = bands(chains[k], in[s]);
      }
    else if (c == 2)
      for (int s = start; s < start + length; ++s)
      {
        out0[s] = finish(chains[0], mainL[s], s);
        out1[s] = finish(chains[1], mainR[s], s);
      }
    else
      for (int s = start; s < start + length; ++s)
        out0[s] = finish(chains[0], mainL[s], s);
    for (int k = 0; k < c; ++k)
    {
      lowShelfFilters[(size_t)k] = chains[k][0];
      highShelfFilters[(size_t)k] = chains[k][1];
      peakFilters[(size_t)k] = chains[k][2];
      dcBlockers[(size_t)k] = chains[k][3];
    }
  }

  // Also while it is not heard: it takes new responses then, without a fade.
  cabinet.process(out0, out1, n, cabinetSettings);
  if (!withCabinet)
    return;
  for (int k = 0; k < c; ++k)
  {
    float* out = k == 0 ? out0 : out1;
    RBJBiquad blocker = dcBlockers[(size_t)k];
    for (int s = 0; s < n; ++s)
      out[s] = blocker.process(gains[s] * out[s]);
    dcBlockers[(size_t)k] = blocker;
  }
}
