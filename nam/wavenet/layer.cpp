/*
 * Validates layer parameters, counts their weights, and builds and runs one residual WaveNet
 * layer. Per block, the input (optionally FiLM-modulated) goes through the dilated convolution.
 * The condition goes through the mix-in 1x1, and both are summed into z. z is activated plainly,
 * gated or blended so that the result sits in z's top bottleneck rows. An optional layer1x1 then
 * adds that result back onto the input, and an optional head1x1 reshapes the head contribution.
 * set_weights_ consumes weights in a fixed member order that defines the file layout.
 * SetMaxBufferSize must precede Process, which assumes its buffers already exist.
 */
#include "nam/wavenet/layer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "nam/fixed_size_dispatch.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
namespace
{
// Gated and blended modes need a second half to gate or blend with, so the convolution and mix-in
// produce twice the bottleneck rows.
int gate_factor(GatingMode mode)
{
  return mode == GatingMode::NONE ? 1 : 2;
}

std::shared_ptr<activations::Activation> make_activation(const activations::ActivationConfig& config)
{
  auto activation = activations::Activation::get_activation(config);
  if (!activation)
    throw std::runtime_error("WaveNet: unsupported activation for layer");
  return activation;
}

// Larger models than these are not plausible audio models; refusing them early keeps a corrupt file from
// asking for gigabytes of history or overflowing a weight count.
constexpr int kMaxWidth = 1 << 16;
constexpr long kMaxLookback = 1 << 22;

// The integer division spreads the weights over the groups. For example, 16 in, 32 out, 2 groups
// with bias gives 16 x 32 / 2 + 32 = 288.
long pointwise_weights(long in_channels, long out_channels, bool bias, long groups)
{
  return in_channels * out_channels / groups + (bias ? out_channels : 0);
}

// FiLM always has a bias. With shift set, its modulation output is twice the modulated width.
long film_weights(const _FiLMParams& params, long condition_size, long width)
{
  if (!params.active)
    return 0;
  return pointwise_weights(condition_size, width * (params.shift ? 2 : 1), true, params.groups);
}

std::optional<FiLM> make_film(const _FiLMParams& params, int condition_size, int width)
{
  if (!params.active)
    return std::nullopt;
  return std::optional<FiLM>(std::in_place, condition_size, width, params.shift, params.groups);
}

// A group count below 1 is rejected here, before the shared check runs.
void check_groups(int in_channels, int out_channels, int groups)
{
  if (groups < 1)
    throw std::invalid_argument("WaveNet layer: group counts must be >= 1");
  nam::detail::check_groups(in_channels, out_channels, groups); // the convolutions' own messages
}

void check_params(const LayerParams& p)
{
  // The rules below mirror what the constructor and Process rely on, so count_weights and the
  // constructor accept exactly the same parameters.
  if (!p.layer1x1.active && p.bottleneck != p.channels)
    throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(p.bottleneck) +
                                ") must equal channels (" + std::to_string(p.channels) + ")");
  if (p.layer1x1_post_film.active && !p.layer1x1.active)
    throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
  if (p.head1x1_post_film.active && !p.head1x1.active)
    throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");
  // Sizes the engine could not honour; the caps keep weight counts far inside a long.
  for (int width : {p.channels, p.bottleneck, p.condition_size, p.kernel_size,
                    p.head1x1.active ? p.head1x1.out_channels : 1})
    if (width < 1 || width > kMaxWidth)
      throw std::invalid_argument("WaveNet layer: channels, bottleneck, condition_size, kernel_size and "
                                  "head1x1.out_channels must be between 1 and " +
                                  std::to_string(kMaxWidth));
  // The cast to long keeps the product from overflowing int. For example, dilation 1024 with
  // kernel 3 needs 2048 past frames.
  if (p.dilation < 1 || static_cast<long>(p.dilation) * (p.kernel_size - 1) > kMaxLookback)
    throw std::invalid_argument(
        "WaveNet layer: dilation must be >= 1 and dilation x (kernel_size - 1) at most " +
        std::to_string(kMaxLookback));
  // Group counts are checked here, before anything is sized from them, in the convolutions' own words.
  const int GB = gate_factor(p.gating_mode) * p.bottleneck;
  check_groups(p.channels, GB, p.groups_input);
  check_groups(p.condition_size, GB, p.groups_input_mixin);
  if (p.layer1x1.active)
    check_groups(p.bottleneck, p.channels, p.layer1x1.groups);
  if (p.head1x1.active)
    check_groups(p.bottleneck, p.head1x1.out_channels, p.head1x1.groups);
  // Each FiLM's modulated width. Its modulation convolution maps condition_size rows to that
  // width, or twice it with shift, and the check at 456 uses this.
  const std::pair<const _FiLMParams*, int> films[] = {{&p.conv_pre_film, p.channels},
                                                      {&p.conv_post_film, GB},
                                                      {&p.input_mixin_pre_film, p.condition_size},
                                                      {&p.input_mixin_post_film, GB},
                                                      {&p.activation_pre_film, GB},
                                                      {&p.activation_post_film, p.bottleneck},
                                                      {&p.layer1x1_post_film, p.channels},
                                                      {&p.head1x1_post_film, p.head1x1.out_channels}};
  for (const auto& [film, width] : films)
    if (film->active)
      check_groups(p.condition_size, width * (film->shift ? 2 : 1), film->groups);
}

