/*
 * Builds a WaveNet whose channel width per layer array can be narrowed at run time by cutting
 * leading sub-tensors out of one full-width weight list. The constructor checks the allowed-width
 * lists and builds the full model at once. SetSlimmableSize maps a size in 0..1 to one width per
 * array and slices the weights through WeightWalker and extract_conv1x1. It then builds a
 * wavenet::WaveNet on the calling thread and puts it in the atomic pending slot, where process
 * takes it at the start of its next block. SlimmableWavenetConfig reads each array's "slimmable"
 * JSON and passes the result to the constructor.
 */
#include "nam/wavenet/slimmable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "nam/config_reading.h"
#include "nam/get_dsp.h"
#include "nam/nested_load_guard.h"
#include "nam/wavenet/model.h"

namespace nam
{
namespace slimmable_wavenet
{
namespace
{
using nlohmann::json;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

// Walks the full weight list in file order; never reads past its end.
struct WeightWalker
{
  // Held by reference, so the walker must not outlive the weight vector it reads.
  const std::vector<float>& source;
  // Index of the next unread weight. After a complete walk it must equal source.size(), which is
  // how a layout mismatch is detected.
  size_t position = 0;
  // Selected weights, appended in the same order the reduced WaveNet reads them.
  std::vector<float> kept;

