#include "plugin/audio/ResamplingNAM.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <juce_dsp/juce_dsp.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quenby_sound
{
namespace
{
// The two sections of a fourth-order Butterworth low-pass.
constexpr float kButterworthQ1 = 0.541196108f;
constexpr float kButterworthQ2 = 1.3065629f;
constexpr float kAntiAliasHz = 21500.0f;
// Model-rate samples queued ahead of the output interpolator; part of the fixed latency.
constexpr int kPreloadedOutput = 16;
// Consumed samples are dropped from a queue's front once more than this many (and more than half the
// queue) have piled up.
constexpr size_t kCompactThreshold = 4096;

// A model that gives back its input: measures the island's own delay.
class PassThrough : public nam::DSP
{
public:
  explicit PassThrough(double rate) : nam::DSP(1, 1, rate) {}
  void process(double** input, double** output, int n) override
  {
    if (input[0] != output[0])
      std::copy(input[0], input[0] + n, output[0]);
  }
};

double effectiveRate(double rate)
{
  return rate > 1.0 ? rate : FixedRateNamIsland::kModelRate;
}

// The period, in model samples, with which a resting pedal's output repeats at the next pedal's model.
// The interpolators' fractional positions come round after a whole cycle of the two rates (160 model
// samples for 48 kHz in a 44.1 kHz host), but their rounding, and the filters' settling, can take a few
// cycles to repeat to the bit (three at 44.1 kHz; at 96 kHz the cycle is one sample, the repetition
// longer), so the period is as many whole cycles as fit in 480 samples. That also bounds the model's
// catching up where the cycle breaks (SteadyInputSkipper): at most 479 samples, 10 ms of model time, in
// the block where playing resumes. 1 for rates that are not whole numbers or whose cycle is longer.
int repeatingPeriod(double hostRate, double modelRate)
{
  constexpr long kPeriodSpan = 480;
  const long host = std::lround(hostRate), model = std::lround(modelRate);
  if (host <= 0 || model <= 0 || (double)host != hostRate || (double)model != modelRate)
    return 1;
  const long cycle = model / std::gcd(host, model);
  if (cycle > kPeriodSpan)
    return 1;
  return static_cast<int>(cycle * (kPeriodSpan / cycle));
}

#if defined(__SSE2__)
// Four output samples side by side, one per lane, from four five-sample windows. Each lane performs
// lagrangeValueAtOffset's operations in its order (and in single precision), so each result is
// bit-identical to it.
__attribute__((always_inline)) inline void lagrangeFour(const float* const* windows, const float* offsets,
                                                       float* out) noexcept
{
  __m128 s0 = _mm_loadu_ps(windows[0]);
  __m128 s1 = _mm_loadu_ps(windows[1]);
  __m128 s2 = _mm_loadu_ps(windows[2]);
  __m128 s3 = _mm_loadu_ps(windows[3]);
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
  const __m128 samples[5] = {s0, s1, s2, s3,
                             _mm_set_ps(windows[3][4], windows[2][4], windows[1][4], windows[0][4])};
  const __m128 offset = _mm_loadu_ps(offsets);
  __m128 fromNode[5];
  for (int j = 0; j < 5; ++j)
    fromNode[j] = _mm_sub_ps(_mm_set1_ps(static_cast<float>(j - 2)), offset);
  __m128 result = _mm_setzero_ps();
  for (int k = 0; k < 5; ++k)
  {
    __m128 term = samples[k];
    for (int j = 0; j < 5; ++j)
      if (j != k)
        term = _mm_mul_ps(term, _mm_mul_ps(fromNode[j], _mm_set1_ps(1.0f / static_cast<float>(j - k))));
    result = _mm_add_ps(result, term);
  }
  _mm_storeu_ps(out, result);
}
#endif
} // namespace

float FixedRateNamIsland::lagrangeValueAtOffset(const float* ring, float offset, int index) noexcept
{
  // Sample k of the ring (k = 0 the oldest) is the node at k - 2; each basis polynomial is formed as
  // a running product in single precision, node by node.
  float result = 0.0f;
  for (int k = 0; k < 5; ++k)
  {
    float term = ring[index];
    for (int j = 0; j < 5; ++j)
      if (j != k)
        term *= (static_cast<float>(j - 2) - offset) * (1.0f / static_cast<float>(j - k));
    result += term;
    if (++index == 5)
      index = 0;
  }
  return result;
}

void FixedRateNamIsland::prepare(double newHostRate, int maxBlock, double newModelRate)
{
  modelRate = effectiveRate(newModelRate);
  hostRate = newHostRate > 1.0 ? newHostRate : modelRate;
  active = std::abs(hostRate - modelRate) > 0.5;
  maxChunk = std::max(1, maxBlock);
  modelBlockLimit = std::max(1, static_cast<int>(std::ceil(maxChunk * modelRate / hostRate)));

  inputQueue.clear();
  outputQueue.clear();
  inputReadIndex = outputReadIndex = 0;
  inputInterpolator = Interpolator{};
  outputInterpolator = Interpolator{};
  latency = 0;
  hostAboveModel = hostBelowModel = false;
  chunkScratch.assign(static_cast<size_t>(maxChunk), 0.0f);
  modelCalls.prepare(active ? repeatingPeriod(hostRate, modelRate) : 1, modelBlockLimit);

  if (!active)
  {
    modelBlock.clear();
    modelBlockDouble.clear();
    inputStep = outputStep = 1.0;
    return;
  }

  inputStep = hostRate / modelRate;
  outputStep = modelRate / hostRate;
  const size_t capacityBase = 4 * static_cast<size_t>(std::max(64, maxChunk));
  const size_t modelBlockLength = static_cast<size_t>(std::ceil(capacityBase / inputStep)) + 32;
  modelBlock.assign(modelBlockLength, 0.0f);
  modelBlockDouble.assign(modelBlockLength, 0.0);
  inputQueue.reserve(8 * capacityBase + 8192);
  outputQueue.reserve(8 * (modelBlockLength - 32) + 8448);
  outputQueue.assign(kPreloadedOutput, 0.0f);

  using Design = juce::dsp::IIR::ArrayCoefficients<float>;
  if (hostRate > modelRate)
  {
    hostAboveModel = true;
    // Below the model's Nyquist frequency by the same margin as 21.5 kHz is below 24 kHz.
    const float cutoff =
        modelRate >= kModelRate ? kAntiAliasHz : static_cast<float>(kAntiAliasHz * modelRate / kModelRate);
    const auto first = Design::makeLowPass(hostRate, cutoff, kButterworthQ1);
    const auto second = Design::makeLowPass(hostRate, cutoff, kButterworthQ2);
    inputFilter1.setCoefficients(first);
    outputFilter1.setCoefficients(first);
    inputFilter2.setCoefficients(second);
    outputFilter2.setCoefficients(second);
    inputFilter1.reset();
    inputFilter2.reset();
    outputFilter1.reset();
    outputFilter2.reset();
  }
  else
  {
    hostBelowModel = true;
    const auto cutoff = static_cast<float>(std::min(21500.0, 0.45 * hostRate));
    modelFilter1.setCoefficients(Design::makeLowPass(modelRate, cutoff, kButterworthQ1));
    modelFilter2.setCoefficients(Design::makeLowPass(modelRate, cutoff, kButterworthQ2));
    modelFilter1.reset();
    modelFilter2.reset();
  }

  // The preloaded output samples, in host samples, plus the interpolators' own delay: a first guess,
  // within a sample or two of the true delay (above the model's rate it counts one sample too many for
  // the built-in profiles). The delay reported, and by which the dry paths are aligned, is measured.
  const double s = hostRate / modelRate;
  const long preload = std::lround(kPreloadedOutput * s);
  const int estimate =
      static_cast<int>(hostBelowModel ? preload + 4 : preload + static_cast<long>(std::ceil(4.0 * s)) + 2);
  latency = measureLatency(estimate);
}

int FixedRateNamIsland::latencyFor(double hostRate, double modelRate)
{
  FixedRateNamIsland island;
  island.prepare(hostRate, 64, modelRate);
  return island.getLatency();
}

int FixedRateNamIsland::measureLatency(int estimate) const
{
  // A copy runs a low tone through a model that passes its input: the tone's phase gives the delay,
  // to within one of its periods; the estimate picks the period.
  FixedRateNamIsland probe = *this;
  PassThrough passThrough(modelRate);
  const double omega = 2.0 * M_PI * 0.02 * std::min(hostRate, modelRate) / hostRate;
  const int settle = 4096 + 4 * estimate;
  const int total = settle + 16384;
  std::vector<double> block(static_cast<size_t>(maxChunk));
  double inPhase = 0.0, quadrature = 0.0;
  for (int start = 0; start < total; start += maxChunk)
  {
    const int n = std::min(maxChunk, total - start);
    for (int i = 0; i < n; ++i)
      block[static_cast<size_t>(i)] = std::sin(omega * (start + i));
    probe.process(passThrough, block.data(), block.data(), n);
    for (int i = 0; i < n; ++i)
      if (start + i >= settle)
      {
        inPhase += block[static_cast<size_t>(i)] * std::sin(omega * (start + i));
        quadrature += block[static_cast<size_t>(i)] * std::cos(omega * (start + i));
      }
  }
  const double period = 2.0 * M_PI / omega;
  const double delay = std::atan2(-quadrature, inPhase) / omega;
  return static_cast<int>(std::lround(delay + period * std::round((estimate - delay) / period)));
}

void FixedRateNamIsland::runModel(nam::DSP& model, double* samples, int n)
{
  // A chunk can carry a sample or two more than the block size the model was reset for.
  for (int offset = 0; offset < n; offset += modelBlockLimit)
  {
    double* piece = samples + offset;
    modelCalls.process(model, piece, piece, std::min(modelBlockLimit, n - offset));
  }
}

void FixedRateNamIsland::process(nam::DSP& model, double* input, double* output, int n)
{
  if (n <= 0 || input == nullptr || output == nullptr)
    return;
  for (int start = 0; start < n; start += maxChunk)
  {
    const int chunk = std::min(maxChunk, n - start);
    if (!active)
    {
      for (int offset = 0; offset < chunk; offset += modelBlockLimit)
      {
        modelCalls.process(model, input + start + offset, output + start + offset,
                           std::min(modelBlockLimit, chunk - offset));
      }
      continue;
    }
    float* scratch = chunkScratch.data();
    for (int i = 0; i < chunk; ++i)
      scratch[i] = static_cast<float>(input[start + i]);
    processActive(model, scratch, chunk);
    for (int i = 0; i < chunk; ++i)
      output[start + i] = static_cast<double>(scratch[i]);
  }
}

void FixedRateNamIsland::lowPassPair(RBJBiquad& first, RBJBiquad& second, float* samples, int n) noexcept
{
  Sections<1> sections{{{&first, &second, samples}}};
  lowPassPairs(sections, n);
}

template <size_t N>
void FixedRateNamIsland::lowPassPairs(const Sections<N>& channels, int n) noexcept
{
  // Local copies: while floats are stored through samples, the compiler could not keep the sections'
  // state in registers. Each section's samples form a chain of dependent multiply-adds; channels share
  // the loop so that their chains overlap.
  std::array<RBJBiquad, N> a, b;
  for (size_t c = 0; c < N; ++c)
  {
    a[c] = *channels[c].first;
    b[c] = *channels[c].second;
  }
  for (int i = 0; i < n; ++i)
    for (size_t c = 0; c < N; ++c)
      channels[c].samples[i] = lowPassPair(a[c], b[c], channels[c].samples[i]);
  for (size_t c = 0; c < N; ++c)
  {
    *channels[c].first = a[c];
    *channels[c].second = b[c];
  }
}

float FixedRateNamIsland::lowPassPair(RBJBiquad& first, RBJBiquad& second, float x) noexcept
{
  const float y = second.process(first.process(x));
  if (std::isfinite(y))
    return y;
  // A non-finite value would stay in the filter state and silence everything after it.
  first.reset();
  second.reset();
  return 0.0f;
}

void FixedRateNamIsland::compact(std::vector<float>& queue, size_t& readIndex) noexcept
{
  if (readIndex > kCompactThreshold && readIndex > queue.size() / 2)
  {
    const auto unread = queue.size() - readIndex;
    std::copy(queue.begin() + static_cast<long>(readIndex), queue.end(), queue.begin());
    queue.resize(unread);
    readIndex = 0;
  }
}

void FixedRateNamIsland::Interpolator::prepareHead(const float* input, size_t available, float* head) const noexcept
{
  std::copy(window.begin(), window.end(), head);
  const size_t headInput = std::min<size_t>(5, available);
  std::copy(input, input + headInput, head + 5);
  std::fill(head + 5 + headInput, head + 10, 0.0f);
}

size_t FixedRateNamIsland::Interpolator::run(const float* input, size_t available, double step, float* out,
                                             int numOut) noexcept
{
  // An output's window is the five samples up to the last one consumed, in the previous window
  // followed by the input. Windows that straddle the two are read from a copy of both.
  float head[10];
  prepareHead(input, available, head);
  const auto windowAfter = [&](size_t consumed)
  { return consumed >= 5 ? input + (consumed - 5) : head + consumed; };

  // The positions are stepped one output at a time first, exactly as before; the interpolation then
  // runs over a whole tile of outputs.
  const float* windows[kTile];
  float offsets[kTile];
  size_t used = 0;
  for (int start = 0; start < numOut; start += kTile)
  {
    const int count = std::min(kTile, numOut - start);
    for (int i = 0; i < count; ++i)
    {
      while (position >= 1.0 && used < available)
      {
        position -= 1.0;
        ++used;
      }
      windows[i] = windowAfter(used);
      offsets[i] = static_cast<float>(position);
      position += step;
    }
    lagrangeTile(windows, offsets, out + start, count);
  }
  const float* last = windowAfter(used);
  std::copy(last, last + 5, window.begin());
  return used;
}

void FixedRateNamIsland::Interpolator::lagrangeTile(const float* const* windows, const float* offsets, float* out,
                                                    int count) noexcept
{
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4)
    lagrangeFour(windows + i, offsets + i, out + i);
#endif
  for (; i < count; ++i)
    out[i] = lagrangeValueAtOffset(windows[i], offsets[i], 0);
}

