// The block routines of vector_activations.cpp, compiled once per instruction set (nam/simd/per_instruction_set.inl).

// f over a run: whole vectors in place, the tail through a vector on the stack, so nothing past the run
// is read or written.
template <typename F> NAM_SIMD_FN void map_in_place(float* data, long size, F f) noexcept
{
  long i = 0;
  for (; i + W <= size; i += W)
    store(data + i, f(load(data + i)));
  if (i < size)
  {
    float tail[W] = {};
    std::memcpy(tail, data + i, sizeof(float) * (size - i));
    store(tail, f(load(tail)));
    std::memcpy(data + i, tail, sizeof(float) * (size - i));
  }
}

// Function objects rather than lambdas: a lambda would not carry the instruction set's target.
struct TanhOf
{
  NAM_SIMD_FN V operator()(V x) const noexcept { return tanh(x); }
};
struct SigmoidOf
{
  NAM_SIMD_FN V operator()(V x) const noexcept { return sigmoid(x); }
};
struct SwishOf
{
  NAM_SIMD_FN V operator()(V x) const noexcept { return swish(x); }
};
struct FastTanhOf
{
  NAM_SIMD_FN V operator()(V x) const noexcept { return fast_tanh(x); }
};

NAM_SIMD_TARGET void tanh_run(float* data, long size) noexcept
{
  map_in_place(data, size, TanhOf{});
}
NAM_SIMD_TARGET void sigmoid_run(float* data, long size) noexcept
{
  map_in_place(data, size, SigmoidOf{});
}
NAM_SIMD_TARGET void swish_run(float* data, long size) noexcept
{
  map_in_place(data, size, SwishOf{});
}
NAM_SIMD_TARGET void fast_tanh_run(float* data, long size) noexcept
{
  map_in_place(data, size, FastTanhOf{});
}
