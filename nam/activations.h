#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/vector_activations.h"

namespace nam
{
namespace activations
{
// Scalar forms. All arithmetic in single precision. The activation objects below run vector forms of
// them (nam/vector_activations.h); these serve single values and tables.
inline float sigmoid(float x)
{
  return 1.0f / (expf(-x) + 1.0f);
}

inline float swish(float x)
{
  return x * sigmoid(x);
}

// Rational approximation of tanh: absolute error below 5e-4 for |x| <= 3 and below 8.1e-3
// everywhere (it levels off at +-1.00808 instead of +-1). Inputs beyond +-kFastTanhLimit are clamped:
// the result has settled there already, while the intermediate terms overflow to inf and then NaN
// from |x| of about 4.5e9 on.
constexpr float kFastTanhLimit = 1.0e7f;
inline float fast_tanh(float x)
{
  x = x > kFastTanhLimit ? kFastTanhLimit : x; // NaN stays NaN, as with tanhf
  x = x < -kFastTanhLimit ? -kFastTanhLimit : x;
  const float ax = std::fabs(x);
  const float x2 = x * x;
  return (x * ((0.821226656f * ax + 0.893229842f) * x2 + (2.45550752f * ax + 2.45550752f))) /
         (std::fabs(0.814642727f * x * ax + x) * (x2 + 2.44506645f) + 2.44506645f);
}

enum class ActivationType
{
  Tanh,
  Hardtanh,
  Fasttanh,
  ReLU,
  LeakyReLU,
  PReLU,
  Sigmoid,
  SiLU,
  Hardswish,
  LeakyHardtanh,
  Softsign
};

// What a model file asks for: a kind and, for the parameterised kinds, their parameters.
struct ActivationConfig
{
  ActivationType type = ActivationType::Tanh;
  std::optional<float> negative_slope;
  std::optional<std::vector<float>> negative_slopes;
  std::optional<float> min_val;
  std::optional<float> max_val;
  std::optional<float> min_slope;
  std::optional<float> max_slope;

  static ActivationConfig simple(ActivationType type);
  // Accepts a name ("Tanh") or an object with "type" and parameters. Throws std::runtime_error for
  // unknown names and other JSON kinds; JSON type errors propagate.
  static ActivationConfig from_json(const nlohmann::json& j);
};

// Element-wise nonlinearity applied in place. Instances hold no mutable state: one instance may be
// shared by several models and threads. Every apply runs on the audio thread and never allocates.
class Activation
{
public:
  Activation() = default;
  virtual ~Activation() = default;

  virtual void apply(Eigen::MatrixXf& matrix) noexcept { apply(matrix.data(), (long)matrix.size()); }
  // A block that is not whole columns is processed column by column, so rows outside it are never touched.
  virtual void apply(Eigen::Block<Eigen::MatrixXf> block) noexcept;
  virtual void apply(Eigen::Block<Eigen::MatrixXf, -1, -1, true> block) noexcept
  {
    apply(block.data(), (long)(block.rows() * block.cols()));
  }
  virtual void apply(float* data, long size) noexcept = 0;

  // Builds or looks up the instance a configuration asks for; empty when the type is out of range.
  // Loader thread: must not run concurrently with the switches below.
  static std::shared_ptr<Activation> get_activation(const ActivationConfig& config);
  // The registry's entry for `name`, or an empty pointer.
  static std::shared_ptr<Activation> get_activation(const std::string& name);

  // Process-wide switches; they change what later requests receive, never instances handed out.
  static void enable_fast_tanh();
  static void disable_fast_tanh();
  static void enable_lut(std::string function_name, float min, float max, std::size_t size);
  static void disable_lut(std::string function_name);

