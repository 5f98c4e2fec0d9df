/*
 * Builds the parameter record of one layer stack and checks it. The constructor copies every
 * argument and spreads the FiLM set over eight fields. It throws std::invalid_argument when the
 * head kernel size is below one, when there are no layers, or when any per-layer vector differs in
 * length from dilations. films() gathers those eight fields back into a set, and layer(i) combines
 * the i-th entry of each per-layer vector with the stack-wide settings.
 */
#include "nam/wavenet/params.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace wavenet
{
namespace
{
// The dilations count stands for the number of layers, so every message names dilations as the
// reference.
void check_size(const char* what, size_t size, size_t layers)
{
  if (size != layers)
    throw std::invalid_argument(std::string("LayerArrayParams: dilations size (") + std::to_string(layers) +
                                ") must match " + what + " size (" + std::to_string(size) + ")");
}
} // namespace

LayerArrayParams::LayerArrayParams(int input_size_, int condition_size_, int head_size_, int head_dilation_,
                                   int head_kernel_size_, int channels_, int bottleneck_,
                                   std::vector<int> kernel_sizes_, std::vector<int> dilations_,
                                   std::vector<activations::ActivationConfig> activation_configs_,
                                   std::vector<GatingMode> gating_modes_, bool head_bias_, int groups_input_,
                                   int groups_input_mixin_, Layer1x1Params layer1x1_params_,
                                   Head1x1Params head1x1_params_,
                                   std::vector<activations::ActivationConfig> secondary_activation_configs_,
                                   const FiLMSet& films_)
    : input_size(input_size_), condition_size(condition_size_), head_size(head_size_),
      head_dilation(head_dilation_), head_kernel_size(head_kernel_size_), channels(channels_),
      bottleneck(bottleneck_), kernel_sizes(std::move(kernel_sizes_)), dilations(std::move(dilations_)),
      activation_configs(std::move(activation_configs_)), gating_modes(std::move(gating_modes_)),
      head_bias(head_bias_), groups_input(groups_input_), groups_input_mixin(groups_input_mixin_),
      layer1x1_params(layer1x1_params_), head1x1_params(head1x1_params_),
      secondary_activation_configs(std::move(secondary_activation_configs_)),
      conv_pre_film(films_.conv_pre_film), conv_post_film(films_.conv_post_film),
      input_mixin_pre_film(films_.input_mixin_pre_film), input_mixin_post_film(films_.input_mixin_post_film),
      activation_pre_film(films_.activation_pre_film), activation_post_film(films_.activation_post_film),
      layer1x1_post_film(films_.layer1x1_post_film), head1x1_post_film(films_.head1x1_post_film)
{
  if (head_kernel_size < 1)
    throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
  // Checked on its own because empty kernel_sizes with empty dilations would pass check_size,
  // giving a stack of zero layers.
  if (kernel_sizes.empty())
    throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
  // For example, dilations {1, 2, 4} with kernel_sizes {3, 3} throws "dilations size (3) must
  // match kernel_sizes size (2)".
  const size_t layers = dilations.size();
  check_size("kernel_sizes", kernel_sizes.size(), layers);
  check_size("activation_configs", activation_configs.size(), layers);
  check_size("gating_modes", gating_modes.size(), layers);
  check_size("secondary_activation_configs", secondary_activation_configs.size(), layers);
}

FiLMSet LayerArrayParams::films() const
{
  // The fields are listed in FiLMSet's declared order, so a set passed to the constructor comes
  // back unchanged.
  return FiLMSet{conv_pre_film,       conv_post_film,       input_mixin_pre_film, input_mixin_post_film,
                 activation_pre_film, activation_post_film, layer1x1_post_film,   head1x1_post_film};
}

// i must be below dilations.size(); the vectors are indexed without a bounds check.
LayerParams LayerArrayParams::layer(size_t i) const
{
  return LayerParams{condition_size,       channels,
                     bottleneck,           kernel_sizes[i],
                     dilations[i],         activation_configs[i],
                     gating_modes[i],      groups_input,
                     groups_input_mixin,   layer1x1_params,
                     head1x1_params,       secondary_activation_configs[i],
                     conv_pre_film,        conv_post_film,
                     input_mixin_pre_film, input_mixin_post_film,
                     activation_pre_film,  activation_post_film,
                     layer1x1_post_film,   head1x1_post_film};
}
} // namespace wavenet
} // namespace nam
