#pragma once

#include <memory>
#include <vector>

#include "nam/activations.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace wavenet
{
namespace detail
{
// The recent past of a signal kept as one contiguous row per channel, with room after the current block, so
// that kernels read any tap of it as a run of floats. The look-back is moved to the front of the rows only
// when the next block would not fit.
class RowHistory
{
public:
  // What a convolution over these rows reads for the current block.
  struct Taps
  {
    const float* history;
    long history_stride;
    long position;
    long dilation;
    long kernel_size;
  };
  // Floats of slack every row keeps after the block: kernels work on whole vectors of frames and may compute
  // up to this many frames past the block. What they compute there is never used.
  static constexpr int kSlack = 16;
  // Allocates and clears.
  void resize(int channels, long lookback, int max_buffer_size);
  // Makes room for a block of num_frames and returns where it starts (row c at + c * stride()). Audio thread.
  float* begin_block(int num_frames) noexcept;
  // Where the current block starts, until end_block.
  float* block() noexcept { return _data.data() + _position; }
  const float* data() const noexcept { return _data.data(); }
  long stride() const noexcept { return _stride; }
  long position() const noexcept { return _position; }
  void end_block(int num_frames) noexcept { _position += num_frames; }
  Taps taps(long dilation, long kernel_size) const noexcept
  {
    return {_data.data(), _stride, _position, dilation, kernel_size};
  }

private:
  int _channels = 0;
  long _lookback = 0;
  std::vector<float> _data;
  long _stride = 0;
  long _position = 0;
};

// Fused processing of the plain residual layer every built-in profile is made of (no gate, no FiLM, no head
// 1x1, a dense layer 1x1, one condition channel, channels = bottleneck, at most kMaxChannels channels).
//
// Signals are kept as one contiguous row per channel, so every step runs over a vector of frames at once.
// The layer's input lives in its own history rows: the previous layer writes its output straight there
// (begin_block), and the convolution, mix-in, activation, 1x1, residual sum and head sum then run in one
// pass over the block with everything in registers. Leaky ReLU is applied inline; any other
// activation goes through its own block routine between two passes.
//
// Lifecycle: set_weights_ once, SetMaxBufferSize (allocates, clears the history), then per block
// begin_block, write the input, process_block (audio thread, no allocation).
class PlainLayerKernel
{
public:
  static constexpr int kMaxChannels = 4;
  static constexpr int kSlack = RowHistory::kSlack;
  // Whether the fused path can run a layer with these parameters.
  static bool supports(const LayerParams& params);

  PlainLayerKernel(const LayerParams& params, std::shared_ptr<activations::Activation> activation);

  // Reads the layer's values in its weight order (convolution, mix-in, layer 1x1) without consuming them.
  void set_weights_(std::vector<float>::const_iterator weights);
  void SetMaxBufferSize(int max_buffer_size);

  // Where this block's input goes: channels rows, input_stride() floats apart, with room for num_frames +
  // kSlack floats each. Makes room in the history first, so it is called once per block, before the input
  // is written. Audio thread.
  float* begin_block(int num_frames) noexcept;
  // The rows begin_block returned, until process_block.
  float* block_input() noexcept { return _history.block(); }
  long input_stride() const { return _history.stride(); }
  // Runs the block whose input was written where begin_block said. condition: num_frames + kSlack readable
  // floats. output: channels rows output_stride apart (often the next layer's begin_block rows) for the
  // residual output; head: channels rows head_stride apart, to which the activated signal is added. Both
  // with kSlack floats of room after the block. Audio thread.
  void process_block(const float* condition, float* output, long output_stride, float* head, long head_stride,
                     int num_frames) noexcept;
  // begin_block, copy the input in, process_block; rows of all three are row_stride apart.
  void ProcessRows(const float* input, const float* condition, float* output, float* head, long row_stride,
                   int num_frames) noexcept;

  // Everything one block needs, for the instruction-set specific kernels.
  struct Block
  {
    RowHistory::Taps taps;
    const float* condition;
    float* output;
    long output_stride;
    float* head;
    long head_stride;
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
  RowHistory _history;
  // channels rows of _z_stride floats: the pre-activation signal, for activations not applied inline.
  std::vector<float> _z;
  long _z_stride = 0;
};
// The layer array's head convolution (head_size outputs from the channels rows of the head sum, any kernel
// size and dilation, with or without bias) for arrays whose layers all run fused: the layers add straight
// into its history rows. Same lifecycle as PlainLayerKernel.
class PlainHeadKernel
{
public:
  PlainHeadKernel(int channels, int head_size, int kernel_size, int dilation, bool bias);
  // Reads the convolution's values in its weight order (per output, input, tap; then the bias) without
  // consuming them.
  void set_weights_(std::vector<float>::const_iterator weights);
  void SetMaxBufferSize(int max_buffer_size);
  // Where this block's head sum goes (channels rows, sum_stride() apart, room for num_frames + kSlack).
  float* begin_block(int num_frames) noexcept { return _history.begin_block(num_frames); }
  long sum_stride() const { return _history.stride(); }
  // The convolution of the block's sum into output (head_size rows, output_stride apart, with kSlack floats
  // of room after the block). Audio thread.
  void process_block(float* output, long output_stride, int num_frames) noexcept;

  struct Block
  {
    RowHistory::Taps taps;
    int head_size;
    const float* weight; // per tap, output, input
    const float* bias;   // head_size values (zeros without bias)
    float* output;
    long output_stride;
    int num_frames;
  };
  using Runner = void (*)(const Block&) noexcept;

private:
  int _channels;
  int _head_size;
  int _kernel_size;
  int _dilation;
  bool _has_bias;
  std::vector<float> _weight;
  std::vector<float> _bias;
  Runner _runner = nullptr;
  RowHistory _history;
};
} // namespace detail
} // namespace wavenet
} // namespace nam
