// Forward and backward passes of one pedal network for training.
//
// PyTorch runs these tiny convolutions (3 or 6 channels) through general-purpose kernels whose
// per-call overhead and poor vectorisation dominate a training step. Written out for a channel
// count known at compile time, with every output channel of a block of samples held in
// registers, they run several times faster on one core.

#include "pedal_gradient.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace pedal_gradient
{
namespace
{

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define GH_CLONES __attribute__((target_clones("avx2,fma", "default")))
#else
#define GH_CLONES
#endif

// Samples per block: enough to keep the vector units busy, few enough that O rows of them fit
// in the sixteen vector registers.
template <int O> constexpr int blockFor()
{
  return O == 1 ? 64 : O <= 3 ? 32 : 16;
}

// out[o][t] += sum over i, j of w[(o * I + i) * k + j] * src[i][t + j * d], for t in [0, n).
template <int O, int I>
GH_CLONES void accumulateConv(float* out, long outStride, const float* src, long srcStride, long n,
                              const float* w, int k, long d)
{
  constexpr int TB = blockFor<O>();
  long t0 = 0;
  for (; t0 + TB <= n; t0 += TB)
  {
    float acc[O][TB];
    for (int o = 0; o < O; ++o)
#pragma omp simd
      for (int tt = 0; tt < TB; ++tt)
        acc[o][tt] = out[o * outStride + t0 + tt];
    for (int i = 0; i < I; ++i)
      for (int j = 0; j < k; ++j)
      {
        const float* s = src + i * srcStride + t0 + j * d;
#pragma GCC unroll 8
        for (int o = 0; o < O; ++o)
        {
          const float wv = w[(o * I + i) * k + j];
#pragma omp simd
          for (int tt = 0; tt < TB; ++tt)
            acc[o][tt] += wv * s[tt];
        }
      }
    for (int o = 0; o < O; ++o)
#pragma omp simd
      for (int tt = 0; tt < TB; ++tt)
        out[o * outStride + t0 + tt] = acc[o][tt];
  }
  for (int o = 0; o < O; ++o)
    for (int i = 0; i < I; ++i)
      for (int j = 0; j < k; ++j)
      {
        const float wv = w[(o * I + i) * k + j];
        const float* s = src + i * srcStride + j * d;
        for (long t = t0; t < n; ++t)
          out[o * outStride + t] += wv * s[t];
      }
}

// result[o] = sum over t in [0, n) of rows[o][t] * b[t].
template <int O> GH_CLONES void dots(const float* rows, long stride, const float* b, long n, float* result)
{
  constexpr int V = 8;
  float acc[O][V] = {};
  long t0 = 0;
  for (; t0 + V <= n; t0 += V)
#pragma GCC unroll 8
    for (int o = 0; o < O; ++o)
#pragma omp simd
      for (int v = 0; v < V; ++v)
        acc[o][v] += rows[o * stride + t0 + v] * b[t0 + v];
  for (int o = 0; o < O; ++o)
  {
    float s = 0.0f;
    for (int v = 0; v < V; ++v)
      s += acc[o][v];
    for (long t = t0; t < n; ++t)
      s += rows[o * stride + t] * b[t];
    result[o] = s;
  }
}

GH_CLONES float total(const float* a, long n)
{
  float s = 0.0f;
#pragma omp simd reduction(+ : s)
  for (long t = 0; t < n; ++t)
    s += a[t];
  return s;
}

// out[t] = b + m * x[t]
GH_CLONES void affine(float* __restrict out, const float* __restrict x, float b, float m, long n)
{
#pragma omp simd
  for (long t = 0; t < n; ++t)
    out[t] = b + m * x[t];
}

// out[t] (+)= LeakyReLU(z[t])
template <bool Add>
GH_CLONES void leaky(float* __restrict out, const float* __restrict z, float slope, long n)
{
#pragma omp simd
  for (long t = 0; t < n; ++t)
  {
    const float v = z[t];
    const float a = v > 0.0f ? v : slope * v;
    out[t] = Add ? out[t] + a : a;
  }
}

// g[t] *= LeakyReLU'(z[t])
GH_CLONES void throughLeaky(float* __restrict g, const float* __restrict z, float slope, long n)
{
#pragma omp simd
  for (long t = 0; t < n; ++t)
  {
    const float v = z[t];
    g[t] *= v > 0.0f ? 1.0f : slope;
  }
}

} // namespace

struct Layer
{
  int k;
  long d, shrink;
  // offsets into the flat weight list (model-file order)
  long convW, convB, mixin, l1W, l1B;
};

// Where each layer's weights sit in the flat list, and how much each layer shortens its input.
struct Shape
{
  int channels, headKernel;
  float slope;
  long maxInput, receptiveField, maxShrink = 0;
  long rechannel, headW, headB, scale, numWeights;
  std::vector<Layer> layers;
};

// Sized in the constructor: forward and backward only use preallocated storage.
class Pedal
{
public:
  virtual ~Pedal() = default;
  virtual int forward(const float* w, const float* x, long n, float* y) = 0;
  virtual int backward(const float* w, const float* gy, float* gw) = 0;
  Shape shape;
};

template <int C> class PedalOf final : public Pedal
{
public:
  explicit PedalOf(const Shape& s)
  {
    shape = s;
    const size_t L = s.layers.size();
    len.resize(L + 1);
    off.resize(L + 1);
    h.resize(L + 1);
    z.resize(L);
    long n = s.maxInput;
    for (size_t i = 0; i <= L; ++i)
    {
      h[i].resize(C * n);
      if (i < L)
      {
        n -= s.layers[i].shrink;
        z[i].resize(C * n);
      }
    }
    head.resize(C * n);
    ghead.resize(C * n);
    x.resize(s.maxInput);
    act.resize(C * s.maxInput);
    gcur.resize(C * s.maxInput);
    gnext.resize(C * s.maxInput);
    gzPadded.resize(C * (s.maxInput + 2 * std::max(s.maxShrink, static_cast<long>(s.headKernel))));
    size_t taps = s.headKernel;
    for (const Layer& l : s.layers)
      taps = std::max<size_t>(taps, C * l.k);
    flipped.resize(C * taps);
  }

  int forward(const float* w, const float* xin, long n, float* y) override
  {
    const Shape& s = shape;
    const long L = static_cast<long>(s.layers.size());
    if (n > s.maxInput || n <= s.receptiveField)
      return -1;
    std::memcpy(x.data(), xin, sizeof(float) * n);
    len[0] = n;
    off[0] = 0;
    for (long c = 0; c < C; ++c)
      affine(h[0].data() + c * n, x.data(), 0.0f, w[s.rechannel + c], n);
    for (long i = 0; i < L; ++i)
    {
      const Layer& l = s.layers[i];
      const long ni = len[i], no = ni - l.shrink;
      len[i + 1] = no;
      off[i + 1] = off[i] + l.shrink;
      const float* xi = x.data() + off[i + 1];
      float* zi = z[i].data();
      for (long o = 0; o < C; ++o)
        affine(zi + o * no, xi, w[l.convB + o], w[l.mixin + o], no);
      accumulateConv<C, C>(zi, no, h[i].data(), ni, no, w + l.convW, l.k, l.d);
      leaky<false>(act.data(), zi, s.slope, C * no);
      float* hn = h[i + 1].data();
      for (long c = 0; c < C; ++c)
        affine(hn + c * no, h[i].data() + c * ni + l.shrink, w[l.l1B + c], 1.0f, no);
      accumulateConv<C, C>(hn, no, act.data(), no, no, w + l.l1W, 1, 1);
    }
    // the head sums every layer's activations over the last layer's span
    const long nh = len[L], ny = nh - s.headKernel + 1;
    std::fill(head.begin(), head.begin() + C * nh, 0.0f);
    for (long i = 0; i < L; ++i)
    {
      const long no = len[i + 1], skip = no - nh;
      for (long c = 0; c < C; ++c)
        leaky<true>(head.data() + c * nh, z[i].data() + c * no + skip, s.slope, nh);
    }
    std::fill(y, y + ny, w[s.headB]);
    accumulateConv<1, C>(y, ny, head.data(), nh, ny, w + s.headW, s.headKernel, 1);
    for (long t = 0; t < ny; ++t)
      y[t] *= w[s.scale];
    ready = true;
    return 0;
  }

  int backward(const float* w, const float* gy, float* gw) override
  {
    const Shape& s = shape;
    const long L = static_cast<long>(s.layers.size()), K = s.headKernel;
    if (!ready)
      return -1;
    std::fill(gw, gw + s.numWeights, 0.0f);
    const long nh = len[L], ny = nh - K + 1;

    // the head convolution, with the output scale folded into the incoming gradient
    float* gys = gzPadded.data() + (K - 1);
    std::fill(gzPadded.begin(), gzPadded.begin() + ny + 2 * (K - 1), 0.0f);
    for (long t = 0; t < ny; ++t)
      gys[t] = gy[t] * w[s.scale];
    gw[s.headB] = total(gys, ny);
    float sums[C];
    for (long j = 0; j < K; ++j)
    {
      dots<C>(head.data() + j, nh, gys, ny, sums);
      for (long c = 0; c < C; ++c)
        gw[s.headW + c * K + j] = sums[c];
    }
    // ghead[c][t] = sum over j of headW[c][j] * gys[t - j]: a convolution of the zero-padded
    // gradient with the flipped taps
    for (long c = 0; c < C; ++c)
      for (long j = 0; j < K; ++j)
        flipped[c * K + j] = w[s.headW + c * K + (K - 1 - j)];
    std::fill(ghead.begin(), ghead.begin() + C * nh, 0.0f);
    accumulateConv<C, 1>(ghead.data(), nh, gzPadded.data(), 0, nh, flipped.data(), static_cast<int>(K), 1);

    // gnext: the gradient at the residual input of the layer after the current one; the last
    // layer's residual output feeds nothing.
    bool nextIsZero = true;
    for (long i = L - 1; i >= 0; --i)
    {
      const Layer& l = s.layers[i];
      const long ni = len[i], no = len[i + 1], skip = no - nh, pad = l.shrink;
      const float* zi = z[i].data();
      const long stride = no + 2 * pad;
      float* gz = gzPadded.data() + pad; // row o at gz + o * stride, zeros for pad on both sides
      for (long o = 0; o < C; ++o)
      {
        float* row = gz + o * stride;
        std::fill(row - pad, row + skip, 0.0f);
        std::memcpy(row + skip, ghead.data() + o * nh, sizeof(float) * nh);
        std::fill(row + no, row + no + pad, 0.0f);
      }
      leaky<false>(act.data(), zi, s.slope, C * no);
      if (!nextIsZero)
      {
        for (long c = 0; c < C; ++c)
        {
          gw[l.l1B + c] = total(gnext.data() + c * no, no);
          dots<C>(act.data(), no, gnext.data() + c * no, no, sums);
          for (long o = 0; o < C; ++o)
            gw[l.l1W + c * C + o] = sums[o];
        }
        for (long o = 0; o < C; ++o)
          for (long c = 0; c < C; ++c)
            flipped[o * C + c] = w[l.l1W + c * C + o];
        accumulateConv<C, C>(gz, stride, gnext.data(), no, no, flipped.data(), 1, 1);
      }
      // through the activation
      for (long o = 0; o < C; ++o)
        throughLeaky(gz + o * stride, zi + o * no, s.slope, no);
      const float* xi = x.data() + off[i + 1];
      dots<C>(gz, stride, xi, no, sums);
      for (long o = 0; o < C; ++o)
      {
        gw[l.mixin + o] = sums[o];
        gw[l.convB + o] = total(gz + o * stride, no);
      }
      for (long c = 0; c < C; ++c)
        for (long j = 0; j < l.k; ++j)
        {
          dots<C>(gz, stride, h[i].data() + c * ni + j * l.d, no, sums);
          for (long o = 0; o < C; ++o)
            gw[l.convW + (o * C + c) * l.k + j] = sums[o];
        }
      // gcur[c][t] = gnext[c][t - shrink] + sum over o, j of W[o][c][j] * gz[o][t - j d]
      for (long c = 0; c < C; ++c)
      {
        float* g = gcur.data() + c * ni;
        std::fill(g, g + l.shrink, 0.0f);
        if (nextIsZero)
          std::fill(g + l.shrink, g + ni, 0.0f);
        else
          std::memcpy(g + l.shrink, gnext.data() + c * no, sizeof(float) * no);
        for (long o = 0; o < C; ++o)
          for (long j = 0; j < l.k; ++j)
            flipped[(c * C + o) * l.k + j] = w[l.convW + (o * C + c) * l.k + (l.k - 1 - j)];
      }
      accumulateConv<C, C>(gcur.data(), ni, gz - pad, stride, ni, flipped.data(), l.k, l.d);
      std::swap(gcur, gnext);
      nextIsZero = false;
    }
    dots<C>(gnext.data(), len[0], x.data(), len[0], sums);
    for (long c = 0; c < C; ++c)
      gw[s.rechannel + c] = sums[c];
    return 0;
  }

private:
  std::vector<long> len, off; // per layer: residual input length, input offset of its output
  std::vector<std::vector<float>> h, z;
  std::vector<float> head, ghead, x, act, gcur, gnext, gzPadded, flipped;
  bool ready = false;
};

} // namespace pedal_gradient

