#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam
{
namespace convnet
{
// Inference-mode batch normalisation folded into one scale and offset per channel.
class BatchNorm
{
public:
  BatchNorm() = default;
  // Consumes running mean, running variance, weight, bias (channels values each), then epsilon.
  BatchNorm(int channels, std::vector<float>::iterator& weights);
  // x(c, t) = scale(c) * x(c, t) + loc(c) for columns [i_start, i_end). Audio thread.
  void process_(Eigen::MatrixXf& x, long i_start, long i_end) const noexcept;

private:
  Eigen::VectorXf scale;
  Eigen::VectorXf loc;
};

// Dilated causal convolution with kernel size 2, then batch normalisation (optional), then the
// activation. Sized by SetMaxBufferSize; Process does not allocate.
class ConvNetBlock
{
public:
  void set_weights_(int in_channels, int out_channels, int dilation, bool batchnorm,
                    const activations::ActivationConfig& activation, int groups,
                    std::vector<float>::iterator& weights);
  // Clears the convolution history and the block output.
  void SetMaxBufferSize(int max_buffer_size);
  // num_frames columns of input (in_channels rows). Audio thread.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept;
  Eigen::Block<Eigen::MatrixXf, -1, -1, true> GetOutput(int num_frames)
  {
    return _output.leftCols(num_frames);
  }
  long get_out_channels() const { return conv.get_out_channels(); }

  Conv1D conv;

private:
  bool _batchnorm = false;
  BatchNorm _batchnorm_op;
  std::shared_ptr<activations::Activation> _activation;
  Eigen::MatrixXf _output;
};

// The 1x1 output layer.
class _Head
{
public:
  _Head() = default;
  // Consumes the weight matrix row by row (out_channels x channels), then out_channels biases.
  _Head(int channels, int out_channels, std::vector<float>::iterator& weights);
  // output's first (i_end - i_start) columns = weight * input columns [i_start, i_end) + bias.
  void process_(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::MatrixXf& output, long i_start,
                long i_end) const noexcept;

private:
  Eigen::MatrixXf _weight;
  Eigen::VectorXf _bias;
};

// Stack of ConvNetBlocks with a 1x1 head. Every block keeps its own convolution history; the input
// history comes from the Buffer base. Its memory counts as unbounded (GetMemorySamples): the output reaches
// back the sum of the dilations, but the head's general matrix product rounds by the block's size. SetMaxBufferSize (and Reset) sizes all storage and clears the
// block histories; process() then does not allocate for blocks up to that size.
class ConvNet : public Buffer
{
public:
  // Throws std::runtime_error for sizes that cannot make a model (no blocks, dilation below 1, channels
  // not divisible by groups, far too large) and for a weight list of the wrong length.
  ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
          const activations::ActivationConfig& activation, std::vector<float>& weights,
          double expected_sample_rate, int groups = 1);

  // Audio thread.
  void process(double** input, double** output, int num_frames) override;
  // 1 + the sum of the dilations.
  int GetPrewarmSamples() override { return _prewarm_samples; }
  void SetMaxBufferSize(int max_buffer_size) override;

  size_t num_blocks() const { return _blocks.size(); }

  // Number of weights a model of this configuration consumes.
  static long long expected_weight_count(int in_channels, int out_channels, int channels,
                                         const std::vector<int>& dilations, bool batchnorm, int groups);

protected:
  void _update_buffers_(double** input, int num_frames) override;
  void _rewind_buffers_() override;

private:
  void _size_block_values_();

  std::vector<ConvNetBlock> _blocks;
  // The last block's output, column-aligned with the input history.
  std::vector<Eigen::MatrixXf> _block_vals;
  _Head _head;
  Eigen::MatrixXf _head_output;
  int _prewarm_samples = 0;
  // The block's new input samples as an in_channels x frames matrix.
  Eigen::MatrixXf _block_input;
};

struct ConvNetConfig : public ModelConfig
{
  int channels = 0;
  std::vector<int> dilations;
  bool batchnorm = false;
  activations::ActivationConfig activation;
  int groups = 1;
  int in_channels = 1;
  int out_channels = 1;

  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
};

// Missing or mistyped keys throw std::runtime_error naming the architecture; an invalid "activation"
// throws the activation reader's errors.
ConvNetConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
} // namespace convnet
} // namespace nam
