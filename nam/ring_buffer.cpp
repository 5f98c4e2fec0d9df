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
  // Column-major input into row-major storage: one contiguous destination run per channel.
  const long rows = _storage.rows();
  const long cols = _storage.cols();
  const long stride = input.outerStride();
  const float* source = input.data();
  for (long row = 0; row < rows; row++)
  {
    float* destination = _storage.data() + row * cols + _write_pos;
    for (long t = 0; t < num_frames; t++)
      destination[t] = source[t * stride + row];
  }
}

void RingBuffer::Rewind() noexcept
{
  // Each row is contiguous. The two ranges may overlap when Rewind is called early; memmove copes.
  const long cols = _storage.cols();
  if (_max_lookback > 0 && _write_pos != _max_lookback)
    for (long row = 0; row < _storage.rows(); row++)
    {
      float* data = _storage.data() + row * cols;
      std::memmove(data, data + (_write_pos - _max_lookback), sizeof(float) * _max_lookback);
    }
  _write_pos = _max_lookback;
}
} // namespace nam
