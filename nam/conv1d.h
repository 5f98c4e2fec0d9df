#pragma once

#include <vector>

#include <Eigen/Dense>

#include "nam/ring_buffer.h"

namespace nam
{
// Causal dilated 1-D convolution with its own input history:
//   y[:, t] = bias + sum_k W_k x[:, t - dilation * (K - 1 - k)]
// Signals are channels x frames float matrices (column-major); a block uses the leftmost columns.
// With groups G only the G diagonal blocks of each W_k carry weights; when
// in_channels == out_channels == groups the convolution is depthwise (one weight per channel and tap).
//
// Lifecycle: construct / set_size_, set_weights_ once, SetMaxBufferSize (allocates, forgets the
// history), then Process per block on the audio thread (no allocation, no locks).
class Conv1D
{
public:
  Conv1D() = default;
  // Zeroed weights (and a zeroed bias when `bias` is non-zero). Throws std::runtime_error when a
  // channel count is not divisible by groups.
  Conv1D(int in_channels, int out_channels, int kernel_size, int bias, int dilation, int groups = 1);

  void set_size_(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                 int groups = 1);
  void set_size_and_weights_(int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias,
                             int groups, std::vector<float>::iterator& weights);
  // Consumes get_num_weights() values: per group, output channel, input channel, tap; then the bias.
  void set_weights_(std::vector<float>::iterator& weights);

  // Sizes the history and the output for blocks of up to max_buffer_size frames and clears both.
  void SetMaxBufferSize(int max_buffer_size);

  // Runs one block of num_frames <= max buffer size columns; the result is in the leftmost
  // num_frames columns of GetOutput(). Audio thread.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept;

  Eigen::MatrixXf& GetOutput() noexcept { return _output; }
  const Eigen::MatrixXf& GetOutput() const noexcept { return _output; }

  long get_in_channels() const noexcept { return _in_channels; }
  long get_out_channels() const noexcept { return _out_channels; }
  long get_kernel_size() const noexcept { return _kernel_size; }
  long get_num_weights() const noexcept;
  int get_dilation() const noexcept { return _dilation; }
  int get_groups() const noexcept { return _groups; }
  bool has_bias() const noexcept { return _bias.size() > 0; }
  bool is_depthwise() const noexcept { return _is_depthwise; }
  // Whether each output column is computed by the same operations wherever it falls in a block and
  // whatever the block's size (small kernels and depthwise ones; the general matrix product's tiling
  // follows the block size and rounds accordingly).
  bool runs_column_by_column() const noexcept { return _fixed_kernel != nullptr || _is_depthwise; }
  const RingBuffer& GetInputHistory() const noexcept { return _input_history; }

private:
  using Kernel = void (*)(Conv1D&, int);
  struct _KernelTable;
  void _select_kernel_();
  void _pack_weights_();
  void _process_general_(int num_frames) noexcept;
  void _process_depthwise_(int num_frames) noexcept;
  template <int O, int I> static void _process_fixed_(Conv1D& conv, int num_frames) noexcept;
  template <int O, int I> static void _process_fixed_avx2_(Conv1D& conv, int num_frames) noexcept;

  std::vector<Eigen::MatrixXf> _weight;
  std::vector<Eigen::VectorXf> _depthwise_weight;
  bool _is_depthwise = false;
  int _depthwise_channels = 0;
  Eigen::VectorXf _bias;
  int _dilation = 1;
  int _groups = 1;
  RingBuffer _input_history;
  Eigen::MatrixXf _output;
  int _max_buffer_size = 0;

  int _in_channels = 0;
  int _out_channels = 0;
  int _kernel_size = 0;
  // Small channel counts run through a kernel with compile-time sizes that keeps eight frames of
  // every output channel in registers across all taps; its weights are packed tap by tap, each tap
  // row-major (output channel, then input channel).
  Kernel _fixed_kernel = nullptr;
  std::vector<float> _packed_weight;
};
} // namespace nam
