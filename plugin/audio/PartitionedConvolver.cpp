#include "plugin/audio/PartitionedConvolver.h"

#include <algorithm>
#include <cassert>

namespace
{
// Work of the long part per input block: the input's transform, the partitions' products spread over
// the steps in between, the inverse transform. One step per short block keeps each callback's share even.
constexpr int tailSteps = PartitionedConvolver::tailBlock / PartitionedConvolver::headBlock;
constexpr int ringLength = 4 * PartitionedConvolver::tailBlock;

// y += x * h, bin by bin. The hot loop of a long response, so a processor with AVX2 runs it twice as
// wide; each product and sum is rounded alone (the file is compiled without contraction into fused
// multiply-adds), so both versions give the same bits.
GRAVELHORN_WIDE_LOOP void multiplyAccumulate(
    const float* __restrict xr, const float* __restrict xi, const float* __restrict hr, const float* __restrict hi,
    float* __restrict yr, float* __restrict yi, int n)
{
  for (int k = 0; k < n; ++k)
  {
    yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
    yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
  }
}
} // namespace

// One uniformly partitioned convolution: partitions of `block` taps, transforms of twice that, the
// spectra of the last input blocks in a ring. A stereo response is kept as the half sum and half
// difference of its channels; together with the conjugate mirror of the packed input spectrum they
// give left * left and right * right without separating the channels.
class PartitionedConvolver::Level
{
public:
  Level(const std::vector<std::vector<float>>& impulse, int offset, int taps, int blockLength)
      : block(blockLength), n(2 * blockLength), fft(2 * blockLength), stereo(impulse.size() > 1),
        partitions(std::max(1, (taps + blockLength - 1) / blockLength)), partner((size_t)n),
        sumRe((size_t)n * (size_t)partitions), sumIm(sumRe.size()), ringRe(sumRe.size()), ringIm(sumRe.size()),
        zRe((size_t)n), zIm((size_t)n), wRe((size_t)n), wIm((size_t)n), yRe((size_t)n), yIm((size_t)n)
  {
    for (int bin = 0; bin < n; ++bin)
      partner[(size_t)fft.positionOf(bin)] = fft.positionOf((n - bin) & (n - 1));
    if (stereo)
    {
      diffRe.resize(sumRe.size());
      diffIm.resize(sumRe.size());
      mirrorRe.resize(sumRe.size());
      mirrorIm.resize(sumRe.size());
    }
    const float scale = 1.0f / (float)n;
    std::vector<float> left((size_t)n), right((size_t)n), zero((size_t)n);
    for (int p = 0; p < partitions; ++p)
    {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      const int start = offset + p * block;
      const int count = std::min(block, offset + taps - start);
      for (int k = 0; k < count; ++k)
      {
        left[(size_t)k] = impulse[0][(size_t)(start + k)];
        right[(size_t)k] = impulse[stereo ? 1 : 0][(size_t)(start + k)];
      }
      float* sr = sumRe.data() + (size_t)p * (size_t)n;
      float* si = sumIm.data() + (size_t)p * (size_t)n;
      for (int k = 0; k < n; ++k)
      {
        sr[k] = 0.5f * (left[(size_t)k] + right[(size_t)k]) * scale;
        si[k] = 0.0f;
      }
      fft.forward(sr, si);
      if (stereo)
      {
        float* dr = diffRe.data() + (size_t)p * (size_t)n;
        float* di = diffIm.data() + (size_t)p * (size_t)n;
        for (int k = 0; k < n; ++k)
        {
          dr[k] = 0.5f * (left[(size_t)k] - right[(size_t)k]) * scale;
          di[k] = 0.0f;
        }
        fft.forward(dr, di);
      }
    }
  }

  void reset()
  {
    for (auto* v : {&ringRe, &ringIm, &mirrorRe, &mirrorIm})
      std::fill(v->begin(), v->end(), 0.0f);
    newest = 0;
  }

  // Transforms count input samples (the rest of the transform's frame silent) into z, and its mirror.
  void transform(const float* re, const float* im, int count)
  {
    std::copy(re, re + count, zRe.begin());
    std::copy(im, im + count, zIm.begin());
    std::fill(zRe.begin() + count, zRe.end(), 0.0f);
    std::fill(zIm.begin() + count, zIm.end(), 0.0f);
    fft.forward(zRe.data(), zIm.data());
    if (stereo)
      for (int k = 0; k < n; ++k)
      {
        const int m = partner[(size_t)k];
        wRe[(size_t)k] = zRe[(size_t)m];
        wIm[(size_t)k] = -zIm[(size_t)m];
      }
  }