  // Written only by enable_fast_tanh / disable_fast_tanh; the LSTM cell reads it when it is built.
  static bool using_fast_tanh;

protected:
  using Registry = std::unordered_map<std::string, std::shared_ptr<Activation>>;
  // Name -> instance; filled with the default instances on first use. Written only by the switches.
  static Registry& _activations();
};

// Shared pointer to a static instance; the deleter does nothing.
template <typename T> std::shared_ptr<Activation> make_singleton_ptr(T& instance)
{
  return std::shared_ptr<Activation>(&instance, [](Activation*) {});
}

// Shared loop of the element-wise kinds: Derived::value(x) is inlined into it. The loops are compiled
// once, in activations.cpp, with options that let them vectorise (see the explicit instantiations
// at the end of this header).
template <typename Derived> class ElementwiseActivation : public Activation
{
public:
  using Activation::apply;
  void apply(float* data, long size) noexcept override;
};

class ActivationTanh : public Activation
{
public:
  using Activation::apply;
  void apply(float* data, long size) noexcept override { tanh_in_place(data, size); }
  float value(float x) const noexcept { return tanhf(x); }
};

class ActivationHardTanh : public ElementwiseActivation<ActivationHardTanh>
{
public:
  float value(float x) const noexcept { return std::min(1.0f, std::max(-1.0f, x)); }
};

class ActivationFastTanh : public Activation
{
public:
  using Activation::apply;
  void apply(float* data, long size) noexcept override { fast_tanh_in_place(data, size); }
  float value(float x) const noexcept { return fast_tanh(x); }
};

class ActivationReLU : public ElementwiseActivation<ActivationReLU>
{
public:
  // Written so that NaN and -0 give +0.
  float value(float x) const noexcept { return x > 0.0f ? x : 0.0f; }
};

class ActivationLeakyReLU : public ElementwiseActivation<ActivationLeakyReLU>
{
public:
  ActivationLeakyReLU() = default;
  explicit ActivationLeakyReLU(float negative_slope) : negative_slope(negative_slope) {}
  float value(float x) const noexcept
  {
    const float leaked = x * negative_slope;
    return x > 0.0f ? x : leaked;
  }
  float get_negative_slope() const noexcept { return negative_slope; }

private:
  float negative_slope = 0.01f;
};

// Leaky ReLU with one slope per channel (row). Throws std::invalid_argument for an empty slope list.
class ActivationPReLU : public Activation
{
public:
  ActivationPReLU() = default;
  explicit ActivationPReLU(float negative_slope) : negative_slopes{negative_slope} {}
  explicit ActivationPReLU(std::vector<float> slopes);
  using Activation::apply;
  // Element (r, c) uses slope r; a list shorter than the row count wraps around (slope r mod n).
  void apply(Eigen::MatrixXf& matrix) noexcept override;
  // The i-th float of the run uses slope i mod n.
  void apply(float* data, long size) noexcept override;
  const std::vector<float>& get_negative_slopes() const noexcept { return negative_slopes; }

private:
  std::vector<float> negative_slopes{0.01f};
};

class ActivationSigmoid : public Activation
{
public:
  using Activation::apply;
  void apply(float* data, long size) noexcept override { sigmoid_in_place(data, size); }
  float value(float x) const noexcept { return sigmoid(x); }
};

class ActivationSwish : public Activation
{
public:
  using Activation::apply;
  void apply(float* data, long size) noexcept override { swish_in_place(data, size); }
  float value(float x) const noexcept { return swish(x); }
};

class ActivationHardSwish : public ElementwiseActivation<ActivationHardSwish>
{
public:
  float value(float x) const noexcept { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f); }
};

class ActivationLeakyHardTanh : public ElementwiseActivation<ActivationLeakyHardTanh>
{
public:
  ActivationLeakyHardTanh() = default;
  ActivationLeakyHardTanh(float min_val, float max_val, float min_slope, float max_slope)
      : min_val(min_val), max_val(max_val), min_slope(min_slope), max_slope(max_slope)
  {
  }
  float value(float x) const noexcept
  {
    const float below = (x - min_val) * min_slope + min_val;
    const float above = (x - max_val) * max_slope + max_val;
    return x < min_val ? below : x > max_val ? above : x;
  }
  float get_min_val() const noexcept { return min_val; }
  float get_max_val() const noexcept { return max_val; }
  float get_min_slope() const noexcept { return min_slope; }
  float get_max_slope() const noexcept { return max_slope; }

private:
  float min_val = -1.0f;
  float max_val = 1.0f;
  float min_slope = 0.01f;
  float max_slope = 0.01f;
};

class ActivationSoftsign : public ElementwiseActivation<ActivationSoftsign>
{
public:
  float value(float x) const noexcept { return x / (std::fabs(x) + 1.0f); }
};

// Function sampled on [min, max] at `size` points and interpolated linearly; inputs outside the
// range (and NaN) are clamped. Throws std::invalid_argument when size < 2 or min >= max.
class FastLUTActivation : public ElementwiseActivation<FastLUTActivation>
{
public:
  FastLUTActivation(float min, float max, std::size_t size, std::function<float(float)> f);
  float value(float x) const noexcept
  {
    x = x > min_x_ ? x : min_x_; // also sends NaN to the lower bound
    x = x < max_x_ ? x : max_x_;
    const float t = (x - min_x_) * inv_step_;
    const std::size_t index = (std::size_t)t;
    if (index < size_ - 1)
      return table_[index] + (table_[index + 1] - table_[index]) * (t - (float)index);
    return table_[size_ - 1];
  }

private:
  float min_x_;
  float max_x_;
  float step_;
  float inv_step_;
  std::size_t size_;
  std::vector<float> table_;
};
extern template class ElementwiseActivation<ActivationHardTanh>;
extern template class ElementwiseActivation<ActivationReLU>;
extern template class ElementwiseActivation<ActivationLeakyReLU>;
extern template class ElementwiseActivation<ActivationHardSwish>;
extern template class ElementwiseActivation<ActivationLeakyHardTanh>;
extern template class ElementwiseActivation<ActivationSoftsign>;
extern template class ElementwiseActivation<FastLUTActivation>;
} // namespace activations
} // namespace nam