template <size_t N>
size_t FixedRateNamIsland::Interpolator::runLinked(Interpolator* const* channels, const float* const* inputs,
                                                   size_t available, double step, float* const* outs,
                                                   int numOut) noexcept
{
  // run on N channels at once: their positions are the same, so they are stepped once for all. One
  // channel goes through run, which measured about a tenth faster than this form.
  if constexpr (N == 1)
    return channels[0]->run(inputs[0], available, step, outs[0], numOut);
  float head[N][10];
  for (size_t c = 0; c < N; ++c)
    channels[c]->prepareHead(inputs[c], available, head[c]);
  const auto windowAfter = [&](size_t c, size_t consumed)
  { return consumed >= 5 ? inputs[c] + (consumed - 5) : head[c] + consumed; };

  size_t consumedAt[kTile];
  float offsets[kTile];
  const float* windows[kTile];
  // The same steps as run's. (Taking both from one template, with the per-output work passed in,
  // measured a tenth slower on one channel.)
  double position = channels[0]->position;
  size_t used = 0;
  for (int start = 0; start < numOut; start += kTile)
  {
    const int count = std::min(kTile, numOut - start);
    for (int i = 0; i < count; ++i)
    {
      while (position >= 1.0 && used < available)
      {
        position -= 1.0;
        ++used;
      }
      consumedAt[i] = used;
      offsets[i] = static_cast<float>(position);
      position += step;
    }
    for (size_t c = 0; c < N; ++c)
    {
      for (int i = 0; i < count; ++i)
        windows[i] = windowAfter(c, consumedAt[i]);
      lagrangeTile(windows, offsets, outs[c] + start, count);
    }
  }
  for (size_t c = 0; c < N; ++c)
  {
    const float* last = windowAfter(c, used);
    std::copy(last, last + 5, channels[c]->window.begin());
    channels[c]->position = position;
  }
  return used;
}