  float next()
  {
    // A list that is too short throws here. A list that is too long is caught after the walk by
    // the position check.
    if (position >= source.size())
      throw std::runtime_error("SlimmableWavenet: weight list ended while slicing");
    return source[position++];
  }
};

// A tensor stored output-major (for each output, every input's taps in a row), then one bias per output.
// Keeps the leading kept_out outputs and, of those, the leading kept_in inputs; the rest is skipped.
void extract_conv1x1(WeightWalker& w, int in, int out, int taps, bool bias, int kept_in, int kept_out)
{
  // Example: in=3, out=4, taps=2, kept_in=2, kept_out=2 reads 24 weights and keeps the 8 with o<2
  // and i<2. With bias it then reads 4 more and keeps 2.
  for (int o = 0; o < out; o++)
    for (int i = 0; i < in; i++)
      for (int k = 0; k < taps; k++)
      {
        const float value = w.next();
        // Every value is read whether it is kept or not, so position moves by exactly out*in*taps.
        // Skipping reads would misalign every later tensor.
        if (o < kept_out && i < kept_in)
          w.kept.push_back(value);
      }
  if (bias)
    for (int o = 0; o < out; o++)
    {
      const float value = w.next();
      if (o < kept_out)
        w.kept.push_back(value);
    }
}

// Runs in the constructor's initializer list to give DSP its output channel count, the last
// array's head_size. Because of that, these checks fire before any member is set.
int last_head_size(const std::vector<LayerArrayParams>& arrays, const std::vector<std::vector<int>>& allowed)
{
  if (allowed.size() != arrays.size())
    throw std::runtime_error(
        "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
  if (arrays.empty())
    throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
  return arrays.back().head_size;
}

// Rejects layer options whose stored weights do not have the dense, ungrouped shape that
// extract_conv1x1 walks. It is called only when a reduced width is built, so a full-width model
// with these options still loads.
void check_slicing_supported(const LayerArrayParams& p)
{
  if (p.head_kernel_size != 1)
    throw std::runtime_error("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                             "kernel_size > 1 is not implemented)");
  if (p.groups_input != 1)
    throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
  if (p.groups_input_mixin != 1)
    throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
  if (p.layer1x1_params.active && p.layer1x1_params.groups != 1)
    throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
  if (p.head1x1_params.active && p.head1x1_params.groups != 1)
    throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
  // A grouped modulation stores fewer weights than the dense layout the slicing walks.
  for (const auto* film :
       {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film,
        &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film})
    if (film->active && film->groups != 1)
      throw std::runtime_error("SlimmableWavenet: FiLM groups > 1 not supported");
}
} // namespace

SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> layer_array_params,
                                   std::vector<std::vector<int>> per_array_allowed_channels, int in_channels,
                                   float head_scale, bool with_head, json condition_dsp,
                                   std::vector<float> weights, double expected_sample_rate)
    : DSP(in_channels, last_head_size(layer_array_params, per_array_allowed_channels), expected_sample_rate),
      _layer_array_params(std::move(layer_array_params)),
      _allowed_channels(std::move(per_array_allowed_channels)), _in_channels(in_channels),
      _head_scale(head_scale), _with_head(with_head), _condition_dsp(std::move(condition_dsp)),
      _weights(std::move(weights))
{
  // Arrays with an empty list stay at full width, but at least one array must have a list.
  bool any = false;
  for (size_t i = 0; i < _allowed_channels.size(); i++)
  {
    const std::vector<int>& allowed = _allowed_channels[i];
    if (allowed.empty())
      continue;
    any = true;
    // The order must be strictly ascending, so duplicates are rejected: {4,4,8} throws.
    for (size_t j = 1; j < allowed.size(); j++)
      if (allowed[j] <= allowed[j - 1])
        throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
    // Requiring the full width last means size 1 selects the stored model exactly, with no
    // slicing.
    if (allowed.back() != _layer_array_params[i].channels)
      throw std::runtime_error(
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
    // A width of zero channels cannot be built; say so at load rather than at the first size change.
    if (allowed.front() < 1)
      throw std::runtime_error("SlimmableWavenet: allowed_channels entries must be >= 1");
  }
  if (!any)
    throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
  if (_with_head)
    throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");

  // The first model is built directly at full width rather than staged.
  std::vector<int> full;
  for (const LayerArrayParams& p : _layer_array_params)
    full.push_back(p.channels);
  _rebuild_model(full);
}

std::vector<int> SlimmableWavenet::_get_channels_for_slimmable_size(double size) const
{
  // Below 0 (and NaN) selects the smallest width; above 1 the largest.
  const double x = size > 0.0 ? std::min(size, 1.0) : 0.0;
  std::vector<int> channels;
  for (size_t i = 0; i < _allowed_channels.size(); i++)
  {
    const std::vector<int>& allowed = _allowed_channels[i];
    if (allowed.empty())
    {
      // An array without a list always keeps its full channel count.
      channels.push_back(_layer_array_params[i].channels);
      continue;
    }
    // Example: allowed {4,8,16} gives n=3. x=0 selects index 0 (4), x=0.5 gives floor(1.5)=1 (8),
    // and x=1 gives floor(3)=3, which min caps at 2 (16).
    const long n = static_cast<long>(allowed.size());
    const long index = std::min(n - 1, static_cast<long>(std::floor(n * x)));
    channels.push_back(allowed[index]);
  }
  return channels;
}

std::vector<double> SlimmableWavenet::GetSlimmableSizeBreakpoints() const
{
  // Collects the points k/n at which some array's floor(n*x) index steps up. All sizes between two
  // neighbouring breakpoints select the same widths.
  std::vector<double> breakpoints;
  for (const std::vector<int>& allowed : _allowed_channels)
  {
    const size_t n = allowed.size();
    // Lists with fewer than two entries never change width and add no points.
    for (size_t k = 1; n >= 2 && k < n; k++)
      breakpoints.push_back(static_cast<double>(k) / static_cast<double>(n));
  }
  // Sorting and then removing adjacent equal values merges shared points: lists of sizes 2 and 4
  // both give 0.5, which is kept once.
  std::sort(breakpoints.begin(), breakpoints.end());
  breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
  return breakpoints;
}

std::shared_ptr<DSP> SlimmableWavenet::_create_wavenet_for_channels(const std::vector<int>& channels) const
{
  // When every array is at full width, the stored weights are used unchanged and
  // check_slicing_supported is not called.
  bool full = true;
  for (size_t i = 0; i < channels.size(); i++)
    full = full && channels[i] == _layer_array_params[i].channels;

  std::vector<LayerArrayParams> params = _layer_array_params;
  std::vector<float> weights;
  if (full)
    weights = _weights;
  else
  {
    // The walk reads the full list in order, and only the kept values reach the reduced model.
    WeightWalker w{_weights, 0, {}};
    // Kept values are a subset of the read values, so reserving the full size means push_back
    // never reallocates.
    w.kept.reserve(_weights.size());
    for (size_t a = 0; a < params.size(); a++)
    {
      const LayerArrayParams& p = _layer_array_params[a];
      check_slicing_supported(p);
      const int C = p.channels, c = channels[a], B = p.bottleneck, S = p.condition_size, I = p.input_size;
      const int H = p.head_size, E = p.head1x1_params.out_channels;
      const bool l1 = p.layer1x1_params.active, h1 = p.head1x1_params.active;
      // The bottleneck scales with the width ratio and is at least 1. Example: B=8, C=16, c=4
      // gives b=2. Without layer1x1, b is set to c.
      const int b = l1 ? std::max(1, (B * c) / C) : c;
      // The first array reads the model input I. Each later array reads the previous array's kept
      // width.
      const int kept_input = a == 0 ? I : channels[a - 1];
      // Each array's head output is kept at the next array's width. The last array keeps its full
      // head_size H.
      const int h = a + 1 < params.size() ? channels[a + 1] : H;

      extract_conv1x1(w, I, C, 1, false, kept_input, c);
      for (size_t j = 0; j < p.dilations.size(); j++)
      {
        // A gated layer's dilated conv and mixin produce 2*B rows, and the leading 2*b of them are
        // kept. Example: B=8, b=2 keeps 4 of 16.
        const int G = p.gating_modes[j] == GatingMode::NONE ? 1 : 2;
        extract_conv1x1(w, C, G * B, p.kernel_sizes[j], true, c, G * b);
        // Condition inputs S are never narrowed, so every input column of the mixin is kept.
        extract_conv1x1(w, S, G * B, 1, false, S, G * b);
        if (l1)
          extract_conv1x1(w, B, C, 1, true, b, c);
        if (h1)
          extract_conv1x1(w, B, E, 1, true, b, E);
        // Pairs each FiLM with the full and kept widths of the signal it modulates. An inactive
        // layer1x1 or head1x1 yields nullptr, so its FiLM is skipped even when marked active.
        const std::pair<const wavenet::_FiLMParams*, std::pair<int, int>> films[] = {
            {&p.conv_pre_film, {C, c}},
            {&p.conv_post_film, {G * B, G * b}},
            {&p.input_mixin_pre_film, {S, S}},
            {&p.input_mixin_post_film, {G * B, G * b}},
            {&p.activation_pre_film, {G * B, G * b}},
            {&p.activation_post_film, {B, b}},
            {l1 ? &p.layer1x1_post_film : nullptr, {C, c}},
            {h1 ? &p.head1x1_post_film : nullptr, {E, E}}};
        for (const auto& [film, widths] : films)
        {
          if (!film || !film->active)
            continue;
          // With shift, the FiLM emits a scale and a shift per channel, doubling its rows.
          // Example: conv_pre_film with C=16, c=8 reads 32 rows and keeps 16.
          const int s = film->shift ? 2 : 1;
          extract_conv1x1(w, S, widths.first * s, 1, true, S, widths.second * s);
        }
      }
      // The head rechannel reads head1x1's E outputs when present, otherwise the kept bottleneck.
      // It keeps h of its H outputs.
      extract_conv1x1(w, h1 ? E : B, H, 1, p.head_bias, h1 ? E : b, h);

      // Only the copy in params is rewritten. p still refers to _layer_array_params, so later
      // arrays read full sizes for the walk.
      params[a].input_size = kept_input;
      params[a].head_size = h;
      params[a].channels = c;
      params[a].bottleneck = b;
    }
    // The trailing weight is copied whole, whatever the widths.
    w.kept.push_back(w.next()); // the output scale
    // Weights left over after the walk mean the list does not match these layer arrays.
    if (w.position != _weights.size())
      throw std::runtime_error("SlimmableWavenet: weight list does not match the layer arrays");
    weights = std::move(w.kept);
  }

  std::unique_ptr<DSP> condition;
  // The condition DSP is rebuilt from its JSON for each model, so each WaveNet receives its own
  // instance.
  if (!_condition_dsp.is_null())
  {
    NestedLoadGuard nested("SlimmableWavenet");
    condition = get_dsp(_condition_dsp);
  }
  // Once Reset has recorded a positive rate, it replaces the rate the file declared.
  const double sample_rate = _recorded_sample_rate > 0.0 ? _recorded_sample_rate : expected_sample_rate;
  auto model = std::make_shared<wavenet::WaveNet>(_in_channels, params, _head_scale, _with_head, std::nullopt,
                                                  std::move(weights), std::move(condition), sample_rate);
  // Carries the flag last set through SetPrewarmOnReset into every newly built model.
  model->SetPrewarmOnReset(prewarm_on_reset);
  return model;
}

void SlimmableWavenet::_rebuild_model(const std::vector<int>& channels)
{
  // Nothing is rebuilt when a model already exists for exactly these widths.
  if (_current_model && channels == _current_channels)
    return;
  // Empties the pending slot so that a staged model of other widths cannot be adopted over this
  // one.
  _pending_clear_release();
  _current_model = _create_wavenet_for_channels(channels);
  _current_channels = channels;
  _settled_channels = channels;
  // Forgets the last staged record, so _pending_swap will not count the cleared record as adopted.
  _last_staged_channels.clear();
  // A positive block size means Reset has already run, so the new model is reset to match the
  // host.
  if (_recorded_block_size > 0)
    _current_model->Reset(_recorded_sample_rate, _recorded_block_size);
}

void SlimmableWavenet::_stage_rebuild_model(const std::vector<int>& channels)
{
  // Take back whatever is staged: afterwards _settled_channels is exactly what the audio thread runs.
  std::shared_ptr<StagedSlimModel> taken = _pending_swap(nullptr);
  if (channels == _settled_channels)
    return; // the running width: a staged change is cancelled
  // The same widths are already staged: the record goes back into the slot without rebuilding.
  if (taken && taken->channels == channels)
  {
    _pending_swap(std::move(taken)); // already built for these widths
    return;
  }
  std::shared_ptr<StagedSlimModel> staged;
  // Building may throw. The catch puts back what was taken, so a failed size leaves the slot
  // unchanged.
  try
  {
    staged = std::make_shared<StagedSlimModel>();
    staged->model = _create_wavenet_for_channels(channels);
    staged->channels = channels;
    if (_recorded_block_size > 0)
      staged->model->Reset(_recorded_sample_rate, _recorded_block_size);
  }
  catch (...)
  {
    _pending_swap(std::move(taken)); // leave the slot as it was
    throw;
  }
  // Publishes the record. Its channels become _last_staged_channels, to be checked on the next
  // call.
  _pending_swap(std::move(staged));
}

void SlimmableWavenet::SetSlimmableSize(double size)
{
  _stage_rebuild_model(_get_channels_for_slimmable_size(size));
}

void SlimmableWavenet::process(double** input, double** output, int num_frames)
{
  // Taking the record empties the slot. A later _pending_swap that finds the slot empty learns
  // from this that the audio thread adopted it.
  if (std::shared_ptr<StagedSlimModel> staged = _pending_exchange_take_acq_rel())
  {
    _current_model = std::move(staged->model);
    // Same length as before: assigning never allocates here.
    std::copy(staged->channels.begin(), staged->channels.end(), _current_channels.begin());
  }
  // Blocks pass through untouched only if no model exists.
  if (_current_model)
    _current_model->process(input, output, num_frames);
}

void SlimmableWavenet::prewarm()
{
  if (_current_model)
    _current_model->prewarm();
  // A staged model is prewarmed as well, so it is ready when process adopts it.
  if (auto staged = _pending_load_acquire())
    staged->model->prewarm();
}

void SlimmableWavenet::Reset(double sample_rate, int max_buffer_size)
{
  // Recorded for models built later, which _create_wavenet_for_channels and the staging paths
  // reset to these values.
  _recorded_sample_rate = sample_rate;
  _recorded_block_size = max_buffer_size;
  if (_current_model)
    _current_model->Reset(sample_rate, max_buffer_size);
  // The staged model is reset too, so the model adopted next matches the new rate and block size.
  if (auto staged = _pending_load_acquire())
    staged->model->Reset(sample_rate, max_buffer_size);
}

void SlimmableWavenet::SetPrewarmOnReset(bool prewarm)
{
  // The base class keeps the flag, which _create_wavenet_for_channels passes to models built
  // later.
  DSP::SetPrewarmOnReset(prewarm);
  if (_current_model)
    _current_model->SetPrewarmOnReset(prewarm);
  if (auto staged = _pending_load_acquire())
    staged->model->SetPrewarmOnReset(prewarm);
}

std::shared_ptr<SlimmableWavenet::StagedSlimModel> SlimmableWavenet::_pending_load_acquire() const
{
  // Acquire pairs with the release in stores and exchanges, so a reader sees a model built
  // completely before it was published.
  return std::atomic_load_explicit(&_pending, std::memory_order_acquire);
}

void SlimmableWavenet::_pending_store_release(std::shared_ptr<StagedSlimModel> staged)
{
  std::atomic_store_explicit(&_pending, std::move(staged), std::memory_order_release);
}

std::shared_ptr<SlimmableWavenet::StagedSlimModel> SlimmableWavenet::_pending_exchange_take_acq_rel()
{
  // Leaves an empty pointer in the slot and returns whatever was there.
  return std::atomic_exchange_explicit(&_pending, std::shared_ptr<StagedSlimModel>(),
                                       std::memory_order_acq_rel);
}

void SlimmableWavenet::_pending_clear_release()
{
  _pending_store_release(nullptr);
}

std::shared_ptr<SlimmableWavenet::StagedSlimModel>
SlimmableWavenet::_pending_swap(std::shared_ptr<StagedSlimModel> staged)
{
  // Trace: stage X, so last=X. The audio thread takes X. The next call swaps nullptr in, gets
  // nothing back with last=X, and so sets settled=X. Had X not been taken, it would come back and
  // settled would stay.
  std::vector<int> channels = staged ? staged->channels : std::vector<int>();
  std::shared_ptr<StagedSlimModel> previous =
      std::atomic_exchange_explicit(&_pending, std::move(staged), std::memory_order_acq_rel);
  // What we staged last and did not get back was taken by the audio thread: it runs that width now.
  if (!previous && !_last_staged_channels.empty())
    _settled_channels = _last_staged_channels;
  _last_staged_channels = std::move(channels);
  return previous;
}

// ---------------------------------------------------------------------------------------------------------

SlimmableWavenetConfig::SlimmableWavenetConfig(json config, double expected_sample_rate)
    : _config(std::move(config)), _expected_sample_rate(expected_sample_rate)
{
}

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  // The model description may be wrapped under a "model" key or be the object itself.
  const json& config = _config.is_object() && _config.contains("model") ? _config.at("model") : _config;
  wavenet::WaveNetConfig parsed = wavenet::parse_config_json(config, expected_sample_rate);
  std::vector<std::vector<int>> allowed;
  // One list per "layers" entry, indexed in step with parsed.layer_array_params. An entry without
  // a "slimmable" object gets an empty list and stays at full width.
  for (size_t i = 0; i < config.at("layers").size(); i++)
  {
    const json& la = config.at("layers")[i];
    std::vector<int> list;
    if (la.contains("slimmable") && la.at("slimmable").is_object())
    {
      const json& slimmable = la.at("slimmable");
      const std::string method = slimmable.value("method", std::string());
      // A missing method reads as an empty string and is rejected like any other unknown method.
      if (method != "slice_channels_uniform")
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
      // Without an explicit list, every width from 1 to the full count is allowed. Example:
      // channels=4 gives {1,2,3,4}.
      if (slimmable.contains("kwargs") && slimmable.at("kwargs").is_object() &&
          slimmable.at("kwargs").contains("allowed_channels"))
        list = json_to_int_vector(slimmable.at("kwargs").at("allowed_channels"),
                                  "SlimmableWavenet: allowed_channels");
      else // every width up to the full one; a corrupt width beyond the cap fails the full-width check
        for (int c = 1; c <= std::min(parsed.layer_array_params[i].channels, 1 << 16); c++)
          list.push_back(c);
    }
    allowed.push_back(std::move(list));
  }
  // A missing condition_dsp becomes a null JSON value, which means no condition model is built.
  json condition = config.contains("condition_dsp") ? config.at("condition_dsp") : json();
  return std::make_unique<SlimmableWavenet>(std::move(parsed.layer_array_params), std::move(allowed),
                                            parsed.in_channels, parsed.head_scale, parsed.with_head,
                                            std::move(condition), std::move(weights), expected_sample_rate);
}

std::unique_ptr<ModelConfig> create_config(const json& config, double expected_sample_rate)
{
  return std::make_unique<SlimmableWavenetConfig>(config, expected_sample_rate);
}
} // namespace slimmable_wavenet
} // namespace nam
