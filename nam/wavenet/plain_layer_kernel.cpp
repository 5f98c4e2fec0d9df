#include "nam/wavenet/plain_layer_kernel.h"

#include <algorithm>
#include <cstring>

#include "nam/instruction_sets.h"
#include "nam/simd/ops.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
namespace
{
namespace portable
{
// Sixteen floats as one value (four SSE registers on x86), no fused multiply-add, one vector of frames per
// step. Each output's sum is a chain of dependent additions, so the more frames a step carries the better:
// sixteen measured a third faster than eight, and two vectors of eight or sixteen ran out of registers.
struct Ops
{
  typedef float V __attribute__((vector_size(16 * sizeof(float))));
  static constexpr int W = 16;
  static constexpr int U = 1;
  static inline __attribute__((always_inline)) V load(const float* p) noexcept
  {
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
  }
  static inline __attribute__((always_inline)) void store(float* p, V v) noexcept
  {
    std::memcpy(p, &v, sizeof(v));
  }
  static inline __attribute__((always_inline)) V splat(float x) noexcept
  {
    return V{x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x};
  }
  static inline __attribute__((always_inline)) V madd(V a, V b, V c) noexcept { return a * b + c; }
  static inline __attribute__((always_inline)) V add(V a, V b) noexcept { return a + b; }
  static inline __attribute__((always_inline)) V mul(V a, V b) noexcept { return a * b; }
  static inline __attribute__((always_inline)) V max(V a, V b) noexcept { return a > b ? a : b; }
  static inline __attribute__((always_inline)) V min(V a, V b) noexcept { return a < b ? a : b; }
};
#define NAM_KERNEL_TARGET
#define NAM_KERNEL_FN inline __attribute__((always_inline))
#include "nam/wavenet/plain_layer_kernel_body.inl"
#undef NAM_KERNEL_FN
#undef NAM_KERNEL_TARGET
} // namespace portable

#ifdef NAM_SIMD_X86
// AVX registers with fused multiply-adds, two vectors of frames per step.
namespace avx2
{
#define NAM_KERNEL_TARGET NAM_SIMD_AVX2_TARGET
#define NAM_KERNEL_FN inline __attribute__((always_inline)) NAM_KERNEL_TARGET
struct Ops
{
  using V = __m256;
  static constexpr int W = 8;
  static constexpr int U = 2;
  static NAM_KERNEL_FN V load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static NAM_KERNEL_FN void store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
  static NAM_KERNEL_FN V splat(float x) noexcept { return _mm256_set1_ps(x); }
  static NAM_KERNEL_FN V madd(V a, V b, V c) noexcept { return _mm256_fmadd_ps(a, b, c); }
  static NAM_KERNEL_FN V add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
  static NAM_KERNEL_FN V mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
  static NAM_KERNEL_FN V max(V a, V b) noexcept { return _mm256_max_ps(a, b); }
  static NAM_KERNEL_FN V min(V a, V b) noexcept { return _mm256_min_ps(a, b); }
};
#include "nam/wavenet/plain_layer_kernel_body.inl"
#undef NAM_KERNEL_FN
#undef NAM_KERNEL_TARGET
} // namespace avx2

// 512-bit registers, two vectors of 16 frames per step. Every load is made into its own instruction: left to
// itself the compiler folds each row's load into the multiply-adds of all the outputs that read it, three to
// four loads for one, and the kernel then waits on the load ports (measured: a fifth slower). Four vectors
// per step measured slower than two.
namespace avx512
{
#define NAM_KERNEL_TARGET NAM_SIMD_AVX512_TARGET
#define NAM_KERNEL_FN inline __attribute__((always_inline)) NAM_KERNEL_TARGET
struct Ops
{
  using V = __m512;
  static constexpr int W = 16;
  static constexpr int U = 2;
  static NAM_KERNEL_FN V load(const float* p) noexcept
  {
    V v = _mm512_loadu_ps(p);
    asm("" : "+v"(v));
    return v;
  }
  static NAM_KERNEL_FN void store(float* p, V v) noexcept { _mm512_storeu_ps(p, v); }
  static NAM_KERNEL_FN V splat(float x) noexcept { return _mm512_set1_ps(x); }
  static NAM_KERNEL_FN V madd(V a, V b, V c) noexcept { return _mm512_fmadd_ps(a, b, c); }
  static NAM_KERNEL_FN V add(V a, V b) noexcept { return _mm512_add_ps(a, b); }
  static NAM_KERNEL_FN V mul(V a, V b) noexcept { return _mm512_mul_ps(a, b); }
  // As the instructions do (a when a > b, else b), written with vector operators: this compiler's
  // _mm512_max_ps and _mm512_min_ps warn of an uninitialised value of their own.
  static NAM_KERNEL_FN V max(V a, V b) noexcept { return F(a) > F(b) ? a : b; }
  static NAM_KERNEL_FN V min(V a, V b) noexcept { return F(a) < F(b) ? a : b; }

private:
  typedef float F __attribute__((vector_size(16 * sizeof(float))));
};
#include "nam/wavenet/plain_layer_kernel_body.inl"
#undef NAM_KERNEL_FN
#undef NAM_KERNEL_TARGET
} // namespace avx512
#endif

// The kernels for C channels built for the best instruction set the CPU has (and tests allow).
struct Runners
{
  PlainLayerKernel::Runner layer;
  PlainHeadKernel::Runner head;
};

template <int C> Runners pick_runners()
{
#ifdef NAM_SIMD_X86
  // The head convolution is a few percent of a model's time and measured no faster in 512-bit registers.
  if (nam::detail::active_instruction_set() >= nam::detail::InstructionSet::kAvx512)
    return {&avx512::run<C>, &avx2::run_head<C>};
  if (nam::detail::active_instruction_set() >= nam::detail::InstructionSet::kAvx2)
    return {&avx2::run<C>, &avx2::run_head<C>};
#endif
  return {&portable::run<C>, &portable::run_head<C>};
}

Runners pick_runners_for(int channels)
{
  switch (channels)
  {
  case 1:
    return pick_runners<1>();
  case 2:
    return pick_runners<2>();
  case 3:
    return pick_runners<3>();
  default:
    return pick_runners<4>();
  }
}
} // namespace