void FixedRateNamIsland::processActive(nam::DSP& model, float* buffer, int n)
{
  Lanes<1> lanes{{{this, &model, buffer}}};
  processActiveLinked(lanes, n);
}

bool FixedRateNamIsland::inStepWith(const FixedRateNamIsland& other) const noexcept
{
  // Prepared alike and fed alike since: every count and position below then stays the same for both.
  return active && other.active && hostRate == other.hostRate && modelRate == other.modelRate &&
         maxChunk == other.maxChunk && modelBlockLimit == other.modelBlockLimit &&
         modelBlock.size() == other.modelBlock.size() &&
         inputQueue.size() - inputReadIndex == other.inputQueue.size() - other.inputReadIndex &&
         outputQueue.size() - outputReadIndex == other.outputQueue.size() - other.outputReadIndex &&
         inputInterpolator.position == other.inputInterpolator.position &&
         outputInterpolator.position == other.outputInterpolator.position;
}

void FixedRateNamIsland::processPair(FixedRateNamIsland& left, nam::DSP& leftModel, double* leftInput,
                                     double* leftOutput, FixedRateNamIsland& right, nam::DSP& rightModel,
                                     double* rightInput, double* rightOutput, int n)
{
  if (n <= 0 || leftInput == nullptr || leftOutput == nullptr || rightInput == nullptr ||
      rightOutput == nullptr || !left.active || !right.active || left.maxChunk != right.maxChunk)
  {
    left.process(leftModel, leftInput, leftOutput, n);
    right.process(rightModel, rightInput, rightOutput, n);
    return;
  }
  float* leftScratch = left.chunkScratch.data();
  float* rightScratch = right.chunkScratch.data();
  for (int start = 0; start < n; start += left.maxChunk)
  {
    const int chunk = std::min(left.maxChunk, n - start);
    for (int i = 0; i < chunk; ++i)
    {
      leftScratch[i] = static_cast<float>(leftInput[start + i]);
      rightScratch[i] = static_cast<float>(rightInput[start + i]);
    }
    processActivePair(left, leftModel, leftScratch, right, rightModel, rightScratch, chunk);
    for (int i = 0; i < chunk; ++i)
    {
      leftOutput[start + i] = static_cast<double>(leftScratch[i]);
      rightOutput[start + i] = static_cast<double>(rightScratch[i]);
    }
  }
}

