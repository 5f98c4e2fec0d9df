/*
 * Implements a finite impulse response model with two paths: a direct dot product over the Buffer
 * history, or a uniformly partitioned FFT convolution for long kernels. The constructor validates
 * sizes, stores the taps and a reversed copy, and picks a path. SetMaxBufferSize picks the path
 * again and rebuilds the FFT state. In the FFT path, each frame adds a direct sum over the head
 * taps to tail contributions queued in a ring. Each completed block of B inputs queues new tail
 * contributions. The JSON config parser is registered here under "Linear".
 */
#include "nam/linear.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "nam/config_reading.h"

namespace nam
{
namespace
{
// Checked before the Buffer base sizes its history from the receptive field, so a file that claims a
// huge kernel without carrying its taps is refused before anything large is allocated.
int checked_receptive_field(int in_channels, int out_channels, int receptive_field, bool bias,
                            const std::vector<float>& weights)
{
  // Nothing in the weights bounds the channel counts, and every channel gets its own history.
  constexpr int kMaxChannels = 1 << 10;
  // The limit is 1024 channels on each side.
  if (in_channels > kMaxChannels || out_channels > kMaxChannels)
    throw std::runtime_error("Linear: at most " + std::to_string(kMaxChannels) + " channels are supported");
  if (receptive_field < 0)
    throw std::runtime_error("Linear: receptive_field must not be negative");
  // For example, R = 3 with a bias needs exactly 4 weights.
  if (weights.size() != static_cast<size_t>(receptive_field) + (bias ? 1 : 0))
    throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
  return receptive_field;
}

using ComplexArray = Eigen::Map<Eigen::ArrayXcf>;
using ConstComplexArray = Eigen::Map<const Eigen::ArrayXcf>;
} // namespace

Linear::Linear(int in_channels, int out_channels, int receptive_field_, bool bias_,
               const std::vector<float>& weights, double expected_sample_rate_,
               LinearImplementation implementation)
    : Buffer(in_channels, out_channels,
             checked_receptive_field(in_channels, out_channels, receptive_field_, bias_, weights),
             expected_sample_rate_),
      kernel(weights.begin(), weights.begin() + receptive_field_), requested_implementation(implementation)
{
  // The taps are reversed so that a dot product with an oldest-first window gives sum w[k] x[t -
  // k]. For R = 3 that is (w2, w1, w0) against (x[t-2], x[t-1], x[t]).
  const int R = receptive_field;
  reversed_kernel.resize(R);
  for (int m = 0; m < R; ++m)
    reversed_kernel(m) = kernel[R - 1 - m];
  // Index R is the first element after the taps, present only when bias is set.
  bias = bias_ ? weights[R] : 0.0f;
  _configure_implementation();
}

void Linear::SetMaxBufferSize(int max_buffer_size_)
{
  Buffer::SetMaxBufferSize(max_buffer_size_);
  // The FFT state is rebuilt from scratch, which drops any tail still queued in the ring.
  _configure_implementation();
}

void Linear::process(double** input, double** output, int num_frames)
{
  // Zero or negative frame counts return before the input history is updated.
  if (num_frames <= 0)
    return;
  if (active_implementation == LinearImplementation::FFT)
    _process_fft(input, output, num_frames);
  else
    _process_direct(input, output, num_frames);
}

long Linear::GetMemorySamples() const
{
  if (active_implementation == LinearImplementation::FFT)
    return kUnboundedMemory;
  // For example, R = 1 gives 0, and R = 0 also gives 0 through the max.
  return std::max(0, receptive_field - 1);
}

int Linear::_filtered_channels() const
{
  return std::min(num_input_channels, num_output_channels);
}

void Linear::_configure_implementation()
{
  // Auto switches at R > 256, so a 256-tap kernel stays direct.
  const bool use_fft = requested_implementation == LinearImplementation::FFT ||
                       (requested_implementation == LinearImplementation::Auto && receptive_field > 256);
  if (use_fft)
  {
    active_implementation = LinearImplementation::FFT;
    _configure_fft_state();
  }
  else
  {
    active_implementation = LinearImplementation::Direct;
    fft_state.reset();
  }
}

void Linear::_configure_fft_state()
{
  auto state = std::make_unique<LinearFFTState>();
  const int R = receptive_field;
  // For example, R = 1000 gives B = 256, N = 512 and H = 256, and P = (744 + 255) / 256 = 3.
  const int B = R <= 2048 ? 256 : (R <= 8192 ? 512 : 1024);
  const int N = 2 * B;
  const int H = std::min(B, R);
  // When R <= B the whole kernel fits in the head, so there are no partitions and no FFT blocks.
  const int P = R > B ? (R - H + B - 1) / B : 0;
  state->block_size = B;
  state->fft_size = N;
  state->head_length = H;
  state->num_partitions = P;
  // The ring holds 4B samples, while each block adds N - 1 = 2B - 1 of them.
  state->ring_length = 4 * B;

  head_kernel.resize(H);
  // Only the first H taps are reversed, for the per-sample direct part.
  for (int m = 0; m < H; ++m)
    head_kernel(m) = kernel[H - 1 - m];

  std::vector<float> taps(N);
  state->partition_spectra.assign(P, LinearFFTState::Spectrum(N));
  for (int p = 0; p < P; ++p)
  {
    std::fill(taps.begin(), taps.end(), 0.0f);
    // Partition p covers taps H + pB onward. For R = 1000 the partitions are taps 256-511, 512-767
    // and 768-999, and the last one is zero-padded.
    const int first = H + p * B;
    const int length = std::min(B, R - first);
    std::copy(kernel.begin() + first, kernel.begin() + first + length, taps.begin());
    state->fft.fwd(state->partition_spectra[p].data(), taps.data(), N);
  }

  state->channels.resize(_filtered_channels());
  for (auto& channel : state->channels)
  {
    channel.input_block.assign(N, 0.0f);
    channel.spectra.assign(P, LinearFFTState::Spectrum(N));
    channel.output_ring.assign(state->ring_length, 0.0f);
  }
  state->accumulator.assign(N, LinearFFTState::Complex(0.0f, 0.0f));
  state->time_scratch.assign(N, 0.0f);

  // This warm-up transform runs on zero buffers, and both buffers are overwritten by the first
  // real block.
  if (P > 0)
  {
    // The FFT object builds its plans and scratch on first use of a size; do it here, not on the
    // audio thread.
    state->fft.fwd(state->accumulator.data(), state->time_scratch.data(), N);
    state->fft.inv(state->time_scratch.data(), state->accumulator.data(), N);
  }
  fft_state = std::move(state);
}

void Linear::_process_direct(double** input, double** output, int num_frames)
{
  _update_buffers_(input, num_frames);
  const int channels = _filtered_channels();
  const long R = receptive_field;
  for (int c = 0; c < channels; ++c)
  {
    // The window starts R - 1 samples before input_buffer_offset, so window[t .. t + R - 1] ends
    // at frame t's sample.
    const float* window = input_buffers[c].data() + input_buffer_offset - R + 1;
    for (int t = 0; t < num_frames; ++t)
    {
      const float sum = reversed_kernel.dot(Eigen::Map<const Eigen::VectorXf>(window + t, R));
      output[c][t] = static_cast<double>(bias + sum);
    }
  }
  // Output channels beyond min(in, out) are written as silence.
  for (int c = channels; c < num_output_channels; ++c)
    std::fill(output[c], output[c] + num_frames, 0.0);
  // The history advances only after every channel has read its window.
  _advance_input_buffer_(num_frames);
}

void Linear::_process_fft(double** input, double** output, int num_frames)
{
  _update_buffers_(input, num_frames);
  LinearFFTState& state = *fft_state;
  const int channels = _filtered_channels();
  const long H = state.head_length;
  for (int t = 0; t < num_frames; ++t)
  {
    // All channels share one position, and it advances once per frame after every channel.
    const long ring_index = static_cast<long>(state.position % state.ring_length);
    const long now = input_buffer_offset + t;
    for (int c = 0; c < channels; ++c)
    {
      LinearFFTState::ChannelState& channel = state.channels[c];
      const float tail = channel.output_ring[ring_index];
      // The slot is cleared after reading so that a later block can accumulate into it.
      channel.output_ring[ring_index] = 0.0f;
      // The head sums taps 0 .. H - 1 over samples now - H + 1 .. now.
      const float head =
          head_kernel.dot(Eigen::Map<const Eigen::VectorXf>(&input_buffers[c][now - H + 1], H));
      output[c][t] = static_cast<double>(tail + (bias + head));
      if (state.num_partitions > 0)
      {
        // Only the first B entries are ever written; the upper half stays zero as the padding for
        // linear convolution.
        channel.input_block[channel.fill++] = input_buffers[c][now];
        if (channel.fill == state.block_size)
          _run_fft_block(channel);
      }
    }
    for (int c = channels; c < num_output_channels; ++c)
      output[c][t] = 0.0;
    ++state.position;
  }
  _advance_input_buffer_(num_frames);
}

void Linear::_run_fft_block(LinearFFTState::ChannelState& channel)
{
  LinearFFTState& state = *fft_state;
  const int B = state.block_size;
  const int N = state.fft_size;
  const int P = state.num_partitions;

  // The newest block's spectrum goes to history_index. Partition 0, the taps just after the head,
  // multiplies the newest block, partition 1 the block before it, and so on.
  state.fft.fwd(channel.spectra[channel.history_index].data(), channel.input_block.data(), N);

  // Real signals have conjugate-symmetric spectra: multiply the lower half (with the Nyquist bin) and
  // mirror it, which halves the spectrum products.
  const int bins = N / 2 + 1;
  ComplexArray accumulator(state.accumulator.data(), bins);
  accumulator.setZero();
  for (int p = 0; p < P; ++p)
  {
    // For example, with P = 3, history_index 0 and p = 1, this selects slot 2, the previous block.
    const auto& block_spectrum = channel.spectra[(channel.history_index - p + P) % P];
    accumulator += ConstComplexArray(block_spectrum.data(), bins) *
                   ConstComplexArray(state.partition_spectra[p].data(), bins);
  }
  // Bins 1 .. N/2 - 1 are mirrored into N - 1 .. N/2 + 1, while bins 0 and N/2 come straight from
  // the products.
  for (int k = 1; k < N / 2; ++k)
    state.accumulator[N - k] = std::conj(state.accumulator[k]);
  state.fft.inv(state.time_scratch.data(), state.accumulator.data(), N);

  // The block's last sample is at the current position T; its first contribution belongs at T + 1.
  const std::int64_t start = state.position + state.head_length - B + 1;
  // A B-sample block convolved with B taps has 2B - 1 nonzero outputs, so the final sample of the
  // inverse transform is skipped.
  for (int n = 0; n < N - 1; ++n)
    channel.output_ring[(start + n) % state.ring_length] += state.time_scratch[n];

  // Clearing only the first B entries suffices, because the upper half is never written.
  std::fill(channel.input_block.begin(), channel.input_block.begin() + B, 0.0f);
  channel.fill = 0;
  channel.history_index = (channel.history_index + 1) % P;
}

namespace linear
{
LinearImplementation parse_implementation(const std::string& name)
{
  std::string lower = name;
  // Each character passes through unsigned char, because std::tolower needs a non-negative value.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (lower == "auto")
    return LinearImplementation::Auto;
  // Several aliases map to the same implementation, and all of them are matched after
  // lower-casing.
  if (lower == "direct" || lower == "legacy" || lower == "old")
    return LinearImplementation::Direct;
  if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
    return LinearImplementation::FFT;
  throw std::runtime_error("Unsupported Linear implementation: " + name);
}

std::string implementation_to_string(LinearImplementation implementation)
{
  switch (implementation)
  {
  case LinearImplementation::Auto:
    return "auto";
  case LinearImplementation::Direct:
    return "direct";
  case LinearImplementation::FFT:
    return "fft";
  }
  // This is reached only for a value outside the three named enumerators.
  throw std::runtime_error("Unsupported Linear implementation enum");
}

LinearConfig parse_config_json(const nlohmann::json& config)
{
  LinearConfig result;
  // Missing or mistyped required keys surface as the JSON reader's errors; numbers additionally go
  // through the range-checked reader, so that no size is built from a truncated or wrapped value.
  const auto& receptive_field = config.at("receptive_field");
  if (!receptive_field.is_number())
    (void)receptive_field.get<int>();
  result.receptive_field = read_config_int(config, "receptive_field", "Linear", 0);
  result.bias = config.at("bias").get<bool>();
  // Non-positive channel counts are refused by the model base with its own message.
  result.in_channels = read_config_int_or(config, "in_channels", 1, "Linear");
  result.out_channels = read_config_int_or(config, "out_channels", 1, "Linear");
  if (config.contains("implementation"))
    result.implementation = parse_implementation(config.at("implementation").get<std::string>());
  return result;
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, double expected_sample_rate)
{
  return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights,
                                  expected_sample_rate, implementation);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate)
{
  return std::make_unique<LinearConfig>(parse_config_json(config));
}
} // namespace linear

namespace
{
// A namespace-scope object, built during static initialisation, that pairs the architecture name
// with create_config.
ConfigParserHelper _register_Linear("Linear", linear::create_config);
} // namespace
} // namespace nam
