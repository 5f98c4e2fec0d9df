/*
 * Modulates a signal by a condition: a Conv1x1 maps the condition to scale rows and, with shift
 * on, offset rows below them. Process writes input * scale (+ shift) into the owned output, and
 * Process_ copies that result back into the caller's block. SetMaxBufferSize must run before
 * processing, since it sizes both the convolution and the output.
 */
#include "nam/film.h"

#include <stdexcept>

namespace nam
{
// With shift the convolution outputs twice input_dim rows: for input_dim 4, rows 0-3 are scale and
// rows 4-7 are shift.
FiLM::FiLM(int condition_size, int input_dim, bool shift, int groups)
    : _cond_to_scale_shift(condition_size, shift ? 2 * input_dim : input_dim, true, groups), _do_shift(shift),
      _input_dim(input_dim)
{
}

void FiLM::set_weights_(std::vector<float>::iterator& weights)
{
  _cond_to_scale_shift.set_weights_(weights);
}

void FiLM::SetMaxBufferSize(int max_buffer_size)
{
  if (max_buffer_size < 0)
    throw std::invalid_argument("FiLM: max_buffer_size must not be negative");
  _cond_to_scale_shift.SetMaxBufferSize(max_buffer_size);
  // num_frames passed to Process must not exceed this column count.
  _output.resize(_input_dim, max_buffer_size);
}

void FiLM::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                   const Eigen::Ref<const Eigen::MatrixXf>& condition, int num_frames) noexcept
{
  _cond_to_scale_shift.process_(condition, num_frames);
  const auto& modulation = _cond_to_scale_shift.GetOutput();
  const auto scale = modulation.topLeftCorner(_input_dim, num_frames).array();
  auto out = _output.leftCols(num_frames).array();
  if (_do_shift)
    out = input.leftCols(num_frames).array() * scale +
          modulation.block(_input_dim, 0, _input_dim, num_frames).array();
  else
    out = input.leftCols(num_frames).array() * scale;
}

void FiLM::Process_(Eigen::Ref<Eigen::MatrixXf> block, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                    int num_frames) noexcept
{
  Process(block, condition, num_frames);
  // The product is formed in _output, not in block, so block is only read before this copy
  // overwrites it.
  block.leftCols(num_frames) = _output.leftCols(num_frames);
}
} // namespace nam
