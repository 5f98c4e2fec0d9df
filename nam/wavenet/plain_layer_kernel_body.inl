// The plain layer's block kernel, written once and compiled once per instruction set: plain_layer_kernel.cpp
// includes this file inside a namespace that first defines
//   NAM_KERNEL_TARGET  the instruction set attribute (or nothing),
//   NAM_KERNEL_FN      the same plus always-inline,
//   struct Ops         the vector type V, its width W, the vectors of frames a step works on (U), and load,
//                      store, splat, madd (a * b + c), add, mul, max and min, built for the same instruction
//                      set.
// Every function carries the instruction set itself: a helper without it could not inline the vector
// operations, and a lambda would not inherit it.

// Leaky ReLU as the larger (slopes up to 1) or the smaller (steeper slopes) of v and slope * v: two
// operations instead of a compare and a blend, with the same result.
NAM_KERNEL_FN Ops::V leaky_relu(Ops::V v, Ops::V slope, bool steep) noexcept
{
  const Ops::V scaled = Ops::mul(v, slope);
  return steep ? Ops::min(v, scaled) : Ops::max(v, scaled);
}

// U vectors of frames from frame t0: the convolution with bias and mix-in, before the activation. Tap 0
// reaches farthest back; the last tap is the input at the same frame.
template <int C, int U>
NAM_KERNEL_FN void convolve(const PlainLayerKernel::Block& b, long t0, Ops::V (&acc)[U][C]) noexcept
{
  constexpr int W = Ops::W;
  const long hs = b.taps.history_stride, d = b.taps.dilation, K = b.taps.kernel_size;
  const float* now = b.taps.history + b.taps.position + t0;
  for (int u = 0; u < U; u++)
  {
    const Ops::V condition = Ops::load(b.condition + t0 + u * W);
    for (int o = 0; o < C; o++)
      acc[u][o] = Ops::madd(Ops::splat(b.mixin_weight[o]), condition, Ops::splat(b.conv_bias[o]));
  }
  for (long k = 0; k < K; k++)
  {
    const float* column = now - d * (K - 1 - k);
    Ops::V x[U][C];
    for (int i = 0; i < C; i++)
      for (int u = 0; u < U; u++)
        x[u][i] = Ops::load(column + i * hs + u * W);
    const float* wk = b.conv_weight + k * C * C;
    for (int o = 0; o < C; o++)
      for (int i = 0; i < C; i++)
      {
        const Ops::V w = Ops::splat(wk[o * C + i]);
        for (int u = 0; u < U; u++)
          acc[u][o] = Ops::madd(w, x[u][i], acc[u][o]);
      }
  }
}

// From the activated signal a: output = input + (W1 a + b1), head += a.
template <int C, int U>
NAM_KERNEL_FN void finish(const PlainLayerKernel::Block& b, long t0, const Ops::V (&a)[U][C]) noexcept
{
  constexpr int W = Ops::W;
  const float* now = b.taps.history + b.taps.position + t0;
  for (int o = 0; o < C; o++)
    for (int u = 0; u < U; u++)
    {
      Ops::V y = Ops::splat(b.layer1x1_bias[o]);
      for (int i = 0; i < C; i++)
        y = Ops::madd(Ops::splat(b.layer1x1_weight[o * C + i]), a[u][i], y);
      const long at = t0 + u * W;
      Ops::store(b.output + o * b.output_stride + at,
                 Ops::add(Ops::load(now + o * b.taps.history_stride + u * W), y));
      float* head = b.head + o * b.head_stride + at;
      Ops::store(head, Ops::add(Ops::load(head), a[u][o]));
    }
}

enum class Pass
{
  kInline, // everything in one pass, the leaky ReLU inline
  kToZ,    // the convolution into z, for the activation's own routine
  kFromZ,  // the rest from the activated z
};

