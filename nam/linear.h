#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>
#include <unsupported/Eigen/FFT>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam
{
// How a Linear model computes its sum. Auto picks Direct for short kernels and FFT for long ones.
enum class LinearImplementation
{
  Auto = 0,
  Direct = 1,
  FFT = 2
};

// Working state of the uniformly partitioned FFT convolution: the first H taps run as a direct sum,
// the rest in partitions of B taps whose contributions are computed once per block of B input samples
// and queued in an output ring, so the result has no latency. Everything is allocated on construction
// of the state (including the FFT's tables); processing only reuses it.
struct LinearFFTState
{
  using Complex = std::complex<float>;
  using Spectrum = std::vector<Complex>;

  struct ChannelState
  {
    std::vector<float> input_block; // N floats, only the first B used
    std::vector<Spectrum> spectra;  // the last P input-block spectra, a ring indexed by history_index
    std::vector<float> output_ring; // queued tail contributions, 4B floats indexed by position
    int fill = 0;                   // samples in input_block
    int history_index = 0;          // where the next block spectrum goes
  };

  Eigen::FFT<float> fft;
  int block_size = 0;     // B
  int fft_size = 0;       // N = 2B
  int head_length = 0;    // H = min(B, R)
  int num_partitions = 0; // P
  int ring_length = 0;    // 4B
  std::int64_t position = 0;
  std::vector<Spectrum> partition_spectra;
  std::vector<ChannelState> channels;
  Spectrum accumulator;
  std::vector<float> time_scratch;
};

// Finite impulse response model: y[t] = bias + sum_k w[k] x[t - k], k = 0 ... R - 1, on each channel
// c < min(in, out); further output channels are silent. Sizing happens in the constructor and
// SetMaxBufferSize (which rebuilds the FFT state and drops its queued tail); process() does not allocate.
class Linear : public Buffer
{
public:
  // weights: the R taps (w[0] multiplies the current sample), then the bias when bias is set.
  // Throws std::runtime_error when the weight count is not R + bias.
  Linear(int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
         double expected_sample_rate, LinearImplementation implementation = LinearImplementation::Auto);

  // Audio thread.
  void process(double** input, double** output, int num_frames) override;
  // R - 1 when the sum runs directly. Unbounded with the FFT: its partitions are cut at every Bth sample
  // since the last reset, and where the cuts fall changes the rounding of the result.
  long GetMemorySamples() const override;
  void SetMaxBufferSize(int max_buffer_size) override;

  LinearImplementation GetRequestedImplementation() const { return requested_implementation; }
  // Direct or FFT, never Auto.
  LinearImplementation GetActiveImplementation() const { return active_implementation; }
  // Null unless the FFT implementation is active.
  const LinearFFTState* GetFFTState() const { return fft_state.get(); }

private:
  void _configure_implementation();
  void _configure_fft_state();
  void _process_direct(double** input, double** output, int num_frames);
  void _process_fft(double** input, double** output, int num_frames);
  void _run_fft_block(LinearFFTState::ChannelState& channel);
  int _filtered_channels() const;

  std::vector<float> kernel;
  Eigen::VectorXf reversed_kernel;
  float bias = 0.0f;
  Eigen::VectorXf head_kernel;
  LinearImplementation requested_implementation;
  LinearImplementation active_implementation = LinearImplementation::Direct;
  std::unique_ptr<LinearFFTState> fft_state;
};

namespace linear
{
struct LinearConfig : public ModelConfig
{
  int receptive_field = 0;
  bool bias = false;
  int in_channels = 1;
  int out_channels = 1;
  LinearImplementation implementation = LinearImplementation::Auto;

  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
};

// Case-insensitive; throws std::runtime_error for an unknown name.
LinearImplementation parse_implementation(const std::string& name);
std::string implementation_to_string(LinearImplementation implementation);
LinearConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
} // namespace linear
} // namespace nam
