#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/lstm_kernel.h"
#include "nam/registry.h"

namespace nam
{
namespace lstm
{
// One LSTM cell's weights and state, laid out for the vector kernels (nam/lstm_kernel.h). Gate order in W, b
// and the gate rows: input, forget, cell candidate, output (H rows each). Everything is sized on
// construction; process_ does not allocate.
class LSTMCell
{
public:
  // Consumes, from weights: W (4H x (I + H)) row by row, b (4H), the initial hidden state (H) and the
  // initial cell state (H). The caller has checked that enough weights remain.
  LSTMCell(int input_size, int hidden_size, std::vector<float>::const_iterator& weights);
  LSTMCell(const LSTMCell&) = delete;
  LSTMCell& operator=(const LSTMCell&) = delete;
  LSTMCell(LSTMCell&&) = default;

  // One time step for x of the cell's input width; the new hidden state is get_hidden_state(). Reads the
  // process-wide fast-tanh switch. Audio thread.
  void process_(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept;

  Eigen::Map<const Eigen::VectorXf> get_hidden_state() const
  {
    return Eigen::Map<const Eigen::VectorXf>(_xh.data() + _input_size, _hidden_size);
  }
  Eigen::Map<const Eigen::VectorXf> get_cell_state() const
  {
    return Eigen::Map<const Eigen::VectorXf>(_c.data(), _hidden_size);
  }
  int get_input_size() const { return _input_size; }
  int get_hidden_size() const { return _hidden_size; }
  // The kernels' view of the arrays; valid while the cell lives.
  detail::CellArrays arrays() noexcept;

private:
  std::vector<float> _w; // column-major, padded(4H) rows
  std::vector<float> _b;
  std::vector<float> _xh; // the input in the first I entries, the hidden state in the next H, then slack
  std::vector<float> _gates;
  std::vector<float> _c;
  int _input_size;
  int _hidden_size;
};

// Stacked LSTM cells followed by a linear head, run one sample at a time. The cell states start at the
// values stored in the model file and are never reset: Reset only sizes (nothing here depends on the
// block size), prewarming runs half a second of silence through the stack. Blocks are converted to and
// from single precision a chunk at a time, outside the time steps.
class LSTM : public DSP
{
public:
  // Throws std::runtime_error naming the architecture when in_channels differs from input_size, a size
  // is out of range, or the weight count is not exactly what the sizes need (see expected_weight_count).
  LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
       const std::vector<float>& weights, double expected_sample_rate);

  LSTM(const LSTM&) = delete;
  LSTM& operator=(const LSTM&) = delete;

  // Audio thread; allocation-free. Reads the process-wide fast-tanh switch once per call.
  void process(double** input, double** output, int num_frames) override;
  // Half a second at the model's native rate, at least 1.
  int GetPrewarmSamples() override;

  // Number of weights a model of these sizes consumes (all sizes positive, num_layers >= 0).
  static unsigned long long expected_weight_count(int num_layers, int input_size, int hidden_size,
                                                  int out_channels);

protected:
  // Frames converted per chunk.
  static constexpr int kChunk = 64;

  std::vector<LSTMCell> _layers;
  std::vector<detail::CellArrays> _cell_arrays;
  std::vector<float> _head_weight; // output k's weights at k * padded(H), zero beyond H
  std::vector<float> _head_bias;
  std::vector<float> _input;  // kChunk frames of the input channels, frame-major
  std::vector<float> _output; // kChunk frames of the output channels, frame-major
};

struct LSTMConfig : public ModelConfig
{
  int num_layers = 0;
  int input_size = 0;
  int hidden_size = 0;
  int in_channels = 1;
  int out_channels = 1;

  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
};

// Missing or non-integer keys throw std::runtime_error naming the architecture.
LSTMConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
} // namespace lstm
} // namespace nam