// One step of pass P over U vectors of frames from t0.
template <int C, int U, Pass P> NAM_KERNEL_FN void step(const PlainLayerKernel::Block& b, long t0) noexcept
{
  constexpr int W = Ops::W;
  Ops::V a[U][C];
  if (P == Pass::kFromZ)
    for (int u = 0; u < U; u++)
      for (int o = 0; o < C; o++)
        a[u][o] = Ops::load(b.z + o * b.z_stride + t0 + u * W);
  else
    convolve<C, U>(b, t0, a);
  if (P == Pass::kToZ)
  {
    for (int u = 0; u < U; u++)
      for (int o = 0; o < C; o++)
        Ops::store(b.z + o * b.z_stride + t0 + u * W, a[u][o]);
    return;
  }
  if (P == Pass::kInline)
  {
    const Ops::V slope = Ops::splat(b.negative_slope);
    const bool steep = b.negative_slope > 1.0f;
    for (int u = 0; u < U; u++)
      for (int o = 0; o < C; o++)
        a[u][o] = leaky_relu(a[u][o], slope, steep);
  }
  finish<C, U>(b, t0, a);
}

// Pass P over the block's vectors of W frames, U at a time, then the odd ones out.
template <int C, int U, Pass P> NAM_KERNEL_FN void run_pass(const PlainLayerKernel::Block& b) noexcept
{
  constexpr int W = Ops::W;
  static_assert(W <= PlainLayerKernel::kSlack, "a vector may not run past the rows' slack");
  const int groups = (b.num_frames + W - 1) / W;
  int g = 0;
  for (; g + U <= groups; g += U)
    step<C, U, P>(b, static_cast<long>(g) * W);
  for (; g < groups; g++)
    step<C, 1, P>(b, static_cast<long>(g) * W);
}

template <int C, int U> NAM_KERNEL_FN void run_block(const PlainLayerKernel::Block& b) noexcept
{
  if (b.activation == nullptr)
  {
    run_pass<C, U, Pass::kInline>(b);
    return;
  }
  run_pass<C, U, Pass::kToZ>(b);
  for (int o = 0; o < C; o++)
    b.activation->apply(b.z + o * b.z_stride, b.num_frames);
  run_pass<C, U, Pass::kFromZ>(b);
}

// The runner the kernel object calls, one per channel count.
template <int C> NAM_KERNEL_TARGET void run(const PlainLayerKernel::Block& b) noexcept
{
  run_block<C, Ops::U>(b);
}

// The head convolution, one output and up to two vectors of frames at a time. Its taps are many and its
// outputs few, so the taps are spread over four partial sums: one long chain of multiply-adds would wait on
// each one's latency.
template <int U> NAM_KERNEL_FN void head_step(const PlainHeadKernel::Block& b, int C, int h, long t0) noexcept
{
  constexpr int W = Ops::W, P = 4;
  const long hs = b.taps.history_stride, d = b.taps.dilation, K = b.taps.kernel_size;
  const float* now = b.taps.history + b.taps.position + t0;
  Ops::V acc[U][P];
  for (int u = 0; u < U; u++)
  {
    acc[u][0] = Ops::splat(b.bias[h]);
    for (int p = 1; p < P; p++)
      acc[u][p] = Ops::splat(0.0f);
  }
  for (long k = 0; k < K; k++)
  {
    const float* column = now - d * (K - 1 - k);
    const float* w = b.weight + (k * b.head_size + h) * C;
    for (int i = 0; i < C; i++)
    {
      const Ops::V weight = Ops::splat(w[i]);
      for (int u = 0; u < U; u++)
        acc[u][k % P] = Ops::madd(weight, Ops::load(column + i * hs + u * W), acc[u][k % P]);
    }
  }
  for (int u = 0; u < U; u++)
    Ops::store(b.output + h * b.output_stride + t0 + u * W,
               Ops::add(Ops::add(acc[u][0], acc[u][1]), Ops::add(acc[u][2], acc[u][3])));
}

template <int C> NAM_KERNEL_TARGET void run_head(const PlainHeadKernel::Block& b) noexcept
{
  constexpr int W = Ops::W;
  static_assert(W <= RowHistory::kSlack, "a vector may not run past the rows' slack");
  const int groups = (b.num_frames + W - 1) / W;
  for (int h = 0; h < b.head_size; h++)
  {
    int g = 0;
    for (; g + 2 <= groups; g += 2)
      head_step<2>(b, C, h, static_cast<long>(g) * W);
    if (g < groups)
      head_step<1>(b, C, h, static_cast<long>(g) * W);
  }
}