void FixedRateNamIsland::processActivePair(FixedRateNamIsland& left, nam::DSP& leftModel, float* leftBuffer,
                                           FixedRateNamIsland& right, nam::DSP& rightModel, float* rightBuffer,
                                           int n)
{
  if (!left.inStepWith(right))
  {
    left.processActive(leftModel, leftBuffer, n);
    right.processActive(rightModel, rightBuffer, n);
    return;
  }
  Lanes<2> lanes{{{&left, &leftModel, leftBuffer}, {&right, &rightModel, rightBuffer}}};
  processActiveLinked(lanes, n);
}

template <size_t N>
void FixedRateNamIsland::processActiveLinked(const Lanes<N>& lanes, int n)
{
  // Every island here is in step with the first: the counts, positions and branches are the first's,
  // and each channel goes through the same operations as on its own.
  if (n <= 0)
    return;
  FixedRateNamIsland& lead = *lanes[0].island;
  const auto sections = [&](auto member, auto secondMember, auto samplesOf)
  {
    Sections<N> result;
    for (size_t c = 0; c < N; ++c)
      result[c] = {&(lanes[c].island->*member), &(lanes[c].island->*secondMember), samplesOf(c)};
    return result;
  };
  const auto buffers = [&](size_t c) { return lanes[c].buffer; };
  const auto modelBlocks = [&](size_t c) { return lanes[c].island->modelBlock.data(); };
  // Every island's interpolator (member) over its queue's unread samples into outsOf(island), in step.
  const auto interpolate = [&](auto member, auto queue, auto readIndex, auto outsOf, size_t available,
                               double step, int count)
  {
    std::array<Interpolator*, N> interpolators;
    std::array<const float*, N> inputs;
    std::array<float*, N> outs;
    for (size_t c = 0; c < N; ++c)
    {
      FixedRateNamIsland& island = *lanes[c].island;
      interpolators[c] = &(island.*member);
      inputs[c] = (island.*queue).data() + island.*readIndex;
      outs[c] = outsOf(c);
    }
    const size_t used =
        Interpolator::runLinked<N>(interpolators.data(), inputs.data(), available, step, outs.data(), count);
    for (const auto& lane : lanes)
      lane.island->*readIndex += used;
  };

  if (lead.hostAboveModel)
    lowPassPairs(sections(&FixedRateNamIsland::inputFilter1, &FixedRateNamIsland::inputFilter2, buffers), n);

  for (const auto& lane : lanes)
  {
    compact(lane.island->inputQueue, lane.island->inputReadIndex);
    lane.island->inputQueue.insert(lane.island->inputQueue.end(), lane.buffer, lane.buffer + n);
  }

  // Keep four unread input samples back so that the interpolator never runs dry.
  const size_t unread = lead.inputQueue.size() - lead.inputReadIndex;
  long k = static_cast<long>(std::floor((static_cast<double>(unread) - 4.0) / lead.inputStep));
  k = std::clamp(k, 0L, static_cast<long>(lead.modelBlock.size()));
  if (k > 0)
  {
    const int count = static_cast<int>(k);
    interpolate(&FixedRateNamIsland::inputInterpolator, &FixedRateNamIsland::inputQueue,
                &FixedRateNamIsland::inputReadIndex, modelBlocks, unread, lead.inputStep, count);
    for (const auto& lane : lanes)
    {
      FixedRateNamIsland& island = *lane.island;
      auto& block = island.modelBlock;
      auto& blockDouble = island.modelBlockDouble;
      for (int i = 0; i < count; ++i)
        blockDouble[static_cast<size_t>(i)] = static_cast<double>(block[static_cast<size_t>(i)]);
      island.runModel(*lane.model, blockDouble.data(), count);
      for (int i = 0; i < count; ++i)
        block[static_cast<size_t>(i)] = static_cast<float>(blockDouble[static_cast<size_t>(i)]);
    }
    if (lead.hostBelowModel)
      lowPassPairs(sections(&FixedRateNamIsland::modelFilter1, &FixedRateNamIsland::modelFilter2, modelBlocks),
                   count);
    for (const auto& lane : lanes)
    {
      FixedRateNamIsland& island = *lane.island;
      compact(island.outputQueue, island.outputReadIndex);
      island.outputQueue.insert(island.outputQueue.end(), island.modelBlock.begin(),
                                island.modelBlock.begin() + k);
    }
  }

  const size_t queued = lead.outputQueue.size() - lead.outputReadIndex;
  const auto needed = static_cast<size_t>(std::ceil(n * lead.outputStep));
  if (queued < needed)
    for (const auto& lane : lanes)
      std::fill(lane.buffer, lane.buffer + n, 0.0f);
  else
    interpolate(&FixedRateNamIsland::outputInterpolator, &FixedRateNamIsland::outputQueue,
                &FixedRateNamIsland::outputReadIndex, buffers, queued, lead.outputStep, n);

  if (lead.hostAboveModel)
    lowPassPairs(sections(&FixedRateNamIsland::outputFilter1, &FixedRateNamIsland::outputFilter2, buffers), n);
}
} // namespace quenby_sound

