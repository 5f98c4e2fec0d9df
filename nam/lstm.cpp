/*
 * Builds a stack of LSTM cells followed by a dense output head from one flat weight list, and runs
 * it over audio blocks. The constructor checks the sizes and the exact weight count. Each LSTMCell
 * then takes its share of the weights through a shared iterator in layer order, and the head takes
 * what remains. process packs the cells' arrays into a StackArrays, picks the runner for the
 * current tanh mode and feeds it chunks of frame-major floats. parse_config_json and
 * LSTMConfig::create turn a file's config and weights into the model, which is registered under
 * "LSTM".
 */
#include "nam/lstm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/activations.h"
#include "nam/config_reading.h"
#include "nam/instruction_sets.h"

namespace nam
{
namespace lstm
{
namespace
{
// Far above any trained model, and small enough that weight counts cannot overflow 64 bits.
constexpr int kMaxWidth = 1 << 16;
constexpr int kMaxLayers = 1 << 16;
} // namespace

LSTMCell::LSTMCell(int input_size, int hidden_size, std::vector<float>::const_iterator& weights)
    : _input_size(input_size), _hidden_size(hidden_size)
{
  const long gates = 4L * hidden_size;
  // Gate rows are padded so the kernels work on whole vectors. With H = 5, the 20 gate rows become
  // 32, and column col of W starts at col * 32. Padding rows of W and b stay zero.
  const long rows = detail::padded(gates);
  const long width = input_size + hidden_size;
  _w.assign(rows * width, 0.0f);
  // Reads W in the file's row-by-row order and writes it column-major, so one column of every gate
  // row is contiguous.
  for (long r = 0; r < gates; ++r)
    for (long col = 0; col < width; ++col)
      _w[col * rows + r] = *weights++;
  _b.assign(rows, 0.0f);
  std::copy_n(weights, gates, _b.begin());
  weights += gates;
  _xh.assign(width + detail::kPad, 0.0f);
  std::copy_n(weights, hidden_size, _xh.begin() + input_size);
  weights += hidden_size;
  _c.assign(detail::padded(hidden_size), 0.0f);
  std::copy_n(weights, hidden_size, _c.begin());
  weights += hidden_size;
  _gates.assign(rows + detail::kPad, 0.0f);
}

detail::CellArrays LSTMCell::arrays() noexcept
{
  return {_w.data(), _b.data(), _xh.data(), _gates.data(), _c.data(), _input_size, _hidden_size};
}

void LSTMCell::process_(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept
{
  // Only the input part of _xh is overwritten; the hidden part still holds the previous step's
  // state.
  for (int j = 0; j < _input_size; ++j)
    _xh[j] = x(j);
  // A one-cell stack without a head, reading its input where it already is.
  const detail::CellArrays cell = arrays();
  const detail::StackArrays stack{&cell, 1, nullptr, nullptr, 0};
  detail::pick_stack_runner(activations::Activation::using_fast_tanh)(stack, _xh.data(), nullptr, 1);
}

unsigned long long LSTM::expected_weight_count(int num_layers, int input_size, int hidden_size,
                                               int out_channels)
{
  const unsigned long long H = hidden_size;
  unsigned long long total = 0;
  for (int layer = 0; layer < num_layers; ++layer)
  {
    const unsigned long long I = layer == 0 ? input_size : hidden_size;
    // Each layer needs W, b, an initial hidden state and an initial cell state; the head adds H
    // weights and one bias per output. Example: one layer, I = 1, H = 2 and one output give 24 + 8
    // + 4 + 3 = 39.
    total += 4 * H * (I + H) + 4 * H + 2 * H;
  }
  return total + static_cast<unsigned long long>(out_channels) * (H + 1);
}

LSTM::LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate_)
    : DSP(in_channels, out_channels, expected_sample_rate_)
{
  // Sizes are checked before the count is computed, which keeps that computation within the bounds
  // noted at kMaxWidth.
  if (num_layers < 0 || num_layers > kMaxLayers)
    throw std::runtime_error("LSTM: num_layers must be between 0 and " + std::to_string(kMaxLayers));
  if (input_size < 1 || input_size > kMaxWidth || hidden_size < 1 || hidden_size > kMaxWidth)
    throw std::runtime_error("LSTM: input_size and hidden_size must be between 1 and " +
                             std::to_string(kMaxWidth));
  if (in_channels != input_size)
    throw std::runtime_error("LSTM: in_channels (" + std::to_string(in_channels) +
                             ") must equal input_size (" + std::to_string(input_size) + ")");
  const unsigned long long expected =
      expected_weight_count(num_layers, input_size, hidden_size, out_channels);
  // An exact match means the cells and the head below consume every weight and never read past the
  // end.
  if (weights.size() != expected)
    throw std::runtime_error("LSTM: the configuration needs " + std::to_string(expected) +
                             " weights, the model has " + std::to_string(weights.size()));

  auto it = weights.cbegin();
  _layers.reserve(num_layers);
  for (int layer = 0; layer < num_layers; ++layer)
    _layers.emplace_back(layer == 0 ? input_size : hidden_size, hidden_size, it);
  // _cell_arrays holds raw pointers into the cells, so it is filled only after every cell is in
  // _layers.
  for (LSTMCell& cell : _layers)
    _cell_arrays.push_back(cell.arrays());
  const long padded_hidden = detail::padded(hidden_size);
  // Each output's row is padded to padded(H) floats, with zeros after H. With H = 20, output k
  // starts at k * 32.
  _head_weight.assign(out_channels * padded_hidden, 0.0f);
  for (int k = 0; k < out_channels; ++k)
    for (int u = 0; u < hidden_size; ++u)
      _head_weight[k * padded_hidden + u] = *it++;
  // The last out_channels weights are the head bias.
  _head_bias.assign(it, it + out_channels);
  _input.assign((size_t)kChunk * input_size, 0.0f);
  nam::detail::settle_instruction_set(); // here, so that the audio thread never runs the first CPU check
  _output.assign((size_t)kChunk * out_channels, 0.0f);
}

int LSTM::GetPrewarmSamples()
{
  const double half_second = expected_sample_rate * 0.5;
  // The negated test also catches NaN and rates under 2 Hz, which give 1. At 48000 Hz the result
  // is 24000, and huge rates clamp to INT_MAX.
  if (!(half_second >= 1.0))
    return 1;
  return half_second >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(half_second);
}

void LSTM::process(double** input, double** output, int num_frames)
{
  const int I = num_input_channels, O = num_output_channels;
  if (_layers.empty())
  {
    // No stack: the input goes straight through to as many outputs as there are inputs.
    for (int k = 0; k < O; ++k)
      for (int t = 0; t < num_frames; ++t)
        output[k][t] = k < I ? static_cast<double>(static_cast<float>(input[k][t])) : 0.0;
    return;
  }
  const detail::StackArrays stack{_cell_arrays.data(), (int)_cell_arrays.size(), _head_weight.data(),
                                  _head_bias.data(), O};
  // Picked once per call, so a change of the fast-tanh switch takes effect at the next block.
  const detail::StackRunner run = detail::pick_stack_runner(activations::Activation::using_fast_tanh);
  // Frames go in chunks of kChunk: 150 frames run as 64, 64 and 22.
  for (int start = 0; start < num_frames; start += kChunk)
  {
    const int n = std::min(kChunk, num_frames - start);
    // Transposes the channel-major doubles into the frame-major floats the runner reads.
    for (int j = 0; j < I; ++j)
      for (int t = 0; t < n; ++t)
        _input[(size_t)t * I + j] = static_cast<float>(input[j][start + t]);
    run(stack, _input.data(), _output.data(), n);
    for (int k = 0; k < O; ++k)
      for (int t = 0; t < n; ++t)
        output[k][start + t] = static_cast<double>(_output[(size_t)t * O + k]);
  }
}

LSTMConfig parse_config_json(const nlohmann::json& config)
{
  LSTMConfig result;
  result.num_layers = read_config_int(config, "num_layers", "LSTM");
  result.input_size = read_config_int(config, "input_size", "LSTM");
  result.hidden_size = read_config_int(config, "hidden_size", "LSTM");
  // in_channels and out_channels default to 1 when absent; the three sizes are required.
  result.in_channels = read_config_int_or(config, "in_channels", 1, "LSTM");
  result.out_channels = read_config_int_or(config, "out_channels", 1, "LSTM");
  return result;
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  // All checks of the weights against the configuration happen in the LSTM constructor.
  return std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size, weights,
                                expected_sample_rate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate)
{
  return std::make_unique<LSTMConfig>(parse_config_json(config));
}
} // namespace lstm

namespace
{
// Registered during static initialisation; registering "LSTM" a second time would throw from
// registerParser.
ConfigParserHelper _register_LSTM("LSTM", lstm::create_config);
} // namespace
} // namespace nam
