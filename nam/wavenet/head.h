#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
// The optional convolution stack after the last layer array: activation, then convolution, per entry.
// Lifecycle: construct, set_weights_ once, SetMaxBufferSize (allocates), then process per block (no
// allocation).
class Head
{
public:
  // Throws std::runtime_error for an empty or bad kernel list or an activation that cannot be made.
  explicit Head(const HeadParams& params);

  void set_weights_(std::vector<float>::iterator& weights);
  long get_num_weights() const;
  // The same from the parameters alone, with the constructor's checks.
  static long count_weights(const HeadParams& params);
  void SetMaxBufferSize(int max_buffer_size);

  // x: in_channels rows; its leftmost num_frames columns are activated in place. The result is in
  // GetOutput(). Audio thread.
  void process(Eigen::MatrixXf& x, int num_frames) noexcept;
  const Eigen::MatrixXf& GetOutput() const { return _convs.back().GetOutput(); }

  int receptive_field() const;
  // Whether every convolution runs column by column (Conv1D::runs_column_by_column).
  bool runs_column_by_column() const;
  int get_in_channels() const { return _in_channels; }
  int get_out_channels() const { return _out_channels; }

private:
  std::vector<Conv1D> _convs;
  std::vector<std::shared_ptr<activations::Activation>> _activations;
  int _in_channels;
  int _out_channels;
};
} // namespace detail
} // namespace wavenet
} // namespace nam
