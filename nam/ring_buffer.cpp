#include "nam/ring_buffer.h"

#include <cstring>
#include <stdexcept>

namespace nam
{
void RingBuffer::SetMaxLookback(long max_lookback)
{
  _max_lookback = max_lookback > 0 ? max_lookback : 0;
}

void RingBuffer::Reset(int channels, int max_buffer_size)
{
  if (channels < 0 || max_buffer_size < 0)
    throw std::invalid_argument("RingBuffer: channels and max_buffer_size must not be negative");
  _max_buffer_size = max_buffer_size;
  _storage.resize(channels, 2 * _max_lookback + max_buffer_size);
  _storage.setZero();
  _write_pos = _max_lookback;
}

void RingBuffer::Write(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) noexcept
{
  if (NeedsRewind(num_frames))
    Rewind();
  _storage.middleCols(_write_pos, num_frames) = input.leftCols(num_frames);
}

void RingBuffer::Rewind() noexcept
{
  // Columns are contiguous in column-major storage, so the history is one run of floats. The two
  // ranges may overlap when Rewind is called early; memmove copes with that.
  const long rows = _storage.rows();
  if (_max_lookback > 0 && rows > 0 && _write_pos != _max_lookback)
    std::memmove(_storage.data(), _storage.data() + (_write_pos - _max_lookback) * rows,
                 sizeof(float) * rows * _max_lookback);
  _write_pos = _max_lookback;
}
} // namespace nam
