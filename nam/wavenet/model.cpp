/*
 * Builds and runs a WaveNet-style model from parsed JSON. The constructor checks every width
 * relation and the exact weight count before allocating anything, then consumes the flat weight
 * vector in a fixed order: each layer array, then the optional head, then the output scale as the
 * last value. It also derives the prewarm length and, when possible, how far back the output
 * depends on the input. SetMaxBufferSize must run before process, which turns the input into a
 * float condition, passes it through the optional condition model, and chains the layer arrays
 * before scaling and writing the output. The configuration half parses each layer array's JSON,
 * accepting legacy forms, and sends configs with a slimmable layer array to a separate builder.
 */
#include "nam/wavenet/model.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "nam/config_reading.h"
#include "nam/get_dsp.h"
#include "nam/nested_load_guard.h"
#include "nam/wavenet/slimmable.h"

namespace nam
{
namespace wavenet
{
namespace
{
using nlohmann::json;

std::string str(long value)
{
  return std::to_string(value);
}

// Upper bound on the receptive field summed over all arrays, checked after each array is added.
constexpr long kMaxReceptiveField = 1 << 22;

// Requires an exact match and reports short and long vectors differently; for example, expected 10
// with 12 provided gives "assigned 10 weights, but 12 were provided".
void check_weight_count(long expected, size_t size)
{
  const long provided = static_cast<long>(size);
  if (provided < expected)
    throw std::runtime_error("Weight mismatch: provided " + str(provided) +
                             " weights, but the model expects more.");
  if (provided > expected)
    throw std::runtime_error("Weight mismatch: assigned " + str(expected) + " weights, but " + str(provided) +
                             " were provided.");
}

// Runs in the constructor's base initializer, before check_and_count, so it must reject an empty
// array list itself; arrays.back() would be undefined otherwise. When with_head is true but
// head_params is missing, it falls back to the last head_size and check_and_count throws
// afterwards.
int output_channels(const std::vector<LayerArrayParams>& arrays, bool with_head,
                    const std::optional<HeadParams>& head_params)
{
  if (arrays.empty())
    throw std::runtime_error("WaveNet requires at least one layer array");
  if (with_head && head_params)
    return head_params->out_channels;
  return arrays.back().head_size;
}

// Checks every width relation between the model, its condition model and its arrays, and counts the weights
// the parameters call for, before anything is allocated from them.
long check_and_count(int in_channels, const std::vector<LayerArrayParams>& arrays, bool with_head,
                     const std::optional<HeadParams>& head_params, const DSP* condition_dsp)
{
  if (condition_dsp && condition_dsp->NumInputChannels() != in_channels)
    throw std::runtime_error("input channels of WaveNet (" + str(in_channels) +
                             ") don't match input channels of condition DSP (" +
                             str(condition_dsp->NumInputChannels()) + "!\n");
  long total = 1; // the output scale
  if (with_head)
  {
    if (!head_params)
      throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
    // The head reads the last array's head output, so its input width must equal that array's
    // head_size.
    if (head_params->in_channels != arrays.back().head_size)
      throw std::runtime_error("WaveNet head in_channels (" + str(head_params->in_channels) +
                               ") must match last layer array head_size (" + str(arrays.back().head_size) +
                               ")");
    total += detail::Head::count_weights(*head_params);
  }
  else if (head_params)
    throw std::runtime_error("WaveNet: head configuration provided but with_head is false");

  // With no condition model, the raw input is the condition, so its width is in_channels.
  const int condition_width = condition_dsp ? condition_dsp->NumOutputChannels() : in_channels;
  // Accumulated across arrays, so the limit bounds the whole model and not each array alone.
  long receptive_field = 0;
  for (size_t i = 0; i < arrays.size(); i++)
  {
    const LayerArrayParams& p = arrays[i];
    if (condition_dsp && p.condition_size != condition_width)
      throw std::runtime_error("condition_size of layer " + str(i) + " (" + str(p.condition_size) +
                               ") doesn't match output channels of condition DSP (" + str(condition_width) +
                               "!\n");
    total += detail::LayerArray::count_weights(p);
    // Each history holds twice its lookback; a corrupt file must not ask for gigabytes of them.
    for (size_t j = 0; j < p.dilations.size(); j++)
      receptive_field += static_cast<long>(p.dilations[j]) * (p.kernel_sizes[j] - 1);
    receptive_field += static_cast<long>(p.head_dilation) * (p.head_kernel_size - 1);
    if (receptive_field > kMaxReceptiveField)
      throw std::runtime_error("WaveNet: receptive field larger than " + str(kMaxReceptiveField) +
                               " samples");
    // From the second array on, its channels must equal the previous array's head_size.
    if (i >= 1 && p.channels != arrays[i - 1].head_size)
      throw std::runtime_error("channels of layer " + str(i) + " (" + str(p.channels) +
                               ") doesn't match head_size of preceding layer (" +
                               str(arrays[i - 1].head_size) + "!\n");
    // Relations the engine relies on when it hands one array's signals to the next.
    if (p.condition_size != condition_width)
      throw std::runtime_error("WaveNet: condition_size of layer " + str(i) + " (" + str(p.condition_size) +
                               ") must equal the condition width (" + str(condition_width) + ")");
    // The first array reads the model input; each later array reads the previous array's layer
    // outputs, which have that array's channels rows.
    const int expected_input = i == 0 ? in_channels : arrays[i - 1].channels;
    if (p.input_size != expected_input)
      throw std::runtime_error(
          "WaveNet: input_size of layer " + str(i) + " (" + str(p.input_size) + ") must equal " +
          (i == 0 ? "in_channels (" : "channels of the preceding layer (") + str(expected_input) + ")");
    // A later array starts its head sum from the previous head output, so both widths must agree.
    if (i >= 1 && p.head_input_size() != arrays[i - 1].head_size)
      throw std::runtime_error("WaveNet: head input width of layer " + str(i) + " (" +
                               str(p.head_input_size()) + ") must equal head_size of the preceding layer (" +
                               str(arrays[i - 1].head_size) + ")");
  }
  return total;
}
} // namespace

// The weights are taken by value. check_and_count runs before any array or head is built, so
// inconsistent parameters throw before allocation.
WaveNet::WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale,
                 bool with_head, std::optional<HeadParams> head_params, std::vector<float> weights,
                 std::unique_ptr<DSP> condition_dsp, double expected_sample_rate)
    : DSP(in_channels, output_channels(layer_array_params, with_head, head_params), expected_sample_rate),
      _condition_dsp(std::move(condition_dsp)), _head_scale(head_scale)
{
  const long expected =
      check_and_count(in_channels, layer_array_params, with_head, head_params, _condition_dsp.get());
  // set_weights_ checks the count again from the built objects; this earlier check rejects a bad
  // vector before construction.
  check_weight_count(expected, weights.size());

  if (with_head)
    _head = std::make_unique<detail::Head>(*head_params);
  _layer_arrays.reserve(layer_array_params.size());
  for (const LayerArrayParams& params : layer_array_params)
    _layer_arrays.emplace_back(params);
  // Order matters: set_weights_ walks the arrays and then the head, so both must exist first.
  set_weights_(weights);

  // Starts from the condition model's own prewarm, or 1 without one. Each array then adds its
  // receptive field and the head adds receptive_field - 1, clamped to int.
  long prewarm = _condition_dsp ? _condition_dsp->GetPrewarmSamples() : 1;
  for (const detail::LayerArray& array : _layer_arrays)
    prewarm += array.get_receptive_field();
  if (_head)
    prewarm += _head->receptive_field() - 1;
  _prewarm_samples = static_cast<int>(std::min<long>(prewarm, std::numeric_limits<int>::max()));

  // _memory is assigned only when the condition model's memory is bounded and every convolution
  // runs column by column; otherwise it is left unchanged.
  const long condition = _condition_dsp ? _condition_dsp->GetMemorySamples() : 0;
  bool columnwise = condition != kUnboundedMemory && (!_head || _head->runs_column_by_column());
  // A head reach of -1 tells the first array that its head sum starts at zero. Each array's result
  // then feeds the next, matching the order process uses.
  detail::LayerArray::Reach reach{0, -1};
  for (const detail::LayerArray& array : _layer_arrays)
  {
    columnwise = columnwise && array.runs_column_by_column();
    reach = array.reach(reach.layer_outputs, reach.head_outputs, condition);
  }
  if (columnwise)
    _memory = reach.head_outputs + (_head ? _head->receptive_field() - 1 : 0);
}

// Must agree with check_and_count: 1 for the output scale, plus every array, plus the head if
// present.
long WaveNet::get_num_weights() const
{
  long total = 1;
  for (const detail::LayerArray& array : _layer_arrays)
    total += array.get_num_weights();
  return total + (_head ? _head->get_num_weights() : 0);
}

void WaveNet::set_weights_(std::vector<float>& weights)
{
  // Checked before advancing the iterator, so no array or head reads past the end of the vector.
  check_weight_count(get_num_weights(), weights.size());
  auto it = weights.begin();
  for (detail::LayerArray& array : _layer_arrays)
    array.set_weights_(it);
  if (_head)
    _head->set_weights_(it);
  // The output scale is always the last value, after all array and head weights.
  _head_scale = *it++;
}

// Passed on so the condition model prewarms on reset exactly when this model does.
void WaveNet::SetPrewarmOnReset(bool prewarm)
{
  DSP::SetPrewarmOnReset(prewarm);
  if (_condition_dsp)
    _condition_dsp->SetPrewarmOnReset(prewarm);
}

// Allocates every buffer for at most max_buffer_size frames; process must not be called with more
// frames than this.
void WaveNet::SetMaxBufferSize(int max_buffer_size)
{
  DSP::SetMaxBufferSize(max_buffer_size);
  const int n = max_buffer_size;
  _condition_input.setZero(NumInputChannels(), n);
  if (_condition_dsp)
  {
    _condition_dsp->SetMaxBufferSize(n);
    _condition_output.setZero(_condition_dsp->NumOutputChannels(), n);
    // The condition model takes double** arguments, so double buffers and pointer arrays to their
    // data are kept. The pointers are taken after assign, and the vectors are not resized until
    // the next call here.
    _condition_dsp_input.assign(_condition_dsp->NumInputChannels(), std::vector<double>(n, 0.0));
    _condition_dsp_output.assign(_condition_dsp->NumOutputChannels(), std::vector<double>(n, 0.0));
    _condition_dsp_input_ptrs.clear();
    _condition_dsp_output_ptrs.clear();
    for (auto& channel : _condition_dsp_input)
      _condition_dsp_input_ptrs.push_back(channel.data());
    for (auto& channel : _condition_dsp_output)
      _condition_dsp_output_ptrs.push_back(channel.data());
  }
  else
    _condition_output.resize(0, 0); // the input itself is the condition
  for (detail::LayerArray& array : _layer_arrays)
    array.SetMaxBufferSize(n);
  if (_head)
  {
    _head->SetMaxBufferSize(n);
    // Holds the scaled head-sum input for the head, sized to the head's input width.
    _head_input.setZero(_head->get_in_channels(), n);
  }
}

// Casts the double input to float. All later stages read this matrix, either as the first array's
// input or as the condition itself.
void WaveNet::_set_condition_array(double** input, int num_frames)
{
  for (int c = 0; c < NumInputChannels(); c++)
    for (int t = 0; t < num_frames; t++)
      _condition_input(c, t) = static_cast<float>(input[c][t]);
}

// Copies float to double, runs the condition model, and copies its output back to float. This
// round trip is needed because the model works on double buffers.
void WaveNet::_process_condition(int num_frames)
{
  if (!_condition_dsp)
    return; // the input is the condition; process reads it in place
  for (size_t c = 0; c < _condition_dsp_input.size(); c++)
    for (int t = 0; t < num_frames; t++)
      _condition_dsp_input[c][t] = _condition_input(c, t);
  _condition_dsp->process(_condition_dsp_input_ptrs.data(), _condition_dsp_output_ptrs.data(), num_frames);
  for (size_t c = 0; c < _condition_dsp_output.size(); c++)
    for (int t = 0; t < num_frames; t++)
      _condition_output(c, t) = static_cast<float>(_condition_dsp_output[c][t]);
}

void WaveNet::process(double** input, double** output, int num_frames)
{
  _set_condition_array(input, num_frames);
  _process_condition(num_frames);
  // Without a condition model, the same input matrix serves as both the first array's input and
  // the condition.
  const Eigen::MatrixXf& condition = _condition_dsp ? _condition_output : _condition_input;
  // The first array uses the overload whose head sum starts at zero.
  _layer_arrays.front().Process(_condition_input, condition, num_frames);
  for (size_t i = 1; i < _layer_arrays.size(); i++)
    _layer_arrays[i].Process(_layer_arrays[i - 1].GetLayerOutputs(), condition,
                             _layer_arrays[i - 1].GetHeadOutputs(), num_frames);
  const Eigen::MatrixXf& head_output = _layer_arrays.back().GetHeadOutputs();
  // Without a head, the output width is the last head_size (see output_channels), and the scale is
  // applied directly to the head sum.
  if (!_head)
  {
    for (int c = 0; c < NumOutputChannels(); c++)
      for (int t = 0; t < num_frames; t++)
        output[c][t] = static_cast<double>(_head_scale * head_output(c, t));
    return;
  }
  // With a head, the scale is applied to the head's input rather than to its output.
  _head_input.leftCols(num_frames) =
      _head_scale * head_output.topLeftCorner(_head->get_in_channels(), num_frames);
  _head->process(_head_input, num_frames);
  const Eigen::MatrixXf& result = _head->GetOutput();
  for (int c = 0; c < NumOutputChannels(); c++)
    for (int t = 0; t < num_frames; t++)
      output[c][t] = static_cast<double>(result(c, t));
}

// Moves the weights and the condition model out of this config into the new WaveNet.
std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  return std::make_unique<WaveNet>(in_channels, layer_array_params, head_scale, with_head, head_params,
                                   std::move(weights), std::move(condition_dsp), expected_sample_rate);
}

