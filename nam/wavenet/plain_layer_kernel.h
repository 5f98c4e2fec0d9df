#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "nam/activations.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
// Fused processing of the plain residual layer every built-in profile is made of (no gate, no FiLM, no head
// 1x1, a dense layer 1x1, one condition channel, channels = bottleneck, at most kMaxChannels channels).
// Signals are kept as one contiguous row per channel (the layer array hands rows from layer to layer), so
// every step runs over several frames at once; the history is a row per channel as well. Sums are formed in
// the general path's order, products and sums kept apart, so AVX2 and the default build agree exactly.
//
// Lifecycle: set_weights_ once, SetMaxBufferSize (allocates, clears the history), Process per block
// (audio thread, no allocation).
class PlainLayerKernel
{
public:
  static constexpr int kMaxChannels = 4;
  // Whether the fused path can run a layer with these parameters.
  static bool supports(const LayerParams& params);

  PlainLayerKernel(const LayerParams& params, std::shared_ptr<activations::Activation> activation);

  // Reads the layer's values in its weight order (convolution, mix-in, layer 1x1) without consuming them.
  void set_weights_(std::vector<float>::const_iterator weights);
  void SetMaxBufferSize(int max_buffer_size);

  // Frames of slack the row buffers need after the block: the kernels work in groups of this many frames.
  static constexpr int kLanes = 8;

  // input, output and head: channels rows of row_stride floats each (row_stride >= num_frames + kLanes);
  // condition: num_frames floats. Writes the residual output and adds the activated signal to head. Audio
  // thread.
  void ProcessRows(const float* input, const float* condition, float* output, float* head, long row_stride,
                   int num_frames) noexcept;

  // Everything one block needs, for the instruction-set specific kernels.
  struct Block
  {
    const float* input;
    const float* condition;
    float* output;
    float* head;
    long row_stride;
    const float* history;
    long history_stride;
    long position;
    long dilation;
    long kernel_size;
    const float* conv_weight;
    const float* conv_bias;
    const float* mixin_weight;
    const float* layer1x1_weight;
    const float* layer1x1_bias;
    float* z;
    long z_stride;
    activations::Activation* activation; // null: leaky ReLU with negative_slope, applied inline
    float negative_slope;
    int num_frames;
  };
  using Runner = void (*)(const Block&) noexcept;

private:
  int _channels;
  int _kernel_size;
  int _dilation;
  long _lookback;
  // Per tap, output, input.
  std::vector<float> _conv_weight;
  std::vector<float> _conv_bias;
  std::vector<float> _mixin_weight;
  // Per output, input.
  std::vector<float> _layer1x1_weight;
  std::vector<float> _layer1x1_bias;
  std::shared_ptr<activations::Activation> _activation;
  bool _inline_leaky_relu = false;
  float _negative_slope = 0.0f;
  Runner _runner = nullptr;
  // channels rows of _stride floats; the current block starts at _position.
  std::vector<float> _history;
  long _stride = 0;
  long _position = 0;
  // channels rows of _z_stride floats: the activated signal.
  std::vector<float> _z;
  long _z_stride = 0;
  int _max_buffer_size = 0;
};
} // namespace detail
} // namespace wavenet
} // namespace nam
