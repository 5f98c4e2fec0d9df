#pragma once

namespace nam
{
namespace lstm
{
namespace detail
{
// Gate rows and other per-unit arrays are padded to whole multiples of this many floats (the widest
// vector), and every array the kernels write keeps this much slack after it, so that they work on whole
// vectors only. Padding rows hold zeros.
constexpr int kPad = 16;
constexpr long padded(long n)
{
  return (n + kPad - 1) / kPad * kPad;
}

// One cell's arrays, owned by LSTMCell. Gate order in the rows: input, forget, cell candidate, output,
// H rows each, then zero rows up to `rows` = padded(4H).
struct CellArrays
{
  const float* weight; // column j of the (rows x (I + H)) gate matrix at weight + j * rows
  const float* bias;   // rows
  float* xh;           // the input (I) then the hidden state (H), then kPad of slack
  float* gates;        // rows + kPad, the slack zero
  float* cell;         // padded(H)
  int input_size;
  int hidden_size;
};

// The whole stack: its cells, then the dense head over the last hidden state.
struct StackArrays
{
  const CellArrays* cells;
  int num_layers; // at least 1
  const float* head_weight; // output k's weights at head_weight + k * padded(H), zero beyond H
  const float* head_bias;
  int out_channels;
};

// Runs num_frames time steps: input frame t at input + t * I, output frame t to output + t * out_channels.
// Audio thread; touches nothing but the arrays.
using StackRunner = void (*)(const StackArrays& stack, const float* input, float* output, int num_frames) noexcept;

// The runner for the active instruction set (nam/instruction_sets.h), with the library-accurate activations
// or with the fast-tanh approximations.
StackRunner pick_stack_runner(bool fast_tanh) noexcept;
} // namespace detail
} // namespace lstm
} // namespace nam
