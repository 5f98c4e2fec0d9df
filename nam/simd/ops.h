#pragma once

// Vector types and the few operations that need an instruction of their own, once per instruction set.
// Everything else (arithmetic, comparisons, selects, integer shifts) is written with the compiler's vector
// operators, which pick the instructions of the set the calling function is compiled for.

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NAM_SIMD_X86 1
#endif

// Vector values only travel between always-inlined functions of one instruction set, so the note that
// they are passed differently with and without AVX does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace nam
{
namespace simd
{
namespace portable
{
// One SSE register on x86; no fused multiply-add.
struct Ops
{
  typedef float V __attribute__((vector_size(4 * sizeof(float))));
  typedef int VI __attribute__((vector_size(4 * sizeof(int))));
  static constexpr int W = 4;
  static constexpr bool kTable16 = false;
  static inline __attribute__((always_inline)) V madd(V a, V b, V c) noexcept { return a * b + c; }
};
#define NAM_SIMD_PORTABLE_TARGET
} // namespace portable

#ifdef NAM_SIMD_X86
namespace avx2
{
#define NAM_SIMD_AVX2_TARGET __attribute__((target("avx2,fma")))
struct Ops
{
  typedef float V __attribute__((vector_size(8 * sizeof(float))));
  typedef int VI __attribute__((vector_size(8 * sizeof(int))));
  static constexpr int W = 8;
  static constexpr bool kTable16 = false;
  static inline __attribute__((always_inline)) NAM_SIMD_AVX2_TARGET V madd(V a, V b, V c) noexcept
  {
    return (V)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
  }
};
} // namespace avx2

namespace avx512
{
#define NAM_SIMD_AVX512_TARGET __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")))
struct Ops
{
  typedef float V __attribute__((vector_size(16 * sizeof(float))));
  typedef int VI __attribute__((vector_size(16 * sizeof(int))));
  static constexpr int W = 16;
  static inline __attribute__((always_inline)) NAM_SIMD_AVX512_TARGET V madd(V a, V b, V c) noexcept
  {
    return (V)_mm512_fmadd_ps((__m512)a, (__m512)b, (__m512)c);
  }
  // a * 2^floor(n), rounded once, into the subnormals too: one instruction for what takes the other sets
  // two multiplications and four integer operations.
  static inline __attribute__((always_inline)) NAM_SIMD_AVX512_TARGET V scale(V a, V n) noexcept
  {
    // The masked form with every lane on: the plain one leaves this compiler warning of an uninitialised
    // value.
    return (V)_mm512_mask_scalef_ps((__m512)a, (__mmask16)0xffff, (__m512)a, (__m512)n);
  }
  // Lane l of the result is table[index_l mod 16] (the low four bits of each lane of index).
  static constexpr bool kTable16 = true;
  static inline __attribute__((always_inline)) NAM_SIMD_AVX512_TARGET V lookup16(V table, V index) noexcept
  {
    return (V)_mm512_mask_permutexvar_ps((__m512)table, (__mmask16)0xffff, (__m512i)index, (__m512)table);
  }
};
} // namespace avx512
#endif
} // namespace simd
} // namespace nam
