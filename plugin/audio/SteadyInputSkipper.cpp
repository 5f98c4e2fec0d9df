#include "plugin/audio/SteadyInputSkipper.h"

#include <cmath>
#include <cstring>

namespace quenby_sound
{
namespace
{
std::uint64_t bitsOf(double x) noexcept
{
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}
} // namespace

void SteadyInputSkipper::forget() noexcept
{
  fedModel = nullptr;
  heldRun = 0;
}

void SteadyInputSkipper::run(nam::DSP& model, double* input, double* output, int n) noexcept
{
  model.process(&input, &output, n);
}

void SteadyInputSkipper::process(nam::DSP& model, double* input, double* output, int n) noexcept
{
  if (n <= 0)
    return;
  if (&model != fedModel)
  {
    forget();
    fedModel = &model;
  }
  const long memory = model.GetMemorySamples();
  if (memory < 0)
  {
    heldRun = 0;
    run(model, input, output, n);
    return;
  }
  const long steady = memory + 1;
  int start = 0;
  while (start < n)
  {
    if (heldRun >= steady)
    {
      // Known outputs while the value holds; each input is read before its output is written, as the
      // two may share a buffer.
      while (start < n && bitsOf(input[start]) == heldBits)
        output[start++] = heldOutput;
      if (start == n)
        return;
      heldRun = 0;
    }
    // Run the model up to the sample that completes a steady stretch, or to the end of the block.
    int end = start;
    while (end < n && heldRun < steady)
    {
      const std::uint64_t bits = bitsOf(input[end]);
      if (bits == heldBits && heldRun > 0)
        ++heldRun;
      else
      {
        heldBits = bits;
        heldRun = std::isfinite(input[end]) ? 1 : 0;
      }
      ++end;
    }
    run(model, input + start, output + start, end - start);
    if (heldRun >= steady)
      heldOutput = output[end - 1];
    start = end;
  }
}
} // namespace quenby_sound
