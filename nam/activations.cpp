/*
 * Builds activation instances from model configuration and keeps a process-wide registry from
 * names to shared instances, which the fast-tanh and lookup-table switches rewrite. from_json
 * turns a JSON name or object into an ActivationConfig. get_activation then returns a registry
 * entry for the parameterless kinds and for a LeakyReLU without a slope, and a new instance
 * otherwise. Each switch saves the entry it displaces in a file-static slot, so the matching
 * disable call can put it back. Lookups and switches share the registry without locking.
 */
#include "nam/activations.h"

#include "nam/config_reading.h"
#include "nam/instruction_sets.h"

#include <stdexcept>

namespace nam
{
namespace activations
{
namespace
{
// Entries displaced by the switches, so that they can be put back. The fast-tanh switch keeps its own
// slot: sharing the table switch's would lose the library tanh when a "Tanh" table is enabled and
// disabled while fast tanh is on, and disable_fast_tanh could then never restore it.
std::shared_ptr<Activation> _fast_tanh_bak;
// Set by enable_lut for the named function and read back by disable_lut; empty until the first
// enable.
std::shared_ptr<Activation> _tanh_bak;
std::shared_ptr<Activation> _sigmoid_bak;
std::shared_ptr<Activation> _silu_bak;

// Maps each kind to its registry name; get_activation calls it only for the parameterless kinds,
// all of which are registered in _activations. The nullptr after the switch is reached only for a
// value outside the enumerators.
const char* registry_key(ActivationType type)
{
  switch (type)
  {
  case ActivationType::Tanh:
    return "Tanh";
  case ActivationType::Hardtanh:
    return "Hardtanh";
  case ActivationType::Fasttanh:
    return "Fasttanh";
  case ActivationType::ReLU:
    return "ReLU";
  case ActivationType::LeakyReLU:
    return "LeakyReLU";
  case ActivationType::PReLU:
    return "PReLU";
  case ActivationType::Sigmoid:
    return "Sigmoid";
  case ActivationType::SiLU:
    return "SiLU";
  case ActivationType::Hardswish:
    return "Hardswish";
  case ActivationType::LeakyHardtanh:
    return "LeakyHardtanh";
  case ActivationType::Softsign:
    return "Softsign";
  }
  return nullptr;
}

// Reverse of registry_key, with one extra spelling: "LeakyHardTanh" is accepted as well as
// "LeakyHardtanh". Lookup is case-sensitive, so "tanh" throws.
ActivationType type_from_name(const std::string& name)
{
  static const std::unordered_map<std::string, ActivationType> names = {
      {"Tanh", ActivationType::Tanh},
      {"Hardtanh", ActivationType::Hardtanh},
      {"Fasttanh", ActivationType::Fasttanh},
      {"ReLU", ActivationType::ReLU},
      {"LeakyReLU", ActivationType::LeakyReLU},
      {"PReLU", ActivationType::PReLU},
      {"Sigmoid", ActivationType::Sigmoid},
      {"SiLU", ActivationType::SiLU},
      {"Hardswish", ActivationType::Hardswish},
      {"LeakyHardtanh", ActivationType::LeakyHardtanh},
      {"LeakyHardTanh", ActivationType::LeakyHardtanh},
      {"Softsign", ActivationType::Softsign},
  };
  const auto it = names.find(name);
  if (it == names.end())
    throw std::runtime_error("Unknown activation type: " + name);
  return it->second;
}

// Returns a reference to the slot, so enable_lut writes and disable_lut reads the same one; `what`
// only words the error for names outside the three.
std::shared_ptr<Activation>& backup_for(const std::string& name, const char* what)
{
  if (name == "Tanh")
    return _tanh_bak;
  if (name == "Sigmoid")
    return _sigmoid_bak;
  if (name == "SiLU")
    return _silu_bak;
  throw std::runtime_error(std::string("Tried to ") + what +
                           " LUT for a function other than Tanh, Sigmoid, or SiLU");
}
} // namespace

// Starts false, matching a registry whose Tanh entry is the library tanh.
bool Activation::using_fast_tanh = false;

// Built on first use, so that code running during static initialisation (a file-static model or
// benchmark table in another translation unit) finds the registry filled, whatever the order in which
// translation units are initialised. The parameterless kinds are singletons; the registry hands out
// non-owning pointers to them.
Activation::Registry& Activation::_activations()
{
  // Function-local statics are constructed on the first call, before the registry that points at
  // them, and are destroyed after it at exit.
  static ActivationTanh _TANH;
  static ActivationHardTanh _HARD_TANH;
  static ActivationFastTanh _FAST_TANH;
  static ActivationReLU _RELU;
  static ActivationLeakyReLU _LEAKY_RELU(0.01f);
  static ActivationPReLU _PRELU(0.01f);
  static ActivationSigmoid _SIGMOID;
  static ActivationSwish _SWISH;
  static ActivationHardSwish _HARD_SWISH;
  static ActivationLeakyHardTanh _LEAKY_HARD_TANH(-1.0f, 1.0f, 0.01f, 0.01f);
  static ActivationSoftsign _SOFTSIGN;
  // The lambda runs once; C++ guarantees that only one thread initialises a local static while the
  // others wait.
  static Registry registry = []
  {
    detail::settle_instruction_set(); // the activations pick their vector code at every call
    Registry r;
    r.emplace("Tanh", make_singleton_ptr(_TANH));
    r.emplace("Hardtanh", make_singleton_ptr(_HARD_TANH));
    r.emplace("Fasttanh", make_singleton_ptr(_FAST_TANH));
    r.emplace("ReLU", make_singleton_ptr(_RELU));
    r.emplace("LeakyReLU", make_singleton_ptr(_LEAKY_RELU));
    r.emplace("Sigmoid", make_singleton_ptr(_SIGMOID));
    r.emplace("SiLU", make_singleton_ptr(_SWISH));
    r.emplace("Hardswish", make_singleton_ptr(_HARD_SWISH));
    r.emplace("LeakyHardtanh", make_singleton_ptr(_LEAKY_HARD_TANH));
    r.emplace("PReLU", make_singleton_ptr(_PRELU));
    r.emplace("Softsign", make_singleton_ptr(_SOFTSIGN));
    return r;
  }();
  return registry;
}

ActivationConfig ActivationConfig::simple(ActivationType type)
{
  ActivationConfig config;
  config.type = type;
  return config;
}

ActivationConfig ActivationConfig::from_json(const nlohmann::json& j)
{
  // A bare string gives a config with every parameter empty, so get_activation applies its own
  // defaults.
  if (j.is_string())
    return simple(type_from_name(j.get<std::string>()));
  if (!j.is_object())
    throw std::runtime_error("Invalid activation config: expected string or object");

  // at() rather than operator[]: a missing "type" must be reported, not read out of bounds.
  ActivationConfig config = simple(type_from_name(j.at("type").get<std::string>()));
  // Only the parameterised kinds read further keys; any other keys in the object are ignored.
  switch (config.type)
  {
  case ActivationType::LeakyReLU:
    config.negative_slope = json_float_or(j, "negative_slope", 0.01f, "Activation: negative_slope");
    break;
  case ActivationType::PReLU:
    // A single negative_slope wins over a list. With neither, both stay empty and get_activation
    // falls back to one slope of 0.01.
    if (j.contains("negative_slope"))
      config.negative_slope = json_to_float(j.at("negative_slope"), "Activation: negative_slope");
    else if (j.contains("negative_slopes"))
      config.negative_slopes = json_to_float_vector(j.at("negative_slopes"), "Activation: negative_slopes");
    break;
  case ActivationType::LeakyHardtanh:
    config.min_val = json_float_or(j, "min_val", -1.0f, "Activation: min_val");
    config.max_val = json_float_or(j, "max_val", 1.0f, "Activation: max_val");
    config.min_slope = json_float_or(j, "min_slope", 0.01f, "Activation: min_slope");
    config.max_slope = json_float_or(j, "max_slope", 0.01f, "Activation: max_slope");
    break;
  default:
    break;
  }
  return config;
}

void Activation::apply(Eigen::Block<Eigen::MatrixXf> block) noexcept
{
  // Whole columns (rows equal to the stride) or a single column form one contiguous run and take
  // one call. For example, rows 2..5 of a 10-row, 3-column matrix take three calls of 4 floats
  // each.
  if (block.rows() == block.outerStride() || block.cols() == 1)
  {
    apply(block.data(), (long)(block.rows() * block.cols()));
    return;
  }
  for (Eigen::Index c = 0; c < block.cols(); c++)
    apply(block.col(c).data(), (long)block.rows());
}

std::shared_ptr<Activation> Activation::get_activation(const std::string& name)
{
  const auto it = _activations().find(name);
  // find rather than operator[], so an unknown name yields an empty pointer without inserting an
  // entry.
  return it == _activations().end() ? nullptr : it->second;
}

std::shared_ptr<Activation> Activation::get_activation(const ActivationConfig& config)
{
  switch (config.type)
  {
  case ActivationType::Tanh:
  case ActivationType::Hardtanh:
  case ActivationType::Fasttanh:
  case ActivationType::ReLU:
  case ActivationType::Sigmoid:
  case ActivationType::SiLU:
  case ActivationType::Hardswish:
  case ActivationType::Softsign:
    // Read at request time, so the result reflects whichever switches are active now, such as the
    // fast tanh after enable_fast_tanh.
    return _activations()[registry_key(config.type)];
  case ActivationType::LeakyReLU:
    // Only a configured slope costs an allocation; otherwise the shared 0.01 instance is returned.
    if (config.negative_slope)
      return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
    return _activations()["LeakyReLU"];
  case ActivationType::PReLU:
    // PReLU always gets its own instance; a slope list takes precedence over a single slope.
    if (config.negative_slopes)
      return std::make_shared<ActivationPReLU>(*config.negative_slopes);
    if (config.negative_slope)
      return std::make_shared<ActivationPReLU>(*config.negative_slope);
    return std::make_shared<ActivationPReLU>(0.01f);
  case ActivationType::LeakyHardtanh:
    // Absent bounds and slopes default to the registered singleton's values, but a new instance is
    // built each time.
    return std::make_shared<ActivationLeakyHardTanh>(
        config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f), config.min_slope.value_or(0.01f),
        config.max_slope.value_or(0.01f));
  }
  return nullptr;
}

void Activation::enable_fast_tanh()
{
  using_fast_tanh = true;
  // The guard keeps a repeated enable from saving the Fasttanh entry itself as the backup, which
  // would leave disable nothing to restore.
  if (_activations()["Tanh"] != _activations()["Fasttanh"])
  {
    _fast_tanh_bak = _activations()["Tanh"];
    _activations()["Tanh"] = _activations()["Fasttanh"];
  }
}

void Activation::disable_fast_tanh()
{
  using_fast_tanh = false;
  // Restores only while Tanh still points at Fasttanh, so a table installed by enable_lut after
  // enable_fast_tanh is left in place.
  if (_activations()["Tanh"] == _activations()["Fasttanh"] && _fast_tanh_bak)
    _activations()["Tanh"] = _fast_tanh_bak;
}

void Activation::enable_lut(std::string function_name, float min, float max, std::size_t size)
{
  std::shared_ptr<Activation>& backup = backup_for(function_name, "enable");
  std::function<float(float)> f;
  // Tanh is sampled from the library tanhf, not from the registry's current entry, so a table is
  // never built from the fast approximation.
  if (function_name == "Tanh")
    f = [](float x) { return tanhf(x); };
  else if (function_name == "Sigmoid")
    f = sigmoid;
  else
    f = swish;
  // Built before anything is displaced, so a bad range leaves the registry as it was.
  auto table = std::make_shared<FastLUTActivation>(min, max, size, f);
  // The displaced entry may itself be the fast tanh, which disable_lut then restores.
  backup = _activations()[function_name];
  _activations()[function_name] = table;
}

void Activation::disable_lut(std::string function_name)
{
  std::shared_ptr<Activation>& backup = backup_for(function_name, "disable");
  _activations()[function_name] = backup;
}

ActivationPReLU::ActivationPReLU(std::vector<float> slopes) : negative_slopes(std::move(slopes))
{
  // The per-element rule takes the index modulo the list length.
  if (negative_slopes.empty())
    throw std::invalid_argument("PReLU: negative_slopes must not be empty");
}

void ActivationPReLU::apply(Eigen::MatrixXf& matrix) noexcept
{
  const long rows = matrix.rows();
  const long n = (long)negative_slopes.size();
  for (long c = 0; c < matrix.cols(); c++)
  {
    float* column = matrix.col(c).data();
    for (long r = 0; r < rows; r++)
    {
      // The test r < n skips the division when the list covers every row. For example, 3 slopes
      // and 5 rows give rows 3 and 4 the slopes 0 and 1.
      const float slope = negative_slopes[r < n ? r : r % n];
      column[r] = column[r] > 0.0f ? column[r] : column[r] * slope;
    }
  }
}

void ActivationPReLU::apply(float* data, long size) noexcept
{
  // Slope i mod n, walked run by run instead of with a division per element.
  const long n = (long)negative_slopes.size();
  const float* slopes = negative_slopes.data();
  float* __restrict run = data;
  // With one slope, a single loop suffices; leaked is computed for every element, leaving a select
  // rather than a branch.
  if (n == 1)
  {
    const float slope = slopes[0];
    for (long i = 0; i < size; i++)
    {
      const float leaked = run[i] * slope;
      run[i] = run[i] > 0.0f ? run[i] : leaked;
    }
    return;
  }
  // Runs of n floats start at multiples of n, so j equals i mod n. For example, size 7 and n 3
  // give runs at 0, 3 and 6, the last of 1 float. For a column-major matrix with n rows, this
  // matches the per-row slope of the matrix form.
  for (long start = 0; start < size; start += n)
  {
    const long count = size - start < n ? size - start : n;
    for (long j = 0; j < count; j++)
    {
      const float x = run[start + j];
      const float leaked = x * slopes[j];
      run[start + j] = x > 0.0f ? x : leaked;
    }
  }
}

FastLUTActivation::FastLUTActivation(float min, float max, std::size_t size, std::function<float(float)> f)
{
  // Both checks run before step_ is computed. Size 1 would divide by zero, and min >= max or a NaN
  // bound, which fails min < max, would give a step that is not positive.
  if (size < 2)
    throw std::invalid_argument("FastLUTActivation: the table needs at least 2 entries");
  if (!(min < max))
    throw std::invalid_argument("FastLUTActivation: the lower bound must be below the upper bound");
  min_x_ = min;
  max_x_ = max;
  // Entry i holds f(min + i * step); for example, min -3, max 3 and size 7 give step 1 and samples
  // at -3, -2, ..., 3. inv_step_ lets value() multiply instead of divide.
  step_ = (max - min) / (float)(size - 1);
  inv_step_ = 1.0f / step_;
  size_ = size;
  table_.resize(size);
  for (std::size_t i = 0; i < size; i++)
    table_[i] = f(min + (float)i * step_);
}
template <typename Derived> void ElementwiseActivation<Derived>::apply(float* data, long size) noexcept
{
  const Derived& self = static_cast<const Derived&>(*this);
  // The run never overlaps the instance's parameters; saying so lets the loop vectorise.
  float* __restrict run = data;
  for (long i = 0; i < size; i++)
    run[i] = self.value(run[i]);
}

// These explicit instantiations match the extern template declarations in the header, so each loop
// is compiled only in this file.
template class ElementwiseActivation<ActivationHardTanh>;
template class ElementwiseActivation<ActivationReLU>;
template class ElementwiseActivation<ActivationLeakyReLU>;
template class ElementwiseActivation<ActivationHardSwish>;
template class ElementwiseActivation<ActivationLeakyHardTanh>;
template class ElementwiseActivation<ActivationSoftsign>;
template class ElementwiseActivation<FastLUTActivation>;
} // namespace activations
} // namespace nam