// ---------------------------------------------------------------------------------------------------------
// Configuration

namespace
{
// Accepts exactly "none", "gated" or "blended"; any other name throws and names the bad value.
GatingMode gating_mode_from_name(const json& j)
{
  const std::string name = j.get<std::string>();
  if (name == "none")
    return GatingMode::NONE;
  if (name == "gated")
    return GatingMode::GATED;
  if (name == "blended")
    return GatingMode::BLENDED;
  throw std::runtime_error("Invalid gating_mode: " + name);
}

// A missing key or a false boolean gives the default _FiLMParams. Otherwise the value is read with
// active and shift defaulting to true and groups to 1.
_FiLMParams film_from_json(const json& la, const char* key)
{
  _FiLMParams film;
  if (!la.contains(key))
    return film;
  const json& j = la.at(key);
  if (j.is_boolean() && !j.get<bool>())
    return film;
  film.active = j.value("active", true);
  film.shift = j.value("shift", true);
  film.groups = json_int_or(j, "groups", 1, "WaveNet: FiLM groups");
  return film;
}

// Default secondary activation for every layer that has no explicit one.
activations::ActivationConfig sigmoid()
{
  return activations::ActivationConfig::simple(activations::ActivationType::Sigmoid);
}
} // namespace

// i only labels error messages. Each per-layer list must end up with exactly one entry per
// dilation.
LayerArrayParams parse_layer_array_json(const json& la, size_t i)
{
  const std::string prefix = "Layer array " + std::to_string(i) + ": ";
  const int groups_input = json_int_or(la, "groups_input", 1, "WaveNet: groups_input");
  const int groups_input_mixin = json_int_or(la, "groups_input_mixin", 1, "WaveNet: groups_input_mixin");
  const int channels = json_to_int(la.at("channels"), "WaveNet: channels");
  // With no bottleneck given, it equals channels.
  const int bottleneck = json_int_or(la, "bottleneck", channels, "WaveNet: bottleneck");
  Layer1x1Params layer1x1;
  // When layer1x1 is present, both active and groups are required.
  if (la.contains("layer1x1"))
  {
    layer1x1.active = la.at("layer1x1").at("active").get<bool>();
    layer1x1.groups = json_to_int(la.at("layer1x1").at("groups"), "WaveNet: layer1x1.groups");
  }
  const int input_size = json_to_int(la.at("input_size"), "WaveNet: input_size");
  const int condition_size = json_to_int(la.at("condition_size"), "WaveNet: condition_size");

  // Either a head object or the legacy head_size/head_bias pair must be present. The legacy form
  // keeps kernel size and dilation at 1. head_size and head_bias are set on every path that does
  // not throw.
  int head_size, head_kernel_size = 1, head_dilation = 1;
  bool head_bias;
  if (la.contains("head") && !la.at("head").is_null())
  {
    const json& head = la.at("head");
    if (!head.is_object())
      throw std::runtime_error(prefix + "'head' must be a JSON object");
    head_size = json_to_int(head.at("out_channels"), "WaveNet: head.out_channels");
    head_kernel_size = json_to_int(head.at("kernel_size"), "WaveNet: head.kernel_size");
    head_bias = head.at("bias").get<bool>();
    head_dilation = json_int_or(head, "head_dilation", 1, "WaveNet: head.head_dilation");
    if (head_kernel_size < 1)
      throw std::runtime_error(prefix + "head.kernel_size must be >= 1");
  }
  else if (la.contains("head_size") && la.contains("head_bias"))
  {
    head_size = json_to_int(la.at("head_size"), "WaveNet: head_size");
    head_bias = la.at("head_bias").get<bool>();
  }
  else
    throw std::runtime_error(prefix +
                             "expected 'head' object with out_channels, kernel_size, and bias, or legacy "
                             "'head_size' and 'head_bias'");

  const std::vector<int> dilations = json_to_int_vector(la.at("dilations"), "WaveNet: dilations");
  // D is the number of layers in the array; kernel sizes, activations, gating modes and secondary
  // activations are all sized to D.
  const size_t D = dilations.size();
  const std::string must_match = ") must match dilations size (" + std::to_string(D) + ")";

  // Exactly one of the two keys is allowed; a single kernel_size is broadcast, so 3 with dilations
  // [1, 2, 4] becomes [3, 3, 3].
  std::vector<int> kernel_sizes;
  const bool has_kernel_size = la.contains("kernel_size"), has_kernel_sizes = la.contains("kernel_sizes");
  if (has_kernel_size && has_kernel_sizes)
    throw std::runtime_error(prefix +
                             "only one of kernel_size (int) or kernel_sizes (array) may be provided");
  if (!has_kernel_size && !has_kernel_sizes)
    throw std::runtime_error(prefix + "either kernel_size (int) or kernel_sizes (array) must be provided");
  if (has_kernel_sizes)
  {
    if (!la.at("kernel_sizes").is_array())
      throw std::runtime_error(prefix + "kernel_sizes must be an array");
    kernel_sizes = json_to_int_vector(la.at("kernel_sizes"), "WaveNet: kernel_sizes");
    if (kernel_sizes.size() != D)
      throw std::runtime_error(prefix + "kernel_sizes array size (" + std::to_string(kernel_sizes.size()) +
                               must_match);
  }
  else
    kernel_sizes.assign(D, json_to_int(la.at("kernel_size"), "WaveNet: kernel_size"));

  std::vector<activations::ActivationConfig> activation_configs;
  const json& activation = la.at("activation");
  // An array gives one activation per layer; a single value is copied to all D layers.
  if (activation.is_array())
  {
    if (activation.size() != D)
      throw std::runtime_error(prefix + "activation array size (" + std::to_string(activation.size()) +
                               must_match);
    for (const json& entry : activation)
      activation_configs.push_back(activations::ActivationConfig::from_json(entry));
  }
  else
    activation_configs.assign(D, activations::ActivationConfig::from_json(activation));

  std::vector<GatingMode> gating_modes;
  // Layers without a gate never read their secondary activation; they carry the default.
  std::vector<activations::ActivationConfig> secondary(D, sigmoid());
  // Per-layer gating modes. secondary_activation entries are read only for layers whose mode is
  // not NONE, and null entries keep sigmoid. The array must reach each such index inside the loop,
  // then match D exactly after it.
  if (la.contains("gating_mode"))
  {
    const json& gating = la.at("gating_mode");
    if (gating.is_array())
    {
      if (gating.size() != D)
        throw std::runtime_error(prefix + "gating_mode array size (" + std::to_string(gating.size()) +
                                 must_match);
      for (const json& entry : gating)
        gating_modes.push_back(gating_mode_from_name(entry));
      const json* given = la.contains("secondary_activation") ? &la.at("secondary_activation") : nullptr;
      for (size_t j = 0; j < D; j++)
      {
        if (gating_modes[j] == GatingMode::NONE || !given || given->is_null())
          continue;
        if (given->is_array())
        {
          if (given->size() < j + 1)
            throw std::runtime_error(prefix + "secondary_activation array size must be at least " +
                                     std::to_string(j + 1));
          if (!(*given)[j].is_null())
            secondary[j] = activations::ActivationConfig::from_json((*given)[j]);
        }
        else
          secondary[j] = activations::ActivationConfig::from_json(*given);
      }
      if (given && given->is_array() && given->size() != D)
        throw std::runtime_error(prefix + "secondary_activation array size (" +
                                 std::to_string(given->size()) + must_match);
    }
    else
    {
      // A single mode applies to every layer. secondary_activation is applied only when that mode
      // is not NONE.
      const GatingMode mode = gating_mode_from_name(gating);
      gating_modes.assign(D, mode);
      if (mode != GatingMode::NONE && la.contains("secondary_activation"))
        secondary.assign(D, activations::ActivationConfig::from_json(la.at("secondary_activation")));
    }
  }
  else
    gating_modes.assign(D, la.value("gated", false) ? GatingMode::GATED : GatingMode::NONE);

  // Defaults to inactive, with channels outputs and 1 group; when head1x1 is present, all three
  // fields are required.
  Head1x1Params head1x1{false, channels, 1};
  if (la.contains("head1x1"))
  {
    const json& h = la.at("head1x1");
    head1x1.active = h.at("active").get<bool>();
    head1x1.out_channels = json_to_int(h.at("out_channels"), "WaveNet: head1x1.out_channels");
    head1x1.groups = json_to_int(h.at("groups"), "WaveNet: head1x1.groups");
  }

  // Each FiLM site is parsed on its own. layer1x1_post_film is rejected unless layer1x1 is active.
  FiLMSet films;
  films.conv_pre_film = film_from_json(la, "conv_pre_film");
  films.conv_post_film = film_from_json(la, "conv_post_film");
  films.input_mixin_pre_film = film_from_json(la, "input_mixin_pre_film");
  films.input_mixin_post_film = film_from_json(la, "input_mixin_post_film");
  films.activation_pre_film = film_from_json(la, "activation_pre_film");
  films.activation_post_film = film_from_json(la, "activation_post_film");
  films.layer1x1_post_film = film_from_json(la, "layer1x1_post_film");
  films.head1x1_post_film = film_from_json(la, "head1x1_post_film");
  if (films.layer1x1_post_film.active && !layer1x1.active)
    throw std::runtime_error(prefix + "layer1x1_post_film cannot be active when layer1x1.active is false");

  return LayerArrayParams(input_size, condition_size, head_size, head_dilation, head_kernel_size, channels,
                          bottleneck, kernel_sizes, dilations, activation_configs, gating_modes, head_bias,
                          groups_input, groups_input_mixin, layer1x1, head1x1, secondary, films);
}