bool PlainLayerKernel::supports(const LayerParams& p)
{
  const bool no_film = !p.conv_pre_film.active && !p.conv_post_film.active &&
                       !p.input_mixin_pre_film.active && !p.input_mixin_post_film.active &&
                       !p.activation_pre_film.active && !p.activation_post_film.active &&
                       !p.layer1x1_post_film.active && !p.head1x1_post_film.active;
  // PReLU picks its slope by position in the array it is given, which differs between the two layouts.
  return no_film && p.activation.type != activations::ActivationType::PReLU &&
         p.gating_mode == GatingMode::NONE && !p.head1x1.active && p.layer1x1.active &&
         p.layer1x1.groups == 1 && p.groups_input == 1 && p.groups_input_mixin == 1 &&
         p.condition_size == 1 && p.channels == p.bottleneck && p.channels >= 1 && p.channels <= kMaxChannels;
}

PlainLayerKernel::PlainLayerKernel(const LayerParams& p, std::shared_ptr<activations::Activation> activation)
    : _channels(p.channels), _kernel_size(p.kernel_size), _dilation(p.dilation),
      _lookback(static_cast<long>(p.dilation) * (p.kernel_size - 1)),
      _conv_weight(static_cast<size_t>(p.kernel_size) * p.channels * p.channels), _conv_bias(p.channels),
      _mixin_weight(p.channels), _layer1x1_weight(static_cast<size_t>(p.channels) * p.channels),
      _layer1x1_bias(p.channels), _activation(std::move(activation))
{
  if (auto* leaky = dynamic_cast<activations::ActivationLeakyReLU*>(_activation.get()))
  {
    _inline_leaky_relu = true;
    _negative_slope = leaky->get_negative_slope();
  }
  _runner = pick_runners_for(_channels).layer;
}

void PlainLayerKernel::set_weights_(std::vector<float>::const_iterator w)
{
  const int C = _channels, K = _kernel_size;
  // Convolution: per output, input, tap; stored here per tap, output, input.
  for (int o = 0; o < C; o++)
    for (int i = 0; i < C; i++)
      for (int k = 0; k < K; k++)
        _conv_weight[(static_cast<size_t>(k) * C + o) * C + i] = *w++;
  for (int o = 0; o < C; o++)
    _conv_bias[o] = *w++;
  for (int o = 0; o < C; o++)
    _mixin_weight[o] = *w++;
  for (int o = 0; o < C; o++)
    for (int i = 0; i < C; i++)
      _layer1x1_weight[o * C + i] = *w++;
  for (int o = 0; o < C; o++)
    _layer1x1_bias[o] = *w++;
}

