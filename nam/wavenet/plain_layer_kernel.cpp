#include "nam/wavenet/plain_layer_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nam/fixed_size_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NAM_PLAIN_KERNEL_X86 1
#endif

// The helpers below pass vector values between always-inlined functions only, so the note that such values
// are passed differently with and without AVX does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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
// Eight floats as one value (two SSE registers on x86): no fused multiply-add, and one vector of frames
// per step, as two registers per vector leave no room for a second.
struct Ops
{
  typedef float V __attribute__((vector_size(8 * sizeof(float))));
  static constexpr int W = 8;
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
  static inline __attribute__((always_inline)) V splat(float x) noexcept { return V{x, x, x, x, x, x, x, x}; }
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

#ifdef NAM_PLAIN_KERNEL_X86
// AVX registers with fused multiply-adds, two vectors of frames per step. (AVX-512 registers were tried and
// were no faster: on the machines measured the multiply-adds, not the register width, set the pace.)
namespace avx2
{
#define NAM_KERNEL_TARGET __attribute__((target("avx2,fma")))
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

bool cpu_has_avx2_fma()
{
  __builtin_cpu_init(); // a model may be built before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

template <int C> PlainLayerKernel::Runner pick_runner()
{
#ifdef NAM_PLAIN_KERNEL_X86
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2 && nam::detail::avx2_kernels_allowed())
    return &avx2::run<C>;
#endif
  return &portable::run<C>;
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
  switch (_channels)
  {
  case 1:
    _runner = pick_runner<1>();
    break;
  case 2:
    _runner = pick_runner<2>();
    break;
  case 3:
    _runner = pick_runner<3>();
    break;
  default:
    _runner = pick_runner<4>();
    break;
  }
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

void PlainLayerKernel::SetMaxBufferSize(int max_buffer_size)
{
  _max_buffer_size = max_buffer_size;
  // Moving the look-back to the front costs about as much as a block of the layer's work, so leave room for
  // many blocks (at least 512 frames) between moves.
  _stride = 2 * _lookback + std::max(8L * max_buffer_size, 512L) + kSlack;
  _history.assign(static_cast<size_t>(_channels) * _stride, 0.0f);
  _position = _lookback;
  _z_stride = max_buffer_size + kSlack;
  _z.assign(static_cast<size_t>(_channels) * _z_stride, 0.0f);
}

float* PlainLayerKernel::begin_block(int n) noexcept
{
  if (_position + n > _stride - kSlack)
  {
    for (int c = 0; c < _channels; c++)
    {
      float* row = _history.data() + c * _stride;
      std::memmove(row, row + (_position - _lookback), sizeof(float) * _lookback);
    }
    _position = _lookback;
  }
  return _history.data() + _position;
}

void PlainLayerKernel::process_block(const float* condition, float* output, long output_stride, float* head,
                                     long head_stride, int n) noexcept
{
  Block block;
  block.history = _history.data();
  block.history_stride = _stride;
  block.position = _position;
  block.dilation = _dilation;
  block.kernel_size = _kernel_size;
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
  _position += n;
}

void PlainLayerKernel::ProcessRows(const float* input, const float* condition, float* output, float* head,
                                   long row_stride, int n) noexcept
{
  float* rows = begin_block(n);
  for (int c = 0; c < _channels; c++)
    std::memcpy(rows + c * _stride, input + c * row_stride, sizeof(float) * n);
  process_block(condition, output, row_stride, head, row_stride, n);
}
} // namespace detail
} // namespace wavenet
} // namespace nam
