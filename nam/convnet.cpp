/*
 * Builds and runs a stack of dilated kernel-size-2 convolution blocks followed by a 1x1 head, from
 * a JSON configuration and a flat weight list. The constructor validates sizes and the weight
 * count before the Buffer base allocates its input history, then consumes weights block by block
 * and finally the head. process appends the block to the history, passes the new frames through
 * each block in turn, stores the last block's output at the history's column offset, applies the
 * head and converts to double.
 */
#include "nam/convnet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/config_reading.h"
#include "nam/fixed_size_dispatch.h"

namespace nam
{
namespace convnet
{
namespace
{
constexpr int kKernelSize = 2;
// Floats a configuration may ask for in weights matrices and histories. Trained models need well under
// a million; the limit only stops a small file from claiming gigabytes.
constexpr long long kMaxModelFloats = 1LL << 27;

// Everything that must hold before the Buffer base sizes its history from the largest dilation.
int checked_receptive_field(int in_channels, int out_channels, int channels,
                            const std::vector<int>& dilations, bool batchnorm, int groups, size_t num_weights)
{
  if (in_channels <= 0 || out_channels <= 0)
    throw std::runtime_error("Channel counts must be positive");
  if (channels <= 0)
    throw std::runtime_error("ConvNet: channels must be positive");
  if (dilations.empty())
    throw std::runtime_error("ConvNet: dilations must not be empty");
  for (int d : dilations)
    if (d < 1)
      throw std::runtime_error("ConvNet: dilations must be positive");
  detail::check_groups(in_channels, channels, groups);
  // Blocks after the first map channels to channels, so their grouping needs checking only when
  // such blocks exist.
  if (dilations.size() > 1)
    detail::check_groups(channels, channels, groups);

  // The value handed to Buffer is the largest dilation, not their sum; e.g. {1, 2, 4} gives 4.
  const int receptive_field = *std::max_element(dilations.begin(), dilations.end());
  // Starts with the input history the Buffer base allocates: 32 times the receptive field per
  // input channel.
  long long floats = 32LL * in_channels * receptive_field;
  // The loop stops once the limit is passed, so the sum cannot overflow before the check; e.g. 1
  // input, 16 channels, dilations {1, 2}: 64, then + 34 = 98, then + 576 = 674.
  for (size_t i = 0; i < dilations.size() && floats <= kMaxModelFloats; ++i)
  {
    const long long width = i == 0 ? in_channels : channels;
    // Full tap matrices (groups only zero blocks of them) and a history of twice the dilation.
    floats += kKernelSize * width * channels + 2LL * width * dilations[i];
  }
  if (floats > kMaxModelFloats)
    throw std::runtime_error("ConvNet: the configuration is too large");

  // Matching the counts here means the iterator walk in the constructor never passes the end of
  // the list.
  const long long expected =
      ConvNet::expected_weight_count(in_channels, out_channels, channels, dilations, batchnorm, groups);
  if (static_cast<long long>(num_weights) > expected)
    throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
  if (static_cast<long long>(num_weights) < expected)
    throw std::runtime_error("ConvNet: the configuration needs " + std::to_string(expected) +
                             " weights, the model has " + std::to_string(num_weights));
  return receptive_field;
}
} // namespace

BatchNorm::BatchNorm(int channels, std::vector<float>::iterator& weights)
{
  Eigen::VectorXf mean(channels), variance(channels), weight(channels), bias(channels);
  // Order matters: all means, then all variances, weights and biases, each channels values long.
  for (Eigen::VectorXf* v : {&mean, &variance, &weight, &bias})
    for (int c = 0; c < channels; ++c)
      (*v)(c) = *weights++;
  const float epsilon = *weights++;
  scale.resize(channels);
  loc.resize(channels);
  for (int c = 0; c < channels; ++c)
  {
    // Folds weight * (x - mean) / sqrt(variance + epsilon) + bias into scale * x + loc; e.g.
    // weight 2, variance 3, epsilon 1, mean 0.5, bias 1 give scale 1 and loc 0.5.
    scale(c) = weight(c) / std::sqrt(variance(c) + epsilon);
    loc(c) = bias(c) - scale(c) * mean(c);
  }
}

void BatchNorm::process_(Eigen::MatrixXf& x, long i_start, long i_end) const noexcept
{
  // Only columns [i_start, i_end) change; i_end must not be below i_start.
  auto block = x.middleCols(i_start, i_end - i_start);
  block.array().colwise() *= scale.array();
  block.array().colwise() += loc.array();
}

void ConvNetBlock::set_weights_(int in_channels, int out_channels, int dilation, bool batchnorm,
                                const activations::ActivationConfig& activation, int groups,
                                std::vector<float>::iterator& weights)
{
  _batchnorm = batchnorm;
  // The convolution gets a bias only without batch normalisation, whose offset covers it;
  // expected_weight_count counts the same way.
  conv.set_size_and_weights_(in_channels, out_channels, kKernelSize, dilation, !batchnorm, groups, weights);
  if (batchnorm)
    _batchnorm_op = BatchNorm(out_channels, weights);
  _activation = activations::Activation::get_activation(activation);
  // An unknown activation throws here, at load time, not on the audio thread.
  if (!_activation)
    throw std::runtime_error("ConvNet: unsupported activation");
}

void ConvNetBlock::SetMaxBufferSize(int max_buffer_size)
{
  conv.SetMaxBufferSize(max_buffer_size);
  _output = Eigen::MatrixXf::Zero(conv.get_out_channels(), max_buffer_size);
}

void ConvNetBlock::Process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept
{
  conv.Process(input, num_frames);
  // Copied so batch normalisation and the activation can work in place without touching the
  // convolution's output.
  _output.leftCols(num_frames) = conv.GetOutput().leftCols(num_frames);
  if (_batchnorm)
    _batchnorm_op.process_(_output, 0, num_frames);
  _activation->apply(_output.leftCols(num_frames));
}

_Head::_Head(int channels, int out_channels, std::vector<float>::iterator& weights)
{
  _weight.resize(out_channels, channels);
  for (int k = 0; k < out_channels; ++k)
    for (int c = 0; c < channels; ++c)
      _weight(k, c) = *weights++;
  _bias.resize(out_channels);
  for (int k = 0; k < out_channels; ++k)
    _bias(k) = *weights++;
}

void _Head::process_(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::MatrixXf& output, long i_start,
                     long i_end) const noexcept
{
  const long n = i_end - i_start;
  // The input columns come from any window, but the output is always written from column 0.
  output.leftCols(n).noalias() = _weight * input.middleCols(i_start, n);
  output.leftCols(n).colwise() += _bias;
}

long long ConvNet::expected_weight_count(int in_channels, int out_channels, int channels,
                                         const std::vector<int>& dilations, bool batchnorm, int groups)
{
  // E.g. 1 input, 1 output, 16 channels, dilations {1, 2}, no batchnorm, 1 group: 32 + 16, then
  // 512 + 16, then the head's 16 + 1, 593 in all.
  long long total = 0;
  for (size_t i = 0; i < dilations.size(); ++i)
  {
    const long long width = i == 0 ? in_channels : channels;
    total += kKernelSize * width * channels / groups;
    // With batch normalisation each block has four per-channel vectors and one epsilon instead of
    // a convolution bias.
    total += batchnorm ? 4LL * channels + 1 : channels;
  }
  return total + static_cast<long long>(out_channels) * channels + out_channels;
}

// checked_receptive_field runs in the base initialiser, so bad sizes throw before the Buffer base
// allocates its history.
ConvNet::ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations,
                 bool batchnorm, const activations::ActivationConfig& activation, std::vector<float>& weights,
                 double expected_sample_rate_, int groups)
    : Buffer(in_channels, out_channels,
             checked_receptive_field(in_channels, out_channels, channels, dilations, batchnorm, groups,
                                     weights.size()),
             expected_sample_rate_)
{
  auto it = weights.begin();
  _blocks.resize(dilations.size());
  for (size_t i = 0; i < dilations.size(); ++i)
    _blocks[i].set_weights_(i == 0 ? in_channels : channels, channels, dilations[i], batchnorm, activation,
                            groups, it);
  _block_vals.resize(1);
  _size_block_values_();
  _head = _Head(channels, out_channels, it);
  if (it != weights.end())
    throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");

  // Starts at 1 so the current sample counts; e.g. dilations {1, 2, 4} give 8.
  long long prewarm = 1;
  for (int d : dilations)
    prewarm += d; // bounded by the size check above
  _prewarm_samples = static_cast<int>(prewarm);
}

void ConvNet::_size_block_values_()
{
  const long rows = _blocks.back().get_out_channels();
  const long cols = input_buffers.empty() ? 0 : static_cast<long>(input_buffers[0].size());
  // Columns follow the input history length so they line up with input_buffer_offset; the matrix
  // is reallocated and zeroed only when that length changed, as after the history grows.
  if (_block_vals[0].rows() != rows || _block_vals[0].cols() != cols)
    _block_vals[0] = Eigen::MatrixXf::Zero(rows, cols);
}

void ConvNet::SetMaxBufferSize(int max_buffer_size_)
{
  Buffer::SetMaxBufferSize(max_buffer_size_);
  for (auto& block : _blocks)
    block.SetMaxBufferSize(max_buffer_size_);
  _size_block_values_();
  _block_input = Eigen::MatrixXf::Zero(num_input_channels, max_buffer_size_);
  _head_output = Eigen::MatrixXf::Zero(num_output_channels, max_buffer_size_);
}

void ConvNet::_update_buffers_(double** input, int num_frames)
{
  Buffer::_update_buffers_(input, num_frames);
  _size_block_values_();
}

void ConvNet::_rewind_buffers_()
{
  Buffer::_rewind_buffers_();
}

void ConvNet::process(double** input, double** output, int num_frames)
{
  // Empty or negative blocks leave the output and the history untouched.
  if (num_frames <= 0)
    return;
  _update_buffers_(input, num_frames);
  // Read after _update_buffers_, which may have rewound the offset.
  const long offset = input_buffer_offset;
  for (int c = 0; c < num_input_channels; ++c)
    _block_input.row(c).head(num_frames) =
        Eigen::Map<const Eigen::RowVectorXf>(input_buffers[c].data() + offset, num_frames);

  _blocks.front().Process(_block_input.leftCols(num_frames), num_frames);
  for (size_t i = 1; i < _blocks.size(); ++i)
    _blocks[i].Process(_blocks[i - 1].GetOutput(num_frames), num_frames);

  // Stored at the same offset as in the input history, so the head reads exactly this block's
  // frames.
  _block_vals[0].middleCols(offset, num_frames) = _blocks.back().GetOutput(num_frames);
  _head.process_(_block_vals[0], _head_output, offset, offset + num_frames);
  for (int k = 0; k < num_output_channels; ++k)
    for (int t = 0; t < num_frames; ++t)
      output[k][t] = static_cast<double>(_head_output(k, t));
  // Must come last: it moves the offset past this block for the next call.
  _advance_input_buffer_(num_frames);
}

ConvNetConfig parse_config_json(const nlohmann::json& config)
{
  ConvNetConfig result;
  result.channels = read_config_int(config, "channels", "ConvNet");
  if (!config.contains("dilations"))
    throw std::runtime_error("ConvNet: \"dilations\" is missing from the config");
  const auto& dilations = config.at("dilations");
  if (!dilations.is_array())
    throw std::runtime_error("ConvNet: \"dilations\" must be an array of integers");
  for (const auto& d : dilations)
  {
    // The range is checked on the 64-bit value before get<int>, so out-of-range integers throw
    // instead of narrowing.
    if (!d.is_number_integer() || d.get<long long>() < 1 || d.get<long long>() > INT_MAX)
      throw std::runtime_error("ConvNet: \"dilations\" must hold integers from 1 to " +
                               std::to_string(INT_MAX));
    result.dilations.push_back(d.get<int>());
  }
  if (!config.contains("batchnorm") || !config.at("batchnorm").is_boolean())
    throw std::runtime_error("ConvNet: \"batchnorm\" must be given as true or false");
  result.batchnorm = config.at("batchnorm").get<bool>();
  if (!config.contains("activation"))
    throw std::runtime_error("ConvNet: \"activation\" is missing from the config");
  result.activation = activations::ActivationConfig::from_json(config.at("activation"));
  result.groups = read_config_int_or(config, "groups", 1, "ConvNet");
  result.in_channels = read_config_int_or(config, "in_channels", 1, "ConvNet");
  result.out_channels = read_config_int_or(config, "out_channels", 1, "ConvNet");
  return result;
}

std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation,
                                   weights, expected_sample_rate, groups);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate)
{
  return std::make_unique<ConvNetConfig>(parse_config_json(config));
}
} // namespace convnet

namespace
{
// Constructed during static initialisation with the name "ConvNet" and create_config.
ConfigParserHelper _register_ConvNet("ConvNet", convnet::create_config);
} // namespace
} // namespace nam
