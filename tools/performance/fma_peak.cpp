// The machine's multiply-add peak, with and without fused multiply-adds, for the roofline in docs/performance.md: 16 independent FMA chains
// per vector width, timed against the time-stamp counter. Not part of the build:
//   g++ -O2 -o /tmp/fma_peak tools/performance/fma_peak.cpp && taskset -c 1 /tmp/fma_peak
#include <immintrin.h>
#include <x86intrin.h>

#include <cstdio>

#define CHAINS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)

// One function per width, lane multiply-adds per counter cycle. Written out through a macro: the
// chains must live in registers, which a template over the intrinsics did not manage.
#define PEAK(NAME, TARGET, V, LANES, SET1, FIRST)                                                             \
  __attribute__((target(TARGET), noinline)) double NAME(long iterations)                                     \
  {                                                                                                          \
    const V a = SET1(0.5f), b = SET1(0.999f);                                                                \
    CHAINS(DECLARE_##NAME)                                                                                   \
    const auto start = __rdtsc();                                                                            \
    for (long n = 0; n < iterations; n++)                                                                    \
    {                                                                                                        \
      CHAINS(STEP_##NAME)                                                                                    \
      __asm__ volatile("" ::: "memory");                                                                     \
    }                                                                                                        \
    const auto end = __rdtsc();                                                                              \
    V sum = a;                                                                                               \
    CHAINS(ADD_##NAME)                                                                                       \
    volatile float sink = FIRST(sum);                                                                        \
    (void)sink;                                                                                              \
    return (double)iterations * 16 * LANES / (double)(end - start);                                          \
  }

// The portable path has no fused multiply-add: a multiply and an add per lane multiply-add.
#define DECLARE_peak128(i) __m128 c##i = _mm_set1_ps((float)(i));
#define STEP_peak128(i) c##i = _mm_add_ps(_mm_mul_ps(c##i, b), a);
#define ADD_peak128(i) sum = _mm_add_ps(sum, c##i);
PEAK(peak128, "sse2", __m128, 4, _mm_set1_ps, _mm_cvtss_f32)

#define DECLARE_peak256(i) __m256 c##i = _mm256_set1_ps((float)(i));
#define STEP_peak256(i) c##i = _mm256_fmadd_ps(c##i, b, a);
#define ADD_peak256(i) sum = _mm256_add_ps(sum, c##i);
PEAK(peak256, "avx2,fma", __m256, 8, _mm256_set1_ps, _mm256_cvtss_f32)

#define DECLARE_peak512(i) __m512 c##i = _mm512_set1_ps((float)(i));
#define STEP_peak512(i) c##i = _mm512_fmadd_ps(c##i, b, a);
#define ADD_peak512(i) sum = _mm512_add_ps(sum, c##i);
PEAK(peak512, "avx512f", __m512, 16, _mm512_set1_ps, _mm512_cvtss_f32)

int main()
{
  __builtin_cpu_init();
  for (int repetition = 0; repetition < 3; repetition++)
  {
    std::printf("128-bit without FMA: %.1f   ", peak128(50000000));
    std::printf("256-bit: %.1f lane multiply-adds per counter cycle", peak256(50000000));
    if (__builtin_cpu_supports("avx512f"))
      std::printf("   512-bit: %.1f", peak512(50000000));
    std::printf("\n");
  }
}