namespace
{

// Flushes denormal numbers to zero while it lives: far below anything audible or any gradient
// that matters, they slow the arithmetic down several times.
class FlushDenormals
{
public:
#if defined(__x86_64__) || defined(__i386__)
  FlushDenormals() : saved(_mm_getcsr())
  {
    _mm_setcsr(saved | 0x8040);
  }
  ~FlushDenormals()
  {
    _mm_setcsr(saved);
  }

private:
  unsigned saved;
#endif
};

} // namespace

struct gh_pedal
{
  std::unique_ptr<pedal_gradient::Pedal> pedal;
};

extern "C"
{

  gh_pedal* gh_pedal_create(int channels, int layers, const int* kernel_sizes, const int* dilations,
                            int head_kernel, float negative_slope, long max_input)
  {
    if (layers <= 0 || head_kernel <= 0 || max_input <= 0)
      return nullptr;
    pedal_gradient::Shape s;
    s.channels = channels;
    s.headKernel = head_kernel;
    s.slope = negative_slope;
    s.maxInput = max_input;
    const long C = channels;
    long pos = 0, rf = head_kernel - 1;
    s.rechannel = pos;
    pos += C;
    for (int i = 0; i < layers; ++i)
    {
      if (kernel_sizes[i] <= 0 || dilations[i] <= 0)
        return nullptr;
      pedal_gradient::Layer l;
      l.k = kernel_sizes[i];
      l.d = dilations[i];
      l.shrink = l.d * (l.k - 1);
      rf += l.shrink;
      s.maxShrink = std::max(s.maxShrink, l.shrink);
      l.convW = pos;
      pos += C * C * l.k;
      l.convB = pos;
      pos += C;
      l.mixin = pos;
      pos += C;
      l.l1W = pos;
      pos += C * C;
      l.l1B = pos;
      pos += C;
      s.layers.push_back(l);
    }
    s.headW = pos;
    pos += C * head_kernel;
    s.headB = pos++;
    s.scale = pos++;
    s.numWeights = pos;
    s.receptiveField = rf;
    if (max_input <= rf)
      return nullptr;
    try
    {
      auto* p = new gh_pedal;
      if (channels == 3)
        p->pedal = std::make_unique<pedal_gradient::PedalOf<3>>(s);
      else if (channels == 6)
        p->pedal = std::make_unique<pedal_gradient::PedalOf<6>>(s);
      else
      {
        delete p;
        return nullptr;
      }
      return p;
    }
    catch (const std::bad_alloc&)
    {
      return nullptr;
    }
  }

  void gh_pedal_destroy(gh_pedal* p)
  {
    delete p;
  }

  long gh_pedal_num_weights(const gh_pedal* p)
  {
    return p->pedal->shape.numWeights;
  }

  long gh_pedal_receptive_field(const gh_pedal* p)
  {
    return p->pedal->shape.receptiveField;
  }

  int gh_pedal_forward(gh_pedal* p, const float* w, const float* x, long n, float* y)
  {
    FlushDenormals flush;
    return p->pedal->forward(w, x, n, y);
  }

  int gh_pedal_backward(gh_pedal* p, const float* w, const float* gy, float* gw)
  {
    FlushDenormals flush;
    return p->pedal->backward(w, gy, gw);
  }

} // extern "C"
