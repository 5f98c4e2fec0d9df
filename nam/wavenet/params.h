#pragma once

#include <optional>
#include <vector>

#include "nam/activations.h"

namespace nam
{
namespace wavenet
{
enum class GatingMode
{
  NONE = 0,
  GATED = 1,
  BLENDED = 2
};

// One feature-wise modulation point of a layer.
struct _FiLMParams
{
  bool active = false;
  bool shift = false;
  int groups = 1;
};

struct Layer1x1Params
{
  bool active = true;
  int groups = 1;
};

struct Head1x1Params
{
  bool active = false;
  int out_channels = 0;
  int groups = 1;
};

// The modulation points of a layer, in the order their weights are stored.
struct FiLMSet
{
  _FiLMParams conv_pre_film;
  _FiLMParams conv_post_film;
  _FiLMParams input_mixin_pre_film;
  _FiLMParams input_mixin_post_film;
  _FiLMParams activation_pre_film;
  _FiLMParams activation_post_film;
  _FiLMParams layer1x1_post_film;
  _FiLMParams head1x1_post_film;
};

// One residual layer.
struct LayerParams
{
  int condition_size = 0;
  int channels = 0;
  int bottleneck = 0;
  int kernel_size = 0;
  int dilation = 1;
  activations::ActivationConfig activation;
  GatingMode gating_mode = GatingMode::NONE;
  int groups_input = 1;
  int groups_input_mixin = 1;
  Layer1x1Params layer1x1;
  Head1x1Params head1x1;
  activations::ActivationConfig secondary_activation;
  _FiLMParams conv_pre_film;
  _FiLMParams conv_post_film;
  _FiLMParams input_mixin_pre_film;
  _FiLMParams input_mixin_post_film;
  _FiLMParams activation_pre_film;
  _FiLMParams activation_post_film;
  _FiLMParams layer1x1_post_film;
  _FiLMParams head1x1_post_film;
};

// One stack of layers with its input rechannel and head convolution.
struct LayerArrayParams
{
  // Throws std::invalid_argument when the per-layer vectors disagree in length or a kernel size is bad.
  LayerArrayParams(int input_size, int condition_size, int head_size, int head_dilation, int head_kernel_size,
                   int channels, int bottleneck, std::vector<int> kernel_sizes, std::vector<int> dilations,
                   std::vector<activations::ActivationConfig> activation_configs,
                   std::vector<GatingMode> gating_modes, bool head_bias, int groups_input,
                   int groups_input_mixin, Layer1x1Params layer1x1_params, Head1x1Params head1x1_params,
                   std::vector<activations::ActivationConfig> secondary_activation_configs,
                   const FiLMSet& films = {});

  int input_size;
  int condition_size;
  int head_size;
  int head_dilation;
  int head_kernel_size;
  int channels;
  int bottleneck;
  std::vector<int> kernel_sizes;
  std::vector<int> dilations;
  std::vector<activations::ActivationConfig> activation_configs;
  std::vector<GatingMode> gating_modes;
  bool head_bias;
  int groups_input;
  int groups_input_mixin;
  Layer1x1Params layer1x1_params;
  Head1x1Params head1x1_params;
  std::vector<activations::ActivationConfig> secondary_activation_configs;
  _FiLMParams conv_pre_film;
  _FiLMParams conv_post_film;
  _FiLMParams input_mixin_pre_film;
  _FiLMParams input_mixin_post_film;
  _FiLMParams activation_pre_film;
  _FiLMParams activation_post_film;
  _FiLMParams layer1x1_post_film;
  _FiLMParams head1x1_post_film;

  // Width of the signal the array's head convolution reads: the head 1x1 width, else the bottleneck.
  int head_input_size() const { return head1x1_params.active ? head1x1_params.out_channels : bottleneck; }
  FiLMSet films() const;
  LayerParams layer(size_t i) const;
};

// The optional convolution stack after the last layer array.
struct HeadParams
{
  int in_channels = 0;
  int channels = 0;
  int out_channels = 0;
  std::vector<int> kernel_sizes;
  activations::ActivationConfig activation;
};
} // namespace wavenet
} // namespace nam
