/*
 * Builds and runs a model made of several complete submodels, only one of which processes audio at
 * a time. create() loads each entry of the "submodels" array through get_dsp. The ContainerModel
 * constructor rejects a list that is empty, not strictly ascending by max_value, topped below 1.0,
 * missing a model, at a conflicting sample rate or not mono, and starts with the last submodel
 * active. SetSlimmableSize resets the chosen submodel before publishing its index, and waits while
 * the audio thread still marks it in _in_process. Reset and SetSlimmableSize share _mutex, while
 * process uses only atomics.
 */
#include "nam/container.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "nam/get_dsp.h"
#include "nam/nested_load_guard.h"

namespace nam
{
namespace container
{
namespace
{
// Default stream formatting prints 48000 as "48000", where std::to_string would give
// "48000.000000".
std::string format_rate(double rate)
{
  std::ostringstream out;
  out << rate;
  return out.str();
}
} // namespace

ContainerModel::ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate)
    : DSP(1, 1, expected_sample_rate), _submodels(std::move(submodels))
{
  if (_submodels.empty())
    throw std::runtime_error("ContainerModel: no submodels provided");
  // Strictly ascending: bounds 0.5 then 0.5 throw. The negated comparisons also reject NaN bounds.
  for (size_t i = 1; i < _submodels.size(); i++)
    if (!(_submodels[i].max_value > _submodels[i - 1].max_value))
      throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
  // A top bound of at least 1.0 keeps sizes up to 1.0 from relying on the fall-through in
  // _get_index_for_slimmable_size.
  if (!(_submodels.back().max_value >= 1.0))
    throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
  for (const Submodel& submodel : _submodels)
    if (!submodel.model)
      throw std::runtime_error("ContainerModel: submodel without a model");
  // -1.0 stands for an unknown rate on either side, so a submodel of unknown rate is accepted
  // under any container rate.
  if (expected_sample_rate != -1.0)
    for (const Submodel& submodel : _submodels)
    {
      const double rate = submodel.model->GetExpectedSampleRate();
      if (rate != -1.0 && rate != expected_sample_rate)
        throw std::runtime_error("ContainerModel: submodel sample rate mismatch (expected " +
                                 format_rate(expected_sample_rate) + ", got " + format_rate(rate) + ")");
    }
  // Blocks pass straight through to the active submodel, so its channel layout is the container's.
  for (const Submodel& submodel : _submodels)
    if (submodel.model->NumInputChannels() != 1 || submodel.model->NumOutputChannels() != 1)
      throw std::runtime_error("ContainerModel: submodels must have 1 input and 1 output channel");
  _active_index.store(_submodels.size() - 1, std::memory_order_release);
}

size_t ContainerModel::_get_index_for_slimmable_size(double size) const
{
  for (size_t i = 0; i < _submodels.size(); i++)
    if (_submodels[i].max_value > size)
      return i;
  return _submodels.size() - 1;
}

// The last bound is the catch-all, so it is left out: bounds 0.3, 0.6, 1.0 give {0.3, 0.6}.
std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const
{
  std::vector<double> breakpoints;
  for (size_t i = 0; i + 1 < _submodels.size(); i++)
    breakpoints.push_back(_submodels[i].max_value);
  return breakpoints;
}

void ContainerModel::SetSlimmableSize(double size)
{
  const size_t index = _get_index_for_slimmable_size(size);
  // Lock-free early return when the size still maps to the running submodel.
  if (index == _active_index.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> lock(_mutex);
  // Checked again under the lock, because another caller may have made the same switch meanwhile.
  if (index == _active_index.load(std::memory_order_acquire))
    return;
  // The audio thread may still be inside a block of this submodel if it was active a moment ago.
  while (_in_process.load(std::memory_order_seq_cst) == index + 1)
    std::this_thread::yield();
  // The host's rate once Reset has run, otherwise the submodel's own rate. The reset happens
  // before the index is stored, so the audio thread never picks up a submodel that was not reset.
  DSP& model = *_submodels[index].model;
  model.Reset(has_external_sample_rate ? external_sample_rate : model.GetExpectedSampleRate(),
              max_buffer_size);
  _active_index.store(index, std::memory_order_seq_cst);
}

void ContainerModel::process(double** input, double** output, int num_frames)
{
  // Announce the submodel before running it, and confirm it is still the active one afterwards, so a switch
  // that has already moved away from it knows to wait before resetting it.
  size_t index = _active_index.load(std::memory_order_seq_cst);
  // The index is stored as index + 1 so that 0 can mean idle. If a switch published a new index
  // between the load and the store, the loop retries with that index.
  for (;;)
  {
    _in_process.store(index + 1, std::memory_order_seq_cst);
    const size_t confirmed = _active_index.load(std::memory_order_seq_cst);
    if (confirmed == index)
      break;
    index = confirmed;
  }
  _submodels[index].model->process(input, output, num_frames);
  _in_process.store(0, std::memory_order_release);
}

// Only the active submodel is prewarmed; the others prewarm on the reset that activates them.
void ContainerModel::prewarm()
{
  _submodels[_active_index.load(std::memory_order_acquire)].model->prewarm();
}

int ContainerModel::GetPrewarmSamples()
{
  return _submodels[_active_index.load(std::memory_order_acquire)].model->GetPrewarmSamples();
}

// The rate is recorded so that a later switch resets the newly active submodel at the host rate.
// Only the active submodel is reset here.
void ContainerModel::Reset(double sample_rate, int max_buffer_size)
{
  std::lock_guard<std::mutex> lock(_mutex);
  external_sample_rate = sample_rate;
  has_external_sample_rate = true;
  SetMaxBufferSize(max_buffer_size);
  _submodels[_active_index.load(std::memory_order_acquire)].model->Reset(sample_rate, max_buffer_size);
}

// Passed to every submodel so that whichever one a switch resets follows the setting.
void ContainerModel::SetPrewarmOnReset(bool prewarm)
{
  DSP::SetPrewarmOnReset(prewarm);
  for (Submodel& submodel : _submodels)
    submodel.model->SetPrewarmOnReset(prewarm);
}

ContainerConfig::ContainerConfig(nlohmann::json config, double expected_sample_rate)
    : _config(std::move(config)), _expected_sample_rate(expected_sample_rate)
{
}

// Each entry needs "max_value" and "model"; at() throws when either is missing. Ordering and rate
// checks happen in the ContainerModel constructor, using the expected_sample_rate parameter rather
// than the stored one.
std::unique_ptr<DSP> ContainerConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  const nlohmann::json* submodels =
      _config.is_object() && _config.contains("submodels") ? &_config.at("submodels") : nullptr;
  if (!submodels || !submodels->is_array() || submodels->empty())
    throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
  std::vector<Submodel> list;
  for (const nlohmann::json& entry : *submodels)
  {
    Submodel submodel;
    submodel.max_value = entry.at("max_value").get<double>();
    NestedLoadGuard nested("SlimmableContainer");
    submodel.model = get_dsp(entry.at("model"));
    list.push_back(std::move(submodel));
  }
  return std::make_unique<ContainerModel>(std::move(list), expected_sample_rate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate)
{
  return std::make_unique<ContainerConfig>(config, expected_sample_rate);
}

// A static object registers the "SlimmableContainer" architecture with the parser.
static ConfigParserHelper _register_SlimmableContainer("SlimmableContainer", create_config);
} // namespace container
} // namespace nam