// Lets the constructor validate in its first member initializer, before conv is sized from the
// same parameters.
const LayerParams& checked(const LayerParams& p)
{
  check_params(p);
  return p;
}
} // namespace

long Layer::count_weights(const LayerParams& p)
{
  check_params(p);
  const long S = p.condition_size, C = p.channels, B = p.bottleneck, GB = gate_factor(p.gating_mode) * B;
  const long E = p.head1x1.out_channels;
  // Example in NONE mode: S 1, C 16, B 16, kernel 3, all groups 1 gives 3 x 16 x 16 + 16 + 16 =
  // 800. A layer1x1 would add 16 x 16 + 16 = 272.
  long total =
      p.kernel_size * C * GB / p.groups_input + GB + pointwise_weights(S, GB, false, p.groups_input_mixin);
  if (p.layer1x1.active)
    total += pointwise_weights(B, C, true, p.layer1x1.groups) + film_weights(p.layer1x1_post_film, S, C);
  if (p.head1x1.active)
    total += pointwise_weights(B, E, true, p.head1x1.groups) + film_weights(p.head1x1_post_film, S, E);
  return total + film_weights(p.conv_pre_film, S, C) + film_weights(p.conv_post_film, S, GB) +
         film_weights(p.input_mixin_pre_film, S, S) + film_weights(p.input_mixin_post_film, S, GB) +
         film_weights(p.activation_pre_film, S, GB) + film_weights(p.activation_post_film, S, B);
}

// _head_output_is_z holds when z has exactly bottleneck rows and nothing reshapes them.
// GetHeadOutput then returns z itself, and Process skips the copy.
Layer::Layer(const LayerParams& params)
    : conv(checked(params).channels, gate_factor(params.gating_mode) * params.bottleneck, params.kernel_size,
           1, params.dilation, params.groups_input),
      _input_mixin(params.condition_size, gate_factor(params.gating_mode) * params.bottleneck, false,
                   params.groups_input_mixin),
      _activation(make_activation(params.activation)), _gating_mode(params.gating_mode),
      _bottleneck(params.bottleneck), _channels(params.channels),
      _head_output_is_z(params.gating_mode == GatingMode::NONE && !params.head1x1.active)
{
  const int B = params.bottleneck;
  const int GB = gate_factor(params.gating_mode) * B;
  const int S = params.condition_size;
  if (params.layer1x1.active)
    _layer1x1.emplace(B, params.channels, true, params.layer1x1.groups);
  if (params.head1x1.active)
    _head1x1.emplace(B, params.head1x1.out_channels, true, params.head1x1.groups);
  // Both gate kinds reuse _activation for the top half. The secondary activation drives the gate
  // or blend half.
  if (_gating_mode == GatingMode::GATED)
    _gating_activation.emplace(_activation, make_activation(params.secondary_activation), B);
  else if (_gating_mode == GatingMode::BLENDED)
    _blending_activation.emplace(_activation, make_activation(params.secondary_activation), B);

  _conv_pre_film = make_film(params.conv_pre_film, S, params.channels);
  _conv_post_film = make_film(params.conv_post_film, S, GB);
  _input_mixin_pre_film = make_film(params.input_mixin_pre_film, S, S);
  _input_mixin_post_film = make_film(params.input_mixin_post_film, S, GB);
  _activation_pre_film = make_film(params.activation_pre_film, S, GB);
  _activation_post_film = make_film(params.activation_post_film, S, B);
  // check_params has already rejected these post-FiLMs without their 1x1, so skipping them here
  // loses nothing.
  if (_layer1x1)
    _layer1x1_post_film = make_film(params.layer1x1_post_film, S, params.channels);
  if (_head1x1)
    _head1x1_post_film = make_film(params.head1x1_post_film, S, params.head1x1.out_channels);
  // count_weights checks the parameters a second time; the result is cached for get_num_weights.
  _num_weights = count_weights(params);
}