void RowHistory::resize(int channels, long lookback, int max_buffer_size)
{
  _channels = channels;
  _lookback = lookback;
  // Moving the look-back to the front costs about as much as a block of a layer's work, so leave room for
  // many blocks (at least 4096 frames) between moves.
  _stride = 2 * lookback + max_buffer_size + std::max(2L * max_buffer_size, 4096L) + kSlack;
  _data.assign(static_cast<size_t>(channels) * _stride, 0.0f);
  _position = lookback;
}

float* RowHistory::begin_block(int n) noexcept
{
  if (_position + n > _stride - kSlack)
  {
    for (int c = 0; c < _channels; c++)
    {
      float* row = _data.data() + c * _stride;
      std::memmove(row, row + (_position - _lookback), sizeof(float) * _lookback);
    }
    _position = _lookback;
  }
  return block();
}

void PlainLayerKernel::SetMaxBufferSize(int max_buffer_size)
{
  _history.resize(_channels, _lookback, max_buffer_size);
  _z_stride = max_buffer_size + kSlack;
  _z.assign(static_cast<size_t>(_channels) * _z_stride, 0.0f);
}

float* PlainLayerKernel::begin_block(int n) noexcept
{
  return _history.begin_block(n);
}

void PlainLayerKernel::process_block(const float* condition, float* output, long output_stride, float* head,
                                     long head_stride, int n) noexcept
{
  Block block;
  block.taps = _history.taps(_dilation, _kernel_size);
  block.condition = condition;
  block.output = output;
  block.output_stride = output_stride;
  block.head = head;
  block.head_stride = head_stride;
  block.conv_weight = _conv_weight.data();
  block.conv_bias = _conv_bias.data();
  block.mixin_weight = _mixin_weight.data();
  block.layer1x1_weight = _layer1x1_weight.data();
  block.layer1x1_bias = _layer1x1_bias.data();
  block.z = _z.data();
  block.z_stride = _z_stride;
  block.activation = _inline_leaky_relu ? nullptr : _activation.get();
  block.negative_slope = _negative_slope;
  block.num_frames = n;
  _runner(block);
  _history.end_block(n);
}

void PlainLayerKernel::ProcessRows(const float* input, const float* condition, float* output, float* head,
                                   long row_stride, int n) noexcept
{
  float* rows = begin_block(n);
  for (int c = 0; c < _channels; c++)
    std::memcpy(rows + c * _history.stride(), input + c * row_stride, sizeof(float) * n);
  process_block(condition, output, row_stride, head, row_stride, n);
}
PlainHeadKernel::PlainHeadKernel(int channels, int head_size, int kernel_size, int dilation, bool bias)
    : _channels(channels), _head_size(head_size), _kernel_size(kernel_size), _dilation(dilation),
      _has_bias(bias), _weight(static_cast<size_t>(kernel_size) * head_size * channels),
      _bias(head_size, 0.0f)
{
  _runner = pick_runners_for(_channels).head;
}

void PlainHeadKernel::set_weights_(std::vector<float>::const_iterator w)
{
  const int C = _channels, H = _head_size, K = _kernel_size;
  for (int h = 0; h < H; h++)
    for (int i = 0; i < C; i++)
      for (int k = 0; k < K; k++)
        _weight[(static_cast<size_t>(k) * H + h) * C + i] = *w++;
  if (_has_bias)
    for (int h = 0; h < H; h++)
      _bias[h] = *w++;
}

void PlainHeadKernel::SetMaxBufferSize(int max_buffer_size)
{
  _history.resize(_channels, static_cast<long>(_dilation) * (_kernel_size - 1), max_buffer_size);
}

void PlainHeadKernel::process_block(float* output, long output_stride, int n) noexcept
{
  Block block;
  block.taps = _history.taps(_dilation, _kernel_size);
  block.head_size = _head_size;
  block.weight = _weight.data();
  block.bias = _bias.data();
  block.output = output;
  block.output_stride = output_stride;
  block.num_frames = n;
  _runner(block);
  _history.end_block(n);
}
} // namespace detail
} // namespace wavenet
} // namespace nam
