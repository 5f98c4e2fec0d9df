/*
 * Runs tanh, sigmoid, swish and fast tanh in place over a run of floats. Each public function
 * hands the whole run to the per-instruction-set form of its body chosen by NAM_SIMD_PICK, and
 * keeps no state of its own.
 */
#include "nam/vector_activations.h"

#include "nam/instruction_sets.h"
#include "nam/simd/ops.h"

namespace nam
{
namespace activations
{
namespace
{
#define NAM_SIMD_BODY "nam/vector_activations_body.inl"
#include "nam/simd/per_instruction_set.inl"
#undef NAM_SIMD_BODY
} // namespace

void tanh_in_place(float* data, long size) noexcept
{
  NAM_SIMD_PICK(tanh_run)(data, size);
}

void sigmoid_in_place(float* data, long size) noexcept
{
  NAM_SIMD_PICK(sigmoid_run)(data, size);
}

void swish_in_place(float* data, long size) noexcept
{
  NAM_SIMD_PICK(swish_run)(data, size);
}

void fast_tanh_in_place(float* data, long size) noexcept
{
  NAM_SIMD_PICK(fast_tanh_run)(data, size);
}
} // namespace activations
} // namespace nam