ResamplingNAM::ResamplingNAM(std::unique_ptr<nam::DSP> innerModel, double hostRate, double innerRate)
    : nam::DSP(1, 1, hostRate), model(std::move(innerModel)),
      modelRate(innerRate > 1.0 ? innerRate : quenby_sound::FixedRateNamIsland::kModelRate)
{
  if (model)
  {
    if (model->HasLoudness())
      SetLoudness(model->GetLoudness());
    if (model->HasInputLevel())
      SetInputLevel(model->GetInputLevel());
    if (model->HasOutputLevel())
      SetOutputLevel(model->GetOutputLevel());
  }
  prepareFor(hostRate, 2048);
}

ResamplingNAM::~ResamplingNAM() = default;

void ResamplingNAM::prepareFor(double hostRate, int maxBlock)
{
  expected_sample_rate = hostRate > 1.0 ? hostRate : modelRate;
  island.prepare(expected_sample_rate, std::max(1, maxBlock), modelRate);
  if (model)
  {
    // The caller prewarms explicitly, once, after Reset.
    model->SetPrewarmOnReset(false);
    model->Reset(modelRate, island.getModelBlockLimit());
  }
  island.forgetModelHistory();
}

void ResamplingNAM::Reset(double hostRate, int maxBlock)
{
  prepareFor(hostRate, maxBlock);
}

void ResamplingNAM::prewarm()
{
  if (model)
    model->prewarm();
  island.forgetModelHistory();
}

void ResamplingNAM::process(double** input, double** output, int n)
{
  if (input != nullptr && output != nullptr)
    process(input[0], output[0], n);
}

void ResamplingNAM::process(double* input, double* output, int n)
{
  if (model && n > 0)
    island.process(*model, input, output, n);
}

void ResamplingNAM::processPair(ResamplingNAM& left, double* leftInput, double* leftOutput, ResamplingNAM& right,
                                double* rightInput, double* rightOutput, int n)
{
  if (!left.model || !right.model)
  {
    left.process(leftInput, leftOutput, n);
    right.process(rightInput, rightOutput, n);
    return;
  }
  quenby_sound::FixedRateNamIsland::processPair(left.island, *left.model, leftInput, leftOutput, right.island,
                                                *right.model, rightInput, rightOutput, n);
}
