/*
 * Implements Conv1D. set_size_ validates the shape and allocates zeroed weights, one matrix per
 * tap or, for depthwise, one vector per tap. It then chooses a kernel and packs weights for it.
 * set_weights_ fills the weights from a flat iterator and repacks them. Process writes the block
 * into the ring history, runs the fixed-size kernel, the depthwise loop or a per-tap matrix
 * product, then advances the history. The fixed kernels read the history storage directly, and on
 * x86 an AVX2/FMA build is chosen at run time. set_size_ and set_weights_ must come before
 * SetMaxBufferSize, and that before Process.
 */
#include "nam/conv1d.h"

#include <stdexcept>
#include <string>

#include "nam/fixed_size_dispatch.h"
#include "nam/instruction_sets.h"

namespace nam
{
namespace detail
{
// Example: in 8, out 4, groups 2 passes; in 6 with groups 4 throws, since 6 % 4 = 2.
void check_groups(int in_channels, int out_channels, int groups)
{
  if (in_channels < 0 || out_channels < 0)
    throw std::runtime_error("Channel counts of a convolution must not be negative (in_channels " +
                             std::to_string(in_channels) + ", out_channels " + std::to_string(out_channels) +
                             ")");
  // A zero group count would divide by zero below; model files never legitimately ask for it.
  if (groups < 1)
    throw std::runtime_error("numGroups (" + std::to_string(groups) + ") must be at least 1");
  if (in_channels % groups != 0)
    throw std::runtime_error("in_channels (" + std::to_string(in_channels) +
                             ") must be divisible by numGroups (" + std::to_string(groups) + ")");
  if (out_channels % groups != 0)
    throw std::runtime_error("out_channels (" + std::to_string(out_channels) +
                             ") must be divisible by numGroups (" + std::to_string(groups) + ")");
}
} // namespace detail

Conv1D::Conv1D(int in_channels, int out_channels, int kernel_size, int bias, int dilation, int groups)
{
  set_size_(in_channels, out_channels, kernel_size, bias != 0, dilation, groups);
}

void Conv1D::set_size_(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                       int groups)
{
  detail::check_groups(in_channels, out_channels, groups);
  // Negative sizes would make the history reads run outside their storage.
  if (kernel_size < 0)
    throw std::runtime_error("Conv1D: kernel_size (" + std::to_string(kernel_size) +
                             ") must not be negative");
  if (dilation < 0)
    throw std::runtime_error("Conv1D: dilation (" + std::to_string(dilation) + ") must not be negative");

  _in_channels = in_channels;
  _out_channels = out_channels;
  _kernel_size = kernel_size;
  _dilation = dilation;
  _groups = groups;
  // Depthwise only when both counts equal groups: 16/16/16 is depthwise, while 16 in, 32 out, 16
  // groups takes the grouped general path.
  _is_depthwise = in_channels == groups && out_channels == groups;
  _depthwise_channels = _is_depthwise ? in_channels : 0;

  // Both layouts are cleared, so only the one matching _is_depthwise holds weights.
  _weight.clear();
  _depthwise_weight.clear();
  if (_is_depthwise)
    _depthwise_weight.assign(kernel_size, Eigen::VectorXf::Zero(in_channels));
  else
    _weight.assign(kernel_size, Eigen::MatrixXf::Zero(out_channels, in_channels));

  if (do_bias)
    _bias = Eigen::VectorXf::Zero(out_channels);
  else
    _bias.resize(0);

  // The kernel is chosen first because packing happens only when a fixed kernel was selected.
  _select_kernel_();
  _pack_weights_();
  // The history no longer matches the new shape; it is rebuilt by the next SetMaxBufferSize.
  if (_max_buffer_size > 0)
    SetMaxBufferSize(_max_buffer_size);
}

// Takes dilation before do_bias, the reverse of set_size_, and forwards each to its place.
void Conv1D::set_size_and_weights_(int in_channels, int out_channels, int kernel_size, int dilation,
                                   bool do_bias, int groups, std::vector<float>::iterator& weights)
{
  set_size_(in_channels, out_channels, kernel_size, do_bias, dilation, groups);
  set_weights_(weights);
}

// Example: groups 2, in 4, out 2, kernel 3 read 1 output x 2 inputs x 3 taps = 6 values per group,
// 12 in all, then 2 bias values. That makes 14, matching get_num_weights.
void Conv1D::set_weights_(std::vector<float>::iterator& weights)
{
  if (_is_depthwise)
  {
    for (int c = 0; c < _depthwise_channels; c++)
      for (int k = 0; k < _kernel_size; k++)
        _depthwise_weight[k](c) = *(weights++);
  }
  else
  {
    const int in_per_group = _in_channels / _groups;
    const int out_per_group = _out_channels / _groups;
    for (int g = 0; g < _groups; g++)
      for (int o = 0; o < out_per_group; o++)
        for (int i = 0; i < in_per_group; i++)
          for (int k = 0; k < _kernel_size; k++)
            _weight[k](g * out_per_group + o, g * in_per_group + i) = *(weights++);
  }
  for (long o = 0; o < _bias.size(); o++)
    _bias(o) = *(weights++);
  // The fixed kernels read _packed_weight, not _weight, so new weights must be repacked.
  _pack_weights_();
}

long Conv1D::get_num_weights() const noexcept
{
  // Computed in long to avoid int overflow. For the example above: 3 * 2 * 4 / 2 = 12 taps, plus a
  // bias of 2 gives 14.
  const long taps = _is_depthwise ? (long)_kernel_size * _depthwise_channels
                                  : (long)_kernel_size * _out_channels * _in_channels / _groups;
  return taps + _bias.size();
}

void Conv1D::SetMaxBufferSize(int max_buffer_size)
{
  if (max_buffer_size < 0)
    throw std::invalid_argument("Conv1D: max_buffer_size must not be negative");
  _max_buffer_size = max_buffer_size;
  // The history keeps dilation * (kernel_size - 1) frames before the block: kernel 3 with dilation
  // 2 keeps 4.
  _input_history.SetMaxLookback(_kernel_size > 0 ? (long)_dilation * (_kernel_size - 1) : 0);
  _input_history.Reset(_in_channels, max_buffer_size);
  _output.resize(_out_channels, max_buffer_size);
  _output.setZero();
}

void Conv1D::Process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept
{
  _input_history.Write(input, num_frames);
  if (_fixed_kernel != nullptr)
    _fixed_kernel(*this, num_frames);
  else if (_is_depthwise)
    _process_depthwise_(num_frames);
  else
    _process_general_(num_frames);
  // Advance comes after the computation, so every path reads the current block at the write
  // position.
  _input_history.Advance(num_frames);
}

void Conv1D::_process_general_(int num_frames) noexcept
{
  auto out = _output.leftCols(num_frames);
  out.setZero();
  const long in_per_group = _in_channels / _groups;
  const long out_per_group = _out_channels / _groups;
  for (int k = 0; k < _kernel_size; k++)
  {
    // Tap k looks dilation * (K - 1 - k) frames back, so tap K - 1 sees the current frame and tap
    // 0 the oldest. With groups, only the diagonal blocks are multiplied.
    const auto x = _input_history.Read(num_frames, (long)_dilation * (_kernel_size - 1 - k));
    if (_groups == 1)
      out.noalias() += _weight[k] * x;
    else
      for (int g = 0; g < _groups; g++)
        out.middleRows(g * out_per_group, out_per_group).noalias() +=
            _weight[k].block(g * out_per_group, g * in_per_group, out_per_group, in_per_group) *
            x.middleRows(g * in_per_group, in_per_group);
  }
  if (_bias.size() > 0)
    out.colwise() += _bias;
}

void Conv1D::_process_depthwise_(int num_frames) noexcept
{
  auto out = _output.leftCols(num_frames);
  out.setZero();
  for (int k = 0; k < _kernel_size; k++)
  {
    const auto x = _input_history.Read(num_frames, (long)_dilation * (_kernel_size - 1 - k));
    // Scales each channel row by its own per-tap weight: an elementwise product, not a matrix
    // product.
    out.array() += x.array().colwise() * _depthwise_weight[k].array();
  }
  if (_bias.size() > 0)
    out.colwise() += _bias;
}

namespace
{
// Eight floats as one value; the compiler maps it onto two SSE registers, or one AVX register in
// functions built for AVX2.
typedef float Frames8 __attribute__((vector_size(32)));
// The same at any float address; may_alias makes reading the history through it legal.
typedef float UnalignedFrames8 __attribute__((vector_size(32), aligned(4), may_alias));

// y[o][t] = bias[o] + sum_k sum_i w[k][o][i] * x[i][first + k * dilation + t], x read from the
// row-major history (one contiguous row per input channel), y written column-major.
template <int O, int I>
inline __attribute__((always_inline)) void convolve_fixed(const float* history, long row_stride, long first,
                                                          long dilation, int taps, const float* weights,
                                                          const float* bias, float* out, int num_frames)
{
  // Blocks of eight frames go through vector registers and the remainder through scalars: 20
  // frames run as two vector passes (0 to 15) and then 4 scalar frames.
  int t = 0;
  for (; t + 8 <= num_frames; t += 8)
  {
    Frames8 acc[O] = {};
    for (int k = 0; k < taps; k++)
    {
      // first is the write position minus the lookback, so tap 0 reads the oldest frames and tap K
      // - 1 the current ones.
      const float* column = history + first + k * dilation + t;
      Frames8 x[I];
      for (int i = 0; i < I; i++)
        x[i] = *reinterpret_cast<const UnalignedFrames8*>(column + i * row_stride);
      const float* w = weights + k * O * I;
      for (int o = 0; o < O; o++)
        for (int i = 0; i < I; i++)
          acc[o] += w[o * I + i] * x[i];
    }
    // Transposes into the column-major output: out[(t + j) * O + o] is row o, column t + j of
    // _output, which has O rows.
    for (int j = 0; j < 8; j++)
      for (int o = 0; o < O; o++)
        out[(t + j) * O + o] = bias != nullptr ? acc[o][j] + bias[o] : acc[o][j];
  }
  for (; t < num_frames; t++)
  {
    float acc[O] = {};
    for (int k = 0; k < taps; k++)
    {
      const float* column = history + first + k * dilation + t;
      const float* w = weights + k * O * I;
      for (int o = 0; o < O; o++)
        for (int i = 0; i < I; i++)
          acc[o] += w[o * I + i] * column[i * row_stride];
    }
    for (int o = 0; o < O; o++)
      out[t * O + o] = bias != nullptr ? acc[o] + bias[o] : acc[o];
  }
}
} // namespace


// The storage's column count is the distance between channel rows, and the write position minus
// the lookback is the oldest frame tap 0 reads.
#define NAM_CONV1D_FIXED_ARGS                                                                                \
  conv._input_history.GetStorage().data(), (long)conv._input_history.GetStorage().cols(),                    \
      conv._input_history.GetWritePosition() - (long)conv._dilation*(conv._kernel_size - 1),                 \
      (long)conv._dilation, conv._kernel_size, conv._packed_weight.data(),                                   \
      conv._bias.size() > 0 ? conv._bias.data() : nullptr, conv._output.data(), num_frames

template <int O, int I> void Conv1D::_process_fixed_(Conv1D& conv, int num_frames) noexcept
{
  convolve_fixed<O, I>(NAM_CONV1D_FIXED_ARGS);
}

#if defined(__x86_64__) || defined(__i386__)
// The same body compiled for AVX2 and FMA, so the eight-float vectors fit one 256-bit register.
template <int O, int I>
__attribute__((target("avx2,fma"))) void Conv1D::_process_fixed_avx2_(Conv1D& conv, int num_frames) noexcept
{
  convolve_fixed<O, I>(NAM_CONV1D_FIXED_ARGS);
}
#endif
#undef NAM_CONV1D_FIXED_ARGS

// Nested in Conv1D so that it may name the private kernel template.
struct Conv1D::_KernelTable
{
  using Kernel = Conv1D::Kernel;
  template <int O, int I> static Kernel get()
  {
#if defined(__x86_64__) || defined(__i386__)
    // The instruction set is checked once, when the kernel is selected, not on each block.
    if (detail::active_instruction_set() >= detail::InstructionSet::kAvx2)
      return &Conv1D::_process_fixed_avx2_<O, I>;
#endif
    return &Conv1D::_process_fixed_<O, I>;
  }
};

// Depthwise and zero-tap convolutions never take a fixed kernel. When pick_fixed yields null,
// Process falls back to the depthwise or general path.
void Conv1D::_select_kernel_()
{
  _fixed_kernel = nullptr;
  if (!_is_depthwise && _kernel_size > 0)
    _fixed_kernel = detail::pick_fixed<_KernelTable>(_out_channels, _in_channels);
}

void Conv1D::_pack_weights_()
{
  _packed_weight.clear();
  if (_fixed_kernel == nullptr)
    return;
  // The full matrices are packed, including the zero blocks off the diagonal of a grouped
  // convolution, so the fixed kernel multiplies those zeros too.
  _packed_weight.reserve((size_t)_kernel_size * _out_channels * _in_channels);
  for (int k = 0; k < _kernel_size; k++)
    for (int o = 0; o < _out_channels; o++)
      for (int i = 0; i < _in_channels; i++)
        _packed_weight.push_back(_weight[k](o, i));
}
} // namespace nam
