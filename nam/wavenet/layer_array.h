#pragma once

#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/wavenet/layer.h"
#include "nam/wavenet/params.h"
#include "nam/wavenet/plain_layer_kernel.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
// A stack of layers: a 1x1 "rechannel" to the residual width, the layers in series, and a head convolution
// over the sum of every layer's head contribution.
//
// Lifecycle: construct, set_weights_ once, SetMaxBufferSize (allocates, clears every history), then Process
// per block on the audio thread (no allocation).
class LayerArray
{
public:
  // Throws std::invalid_argument / std::runtime_error for inconsistent widths (see Layer).
  explicit LayerArray(const LayerArrayParams& params);

  void set_weights_(std::vector<float>::iterator& weights);
  // Number of values set_weights_ consumes.
  long get_num_weights() const;
  // The same from the parameters alone, with the constructor's checks; saturates far above any real count.
  static long count_weights(const LayerArrayParams& params);
  void SetMaxBufferSize(int max_buffer_size);

  // Head sum starts at zero. layer_inputs: input_size rows; condition: condition_size rows. Audio thread.
  void Process(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
               int num_frames) noexcept;
  // Head sum starts at head_inputs (head input width rows), the preceding array's head output.
  void Process(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
               const Eigen::MatrixXf& head_inputs, int num_frames) noexcept;

  // head_size rows.
  const Eigen::MatrixXf& GetHeadOutputs() const
  {
    return _fused_head ? _fused_head_output : _head_rechannel.GetOutput();
  }
  // channels rows; the next array's input.
  const Eigen::MatrixXf& GetLayerOutputs() const;
  long get_receptive_field() const;
  int _get_channels() const { return _layers.empty() ? 0 : _layers.front().get_channels(); }
  int get_head_input_size() const { return _head_input_size; }
  int get_head_size() const { return (int)_head_rechannel.get_out_channels(); }

  // How far back the array's outputs reach into the model's input, given how far back its inputs do.
  struct Reach
  {
    long layer_outputs;
    long head_outputs;
  };
  // head_inputs < 0: the head sum starts at zero (the first array).
  Reach reach(long layer_inputs, long head_inputs, long condition) const;
  // Whether every convolution of the array runs column by column (Conv1D::runs_column_by_column).
  bool runs_column_by_column() const;

private:
  void ProcessInner(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                    int num_frames) noexcept;
  // Process when every layer runs fused: rechannel, layers and head convolution. head_inputs: the head sum's
  // starting value, or null for zero.
  void ProcessFused(const Eigen::MatrixXf& layer_inputs, const Eigen::MatrixXf& condition,
                    const Eigen::MatrixXf* head_inputs, int num_frames) noexcept;

  Conv1x1 _rechannel;
  std::vector<Layer> _layers;
  mutable Eigen::MatrixXf _layer_outputs; // filled on demand from _rows_out when fused
  Eigen::MatrixXf _head_inputs;
  Conv1D _head_rechannel;
  int _head_input_size;
  // When every layer is a plain one, the array runs fused on rows (one contiguous row per channel): the
  // rechannel writes into the first layer's history, each layer into the next one's, the last into _rows_out;
  // every layer adds into the head convolution's history; the condition is copied to a row with slack.
  bool _all_fused = false;
  std::vector<PlainLayerKernel> _fused_layers;
  std::vector<float> _fused_rechannel_weight; // per output, input
  std::optional<PlainHeadKernel> _fused_head;
  Eigen::MatrixXf _fused_head_output;
  long _row_stride = 0;
  std::vector<float> _rows_out;
  // Frames of _rows_out not yet copied into _layer_outputs: only a following array asks for them.
  mutable int _rows_out_pending = 0;
  std::vector<float> _head_out_rows;
  std::vector<float> _condition_row;
};
} // namespace detail
} // namespace wavenet
} // namespace nam
