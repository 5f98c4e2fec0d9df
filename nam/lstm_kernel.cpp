/*
 * Builds the LSTM stack kernels from a shared body file and returns the one for the active
 * instruction set and tanh mode.
 */
#include "nam/lstm_kernel.h"

#include "nam/instruction_sets.h"
#include "nam/simd/ops.h"

namespace nam
{
namespace lstm
{
namespace detail
{
namespace
{
#define NAM_SIMD_BODY "nam/lstm_kernel_body.inl"
#include "nam/simd/per_instruction_set.inl"
#undef NAM_SIMD_BODY
} // namespace

StackRunner pick_stack_runner(bool fast_tanh) noexcept
{
  // Each tanh mode is its own template instantiation.
  return fast_tanh ? NAM_SIMD_PICK(run_stack<true>) : NAM_SIMD_PICK(run_stack<false>);
}
} // namespace detail
} // namespace lstm
} // namespace nam
