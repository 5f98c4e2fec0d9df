/*
 * Computes a pointwise convolution over blocks of frames along one of three paths fixed at
 * construction: a per-channel scale when input, output and group counts are equal, a
 * compile-time-sized per-frame kernel for sizes that pick_fixed maps to one, or general Eigen
 * products. Construction and set_weights_ both end by repacking the weights for the fixed kernel.
 * SetMaxBufferSize must size the output before process_ writes to it.
 */
#include "nam/conv1x1.h"

#include <stdexcept>

#include "nam/fixed_size_dispatch.h"

namespace nam
{
struct Conv1x1::_KernelTable
{
  using Kernel = Conv1x1::Kernel;
  template <int O, int I> static Kernel get() { return &Conv1x1::_process_fixed_<O, I>; }
};

Conv1x1::Conv1x1(int in_channels, int out_channels, bool bias, int groups)
{
  detail::check_groups(in_channels, out_channels, groups);
  _in_channels = in_channels;
  _out_channels = out_channels;
  _groups = groups;
  _do_bias = bias;
  // E.g. 8 in, 8 out, 8 groups: one weight per channel, stored as a vector.
  _is_depthwise = in_channels == groups && out_channels == groups;
  _depthwise_channels = _is_depthwise ? in_channels : 0;
  if (_is_depthwise)
    _depthwise_weight = Eigen::VectorXf::Zero(in_channels);
  else
    _weight = Eigen::MatrixXf::Zero(out_channels, in_channels);
  if (bias)
    _bias = Eigen::VectorXf::Zero(out_channels);
  if (!_is_depthwise)
    _fixed_kernel = detail::pick_fixed<_KernelTable>(out_channels, in_channels);
  _pack_weights_();
}

void Conv1x1::set_weights_(std::vector<float>::iterator& weights)
{
  if (_is_depthwise)
  {
    for (int c = 0; c < _depthwise_channels; c++)
      _depthwise_weight(c) = *(weights++);
  }
  else
  {
    // E.g. 4 in, 6 out, 2 groups: group 1's first value lands at _weight(3, 2), and the
    // off-diagonal blocks stay zero.
    const int in_per_group = _in_channels / _groups;
    const int out_per_group = _out_channels / _groups;
    for (int g = 0; g < _groups; g++)
      for (int o = 0; o < out_per_group; o++)
        for (int i = 0; i < in_per_group; i++)
          _weight(g * out_per_group + o, g * in_per_group + i) = *(weights++);
  }
  if (_do_bias)
    for (int o = 0; o < _out_channels; o++)
      _bias(o) = *(weights++);
  // Otherwise the fixed kernel would keep using the zeros packed at construction.
  _pack_weights_();
}

long Conv1x1::get_num_weights() const noexcept
{
  // E.g. 6 out, 4 in, 2 groups plus bias: 12 + 6 = 18 values, the number set_weights_ consumes.
  const long matrix = _is_depthwise ? _depthwise_channels : (long)_out_channels * _in_channels / _groups;
  return matrix + (_do_bias ? _out_channels : 0);
}

void Conv1x1::SetMaxBufferSize(int max_buffer_size)
{
  if (max_buffer_size < 0)
    throw std::invalid_argument("Conv1x1: max_buffer_size must not be negative");
  _output.resize(_out_channels, max_buffer_size);
}

void Conv1x1::process_(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept
{
  if (_fixed_kernel != nullptr)
  {
    // The fixed kernel writes _output and adds the bias itself, so the steps below are skipped.
    _fixed_kernel(*this, input, num_frames);
    return;
  }
  auto out = _output.leftCols(num_frames);
  const auto x = input.leftCols(num_frames);
  if (_is_depthwise)
    out = x.array().colwise() * _depthwise_weight.array();
  else if (_groups == 1)
    out.noalias() = _weight * x;
  else
  {
    const long in_per_group = _in_channels / _groups;
    const long out_per_group = _out_channels / _groups;
    // Only the diagonal blocks are multiplied.
    for (int g = 0; g < _groups; g++)
      out.middleRows(g * out_per_group, out_per_group).noalias() =
          _weight.block(g * out_per_group, g * in_per_group, out_per_group, in_per_group) *
          x.middleRows(g * in_per_group, in_per_group);
  }
  if (_do_bias)
    out.colwise() += _bias;
}

template <int O, int I>
void Conv1x1::_process_fixed_(Conv1x1& conv, const Eigen::Ref<const Eigen::MatrixXf>& input,
                              int num_frames) noexcept
{
  constexpr int OP = detail::padded_rows(O);
  using Weight = Eigen::Matrix<float, OP, I>;
  using Column = Eigen::Matrix<float, I, 1>;
  using OutColumn = Eigen::Matrix<float, O, 1>;
  // A padded row count divisible by 4 puts each packed column on a 16-byte boundary of the aligned
  // vector.
  constexpr int kAlign = OP % 4 == 0 ? Eigen::Aligned16 : Eigen::Unaligned;

  const Eigen::Map<const Weight, kAlign> weight(conv._packed_weight.data());
  const bool do_bias = conv._do_bias;
  const float* bias = conv._bias.data();
  const float* in = input.data();
  // The outer stride lets the input be a row range of a larger matrix.
  const long stride = input.outerStride();
  float* out = conv._output.data();
  for (int t = 0; t < num_frames; t++)
  {
    const Eigen::Matrix<float, OP, 1> acc = weight * Eigen::Map<const Column>(in + t * stride);
    // The padded rows hold zero weights and are dropped here.
    OutColumn y = acc.template head<O>();
    if (do_bias)
      y += Eigen::Map<const OutColumn>(bias);
    // _output has O rows, so column t starts t * O floats in.
    Eigen::Map<OutColumn>(out + (long)t * O) = y;
  }
}

void Conv1x1::_pack_weights_()
{
  if (_fixed_kernel == nullptr)
  {
    _packed_weight.clear();
    return;
  }
  // assign zero-fills the padding rows.
  const long rows = detail::padded_rows(_out_channels);
  _packed_weight.assign(rows * _in_channels, 0.0f);
  Eigen::Map<Eigen::MatrixXf>(_packed_weight.data(), rows, _in_channels).topRows(_out_channels) = _weight;
}
} // namespace nam
