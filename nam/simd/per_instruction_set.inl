// Compiles the file named by NAM_SIMD_BODY once per instruction set, each copy in a namespace of its own
// (portable, and avx2 and avx512 on x86) with the vector maths and these in scope:
//   Ops              the set's vector types and operations (nam/simd/ops.h),
//   NAM_SIMD_TARGET  the set's target attribute, for the body's entry points,
//   NAM_SIMD_FN      the same plus always-inline, for everything they call.
// Include nam/simd/ops.h first, and this inside the namespace that should hold the three copies.

namespace portable
{
using Ops = ::nam::simd::portable::Ops;
#define NAM_SIMD_TARGET
#define NAM_SIMD_FN inline __attribute__((always_inline))
#include "nam/simd/vector_math.inl"
#include NAM_SIMD_BODY
#undef NAM_SIMD_FN
#undef NAM_SIMD_TARGET
} // namespace portable

#ifdef NAM_SIMD_X86
namespace avx2
{
using Ops = ::nam::simd::avx2::Ops;
#define NAM_SIMD_TARGET NAM_SIMD_AVX2_TARGET
#define NAM_SIMD_FN inline __attribute__((always_inline)) NAM_SIMD_AVX2_TARGET
#include "nam/simd/vector_math.inl"
#include NAM_SIMD_BODY
#undef NAM_SIMD_FN
#undef NAM_SIMD_TARGET
} // namespace avx2

namespace avx512
{
using Ops = ::nam::simd::avx512::Ops;
#define NAM_SIMD_TARGET NAM_SIMD_AVX512_TARGET
#define NAM_SIMD_FN inline __attribute__((always_inline)) NAM_SIMD_AVX512_TARGET
#include "nam/simd/vector_math.inl"
#include NAM_SIMD_BODY
#undef NAM_SIMD_FN
#undef NAM_SIMD_TARGET
} // namespace avx512
#endif

// Picks one of the three copies of `name` for the active instruction set (nam/instruction_sets.h).
#ifdef NAM_SIMD_X86
#define NAM_SIMD_PICK(name)                                                                                  \
  (::nam::detail::active_instruction_set() == ::nam::detail::InstructionSet::kAvx512 ? &avx512::name       \
   : ::nam::detail::active_instruction_set() == ::nam::detail::InstructionSet::kAvx2 ? &avx2::name         \
                                                                                    : &portable::name)
#else
#define NAM_SIMD_PICK(name) (&portable::name)
#endif
