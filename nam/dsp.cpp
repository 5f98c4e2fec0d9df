/*
 * Implements the model base: construction records channel counts and takes the prewarm-on-reset
 * flag from a per-thread default, Reset records the host rate, sizes storage and may prewarm by
 * running silence through process, and the base process passes input through. Buffer adds
 * per-channel float input histories with a write offset: _update_buffers_ grows or rewinds them
 * and appends the block, the derived model reads the look-back window before the offset, and
 * _advance_input_buffer_ moves the offset on. A rewind copies the last receptive_field samples to
 * the front, keeping the window contiguous.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace nam
{
namespace
{
// Thread-local, so a ScopedPrewarmOnResetDefault on one thread leaves models built on other
// threads alone.
thread_local bool gPrewarmOnResetDefault = true;
}

ScopedPrewarmOnResetDefault::ScopedPrewarmOnResetDefault(bool value) : previous(gPrewarmOnResetDefault)
{
  gPrewarmOnResetDefault = value;
}

ScopedPrewarmOnResetDefault::~ScopedPrewarmOnResetDefault()
{
  gPrewarmOnResetDefault = previous;
}

DSP::DSP(int in_channels, int out_channels, double expected_sample_rate_)
    : expected_sample_rate(expected_sample_rate_), prewarm_on_reset(gPrewarmOnResetDefault)
{
  if (in_channels <= 0 || out_channels <= 0)
    throw std::runtime_error("Channel counts must be positive");
  num_input_channels = in_channels;
  num_output_channels = out_channels;
}

void DSP::prewarm()
{
  // Prewarming a model that was never sized picks 4096-frame blocks, which allocates.
  if (max_buffer_size == 0)
    SetMaxBufferSize(4096);
  const int prewarm_samples = GetPrewarmSamples();
  if (prewarm_samples <= 0)
    return;
  // Negative sizes fall back to 1-frame blocks so the loop still advances; e.g. 3000 prewarm
  // samples in 512-frame blocks run 6 blocks, 3072 samples.
  const int block = std::max(max_buffer_size, 1);

  std::vector<std::vector<double>> inputs(num_input_channels, std::vector<double>(block, 0.0));
  std::vector<std::vector<double>> outputs(num_output_channels, std::vector<double>(block, 0.0));
  std::vector<double*> input_ptrs(num_input_channels);
  std::vector<double*> output_ptrs(num_output_channels);
  for (int c = 0; c < num_input_channels; ++c)
    input_ptrs[c] = inputs[c].data();
  for (int c = 0; c < num_output_channels; ++c)
    output_ptrs[c] = outputs[c].data();

  // Whole blocks only: the model may see a little more silence than it asked for.
  for (long i = 0; i < prewarm_samples; i += block)
    process(input_ptrs.data(), output_ptrs.data(), block);
}

void DSP::process(double** input, double** output, int num_frames)
{
  // E.g. 1 input, 2 outputs: output 0 copies input 0, output 1 is zeroed.
  const int copied = std::min(num_input_channels, num_output_channels);
  for (int c = 0; c < copied; ++c)
    std::copy(input[c], input[c] + num_frames, output[c]);
  for (int c = copied; c < num_output_channels; ++c)
    std::fill(output[c], output[c] + num_frames, 0.0);
}

void DSP::Reset(double sample_rate, int new_max_buffer_size)
{
  external_sample_rate = sample_rate;
  has_external_sample_rate = true;
  SetMaxBufferSize(new_max_buffer_size);
  if (prewarm_on_reset)
    prewarm();
}

void DSP::SetPrewarmOnReset(bool prewarm)
{
  prewarm_on_reset = prewarm;
}

void DSP::SetMaxBufferSize(int new_max_buffer_size)
{
  max_buffer_size = new_max_buffer_size;
}

void DSP::ResetAndPrewarm(double sample_rate, int new_max_buffer_size)
{
  const bool saved = prewarm_on_reset;
  SetPrewarmOnReset(true);
  try
  {
    Reset(sample_rate, new_max_buffer_size);
  }
  catch (...)
  {
    SetPrewarmOnReset(saved);
    throw;
  }
  SetPrewarmOnReset(saved);
}

double DSP::GetLoudness() const
{
  if (!has_loudness)
    throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
  return loudness;
}

void DSP::SetLoudness(double loudness_db)
{
  loudness = loudness_db;
  has_loudness = true;
}

void DSP::SetInputLevel(double level_dbu)
{
  input_level = static_cast<float>(level_dbu);
  has_input_level = true;
}

void DSP::SetOutputLevel(double level_dbu)
{
  output_level = static_cast<float>(level_dbu);
  has_output_level = true;
}

// ---------------------------------------------------------------------------------------------------------

namespace
{
// Input histories are 32 blocks long so that rewinds (one copy of the look-back window) stay rare.
constexpr long kHistoryBlocks = 32;

long required_history(long num_frames, long receptive_field)
{
  // E.g. 512 frames, receptive field 100: 16484 samples, room for 32 blocks after the window.
  return kHistoryBlocks * num_frames + receptive_field;
}
} // namespace

Buffer::Buffer(int in_channels, int out_channels, int receptive_field_, double expected_sample_rate_)
    : DSP(in_channels, out_channels, expected_sample_rate_)
{
  _set_receptive_field(receptive_field_);
}

void Buffer::_set_receptive_field(int new_receptive_field)
{
  // The upper bound keeps 32 x receptive field within int.
  if (new_receptive_field < 0 || new_receptive_field > INT_MAX / kHistoryBlocks)
    throw std::runtime_error("Receptive field out of range: " + std::to_string(new_receptive_field));
  _set_receptive_field(new_receptive_field, static_cast<int>(kHistoryBlocks * new_receptive_field));
}

void Buffer::_set_receptive_field(int new_receptive_field, int input_buffer_size)
{
  if (new_receptive_field < 0 || input_buffer_size < 0)
    throw std::runtime_error("Receptive field and input buffer size must not be negative");
  receptive_field = new_receptive_field;
  input_buffers.resize(num_input_channels);
  for (auto& buffer : input_buffers)
    buffer.assign(input_buffer_size, 0.0f);
  output_buffers.resize(num_output_channels);
  // A new history starts with its offset just after a zeroed window.
  _reset_input_buffer();
}

void Buffer::_reset_input_buffer()
{
  input_buffer_offset = receptive_field;
}

void Buffer::grow_input_buffers_(long required)
{
  for (auto& buffer : input_buffers)
  {
    if (static_cast<long>(buffer.size()) >= required)
      continue;
    // Rounds up to a power of two starting from 2; e.g. 16484 gives 32768.
    long size = 2;
    while (size < required)
      size *= 2;
    // The history is lost; the offset stays where it is, which the new length always leaves room for.
    buffer.assign(size, 0.0f);
  }
}

void Buffer::SetMaxBufferSize(int new_max_buffer_size)
{
  DSP::SetMaxBufferSize(new_max_buffer_size);
  // Non-positive sizes only record the value.
  if (new_max_buffer_size <= 0)
    return;
  // Grow now, as the first block of this size would, so that process() does not allocate.
  grow_input_buffers_(required_history(new_max_buffer_size, receptive_field));
  // Reserving lets the assign in _update_buffers_ stay within capacity.
  for (auto& buffer : output_buffers)
    buffer.reserve(new_max_buffer_size);
}

void Buffer::_update_buffers_(double** input, int num_frames)
{
  // Grows only for a block larger than the history was sized for.
  grow_input_buffers_(required_history(num_frames, receptive_field));
  // Rewinds when the block would run past the end; the history's 32-block length then leaves room
  // from offset receptive_field.
  if (!input_buffers.empty() && input_buffer_offset + num_frames > static_cast<long>(input_buffers[0].size()))
    _rewind_buffers_();
  for (size_t c = 0; c < input_buffers.size(); ++c)
  {
    float* destination = input_buffers[c].data() + input_buffer_offset;
    // Samples are narrowed from double to float.
    for (int t = 0; t < num_frames; ++t)
      destination[t] = static_cast<float>(input[c][t]);
  }
  for (auto& buffer : output_buffers)
    buffer.assign(num_frames, 0.0f);
}

void Buffer::_rewind_buffers_()
{
  // start is where the look-back window begins; the copy moves it to [0, receptive_field), and
  // copying forward is valid because the destination starts before the source.
  const long start = input_buffer_offset - receptive_field;
  // When start is 0 the window is already at the front.
  if (start > 0)
    for (auto& buffer : input_buffers)
      std::copy(buffer.begin() + start, buffer.begin() + input_buffer_offset, buffer.begin());
  input_buffer_offset = receptive_field;
}

void Buffer::_advance_input_buffer_(int num_frames)
{
  // The samples just written become the tail of the next block's look-back window.
  input_buffer_offset += num_frames;
}
} // namespace nam
