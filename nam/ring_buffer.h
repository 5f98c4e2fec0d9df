#pragma once

#include <Eigen/Dense>

namespace nam
{
// Input history of a causal convolution. Columns are time steps; a reader may look back up to the
// max lookback behind the write position. The storage holds 2 x lookback + max block columns, so
// after a rewind any block fits and rewinds (one copy of lookback columns) stay rare.
//
// The storage is row-major: each channel's history is one contiguous run, which lets the
// convolution kernels load several consecutive frames of a channel at once.
//
// Lifecycle: SetMaxLookback, then Reset (allocates); Write / Read / Advance / Rewind never allocate
// and may run on the audio thread.
class RingBuffer
{
public:
  using Storage = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

  // Plain setter; takes effect at the next Reset. Negative values are treated as 0.
  void SetMaxLookback(long max_lookback);
  long GetMaxLookback() const { return _max_lookback; }

  // Sizes the storage for `channels` rows and blocks of up to `max_buffer_size` frames, zeroes it
  // and puts the write position at the max lookback. Allocates.
  void Reset(int channels, int max_buffer_size);

  // Copies the leftmost num_frames columns of `input` to the write position, rewinding first when
  // they would not fit. Does not move the write position. Audio thread.
  void Write(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept;

  // View of all rows and num_frames columns starting `lookback` columns behind the write position;
  // lookback 0 is the block just written. Audio thread.
  Eigen::Block<const Storage> Read(int num_frames, long lookback) const noexcept
  {
    return Eigen::Block<const Storage>(_storage, 0, _write_pos - lookback, _storage.rows(), num_frames);
  }

  void Advance(int num_frames) noexcept { _write_pos += num_frames; }
  bool NeedsRewind(int num_frames) const noexcept { return _write_pos + num_frames > (long)_storage.cols(); }

  // Moves the max lookback columns before the write position to the front. Audio thread.
  void Rewind() noexcept;

  long GetWritePosition() const noexcept { return _write_pos; }
  int GetMaxBufferSize() const noexcept { return _max_buffer_size; }
  const Storage& GetStorage() const noexcept { return _storage; }

private:
  Storage _storage;
  long _write_pos = 0;
  long _max_lookback = 0;
  int _max_buffer_size = 0;
};
} // namespace nam
