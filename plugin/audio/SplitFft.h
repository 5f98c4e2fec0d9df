#pragma once

#include <cstddef>
#include <vector>

// Marks a loop function to be compiled twice, plain and for AVX2, the version picked when the program
// loads. Under ThreadSanitizer the picking would run before the sanitizer's runtime is ready and
// crash, so there the plain version alone is built; both give the same bits anyway.
#if defined(__SANITIZE_THREAD__)
#define GRAVELHORN_WIDE_LOOP
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GRAVELHORN_WIDE_LOOP
#endif
#endif
#ifndef GRAVELHORN_WIDE_LOOP
#define GRAVELHORN_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#endif

// A radix-2 complex FFT on separate real and imaginary arrays, for the cabinet's convolution. The
// forward transform leaves its bins in bit-reversed order and the inverse takes them in that order:
// a convolution only multiplies spectra bin by bin, so the reordering is never needed. The inverse is
// unscaled (it returns size() times the signal). Every operation runs in one fixed order, so results
// are the same on every processor.
// Lifecycle: constructed (allocates) off the audio thread, then const and shared by any thread.
class SplitFft
{
public:
  // size: a power of two, at least 2.
  explicit SplitFft(int size);

  int size() const { return n; }
  // Natural order in, bit-reversed order out.
  void forward(float* re, float* im) const;
  // Bit-reversed order in, natural order out, size() times the signal.
  void inverse(float* re, float* im) const;
  // Where bin k sits in the forward transform's output.
  int positionOf(int bin) const { return reversed[(std::size_t)bin]; }

private:
  int n;
  // Twiddles exp(-2 pi i k / (2 h)) for each butterfly span h, stored from offset h - 1.
  std::vector<float> twiddleRe, twiddleIm;
  std::vector<int> reversed;
};