// A condition model, if present, is loaded as a nested DSP and must expect exactly the same sample
// rate.
WaveNetConfig parse_config_json(const json& config, double expected_sample_rate)
{
  WaveNetConfig result;
  if (config.contains("condition_dsp") && !config.at("condition_dsp").is_null())
  {
    NestedLoadGuard nested("WaveNet");
    result.condition_dsp = get_dsp(config.at("condition_dsp"));
    const double rate = result.condition_dsp->GetExpectedSampleRate();
    if (rate != expected_sample_rate)
    {
      std::ostringstream message;
      message << "Condition DSP expected sample rate (" << rate
              << ") doesn't match WaveNet expected sample rate (" << expected_sample_rate << "!\n";
      throw std::runtime_error(message.str());
    }
  }
  // Every layer array is parsed in order; the index appears in its error messages.
  const std::vector<json> layers = config.at("layers").get<std::vector<json>>();
  if (layers.empty())
    throw std::runtime_error("WaveNet config requires at least one layer array");
  for (size_t i = 0; i < layers.size(); i++)
    result.layer_array_params.push_back(parse_layer_array_json(layers[i], i));

  // head.in_channels is optional; if given it must equal the last array's head_size, which is used
  // in either case. with_head becomes true only here.
  if (config.contains("head") && !config.at("head").is_null())
  {
    const json& head = config.at("head");
    const int last_head_size = result.layer_array_params.back().head_size;
    if (head.contains("in_channels") && !head.at("in_channels").is_null())
    {
      const int given = json_to_int(head.at("in_channels"), "WaveNet: head.in_channels");
      if (given != last_head_size)
        throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(given) +
                                 ") must equal last layer's head_size (" + std::to_string(last_head_size) +
                                 ")");
    }
    HeadParams params;
    params.in_channels = last_head_size;
    params.channels = json_to_int(head.at("channels"), "WaveNet: head.channels");
    params.out_channels = json_to_int(head.at("out_channels"), "WaveNet: head.out_channels");
    params.kernel_sizes = json_to_int_vector(head.at("kernel_sizes"), "WaveNet: head.kernel_sizes");
    if (params.kernel_sizes.empty())
      throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    params.activation = activations::ActivationConfig::from_json(head.at("activation"));
    result.with_head = true;
    result.head_params = std::move(params);
  }
  result.head_scale = json_to_float(config.at("head_scale"), "WaveNet: head_scale");
  // in_channels defaults to 1 when absent.
  result.in_channels = json_int_or(config, "in_channels", 1, "WaveNet: in_channels");
  return result;
}

// The first layer array with a non-empty slimmable method decides the whole config. Only
// "slice_channels_uniform" is accepted, and it sends the entire config to the slimmable builder;
// all other configs are parsed as a plain WaveNet.
std::unique_ptr<ModelConfig> create_config(const json& config, double expected_sample_rate)
{
  if (config.contains("layers") && config.at("layers").is_array())
  {
    for (const json& la : config.at("layers"))
    {
      if (!la.is_object() || !la.contains("slimmable") || !la.at("slimmable").is_object())
        continue;
      const std::string method = la.at("slimmable").value("method", std::string());
      if (method.empty())
        continue;
      if (method != "slice_channels_uniform")
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
      return slimmable_wavenet::create_config(config, expected_sample_rate);
    }
  }
  return std::make_unique<WaveNetConfig>(parse_config_json(config, expected_sample_rate));
}

// Static registration makes this parser available under the name "WaveNet" once this file is
// linked in.
static ConfigParserHelper _register_WaveNet("WaveNet", create_config);
} // namespace wavenet
} // namespace nam
