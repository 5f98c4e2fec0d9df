#include "nam/wavenet/plain_layer_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The helpers below pass vector values between always-inlined functions only, so the note that such values
// are passed differently with and without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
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
constexpr int kLanes = PlainLayerKernel::kLanes;
// kLanes floats as one value: one AVX register, or two SSE registers in the default build. Products and sums
// are separate operations in both, so the two builds give the same results.
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

inline __attribute__((always_inline)) Lanes load(const float* p) noexcept
{
  Lanes v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline __attribute__((always_inline)) void store(float* p, Lanes v) noexcept
{
  std::memcpy(p, &v, sizeof(v));
}

inline __attribute__((always_inline)) Lanes splat(float x) noexcept
{
  return Lanes{} + x;
}

// The whole block for C channels. Every row has at least kLanes floats of slack after the block, so the last
// group may run past the block; what it computes there is never stored into the block.
template <int C>
inline __attribute__((always_inline)) void run_block(const PlainLayerKernel::Block& b) noexcept
{
  const long zs = b.z_stride, rs = b.row_stride;
  const long d = b.dilation, K = b.kernel_size;
  float* z = b.z;

  // z = (sum over taps of (W_k x_k) + bias) + mixin * condition; tap 0 reaches farthest back.
  for (int t0 = 0; t0 < b.num_frames; t0 += kLanes)
  {
    Lanes acc[C];
    for (int o = 0; o < C; o++)
      acc[o] = Lanes{};
    for (long k = 0; k < K; k++)
    {
      const long start = b.position + t0 - d * (K - 1 - k);
      Lanes x[C];
      for (int i = 0; i < C; i++)
        x[i] = load(b.history + i * b.history_stride + start);
      const float* wk = b.conv_weight + k * C * C;
      for (int o = 0; o < C; o++)
      {
        Lanes sum = splat(wk[o * C]) * x[0];
        for (int i = 1; i < C; i++)
          sum += splat(wk[o * C + i]) * x[i];
        acc[o] += sum;
      }
    }
    Lanes condition;
    const int lanes = std::min(kLanes, b.num_frames - t0);
    if (lanes == kLanes)
      condition = load(b.condition + t0);
    else
    {
      condition = Lanes{};
      for (int j = 0; j < lanes; j++)
        condition[j] = b.condition[t0 + j];
    }
    for (int o = 0; o < C; o++)
      store(z + o * zs + t0, (acc[o] + splat(b.conv_bias[o])) + splat(b.mixin_weight[o]) * condition);
  }

  if (b.activation)
    for (int o = 0; o < C; o++)
      b.activation->apply(z + o * zs, b.num_frames);
  else // leaky ReLU, inline so that it vectorises with the rest
  {
    const Lanes slope = splat(b.negative_slope);
    for (int o = 0; o < C; o++)
      for (int t0 = 0; t0 < b.num_frames; t0 += kLanes)
      {
        const Lanes v = load(z + o * zs + t0);
        store(z + o * zs + t0, v > 0.0f ? v : v * slope);
      }
  }

  // output = input + (W1 a + b1); head += a.
  for (int t0 = 0; t0 < b.num_frames; t0 += kLanes)
  {
    Lanes a[C];
    for (int i = 0; i < C; i++)
      a[i] = load(z + i * zs + t0);
    for (int o = 0; o < C; o++)
    {
      Lanes y = splat(b.layer1x1_weight[o * C]) * a[0];
      for (int i = 1; i < C; i++)
        y += splat(b.layer1x1_weight[o * C + i]) * a[i];
      store(b.output + o * rs + t0, load(b.input + o * rs + t0) + (y + splat(b.layer1x1_bias[o])));
      store(b.head + o * rs + t0, load(b.head + o * rs + t0) + a[o]);
    }
  }
}

template <int C> void run_block_default(const PlainLayerKernel::Block& b) noexcept
{
  run_block<C>(b);
}

#if defined(__x86_64__) || defined(__i386__)
template <int C>
__attribute__((target("avx2"))) void run_block_avx2(const PlainLayerKernel::Block& b) noexcept
{
  run_block<C>(b);
}
#endif

template <int C> PlainLayerKernel::Runner pick_runner()
{
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    return &run_block_avx2<C>;
#endif
  return &run_block_default<C>;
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
  // One lane group of slack at the end: the last group of a block may read past the block, never past this.
  _stride = 2 * _lookback + max_buffer_size + kLanes;
  _history.assign(static_cast<size_t>(_channels) * _stride, 0.0f);
  _position = _lookback;
  _z_stride = max_buffer_size + kLanes;
  _z.assign(static_cast<size_t>(_channels) * _z_stride, 0.0f);
}

void PlainLayerKernel::ProcessRows(const float* input, const float* condition, float* output, float* head,
                                   long row_stride, int n) noexcept
{
  const int C = _channels;
  // History: keep the last lookback frames at the front once the next block would not fit.
  if (_position + n > _stride - kLanes)
  {
    for (int c = 0; c < C; c++)
    {
      float* row = _history.data() + c * _stride;
      std::memmove(row, row + (_position - _lookback), sizeof(float) * _lookback);
    }
    _position = _lookback;
  }
  for (int c = 0; c < C; c++)
    std::memcpy(_history.data() + c * _stride + _position, input + c * row_stride, sizeof(float) * n);

  Block block;
  block.input = input;
  block.condition = condition;
  block.output = output;
  block.head = head;
  block.row_stride = row_stride;
  block.history = _history.data();
  block.history_stride = _stride;
  block.position = _position;
  block.dilation = _dilation;
  block.kernel_size = _kernel_size;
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
} // namespace detail
} // namespace wavenet
} // namespace nam
