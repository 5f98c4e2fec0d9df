#pragma once

#include <memory>
#include <optional>

#include <Eigen/Dense>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/film.h"
#include "nam/wavenet/gating_activations.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
// One residual WaveNet layer: dilated convolution plus conditioning mix-in, activation or gate, an optional
// 1x1 back to the residual width and an optional head 1x1, with up to eight FiLM modulation points.
//
// Lifecycle: construct, set_weights_ once, SetMaxBufferSize (allocates, clears the convolution history),
// then Process per block on the audio thread (no allocation).
class Layer
{
public:
  // Throws std::invalid_argument for inconsistent 1x1 / FiLM settings and std::runtime_error for
  // channel counts that the groups do not divide.
  explicit Layer(const LayerParams& params);

  void set_weights_(std::vector<float>::iterator& weights);
  // Number of values set_weights_ consumes.
  long get_num_weights() const { return _num_weights; }
  // The same, from the parameters alone; validates them as the constructor does.
  static long count_weights(const LayerParams& params);
  void SetMaxBufferSize(int max_buffer_size);

  // input: channels rows; condition: condition_size rows; both at least num_frames columns. Audio thread.
  void Process(const Eigen::MatrixXf& input, const Eigen::MatrixXf& condition, int num_frames) noexcept;

  // Input of the next layer (channels rows).
  const Eigen::MatrixXf& GetOutput() const { return _output; }
  // What this layer adds to the array's head sum (head 1x1 width, else bottleneck rows).
  const Eigen::MatrixXf& GetHeadOutput() const { return _head_output_is_z ? _z : _head_output; }
  int get_dilation() const { return conv.get_dilation(); }
  long get_kernel_size() const { return conv.get_kernel_size(); }
  int get_channels() const { return _channels; }
  // Whether the layer's output (not only its head contribution) carries the activated signal.
  bool feeds_residual() const { return _layer1x1.has_value(); }
  // Whether the condition modulates the convolution's input, and so reaches back through its taps.
  bool films_convolution_input() const { return _conv_pre_film.has_value(); }
  // Whether every convolution in the layer runs column by column (Conv1D::runs_column_by_column).
  bool runs_column_by_column() const;
  int get_head_output_size() const { return _head1x1 ? (int)_head1x1->get_out_channels() : _bottleneck; }

  Conv1D conv;

private:
  Conv1x1 _input_mixin;
  std::optional<Conv1x1> _layer1x1;
  std::optional<Conv1x1> _head1x1;
  Eigen::MatrixXf _z;
  Eigen::MatrixXf _output;
  Eigen::MatrixXf _head_output;
  std::shared_ptr<activations::Activation> _activation;
  GatingMode _gating_mode;
  int _bottleneck;
  int _channels;
  bool _head_output_is_z;
  std::optional<gating_activations::GatingActivation> _gating_activation;
  std::optional<gating_activations::BlendingActivation> _blending_activation;
  std::optional<FiLM> _conv_pre_film;
  std::optional<FiLM> _conv_post_film;
  std::optional<FiLM> _input_mixin_pre_film;
  std::optional<FiLM> _input_mixin_post_film;
  std::optional<FiLM> _activation_pre_film;
  std::optional<FiLM> _activation_post_film;
  std::optional<FiLM> _layer1x1_post_film;
  std::optional<FiLM> _head1x1_post_film;
  long _num_weights = 0;
};
} // namespace detail
} // namespace wavenet
} // namespace nam