  // y += the transformed input (z) through partition 0.
  void addCurrent()
  {
    multiplyAdd(zRe.data(), zIm.data(), stereo ? wRe.data() : nullptr, stereo ? wIm.data() : nullptr, 0);
  }

  // y += the stored input blocks of ages [from, to) through partitions age + shift.
  void addStored(int from, int to, int shift)
  {
    for (int age = from; age < to; ++age)
    {
      const size_t slot = (size_t)((newest - age + partitions) % partitions) * (size_t)n;
      multiplyAdd(ringRe.data() + slot, ringIm.data() + slot, stereo ? mirrorRe.data() + slot : nullptr,
                  stereo ? mirrorIm.data() + slot : nullptr, age + shift);
    }
  }

  // Keeps the transformed input as the newest block.
  void push()
  {
    newest = (newest + 1) % partitions;
    const size_t slot = (size_t)newest * (size_t)n;
    std::copy(zRe.begin(), zRe.end(), ringRe.begin() + (long)slot);
    std::copy(zIm.begin(), zIm.end(), ringIm.begin() + (long)slot);
    if (stereo)
    {
      std::copy(wRe.begin(), wRe.end(), mirrorRe.begin() + (long)slot);
      std::copy(wIm.begin(), wIm.end(), mirrorIm.begin() + (long)slot);
    }
  }

  void clearSum()
  {
    std::fill(yRe.begin(), yRe.end(), 0.0f);
    std::fill(yIm.begin(), yIm.end(), 0.0f);
  }
  void inverse() { fft.inverse(yRe.data(), yIm.data()); }

  const int block, n;
  std::vector<float> savedRe, savedIm; // the head's sum of stored blocks, kept across a block's calls
  std::vector<float>& outRe() { return yRe; }
  std::vector<float>& outIm() { return yIm; }
  int getPartitions() const { return partitions; }

private:
  void multiplyAdd(const float* xr, const float* xi, const float* mr, const float* mi, int p)
  {
    const size_t at = (size_t)p * (size_t)n;
    multiplyAccumulate(xr, xi, sumRe.data() + at, sumIm.data() + at, yRe.data(), yIm.data(), n);
    if (mr != nullptr)
      multiplyAccumulate(mr, mi, diffRe.data() + at, diffIm.data() + at, yRe.data(), yIm.data(), n);
  }

  const SplitFft fft;
  const bool stereo;
  const int partitions;
  std::vector<int> partner;
  std::vector<float> sumRe, sumIm, diffRe, diffIm;
  std::vector<float> ringRe, ringIm, mirrorRe, mirrorIm;
  std::vector<float> zRe, zIm, wRe, wIm, yRe, yIm;
  int newest = 0;
};

PartitionedConvolver::PartitionedConvolver(const std::vector<std::vector<float>>& impulse)
{
  assert(!impulse.empty() && !impulse[0].empty());
  length = (int)impulse[0].size();
  // A response of up to twice the short part's taps is cheaper in short partitions alone: the long
  // part's transforms would cost more than the products they save.
  const int headLength = length <= 2 * headTaps ? length : headTaps;
  head = std::make_unique<Level>(impulse, 0, headLength, headBlock);
  head->savedRe.resize((size_t)head->n);
  head->savedIm.resize((size_t)head->n);
  inputRe.resize((size_t)headBlock);
  inputIm.resize((size_t)headBlock);
  overlapRe.resize((size_t)headBlock);
  overlapIm.resize((size_t)headBlock);
  if (length > headLength)
  {
    tail = std::make_unique<Level>(impulse, headTaps, length - headTaps, tailBlock);
    for (auto* v : {&tailInputRe, &tailInputIm, &jobInputRe, &jobInputIm})
      v->resize((size_t)tailBlock);
    ringRe.resize((size_t)ringLength);
    ringIm.resize((size_t)ringLength);
  }
  reset();
}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::reset()
{
  head->reset();
  for (auto* v : {&inputRe, &inputIm, &overlapRe, &overlapIm, &head->savedRe, &head->savedIm, &tailInputRe,
                  &tailInputIm, &jobInputRe, &jobInputIm, &ringRe, &ringIm})
    std::fill(v->begin(), v->end(), 0.0f);
  headPos = tailPos = ringPos = jobWriteAt = 0;
  jobStep = tailSteps;
  if (tail)
    tail->reset();
}

