/*
 * Implements the two-half activations that gated and blended WaveNet layers apply to their doubled
 * bottleneck. Each apply() walks the output's columns in chunks of at most kChunk. It copies the
 * top and bottom halves of those columns into member scratch matrices sized by the constructor,
 * runs the activations over the scratch's contiguous storage, and writes the combined result into
 * the matching output columns. Both halves of a chunk are copied out before that chunk's output is
 * written, which is why output may overlap the input's top half. The scratch is per-object state,
 * so one object serves one apply() call at a time.
 */
#include "nam/wavenet/gating_activations.h"

#include <algorithm>
#include <stdexcept>

namespace nam
{
namespace gating_activations
{
namespace
{
// Columns handled per activation call; the scratch matrices hold this many columns.
constexpr Eigen::Index kChunk = 32;

// Runs before the scratch is sized, so a zero or negative count never reaches resize. owner names
// the class in the message.
void check_channels(const char* owner, int channels)
{
  if (channels <= 0)
    throw std::invalid_argument(std::string(owner) + ": number of input channels must be positive");
}
} // namespace

GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> input_activation_,
                                   std::shared_ptr<activations::Activation> gating_activation_, int channels_)
    : input_activation(std::move(input_activation_)), gating_activation(std::move(gating_activation_)),
      channels(channels_)
{
  check_channels("GatingActivation", channels);
  // Fixed for the object's lifetime. For example, 8 channels gives two 8 x 32 matrices.
  input_scratch.resize(channels, kChunk);
  gating_scratch.resize(channels, kChunk);
}

void GatingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
                             Eigen::Ref<Eigen::MatrixXf> output)
{
  const Eigen::Index columns = output.cols();
  for (Eigen::Index start = 0; start < columns; start += kChunk)
  {
    // The last chunk may be short. For example, 70 columns run as chunks of 32, 32 and 6.
    const Eigen::Index n = std::min(kChunk, columns - start);
    // Whole columns of the scratch are contiguous, which is what the activations need.
    input_scratch.leftCols(n) = input.block(0, start, channels, n);
    // The bottom half starts at row channels, so input needs at least 2 x channels rows.
    gating_scratch.leftCols(n) = input.block(channels, start, channels, n);
    // In column-major scratch, the leftmost n columns are the first channels x n floats, for
    // example 8 x 6 = 48 on a short chunk. Columns beyond n are left untouched.
    input_activation->apply(input_scratch.data(), static_cast<long>(channels * n));
    gating_activation->apply(gating_scratch.data(), static_cast<long>(channels * n));
    output.middleCols(start, n) = input_scratch.leftCols(n).cwiseProduct(gating_scratch.leftCols(n));
  }
}

BlendingActivation::BlendingActivation(std::shared_ptr<activations::Activation> input_activation_,
                                       std::shared_ptr<activations::Activation> blend_activation_,
                                       int channels_)
    : input_activation(std::move(input_activation_)), blend_activation(std::move(blend_activation_)),
      channels(channels_)
{
  check_channels("BlendingActivation", channels);
  raw_scratch.resize(channels, kChunk);
  activated_scratch.resize(channels, kChunk);
  blend_scratch.resize(channels, kChunk);
}

void BlendingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
                               Eigen::Ref<Eigen::MatrixXf> output)
{
  const Eigen::Index columns = output.cols();
  for (Eigen::Index start = 0; start < columns; start += kChunk)
  {
    const Eigen::Index n = std::min(kChunk, columns - start);
    raw_scratch.leftCols(n) = input.block(0, start, channels, n);
    // The raw top half is kept unactivated because the blend needs both a and input_activation(a).
    activated_scratch.leftCols(n) = raw_scratch.leftCols(n);
    blend_scratch.leftCols(n) = input.block(channels, start, channels, n);
    input_activation->apply(activated_scratch.data(), static_cast<long>(channels * n));
    blend_activation->apply(blend_scratch.data(), static_cast<long>(channels * n));
    // Per element, with b = 0.25, activated 0.8 and raw 2: 0.25 x 0.8 + 0.75 x 2 = 1.7.
    output.middleCols(start, n) =
        blend_scratch.leftCols(n).cwiseProduct(activated_scratch.leftCols(n)) +
        (1.0f - blend_scratch.leftCols(n).array()).matrix().cwiseProduct(raw_scratch.leftCols(n));
  }
}
} // namespace gating_activations
} // namespace nam
