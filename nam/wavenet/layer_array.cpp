/*
 * Builds and runs a stack of layers. A bias-free 1x1 rechannel takes the input into the residual
 * width, each layer adds its head contribution into a running sum, and a head convolution runs
 * over that sum. The constructor sets _all_fused when there is at least one layer, the head sum is
 * as wide as channels, and every layer passes PlainLayerKernel::supports. That flag decides which
 * buffers SetMaxBufferSize allocates and which path Process takes. The fused path keeps each layer
 * output channel as a strided row and builds the column-major GetLayerOutputs matrix only on
 * demand. The required order is construct, set_weights_, SetMaxBufferSize, then Process per block.
 */
#include "nam/wavenet/layer_array.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <string>

namespace nam
{
namespace wavenet
{
namespace detail
{
namespace
{
constexpr int kMaxWidth = 1 << 16;
constexpr long kMaxLookback = 1 << 22;

const LayerArrayParams& checked(const LayerArrayParams& p)
{
  for (int width : {p.input_size, p.head_size, p.channels, p.bottleneck, p.head_kernel_size})
    if (width < 1 || width > kMaxWidth)
      throw std::invalid_argument(
          "LayerArray: input_size, channels, bottleneck, head_size and head kernel_size "
          "must be between 1 and " +
          std::to_string(kMaxWidth));
  // The cast to long keeps dilation x (kernel size - 1) from overflowing int.
  if (p.head_dilation < 1 || static_cast<long>(p.head_dilation) * (p.head_kernel_size - 1) > kMaxLookback)
    throw std::invalid_argument(
        "LayerArray: head_dilation must be >= 1 and head_dilation x (head kernel_size - 1) "
        "at most " +
        std::to_string(kMaxLookback));
  return p;
}
} // namespace

long LayerArray::count_weights(const LayerArrayParams& p)
{
  // Layer::count_weights validates each layer in turn inside the loop.
  checked(p);
  // Saturates rather than overflows: any count this large is a mismatch with every real weight list.
  constexpr long kCap = 1L << 50;
  long total = static_cast<long>(p.input_size) * p.channels;
  // Once the running total reaches kCap, the remaining layers are not counted, so the sum stays
  // far below the long limit.
  for (size_t i = 0; i < p.dilations.size() && total < kCap; i++)
    total += Layer::count_weights(p.layer(i));
  // Head convolution: kernel x head_input_size x head_size weights, plus one bias per head output
  // when head_bias is set.
  return total + static_cast<long>(p.head_kernel_size) * p.head_input_size() * p.head_size +
         (p.head_bias ? p.head_size : 0);
}

// checked runs in the first initializer, before any member is sized from the parameters.
LayerArray::LayerArray(const LayerArrayParams& params)
    : _rechannel(checked(params).input_size, params.channels, false, 1),
      _head_rechannel(params.head_input_size(), params.head_size, params.head_kernel_size,
                      params.head_bias ? 1 : 0, params.head_dilation, 1),
      _head_input_size(params.head_input_size())
{
  // Reserving up front means emplace_back never relocates Layer objects that were already built.
  _layers.reserve(params.dilations.size());
  for (size_t i = 0; i < params.dilations.size(); i++)
    _layers.emplace_back(params.layer(i));
  // Plain layers run fused, from kernels kept side by side here rather than inside the (much larger) layer
  // objects, which the fused path then never touches.
  _all_fused = !_layers.empty() && _head_input_size == params.channels;
  for (size_t i = 0; i < params.dilations.size() && _all_fused; i++)
    _all_fused = PlainLayerKernel::supports(params.layer(i));
  if (_all_fused)
  {
    _fused_layers.reserve(params.dilations.size());
    for (size_t i = 0; i < params.dilations.size(); i++)
    {
      const LayerParams layer = params.layer(i);
      // Each fused kernel gets its own activation instance built from the layer's config.
      _fused_layers.emplace_back(layer, activations::Activation::get_activation(layer.activation));
    }
    _fused_head.emplace(params.channels, params.head_size, params.head_kernel_size, params.head_dilation,
                        params.head_bias);
  }
}

long LayerArray::get_num_weights() const
{
  long total = static_cast<long>(_rechannel.get_in_channels()) * _rechannel.get_out_channels();
  for (const Layer& layer : _layers)
    total += layer.get_num_weights();
  return total + _head_rechannel.get_num_weights();
}

void LayerArray::set_weights_(std::vector<float>::iterator& weights)
{
  // Saved so the fused path can copy the rechannel weights a second time in its own layout.
  const auto rechannel_start = weights;
  _rechannel.set_weights_(weights);
  for (size_t i = 0; i < _layers.size(); i++)
  {
    if (_all_fused)
      _fused_layers[i].set_weights_(weights);
    _layers[i].set_weights_(weights);
  }
  const auto head_start = weights;
  _head_rechannel.set_weights_(weights);
  if (_all_fused)
  {
    // The same values in the fused path's own layout; the rechannel has no bias and one group.
    _fused_rechannel_weight.assign(rechannel_start, rechannel_start + _rechannel.get_num_weights());
    // The fused head reads from the head's starting position, so it sees the same values as
    // _head_rechannel.
    _fused_head->set_weights_(head_start);
  }
}

void LayerArray::SetMaxBufferSize(int max_buffer_size)
{
  // Allocated on both paths, because GetLayerOutputs always returns this matrix.
  _layer_outputs.setZero(_get_channels(), max_buffer_size);
  if (!_all_fused)
  {
    _rechannel.SetMaxBufferSize(max_buffer_size);
    _head_rechannel.SetMaxBufferSize(max_buffer_size);
    for (Layer& layer : _layers)
      layer.SetMaxBufferSize(max_buffer_size);
    _head_inputs.setZero(_head_input_size, max_buffer_size);
  }
  else
  {
    // The general path's convolutions, layers and head sum keep no buffers: the fused path has its own.
    for (PlainLayerKernel& kernel : _fused_layers)
      kernel.SetMaxBufferSize(max_buffer_size);
    // One row per channel, padded by kSlack. For example, 512 frames gives a stride of 512 +
    // kSlack.
    _row_stride = max_buffer_size + PlainLayerKernel::kSlack;
    _rows_out_pending = 0;
    _rows_out.assign(static_cast<size_t>(_get_channels()) * _row_stride, 0.0f);
    _head_out_rows.assign(static_cast<size_t>(get_head_size()) * _row_stride, 0.0f);
    _condition_row.assign(_row_stride, 0.0f);
    _fused_head->SetMaxBufferSize(max_buffer_size);
    _fused_head_output.setZero(get_head_size(), max_buffer_size);
  }
}

void LayerArray::Process(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                         int num_frames) noexcept
{
  if (_all_fused)
  {
    ProcessFused(layer_inputs, condition, nullptr, num_frames);
    return;
  }
  // With no head inputs, the head sum starts at zero.
  _head_inputs.leftCols(num_frames).setZero();
  ProcessInner(layer_inputs, condition, num_frames);
}

void LayerArray::Process(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                         const Eigen::MatrixXf& head_inputs, int num_frames) noexcept
{
  if (_all_fused)
  {
    ProcessFused(layer_inputs, condition, &head_inputs, num_frames);
    return;
  }
  // The head sum starts from the previous array's sum.
  _head_inputs.leftCols(num_frames) = head_inputs.leftCols(num_frames);
  ProcessInner(layer_inputs, condition, num_frames);
}

void LayerArray::ProcessInner(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                              int num_frames) noexcept
{
  _rechannel.process_(layer_inputs, num_frames);
  const Eigen::MatrixXf* input = &_rechannel.GetOutput();
  for (Layer& layer : _layers)
  {
    layer.Process(*input, condition, num_frames);
    // The running head sum over every layer in the stack.
    _head_inputs.leftCols(num_frames) += layer.GetHeadOutput().leftCols(num_frames);
    input = &layer.GetOutput();
  }
  _layer_outputs.leftCols(num_frames) = input->leftCols(num_frames);
  _head_rechannel.Process(_head_inputs, num_frames);
}

void LayerArray::ProcessFused(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                              const Eigen::MatrixXf* head_inputs, int n) noexcept
{
  // Each layer reads its input from its own history, where the one before writes its output directly.
  for (PlainLayerKernel& kernel : _fused_layers)
    kernel.begin_block(n);
  // The fused head's sum buffer. Each layer adds its head contribution there at head_stride per
  // channel.
  float* head = _fused_head->begin_block(n);
  const long head_stride = _fused_head->sum_stride();
  const int C = _get_channels();
  const int I = static_cast<int>(_rechannel.get_in_channels());
  float* first = _fused_layers.front().block_input();
  const long first_stride = _fused_layers.front().input_stride();
  for (int c = 0; c < C; c++)
  {
    const float* w = _fused_rechannel_weight.data() + c * I;
    float* row = first + c * first_stride;
    if (I == 1) // the usual case: one contiguous input row
    {
      // A one-row column-major matrix stores its frames contiguously, so the loop reads data()
      // directly.
      const float* x = layer_inputs.data();
      for (int t = 0; t < n; t++)
        row[t] = w[0] * x[t];
    }
    else
      for (int t = 0; t < n; t++)
      {
        float sum = w[0] * layer_inputs(0, t);
        for (int i = 1; i < I; i++)
          sum += w[i] * layer_inputs(i, t);
        row[t] = sum;
      }
    float* head_row = head + c * head_stride;
    // A null head_inputs means the head sum starts at zero, as in the one-argument Process.
    if (head_inputs == nullptr)
      std::fill_n(head_row, n, 0.0f);
    else
      for (int t = 0; t < n; t++)
        head_row[t] = (*head_inputs)(c, t);
  }
  // The condition has one row, so its first n floats are the block; the copy gives the kernels their slack.
  std::copy_n(condition.data(), n, _condition_row.begin());
  const long rs = _row_stride;
  for (size_t i = 0; i < _fused_layers.size(); i++)
  {
    const bool last = i + 1 == _fused_layers.size();
    // Each layer writes straight into the next layer's input history. The last one writes into
    // _rows_out.
    float* output = last ? _rows_out.data() : _fused_layers[i + 1].block_input();
    const long output_stride = last ? rs : _fused_layers[i + 1].input_stride();
    _fused_layers[i].process_block(_condition_row.data(), output, output_stride, head, head_stride, n);
  }
  _fused_head->process_block(_head_out_rows.data(), rs, n);
  // Marks the block for GetLayerOutputs, which transposes _rows_out only when it is asked for.
  _rows_out_pending = n;
  const int H = get_head_size();
  float* head_outputs = _fused_head_output.data();
  // Transposes row-strided data into the column-major H x n matrix: element (h, t) goes to t x H +
  // h.
  for (int h = 0; h < H; h++)
    for (int t = 0; t < n; t++)
      head_outputs[t * H + h] = _head_out_rows[h * rs + t];
}

const Eigen::MatrixXf& LayerArray::GetLayerOutputs() const
{
  // Does the deferred transpose in a const method. _rows_out_pending is cleared afterwards, so
  // repeated calls do not repeat the work.
  if (_rows_out_pending > 0)
  {
    const int C = _get_channels();
    float* outputs = _layer_outputs.data();
    for (int t = 0; t < _rows_out_pending; t++)
      for (int c = 0; c < C; c++)
        outputs[t * C + c] = _rows_out[c * _row_stride + t];
    _rows_out_pending = 0;
  }
  return _layer_outputs;
}

// Takes how far back each input reaches and returns how far back the layer outputs and the head
// output reach. Example: inputs at 0, one layer with dilation 2, kernel 3 and a layer1x1, and a
// head of kernel 1 gives {4, 4}.
LayerArray::Reach LayerArray::reach(long layer_inputs, long head_inputs, long condition) const
{
  // The rechannel and every 1x1, gate and FiLM work within a column; the convolutions reach back their
  // dilation x (kernel size - 1), and the condition enters every layer at its own column.
  long x = layer_inputs;
  long head_sum = head_inputs;
  for (const Layer& layer : _layers)
  {
    // With a conv pre-FiLM, the condition enters before the taps, so its reach is also extended by
    // the lookback.
    const long convolved = (layer.films_convolution_input() ? std::max(x, condition) : x) +
                           static_cast<long>(layer.get_dilation()) * (layer.get_kernel_size() - 1);
    const long z = std::max(convolved, condition);
    head_sum = std::max(head_sum, z);
    // Without a layer1x1, the output is the input, so the residual reach stays as it was.
    if (layer.feeds_residual())
      x = std::max(x, z);
  }
  return {x, head_sum +
                 static_cast<long>(_head_rechannel.get_dilation()) * (_head_rechannel.get_kernel_size() - 1)};
}

bool LayerArray::runs_column_by_column() const
{
  // The fused kernels compute every frame of a row by the same vector operations.
  if (_all_fused)
    return true;
  if (!_rechannel.runs_column_by_column() || !_head_rechannel.runs_column_by_column())
    return false;
  for (const Layer& layer : _layers)
    if (!layer.runs_column_by_column())
      return false;
  return true;
}

long LayerArray::get_receptive_field() const
{
  // Counts past frames only, starting at 0. For example, dilations 1, 2, 4 with kernel 3 and a
  // head of kernel 1 give 2 + 4 + 8 = 14.
  long field = 0;
  for (const Layer& layer : _layers)
    field += static_cast<long>(layer.get_dilation()) * (layer.get_kernel_size() - 1);
  return field + static_cast<long>(_head_rechannel.get_dilation()) * (_head_rechannel.get_kernel_size() - 1);
}
} // namespace detail
} // namespace wavenet
} // namespace nam
