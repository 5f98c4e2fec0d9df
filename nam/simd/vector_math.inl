// Element-wise maths on vectors, written once and compiled once per instruction set: a file includes it
// inside a namespace that first defines
//   struct Ops      the vector types V (floats) and VI (ints of the same width), the width W and madd
//                   (a * b + c, fused where the set has it), from nam/simd/ops.h;
//   NAM_SIMD_FN     inline, always-inline and the instruction set's target attribute.
// Every function carries the target itself: a helper without it could not inline the vector operations.
//
// The transcendental functions stay within a few float ulps of the correctly rounded result over the whole
// float range, keep NaN, and give the library's values at +-0 and +-inf.

using V = Ops::V;
using VI = Ops::VI;
constexpr int W = Ops::W;

NAM_SIMD_FN V splat(float x) noexcept
{
  return V{} + x;
}
NAM_SIMD_FN V load(const float* p) noexcept
{
  V v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
NAM_SIMD_FN void store(float* p, V v) noexcept
{
  std::memcpy(p, &v, sizeof(v));
}
NAM_SIMD_FN V madd(V a, V b, V c) noexcept
{
  return Ops::madd(a, b, c);
}
NAM_SIMD_FN VI bits(V v) noexcept
{
  return (VI)v;
}
NAM_SIMD_FN V from_bits(VI i) noexcept
{
  return (V)i;
}
// Comparisons are false for NaN, so these keep a NaN x.
NAM_SIMD_FN V at_most(V x, float hi) noexcept
{
  return x > hi ? splat(hi) : x;
}
NAM_SIMD_FN V at_least(V x, float lo) noexcept
{
  return x < lo ? splat(lo) : x;
}

// p * 2^n for n a whole number in [-150, 128] (n = shifted - round, see exp_in_range), rounded once also
// where the result is subnormal: 2^n in two halves, or in one where the caller knows the result is a
// normal float. Outside that range the result is meaningless but the arithmetic stays defined (it wraps,
// in unsigned lanes), so that callers may compute it and discard it.
typedef unsigned VU __attribute__((vector_size(W * sizeof(unsigned))));
// 2^(biased - 127) for biased in [1, 254].
NAM_SIMD_FN V power_of_two(VU biased) noexcept
{
  return from_bits((VI)(biased << 23));
}
template <bool kNormal> NAM_SIMD_FN V times_power_of_two(V p, V shifted, float round) noexcept
{
  const VU k = (VU)bits(shifted) - (VU)bits(splat(round));
  if constexpr (kNormal)
    return p * power_of_two(k + 127);
  const VI k1 = (VI)k >> 1; // floor(k / 2): an arithmetic shift
  const VU k2 = k - (VU)k1;
  return p * power_of_two((VU)k1 + 127) * power_of_two(k2 + 127);
}

// 2^(j/16) for j = 0...15, as the nearest float and what it leaves out.
// clang-format off
alignas(64) inline constexpr float kTwoToSixteenths[16] = {
    1.0f,                1.0442737340927124f, 1.0905077457427979f, 1.1387885808944702f,
    1.1892070770263672f, 1.2418577671051025f, 1.2968395948410034f, 1.3542555570602417f,
    1.4142135381698608f, 1.4768261909484863f, 1.5422108173370361f, 1.610490322113037f,
    1.6817928552627563f, 1.7562521696090698f, 1.8340080976486206f, 1.9152065515518188f};
alignas(64) inline constexpr float kTwoToSixteenthsRest[16] = {
    0.0f,            4.8334702e-08f,  -1.3077540e-08f, 5.3862223e-08f,
    3.7976353e-08f,  4.4968381e-08f,  -4.0189995e-08f, -1.0123349e-08f,
    2.4203235e-08f,  -4.5008989e-08f, 8.0709048e-09f,  9.8362172e-09f,
    -2.4755327e-08f, -9.2357704e-09f, -1.1239278e-08f, 9.8453281e-09f};
// clang-format on

// e^x for sets that look up 16 lanes at once and scale by 2^n in one instruction: x = (m / 16) ln2 + r with
// |r| <= ln2 / 32, so that e^r needs only a cubic, and e^x = 2^floor(m / 16) 2^((m mod 16) / 16) e^r.
// shifted = x 16 / ln2 + round, whose low bits hold m. Three multiply-adds fewer in a row than the
// degree-6 polynomial; the LSTM's recurrence waits on two of these per step.
template <class O> NAM_SIMD_FN V exp_by_sixteenths(V x, V shifted, float round) noexcept
{
  constexpr float kLn2Over16Hi = 0.0433197021484375f; // 12 significant bits: m * kLn2Over16Hi is exact
  constexpr float kLn2Over16Lo = 1.9966364561696537e-06f;
  const V m = shifted - round;
  V r = madd(m, splat(-kLn2Over16Hi), x);
  r = madd(m, splat(-kLn2Over16Lo), r);
  V q = madd(r, splat(1.0f / 6.0f), splat(0.5f));
  q = madd(q, r, splat(1.0f)); // (e^r - 1) / r within 1e-8
  const V table = O::lookup16(load(kTwoToSixteenths), shifted);
  const V rest = O::lookup16(load(kTwoToSixteenthsRest), shifted);
  const V p = table + madd(table * r, q, rest);
  return O::scale(p, m * 0.0625f); // the instruction takes the floor of m / 16
}

// e^x for x in [-104, 88.8] (or NaN): x = n ln2 + r with |r| <= ln2 / 2, e^r from a degree-6 polynomial
// (relative error 1e-8, fitted on that interval), and 2^n applied in two halves so that results in the
// subnormal range are rounded once (sets with a 16-lane lookup take exp_by_sixteenths instead). Beyond that
// range e^x is 0 or inf in floats anyway; what this returns there is meaningless, though computing it is
// safe. Callers set those lanes after it rather than clamp x before: a clamp lengthens the chain a
// recurrence (the LSTM's) waits on.
NAM_SIMD_FN V exp_in_range(V x) noexcept
{
  constexpr float kLog2e = 1.44269504088896341f;
  constexpr float kLn2Hi = 0.693359375f; // 9 significant bits: n * kLn2Hi is exact for |n| < 2^15
  constexpr float kLn2Lo = -2.12194440e-4f;
  constexpr float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer kept in the low bits
  if constexpr (Ops::kTable16)
    return exp_by_sixteenths<Ops>(x, madd(x, splat(16.0f * kLog2e), splat(kRound)), kRound);
  const V shifted = madd(x, splat(kLog2e), splat(kRound));
  const V n = shifted - kRound;
  V r = madd(n, splat(-kLn2Hi), x);
  r = madd(n, splat(-kLn2Lo), r);
  // Horner's scheme: Estrin's, three levels instead of six, measured no faster in the LSTM and lost up to
  // an ulp more in the sigmoid.
  V p = splat(0.0013893831f);
  p = madd(p, r, splat(0.0083631258f));
  p = madd(p, r, splat(0.041666944f));
  p = madd(p, r, splat(0.16666578f));
  p = madd(p, r, splat(0.5f));
  p = madd(p, r, splat(1.0f));
  p = madd(p, r, splat(1.0f));
  return times_power_of_two<false>(p, shifted, kRound);
}

// e^(-2a) for a in [0, 9.5] (or NaN; beyond, as exp_in_range): the reduction and polynomial of
// exp_in_range, with the factor -2 folded into the reduction and 2^n applied in one step, as no result here
// is subnormal. The LSTM's recurrence waits on this twice per step.
NAM_SIMD_FN V exp_minus_twice(V a) noexcept
{
  constexpr float kLog2e = 1.44269504088896341f;
  constexpr float kLn2Hi = 0.693359375f;
  constexpr float kLn2Lo = -2.12194440e-4f;
  constexpr float kRound = 12582912.0f;
  if constexpr (Ops::kTable16)
    return exp_by_sixteenths<Ops>(a * -2.0f, madd(a, splat(-32.0f * kLog2e), splat(kRound)), kRound);
  const V shifted = madd(a, splat(-2.0f * kLog2e), splat(kRound));
  const V x = a * -2.0f;
  const V n = shifted - kRound;
  V r = madd(n, splat(-kLn2Hi), x);
  r = madd(n, splat(-kLn2Lo), r);
  V p = splat(0.0013893831f);
  p = madd(p, r, splat(0.0083631258f));
  p = madd(p, r, splat(0.041666944f));
  p = madd(p, r, splat(0.16666578f));
  p = madd(p, r, splat(0.5f));
  p = madd(p, r, splat(1.0f));
  p = madd(p, r, splat(1.0f));
  return times_power_of_two<true>(p, shifted, kRound);
}

// tanh from |x|, the sign put back at the end (so tanh(-0) = -0). Below 0.55 an odd polynomial (relative
// error 6e-9); above, (1 - e^-2|x|) / (1 + e^-2|x|), whose two sums are independent. Past 9.5 the
// result rounds to 1: e^-2|x| is set to 0 there after the exponential (whose result is meaningless that
// far out) rather than clamping its argument before it, which would lengthen the chain the LSTM's
// recurrence waits on.
NAM_SIMD_FN V tanh(V x) noexcept
{
  const VI sign = bits(x) & (VI{} + (int)0x80000000u);
  const V a = from_bits(bits(x) & (VI{} + 0x7fffffff));
  const V z = a * a;
  V q = splat(-0.0066048750f);
  q = madd(q, z, splat(0.021306129f));
  q = madd(q, z, splat(-0.053908806f));
  q = madd(q, z, splat(0.13333111f));
  q = madd(q, z, splat(-0.33333331f));
  const V small = madd(a * z, q, a);
  const V e = a > 9.5f ? splat(0.0f) : exp_minus_twice(a);
  const V large = (1.0f - e) / (1.0f + e);
  const V magnitude = a < 0.55f ? small : large; // NaN takes the second branch and stays NaN
  return from_bits(bits(magnitude) | sign);
}

// 1 / (1 + e^-x), through e^-|x| so that nothing overflows: e^x / (1 + e^x) below zero.
NAM_SIMD_FN V sigmoid(V x) noexcept
{
  const V minus_a = from_bits(bits(x) | (VI{} + (int)0x80000000u));
  // Below -104 the result is 0 already; as in tanh, set after the exponential.
  const V e = minus_a < -104.0f ? splat(0.0f) : exp_in_range(minus_a);
  const V numerator = x >= 0.0f ? splat(1.0f) : e; // NaN takes e, which is NaN
  return numerator / (1.0f + e);
}

NAM_SIMD_FN V swish(V x) noexcept
{
  return x * sigmoid(x);
}

// The rational approximation of nam::activations::fast_tanh, with the same operations in the same order,
// so that it gives the same floats.
NAM_SIMD_FN V fast_tanh(V x) noexcept
{
  x = at_least(at_most(x, 1.0e7f), -1.0e7f);
  const V ax = from_bits(bits(x) & (VI{} + 0x7fffffff));
  const V x2 = x * x;
  const V numerator = x * ((0.821226656f * ax + 0.893229842f) * x2 + (2.45550752f * ax + 2.45550752f));
  const V d = 0.814642727f * x * ax + x;
  const V denominator = from_bits(bits(d) & (VI{} + 0x7fffffff)) * (x2 + 2.44506645f) + 2.44506645f;
  return numerator / denominator;
}

// The logistic function the fast-tanh switch puts in its place: (fast_tanh(x / 2) + 1) / 2.
NAM_SIMD_FN V fast_sigmoid(V x) noexcept
{
  return 0.5f * (fast_tanh(0.5f * x) + 1.0f);
}
