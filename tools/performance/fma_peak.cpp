// The machine's multiply-add peak for the roofline in docs/performance.md: 16 independent FMA chains
// per vector width, timed against the time-stamp counter. Not part of the build:
//   g++ -O2 -o /tmp/fma_peak tools/performance/fma_peak.cpp && taskset -c 1 /tmp/fma_peak
#include <immintrin.h>
#include <x86intrin.h>

#include <cstdio>

#define CHAINS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)

// Lane multiply-adds per counter cycle.
__attribute__((target("avx2,fma"), noinline)) double peak256(long iterations)
{
  const __m256 a = _mm256_set1_ps(0.5f), b = _mm256_set1_ps(0.999f);
#define DECLARE(i) __m256 c##i = _mm256_set1_ps((float)(i));
  CHAINS(DECLARE)
#undef DECLARE
  const auto start = __rdtsc();
  for (long n = 0; n < iterations; n++)
  {
#define STEP(i) c##i = _mm256_fmadd_ps(c##i, b, a);
    CHAINS(STEP)
#undef STEP
    __asm__ volatile("" ::: "memory");
  }
  const auto end = __rdtsc();
  __m256 sum = a;
#define ADD(i) sum = _mm256_add_ps(sum, c##i);
  CHAINS(ADD)
#undef ADD
  volatile float sink = _mm256_cvtss_f32(sum);
  (void)sink;
  return (double)iterations * 16 * 8 / (double)(end - start);
}

__attribute__((target("avx512f"), noinline)) double peak512(long iterations)
{
  const __m512 a = _mm512_set1_ps(0.5f), b = _mm512_set1_ps(0.999f);
#define DECLARE(i) __m512 c##i = _mm512_set1_ps((float)(i));
  CHAINS(DECLARE)
#undef DECLARE
  const auto start = __rdtsc();
  for (long n = 0; n < iterations; n++)
  {
#define STEP(i) c##i = _mm512_fmadd_ps(c##i, b, a);
    CHAINS(STEP)
#undef STEP
    __asm__ volatile("" ::: "memory");
  }
  const auto end = __rdtsc();
  __m512 sum = a;
#define ADD(i) sum = _mm512_add_ps(sum, c##i);
  CHAINS(ADD)
#undef ADD
  volatile float sink = _mm512_cvtss_f32(sum);
  (void)sink;
  return (double)iterations * 16 * 16 / (double)(end - start);
}

int main()
{
  __builtin_cpu_init();
  for (int repetition = 0; repetition < 3; repetition++)
  {
    std::printf("256-bit: %.1f lane multiply-adds per counter cycle", peak256(50000000));
    if (__builtin_cpu_supports("avx512f"))
      std::printf("   512-bit: %.1f", peak512(50000000));
    std::printf("\n");
  }
}