// This order, convolution, mix-in, layer1x1, head1x1, then the FiLMs in the list order, is the
// weight layout a file must follow.
void Layer::set_weights_(std::vector<float>::iterator& weights)
{
  conv.set_weights_(weights);
  _input_mixin.set_weights_(weights);
  if (_layer1x1)
    _layer1x1->set_weights_(weights);
  if (_head1x1)
    _head1x1->set_weights_(weights);
  for (auto* film :
       {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
        &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
    if (*film)
      (*film)->set_weights_(weights);
}

void Layer::SetMaxBufferSize(int max_buffer_size)
{
  conv.SetMaxBufferSize(max_buffer_size);
  _input_mixin.SetMaxBufferSize(max_buffer_size);
  if (_layer1x1)
    _layer1x1->SetMaxBufferSize(max_buffer_size);
  if (_head1x1)
    _head1x1->SetMaxBufferSize(max_buffer_size);
  for (auto* film :
       {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
        &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
    if (*film)
      (*film)->SetMaxBufferSize(max_buffer_size);
  // z holds gate factor x bottleneck rows. For example, gated with bottleneck 8 gives 16 rows.
  _z.setZero(gate_factor(_gating_mode) * _bottleneck, max_buffer_size);
  _output.setZero(_channels, max_buffer_size);
  // Sized even when _head_output_is_z, in which case Process never writes it.
  _head_output.setZero(get_head_output_size(), max_buffer_size);
}

bool Layer::runs_column_by_column() const
{
  bool columnwise = conv.runs_column_by_column() && _input_mixin.runs_column_by_column() &&
                    (!_layer1x1 || _layer1x1->runs_column_by_column()) &&
                    (!_head1x1 || _head1x1->runs_column_by_column());
  for (const auto* film :
       {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
        &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
    columnwise = columnwise && (!*film || (*film)->get_modulation_conv().runs_column_by_column());
  return columnwise;
}

void Layer::Process(const Eigen::MatrixXf& input, const Eigen::MatrixXf& condition, int num_frames) noexcept
{
  const int n = num_frames;
  if (_conv_pre_film)
  {
    // The pre-FiLM writes its own output buffer, and the convolution reads from there, so input is
    // left unchanged.
    _conv_pre_film->Process(input, condition, n);
    conv.Process(_conv_pre_film->GetOutput(), n);
  }
  else
    conv.Process(input, n);
  Eigen::MatrixXf& conv_output = conv.GetOutput();
  if (_conv_post_film)
    _conv_post_film->Process_(conv_output.leftCols(n), condition, n);

  if (_input_mixin_pre_film)
  {
    // The condition is both the signal being modulated and the conditioning.
    _input_mixin_pre_film->Process(condition, condition, n);
    _input_mixin.process_(_input_mixin_pre_film->GetOutput(), n);
  }
  else
    _input_mixin.process_(condition, n);
  Eigen::MatrixXf& mixin_output = _input_mixin.GetOutput();
  if (_input_mixin_post_film)
    _input_mixin_post_film->Process_(mixin_output.leftCols(n), condition, n);

  // noalias is valid because z is a separate buffer from both addends.
  _z.leftCols(n).noalias() = conv_output.leftCols(n) + mixin_output.leftCols(n);
  if (_activation_pre_film)
    _activation_pre_film->Process_(_z.leftCols(n), condition, n);

  // The activated signal always ends up in the top bottleneck rows of z.
  switch (_gating_mode)
  {
  case GatingMode::NONE:
    // Here z has exactly bottleneck rows, so its first bottleneck x n floats are the leftmost n
    // columns. For example, 16 x 64 gives 1024 floats.
    _activation->apply(_z.data(), static_cast<long>(_bottleneck) * n);
    break;
  case GatingMode::GATED:
    // The gate reads all rows of z's first n columns and overwrites their top bottleneck rows, the
    // aliasing GatingActivation::apply allows.
    _gating_activation->apply(_z.leftCols(n), _z.topLeftCorner(_bottleneck, n));
    break;
  case GatingMode::BLENDED:
    _blending_activation->apply(_z.leftCols(n), _z.topLeftCorner(_bottleneck, n));
    break;
  }
  // A view onto z, not a copy. The modulation, 1x1s and head copy below all see the same values.
  auto activated = _z.topLeftCorner(_bottleneck, n);
  if (_activation_post_film)
    _activation_post_film->Process_(activated, condition, n);

  if (_layer1x1)
  {
    _layer1x1->process_(activated, n);
    if (_layer1x1_post_film)
      _layer1x1_post_film->Process_(_layer1x1->GetOutput().leftCols(n), condition, n);
  }

  if (_head1x1)
  {
    _head1x1->process_(activated, n);
    if (_head1x1_post_film)
      _head1x1_post_film->Process_(_head1x1->GetOutput().leftCols(n), condition, n);
    _head_output.leftCols(n) = _head1x1->GetOutput().leftCols(n);
  }
  else if (!_head_output_is_z)
    _head_output.leftCols(n) = activated;

  // The residual sum. The input passes through unchanged when there is no layer1x1.
  if (_layer1x1)
    _output.leftCols(n).noalias() = input.leftCols(n) + _layer1x1->GetOutput().leftCols(n);
  else
    _output.leftCols(n) = input.leftCols(n);
}
} // namespace detail
} // namespace wavenet
} // namespace nam
