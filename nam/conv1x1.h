#pragma once

#include <vector>

#include <Eigen/Dense>

namespace nam
{
// Pointwise convolution: y[:, t] = W x[:, t] (+ bias). With groups G only the G diagonal blocks of W
// carry weights; when in_channels == out_channels == groups each channel is just scaled.
//
// Lifecycle: construct, set_weights_ once, SetMaxBufferSize (allocates), then process_ per block on
// the audio thread (no allocation). Carries no state between blocks.
class Conv1x1
{
public:
  Conv1x1() = default;
  // Zeroed weights and bias. Throws std::runtime_error when a channel count is not divisible by groups.
  Conv1x1(int in_channels, int out_channels, bool bias, int groups = 1);

  // Consumes get_num_weights() values: per group, output channel, input channel; then the bias.
  void set_weights_(std::vector<float>::iterator& weights);

  // Sizes the output for blocks of up to max_buffer_size frames (contents not cleared).
  void SetMaxBufferSize(int max_buffer_size);

  // Output's leftmost num_frames columns = W * input's leftmost num_frames columns (+ bias). The
  // input may be a view with any outer stride, e.g. some rows of a larger matrix. Audio thread.
  void process_(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept;

  Eigen::MatrixXf& GetOutput() noexcept { return _output; }
  const Eigen::MatrixXf& GetOutput() const noexcept { return _output; }

  long get_in_channels() const noexcept { return _in_channels; }
  long get_out_channels() const noexcept { return _out_channels; }
  long get_num_weights() const noexcept;
  int get_groups() const noexcept { return _groups; }
  bool has_bias() const noexcept { return _do_bias; }
  bool is_depthwise() const noexcept { return _is_depthwise; }
  // As Conv1D::runs_column_by_column.
  bool runs_column_by_column() const noexcept { return _fixed_kernel != nullptr || _is_depthwise; }

private:
  using Kernel = void (*)(Conv1x1&, const Eigen::Ref<const Eigen::MatrixXf>&, int);
  struct _KernelTable;
  template <int O, int I>
  static void _process_fixed_(Conv1x1& conv, const Eigen::Ref<const Eigen::MatrixXf>& input,
                              int num_frames) noexcept;
  void _pack_weights_();

  Eigen::MatrixXf _weight;
  Eigen::VectorXf _depthwise_weight;
  bool _is_depthwise = false;
  int _depthwise_channels = 0;
  Eigen::VectorXf _bias;
  int _groups = 1;
  Eigen::MatrixXf _output;
  bool _do_bias = false;

  int _in_channels = 0;
  int _out_channels = 0;
  // Small channel counts run through a per-frame kernel with compile-time sizes; its weight matrix
  // has the output rows padded to whole SIMD lanes.
  Kernel _fixed_kernel = nullptr;
  std::vector<float, Eigen::aligned_allocator<float>> _packed_weight;
};
} // namespace nam