void PartitionedConvolver::process(float* left, float* right, int numSamples)
{
  int done = 0;
  while (done < numSamples)
  {
    const int count = std::min(numSamples - done, headBlock - headPos);
    processChunk(left + done, right != nullptr ? right + done : nullptr, count);
    done += count;
  }
}

void PartitionedConvolver::processChunk(float* left, float* right, int count)
{
  Level& h = *head;
  if (tail)
  {
    while (jobStep < tailSteps && jobStep * headBlock <= tailPos)
      runTailStep(jobStep++);
    std::copy(left, left + count, tailInputRe.begin() + tailPos);
    if (right != nullptr)
      std::copy(right, right + count, tailInputIm.begin() + tailPos);
  }

  // A new block starts with the sum of the stored blocks through their partitions; each call then adds
  // the block so far (the samples still to come silent) through the first partition.
  if (headPos == 0)
  {
    h.clearSum();
    h.addStored(0, h.getPartitions() - 1, 1);
    std::copy(h.outRe().begin(), h.outRe().end(), h.savedRe.begin());
    std::copy(h.outIm().begin(), h.outIm().end(), h.savedIm.begin());
  }
  else
  {
    std::copy(h.savedRe.begin(), h.savedRe.end(), h.outRe().begin());
    std::copy(h.savedIm.begin(), h.savedIm.end(), h.outIm().begin());
  }
  std::copy(left, left + count, inputRe.begin() + headPos);
  if (right != nullptr)
    std::copy(right, right + count, inputIm.begin() + headPos);
  h.transform(inputRe.data(), inputIm.data(), headPos + count);
  h.addCurrent();
  h.inverse();
  const float* yr = h.outRe().data();
  const float* yi = h.outIm().data();
  for (int k = 0; k < count; ++k)
    left[k] = yr[headPos + k] + overlapRe[(size_t)(headPos + k)];
  if (right != nullptr)
    for (int k = 0; k < count; ++k)
      right[k] = yi[headPos + k] + overlapIm[(size_t)(headPos + k)];
  headPos += count;
  if (headPos == headBlock)
  {
    h.push();
    std::copy(yr + headBlock, yr + 2 * headBlock, overlapRe.begin());
    std::copy(yi + headBlock, yi + 2 * headBlock, overlapIm.begin());
    std::fill(inputRe.begin(), inputRe.end(), 0.0f);
    std::fill(inputIm.begin(), inputIm.end(), 0.0f);
    headPos = 0;
  }

  if (!tail)
    return;
  for (int k = 0; k < count; ++k)
  {
    const size_t at = (size_t)((ringPos + k) % ringLength);
    left[k] += ringRe[at];
    if (right != nullptr)
      right[k] += ringIm[at];
    ringRe[at] = 0.0f;
    ringIm[at] = 0.0f;
  }
  ringPos = (ringPos + count) % ringLength;
  tailPos += count;
  if (tailPos == tailBlock)
  {
    // The previous block's work ended at its last step; this block's is heard two blocks from its start.
    assert(jobStep == tailSteps);
    std::swap(tailInputRe, jobInputRe);
    std::swap(tailInputIm, jobInputIm);
    std::fill(tailInputRe.begin(), tailInputRe.end(), 0.0f);
    std::fill(tailInputIm.begin(), tailInputIm.end(), 0.0f);
    jobWriteAt = (ringPos + tailBlock) % ringLength;
    jobStep = 0;
    tailPos = 0;
  }
}

void PartitionedConvolver::runTailStep(int step)
{
  Level& t = *tail;
  const int products = t.getPartitions();
  const int spread = tailSteps - 2;
  if (step == 0)
  {
    t.transform(jobInputRe.data(), jobInputIm.data(), tailBlock);
    t.push();
    t.clearSum();
    return;
  }
  if (step <= spread)
  {
    const int per = (products + spread - 1) / spread;
    const int from = std::min(products, (step - 1) * per);
    t.addStored(from, std::min(products, from + per), 0);
    return;
  }
  t.inverse();
  const float* yr = t.outRe().data();
  const float* yi = t.outIm().data();
  for (int k = 0; k < t.n; ++k)
  {
    const size_t at = (size_t)((jobWriteAt + k) % ringLength);
    ringRe[at] += yr[k];
    ringIm[at] += yi[k];
  }
}
