#include "nam/lstm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/activations.h"
#include "nam/config_reading.h"

namespace nam
{
namespace lstm
{
namespace
{
// Far above any trained model, and small enough that weight counts cannot overflow 64 bits.
constexpr int kMaxWidth = 1 << 16;
constexpr int kMaxLayers = 1 << 16;

Eigen::VectorXf read_vector(std::vector<float>::const_iterator& weights, int size)
{
  Eigen::VectorXf v(size);
  for (int i = 0; i < size; ++i)
    v(i) = *weights++;
  return v;
}

// The fast-tanh switch also replaces the logistic function, through sigma(x) = (tanh(x / 2) + 1) / 2.
float fast_sigmoid(float x)
{
  return 0.5f * (activations::fast_tanh(0.5f * x) + 1.0f);
}
float exact_sigmoid(float x)
{
  return 1.0f / (1.0f + expf(-x));
}
float exact_tanh(float x)
{
  return tanhf(x);
}
} // namespace

LSTMCell::LSTMCell(int input_size, int hidden_size, std::vector<float>::const_iterator& weights)
    : _input_size(input_size), _hidden_size(hidden_size)
{
  const int gates = 4 * hidden_size;
  const int width = input_size + hidden_size;
  _w.resize(gates, width);
  for (int r = 0; r < gates; ++r)
    for (int col = 0; col < width; ++col)
      _w(r, col) = *weights++;
  _b = read_vector(weights, gates);
  _xh = Eigen::VectorXf::Zero(width);
  _xh.tail(hidden_size) = read_vector(weights, hidden_size);
  _c = read_vector(weights, hidden_size);
  _ifgo = Eigen::VectorXf::Zero(gates);
}

template <typename Tanh, typename Sigmoid>
void LSTMCell::_update_state_(Tanh tanh_of, Sigmoid sigmoid_of) noexcept
{
  const int H = _hidden_size;
  const float* i = _ifgo.data();
  const float* f = i + H;
  const float* g = f + H;
  const float* o = g + H;
  float* h = _xh.data() + _input_size;
  for (int u = 0; u < H; ++u)
    _c(u) = sigmoid_of(f[u]) * _c(u) + sigmoid_of(i[u]) * tanh_of(g[u]);
  for (int u = 0; u < H; ++u)
    h[u] = sigmoid_of(o[u]) * tanh_of(_c(u));
}

void LSTMCell::process_(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept
{
  _xh.head(_input_size) = x;
  _ifgo = _b;
  _ifgo.noalias() += _w * _xh;
  if (activations::Activation::using_fast_tanh)
    _update_state_(activations::fast_tanh, fast_sigmoid);
  else
    _update_state_(exact_tanh, exact_sigmoid);
}

unsigned long long LSTM::expected_weight_count(int num_layers, int input_size, int hidden_size,
                                               int out_channels)
{
  const unsigned long long H = hidden_size;
  unsigned long long total = 0;
  for (int layer = 0; layer < num_layers; ++layer)
  {
    const unsigned long long I = layer == 0 ? input_size : hidden_size;
    total += 4 * H * (I + H) + 4 * H + 2 * H;
  }
  return total + static_cast<unsigned long long>(out_channels) * (H + 1);
}

LSTM::LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate_)
    : DSP(in_channels, out_channels, expected_sample_rate_)
{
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
  if (weights.size() != expected)
    throw std::runtime_error("LSTM: the configuration needs " + std::to_string(expected) +
                             " weights, the model has " + std::to_string(weights.size()));

  auto it = weights.cbegin();
  _layers.reserve(num_layers);
  for (int layer = 0; layer < num_layers; ++layer)
    _layers.emplace_back(layer == 0 ? input_size : hidden_size, hidden_size, it);
  _head_weight.resize(out_channels, hidden_size);
  for (int k = 0; k < out_channels; ++k)
    for (int u = 0; u < hidden_size; ++u)
      _head_weight(k, u) = *it++;
  _head_bias = read_vector(it, out_channels);
  _input = Eigen::VectorXf::Zero(input_size);
  _output = Eigen::VectorXf::Zero(out_channels);
}

int LSTM::GetPrewarmSamples()
{
  const double half_second = expected_sample_rate * 0.5;
  if (!(half_second >= 1.0))
    return 1;
  return half_second >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(half_second);
}

void LSTM::_process_sample() noexcept
{
  if (_layers.empty())
  {
    const long copied = std::min(_input.size(), _output.size());
    _output.setZero();
    _output.head(copied) = _input.head(copied);
    return;
  }
  _layers.front().process_(_input);
  for (size_t layer = 1; layer < _layers.size(); ++layer)
    _layers[layer].process_(_layers[layer - 1].get_hidden_state());
  _output = _head_bias;
  _output.noalias() += _head_weight * _layers.back().get_hidden_state();
}

void LSTM::process(double** input, double** output, int num_frames)
{
  for (int t = 0; t < num_frames; ++t)
  {
    for (int j = 0; j < num_input_channels; ++j)
      _input(j) = static_cast<float>(input[j][t]);
    _process_sample();
    for (int k = 0; k < num_output_channels; ++k)
      output[k][t] = static_cast<double>(_output(k));
  }
}

LSTMConfig parse_config_json(const nlohmann::json& config)
{
  LSTMConfig result;
  result.num_layers = read_config_int(config, "num_layers", "LSTM");
  result.input_size = read_config_int(config, "input_size", "LSTM");
  result.hidden_size = read_config_int(config, "hidden_size", "LSTM");
  result.in_channels = read_config_int_or(config, "in_channels", 1, "LSTM");
  result.out_channels = read_config_int_or(config, "out_channels", 1, "LSTM");
  return result;
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double expected_sample_rate)
{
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
ConfigParserHelper _register_LSTM("LSTM", lstm::create_config);
} // namespace
} // namespace nam
