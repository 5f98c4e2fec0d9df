/*
 * Builds and runs the post-stack head, a chain of convolutions each preceded by its own activation
 * instance. The constructor validates HeadParams and then chains widths: the first convolution
 * takes in_channels, the middle ones channels, and the last out_channels. count_weights follows
 * the same chain from the parameters alone, so a weight list can be sized before a Head exists.
 * process hands each convolution's output to the next by pointer, without copying.
 */
#include "nam/wavenet/head.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace wavenet
{
namespace detail
{
namespace
{
// Upper bound on every width and kernel size the head accepts.
constexpr int kMaxWidth = 1 << 16;

void check_params(const HeadParams& p)
{
  if (p.kernel_sizes.empty())
    throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
  for (int k : p.kernel_sizes)
    if (k < 1)
      throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
  for (int width : {p.in_channels, p.channels, p.out_channels})
    if (width < 1 || width > kMaxWidth)
      throw std::runtime_error("WaveNet Head: in_channels, channels and out_channels must be between 1 and " +
                               std::to_string(kMaxWidth));
  for (int k : p.kernel_sizes)
    if (k > kMaxWidth)
      throw std::runtime_error("WaveNet Head: kernel_sizes entries must be at most " +
                               std::to_string(kMaxWidth));
}
} // namespace

Head::Head(const HeadParams& params) : _in_channels(params.in_channels), _out_channels(params.out_channels)
{
  check_params(params);
  int width = params.in_channels;
  for (size_t i = 0; i < params.kernel_sizes.size(); i++)
  {
    auto activation = activations::Activation::get_activation(params.activation);
    if (!activation)
      throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
    _activations.push_back(std::move(activation));
    // Example: kernel_sizes {3, 1}, in_channels 16, channels 8, out_channels 1 gives a 16 to 8
    // convolution of kernel 3, then an 8 to 1 convolution of kernel 1.
    const int out = i + 1 == params.kernel_sizes.size() ? params.out_channels : params.channels;
    _convs.emplace_back(width, out, params.kernel_sizes[i], 1, 1, 1);
    width = out;
  }
}

long Head::count_weights(const HeadParams& p)
{
  check_params(p);
  long total = 0;
  long width = p.in_channels;
  for (size_t i = 0; i < p.kernel_sizes.size(); i++)
  {
    const long out = i + 1 == p.kernel_sizes.size() ? p.out_channels : p.channels;
    // Kernel times input width times output width, plus one bias per output. In the example above,
    // 3 x 16 x 8 + 8 = 392 and 1 x 8 x 1 + 1 = 9, for 401 in total.
    total += p.kernel_sizes[i] * width * out + out;
    width = out;
  }
  return total;
}

long Head::get_num_weights() const
{
  long total = 0;
  for (const Conv1D& conv : _convs)
    total += conv.get_num_weights();
  return total;
}

// The iterator is advanced by reference, so the convolutions take consecutive slices in chain
// order.
void Head::set_weights_(std::vector<float>::iterator& weights)
{
  for (Conv1D& conv : _convs)
    conv.set_weights_(weights);
}

void Head::SetMaxBufferSize(int max_buffer_size)
{
  for (Conv1D& conv : _convs)
    conv.SetMaxBufferSize(max_buffer_size);
}

void Head::process(Eigen::MatrixXf& x, int num_frames) noexcept
{
  Eigen::MatrixXf* input = &x;
  for (size_t i = 0; i < _convs.size(); i++)
  {
    // Whole columns are contiguous, so the activation can run over the block in one call.
    _activations[i]->apply(input->data(), static_cast<long>(input->rows()) * num_frames);
    _convs[i].Process(*input, num_frames);
    input = &_convs[i].GetOutput();
  }
}

bool Head::runs_column_by_column() const
{
  for (const Conv1D& conv : _convs)
    if (!conv.runs_column_by_column())
      return false;
  return true;
}

int Head::receptive_field() const
{
  // Each kernel of size k adds k - 1 past frames. For kernels {3, 1}, the field is 1 + 2 + 0 = 3.
  int field = 1;
  for (const Conv1D& conv : _convs)
    field += static_cast<int>(conv.get_kernel_size()) - 1;
  return field;
}
} // namespace detail
} // namespace wavenet
} // namespace nam
