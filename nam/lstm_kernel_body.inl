// The LSTM step of lstm_kernel.cpp, compiled once per instruction set (nam/simd/per_instruction_set.inl).

// T vectors of gate rows: the bias plus the gate matrix times x. The columns alternate between P sets of
// sums: each step waits on the one before, so short chains matter more than few additions at the end.
template <int T>
NAM_SIMD_FN void gate_tile(const float* weight, long rows, const float* bias, const float* x, int n,
                           float* out) noexcept
{
  constexpr int P = W == 16 ? 4 : 3; // with four vectors of rows: 16 and 12 sums, as many as the registers allow
  V acc[P][T];
  for (int t = 0; t < T; t++)
  {
    acc[0][t] = load(bias + t * W);
    for (int p = 1; p < P; p++)
      acc[p][t] = splat(0.0f);
  }
  int j = 0;
  for (; j + P <= n; j += P)
    for (int p = 0; p < P; p++)
    {
      const V xj = splat(x[j + p]);
      const float* column = weight + (long)(j + p) * rows;
      for (int t = 0; t < T; t++)
        acc[p][t] = madd(load(column + t * W), xj, acc[p][t]);
    }
  for (; j < n; j++)
  {
    const V xj = splat(x[j]);
    const float* column = weight + (long)j * rows;
    for (int t = 0; t < T; t++)
      acc[0][t] = madd(load(column + t * W), xj, acc[0][t]);
  }
  // Pairwise: two levels of additions instead of P - 1 in a row.
  for (int t = 0; t < T; t++)
  {
    const V sum = P == 4 ? (acc[0][t] + acc[1][t]) + (acc[2][t] + acc[3][t]) : (acc[0][t] + acc[1][t]) + acc[2][t];
    store(out + t * W, sum);
  }
}

// All gate rows, four vectors of rows at a time; the tiles are independent, so they overlap.
NAM_SIMD_FN void compute_gates(const nam::lstm::detail::CellArrays& c, long rows) noexcept
{
  const int n = c.input_size + c.hidden_size;
  const long vectors = rows / W;
  long v = 0;
  for (; v + 4 <= vectors; v += 4)
    gate_tile<4>(c.weight + v * W, rows, c.bias + v * W, c.xh, n, c.gates + v * W);
  switch (vectors - v)
  {
  case 3:
    gate_tile<3>(c.weight + v * W, rows, c.bias + v * W, c.xh, n, c.gates + v * W);
    break;
  case 2:
    gate_tile<2>(c.weight + v * W, rows, c.bias + v * W, c.xh, n, c.gates + v * W);
    break;
  case 1:
    gate_tile<1>(c.weight + v * W, rows, c.bias + v * W, c.xh, n, c.gates + v * W);
    break;
  default:
    break;
  }
}

template <bool Fast> NAM_SIMD_FN V gate_sigmoid(V x) noexcept
{
  return Fast ? fast_sigmoid(x) : sigmoid(x);
}
template <bool Fast> NAM_SIMD_FN V gate_tanh(V x) noexcept
{
  return Fast ? fast_tanh(x) : tanh(x);
}

// c = sigma(f) c + sigma(i) tanh(g), h = sigma(o) tanh(c), a vector of units at a time. The last vector
// may run past H: it reads other gates' rows or the zero slack, and writes into the slack of the cell and
// of the hidden state, where nothing reads it as data. Those values stay bounded (|h| <= 1.01).
template <bool Fast> NAM_SIMD_FN void update_state(const nam::lstm::detail::CellArrays& c) noexcept
{
  const int H = c.hidden_size;
  float* h = c.xh + c.input_size;
  for (int k = 0; k < H; k += W)
  {
    const float* g = c.gates + k;
    const V input_gate = gate_sigmoid<Fast>(load(g));
    const V forget_gate = gate_sigmoid<Fast>(load(g + H));
    const V candidate = gate_tanh<Fast>(load(g + 2 * H));
    const V output_gate = gate_sigmoid<Fast>(load(g + 3 * H));
    const V cell = madd(forget_gate, load(c.cell + k), input_gate * candidate);
    store(c.cell + k, cell);
    store(h + k, output_gate * gate_tanh<Fast>(cell));
  }
}

// The lanes are summed pairwise, log2(W) levels deep instead of W additions in a row. (Shuffling the
// halves together in registers made hidden size 16 faster and 24 slower, by about 5 % each.)
NAM_SIMD_FN float head_output(const float* weight, const float* hidden, int H) noexcept
{
  V acc = splat(0.0f);
  for (int k = 0; k < H; k += W)
    acc = madd(load(weight + k), load(hidden + k), acc);
  float lanes[W];
  store(lanes, acc);
  for (int half = W / 2; half >= 1; half /= 2)
    for (int l = 0; l < half; l++)
      lanes[l] += lanes[l + half];
  return lanes[0];
}

template <bool Fast>
NAM_SIMD_TARGET void run_stack(const nam::lstm::detail::StackArrays& s, const float* input, float* output,
                               int num_frames) noexcept
{
  using nam::lstm::detail::padded;
  const nam::lstm::detail::CellArrays& first = s.cells[0];
  const nam::lstm::detail::CellArrays& last = s.cells[s.num_layers - 1];
  const int I = first.input_size;
  const int H = last.hidden_size;
  for (int t = 0; t < num_frames; t++)
  {
    for (int j = 0; j < I; j++)
      first.xh[j] = input[(long)t * I + j];
    for (int layer = 0; layer < s.num_layers; layer++)
    {
      const nam::lstm::detail::CellArrays& c = s.cells[layer];
      if (layer > 0)
        std::memcpy(c.xh, s.cells[layer - 1].xh + s.cells[layer - 1].input_size, sizeof(float) * H);
      compute_gates(c, padded(4L * c.hidden_size));
      update_state<Fast>(c);
    }
    const float* hidden = last.xh + last.input_size;
    for (int k = 0; k < s.out_channels; k++)
      output[(long)t * s.out_channels + k] =
          s.head_bias[k] + head_output(s.head_weight + k * padded(H), hidden, H);
  }
}
