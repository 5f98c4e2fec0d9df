#pragma once

#include <vector>

#include <Eigen/Dense>

#include "nam/conv1x1.h"

namespace nam
{
// Feature-wise linear modulation: a pointwise convolution turns the condition into a per-channel,
// per-frame scale (top C rows) and, with shift on, an offset (bottom C rows); the modulated signal is
// input * scale (+ shift), element by element.
//
// Lifecycle: construct, set_weights_ once, SetMaxBufferSize (allocates), then Process / Process_ per
// block on the audio thread (no allocation). Carries no state between blocks.
class FiLM
{
public:
  FiLM() = default;
  // condition_size: rows of the condition; input_dim: C, rows of the modulated signal.
  // Throws std::runtime_error when the convolution's channel counts are not divisible by groups.
  FiLM(int condition_size, int input_dim, bool shift, int groups = 1);

  // The modulation convolution's weights, in its order.
  void set_weights_(std::vector<float>::iterator& weights);
  void SetMaxBufferSize(int max_buffer_size);

  // Output's leftmost num_frames columns = input * scale (+ shift). Audio thread.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
               const Eigen::Ref<const Eigen::MatrixXf>& condition, int num_frames) noexcept;
  // Modulates `block` in place (through the output). Audio thread.
  void Process_(Eigen::Ref<Eigen::MatrixXf> block, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                int num_frames) noexcept;

  Eigen::MatrixXf& GetOutput() noexcept { return _output; }
  const Eigen::MatrixXf& GetOutput() const noexcept { return _output; }

  long get_num_weights() const noexcept { return _cond_to_scale_shift.get_num_weights(); }
  int get_condition_size() const noexcept { return (int)_cond_to_scale_shift.get_in_channels(); }
  int get_input_dim() const noexcept { return _input_dim; }
  bool has_shift() const noexcept { return _do_shift; }
  const Conv1x1& get_modulation_conv() const noexcept { return _cond_to_scale_shift; }

private:
  Conv1x1 _cond_to_scale_shift;
  Eigen::MatrixXf _output;
  bool _do_shift = false;
  int _input_dim = 0;
};
} // namespace nam
