#pragma once

#include <memory>

#include <Eigen/Dense>

#include "nam/activations.h"

namespace nam
{
namespace gating_activations
{
// Two-input gate: output = input_activation(top half) * gating_activation(bottom half), column by column.
// Scratch storage is fixed at construction, so apply() never allocates and may run on the audio thread.
class GatingActivation
{
public:
  // Throws std::invalid_argument when channels is not positive.
  GatingActivation(std::shared_ptr<activations::Activation> input_activation,
                   std::shared_ptr<activations::Activation> gating_activation, int channels);

  // input: 2 x channels rows; output: channels rows, the same columns. output may alias input's top half.
  void apply(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::Ref<Eigen::MatrixXf> output);

  int get_channels() const { return channels; }

private:
  std::shared_ptr<activations::Activation> input_activation;
  std::shared_ptr<activations::Activation> gating_activation;
  int channels;
  // Up to kChunk columns of each half, so one activation call covers many columns.
  Eigen::MatrixXf input_scratch;
  Eigen::MatrixXf gating_scratch;
};

// Blend between the raw and the activated top half, weighted per element by the activated bottom half:
// output = b * input_activation(a) + (1 - b) * a, with a the top half and b = blend_activation(bottom half).
// apply() never allocates.
class BlendingActivation
{
public:
  // Throws std::invalid_argument when channels is not positive.
  BlendingActivation(std::shared_ptr<activations::Activation> input_activation,
                     std::shared_ptr<activations::Activation> blend_activation, int channels);

  // input: 2 x channels rows; output: channels rows, the same columns. output may alias input's top half.
  void apply(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::Ref<Eigen::MatrixXf> output);

  int get_channels() const { return channels; }

private:
  std::shared_ptr<activations::Activation> input_activation;
  std::shared_ptr<activations::Activation> blend_activation;
  int channels;
  Eigen::MatrixXf raw_scratch;
  Eigen::MatrixXf activated_scratch;
  Eigen::MatrixXf blend_scratch;
};
} // namespace gating_activations
} // namespace nam
