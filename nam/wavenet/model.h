#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/head.h"
#include "nam/wavenet/layer_array.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace wavenet
{
// One or more layer arrays in series over the input, an optional condition model feeding every layer's
// mix-in and FiLMs, the last array's head sum times the output scale, and an optional post-stack head.
//
// Lifecycle: constructed on the loader thread (validates, loads the weights); Reset / SetMaxBufferSize size
// every buffer (and clear every history); process() then runs per block without allocating.
class WaveNet : public DSP
{
public:
  // Throws std::runtime_error (or std::invalid_argument from the parameter records) for inconsistent widths
  // and for a weight list of the wrong length; nothing beyond the end of `weights` is read.
  WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale,
          bool with_head, std::optional<HeadParams> head_params, std::vector<float> weights,
          std::unique_ptr<DSP> condition_dsp, double expected_sample_rate);

  // Audio thread. input and output may be the same arrays.
  void process(double** input, double** output, int num_frames) override;
  int GetPrewarmSamples() override { return _prewarm_samples; }
  // The longest path from the input (or the condition model's memory) through the convolutions' taps to
  // the output. Unbounded with a condition model of unbounded memory, and where a convolution is too wide
  // for the column-by-column kernels: the general matrix product rounds by the block's size.
  long GetMemorySamples() const override { return _memory; }
  void SetPrewarmOnReset(bool prewarm) override;
  void SetMaxBufferSize(int max_buffer_size) override;

  // Loads every weight in the file's order, the output scale last. Throws when the list is too short or too
  // long, before anything is read.
  void set_weights_(std::vector<float>& weights);

  // Number of values the weight list must hold, output scale included.
  long get_num_weights() const;
  float get_head_scale() const { return _head_scale; }
  const std::vector<detail::LayerArray>& get_layer_arrays() const { return _layer_arrays; }

protected:
  virtual void _process_condition(int num_frames);
  virtual void _set_condition_array(double** input, int num_frames);
  virtual int _get_condition_dim() const { return NumInputChannels(); }

private:
  Eigen::MatrixXf _condition_input;
  Eigen::MatrixXf _condition_output;
  std::unique_ptr<DSP> _condition_dsp;
  // Double buffers through which the condition model is fed and read.
  std::vector<std::vector<double>> _condition_dsp_input;
  std::vector<std::vector<double>> _condition_dsp_output;
  std::vector<double*> _condition_dsp_input_ptrs;
  std::vector<double*> _condition_dsp_output_ptrs;
  std::vector<detail::LayerArray> _layer_arrays;
  float _head_scale;
  std::unique_ptr<detail::Head> _head;
  Eigen::MatrixXf _head_input;
  int _prewarm_samples = 0;
  long _memory = kUnboundedMemory;
};

// The parsed "config" of a "WaveNet" model file.
class WaveNetConfig : public ModelConfig
{
public:
  int in_channels = 1;
  std::vector<LayerArrayParams> layer_array_params;
  float head_scale = 1.0f;
  bool with_head = false;
  std::optional<HeadParams> head_params;
  std::unique_ptr<DSP> condition_dsp;

  // Builds the model; the condition model moves into it, so a configuration builds one model.
  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
};

// Reads a "WaveNet" config object; throws std::runtime_error with the schema's messages, and lets the JSON
// reader's errors through for missing keys and wrong types.
WaveNetConfig parse_config_json(const nlohmann::json& config, double expected_sample_rate);
// The registered parser: hands configurations with a slimming method to the slimmable WaveNet.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
// One layer-array object of the schema (index i only appears in messages).
LayerArrayParams parse_layer_array_json(const nlohmann::json& layer_array, size_t i);
} // namespace wavenet
} // namespace nam
