#pragma once

#include <vector>

namespace nam
{
// Base of every model: blocks of double samples in, blocks of double samples out, one array per channel.
// Lifecycle: construct (any thread), then Reset / ResetAndPrewarm / SetMaxBufferSize with the largest block
// the caller will use, then process() from one thread at a time. Architectures size all their working
// storage in SetMaxBufferSize, so process() never allocates afterwards.
class DSP
{
public:
  // Throws std::runtime_error when either channel count is not positive.
  // expected_sample_rate: the model's native rate in Hz, -1.0 when not given.
  DSP(int in_channels, int out_channels, double expected_sample_rate);
  virtual ~DSP() = default;

  // Runs GetPrewarmSamples() samples of silence through the model (rounded up to whole blocks).
  // Allocates temporary blocks: loader thread or preparation time only.
  virtual void prewarm();
  // Audio thread. input/output hold one pointer per channel, each to at least num_frames doubles;
  // num_frames must not exceed the last SetMaxBufferSize value. The base copies input c to output c
  // and zero-fills any further outputs.
  virtual void process(double** input, double** output, int num_frames);
  // Samples of silence the model needs before its history has settled.
  virtual int GetPrewarmSamples() { return 0; }
  // How many past input samples the output depends on. With a memory M >= 0, the output for any sample
  // at least M samples after the last Reset is, bit for bit, a function of that sample's input and the
  // M inputs before it alone: not of anything earlier, nor of how the stream was cut into blocks, nor of
  // how many samples the model has run. kUnboundedMemory (the default) when some state can outlast any
  // stretch of input, or when that is not known.
  static constexpr long kUnboundedMemory = -1;
  virtual long GetMemorySamples() const { return kUnboundedMemory; }
  // Records the host rate, sizes buffers for blocks of up to max_buffer_size frames, prewarms if the
  // prewarm-on-reset flag is set. Not concurrently with process().
  virtual void Reset(double sample_rate, int max_buffer_size);
  virtual void SetPrewarmOnReset(bool prewarm);
  // Sizes internal storage for blocks of up to max_buffer_size frames; overrides call the base.
  virtual void SetMaxBufferSize(int max_buffer_size);

  // Reset with prewarming regardless of the flag, which keeps its previous value afterwards
  // (also when Reset throws).
  void ResetAndPrewarm(double sample_rate, int max_buffer_size);

  bool HasLoudness() const { return has_loudness; }
  // Loudness in dB; throws std::runtime_error when none was set.
  double GetLoudness() const;
  void SetLoudness(double loudness_db);

  // Calibration levels in dBu, stored as float; an unset level reads 0.
  bool HasInputLevel() const { return has_input_level; }
  double GetInputLevel() const { return input_level; }
  void SetInputLevel(double level_dbu);
  bool HasOutputLevel() const { return has_output_level; }
  double GetOutputLevel() const { return output_level; }
  void SetOutputLevel(double level_dbu);

  bool GetPrewarmOnReset() const { return prewarm_on_reset; }
  double GetExpectedSampleRate() const { return expected_sample_rate; }
  int NumInputChannels() const { return num_input_channels; }
  int NumOutputChannels() const { return num_output_channels; }
  int GetMaxBufferSize() const { return max_buffer_size; }

protected:
  bool has_loudness = false;
  double loudness = 0.0;
  double expected_sample_rate = -1.0;
  // The rate last given to Reset; derived models pass it on to inner models.
  bool has_external_sample_rate = false;
  double external_sample_rate = -1.0;
  int max_buffer_size = 0;
  bool prewarm_on_reset = true;
  int num_input_channels = 1;
  int num_output_channels = 1;
  bool has_input_level = false;
  float input_level = 0.0f;
  bool has_output_level = false;
  float output_level = 0.0f;
};

// Size interface of models whose width can change at run time; implemented beside DSP.
class SlimmableModel
{
public:
  virtual ~SlimmableModel() = default;
  // size in 0 ... 1; 0.0 selects the smallest configuration the model offers.
  virtual void SetSlimmableSize(double size) = 0;
  virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;
};

// Sets, for the calling thread only, the prewarm-on-reset flag that models constructed during the
// object's lifetime start with; the previous default comes back on destruction.
class ScopedPrewarmOnResetDefault
{
public:
  explicit ScopedPrewarmOnResetDefault(bool value);
  ~ScopedPrewarmOnResetDefault();
  ScopedPrewarmOnResetDefault(const ScopedPrewarmOnResetDefault&) = delete;
  ScopedPrewarmOnResetDefault& operator=(const ScopedPrewarmOnResetDefault&) = delete;

private:
  bool previous;
};

// Base for models that compute each output sample from a window of past input samples.
// Keeps, per input channel, a float history in which [input_buffer_offset - receptive_field,
// input_buffer_offset) always holds the most recent past input, so that the current block plus its
// look-back window is contiguous.
// A derived process() calls _update_buffers_, reads windows ending at input_buffer_offset + t, and
// ends with _advance_input_buffer_(num_frames). Derived SetMaxBufferSize overrides must call
// Buffer::SetMaxBufferSize (not DSP's), which sizes the history so that process() does not allocate.
class Buffer : public DSP
{
public:
  void SetMaxBufferSize(int max_buffer_size) override;

protected:
  // Throws std::runtime_error for a negative or oversized receptive field and for bad channel counts.
  Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

  // History of 32 x receptive field samples per channel.
  void _set_receptive_field(int new_receptive_field);
  void _set_receptive_field(int new_receptive_field, int input_buffer_size);
  void _reset_input_buffer();
  // Appends the block to the history (growing and zeroing it when the block needs more room, which
  // only happens for blocks larger than any SetMaxBufferSize announced) and zeroes output_buffers.
  virtual void _update_buffers_(double** input, int num_frames);
  // Moves the last receptive_field samples of every channel to the front.
  virtual void _rewind_buffers_();
  void _advance_input_buffer_(int num_frames);

  int receptive_field = 0;
  long input_buffer_offset = 0;
  std::vector<std::vector<float>> input_buffers;
  // One per output channel, each sized to the current block.
  std::vector<std::vector<float>> output_buffers;

private:
  void grow_input_buffers_(long required);
};
} // namespace nam
