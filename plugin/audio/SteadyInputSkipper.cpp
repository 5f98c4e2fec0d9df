#include "plugin/audio/SteadyInputSkipper.h"

#include <algorithm>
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

double valueOf(std::uint64_t bits) noexcept
{
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
} // namespace

void SteadyInputSkipper::prepare(int newPeriod, int newMaxBlock)
{
  period = std::max(1, newPeriod);
  maxBlock = std::max(1, newMaxBlock);
  inputs.assign(static_cast<size_t>(period), 0);
  outputs.assign(static_cast<size_t>(period), 0.0);
  catchUpInput.assign(static_cast<size_t>(period), 0.0);
  catchUpOutput.assign(static_cast<size_t>(period), 0.0);
  forget();
}

void SteadyInputSkipper::forget() noexcept
{
  fedModel = nullptr;
  next = 0;
  seen = 0;
  heldRun = 0;
  cycleRun = 0;
  skipped = 0;
  mode = Mode::running;
}

void SteadyInputSkipper::run(nam::DSP& model, double* input, double* output, int n) noexcept
{
  model.process(&input, &output, n);
}

int SteadyInputSkipper::previous(int count) const noexcept
{
  return (next - count % period + period) % period;
}

void SteadyInputSkipper::catchUp(nam::DSP& model) noexcept
{
  const int missed = static_cast<int>(skipped % period);
  skipped = 0;
  // The last `missed` inputs, which end just before the current one at `next`.
  for (int i = 0; i < missed; ++i)
    catchUpInput[static_cast<size_t>(i)] = valueOf(inputs[static_cast<size_t>(previous(missed - i))]);
  for (int start = 0; start < missed; start += maxBlock)
    run(model, catchUpInput.data() + start, catchUpOutput.data() + start, std::min(maxBlock, missed - start));
}

int SteadyInputSkipper::skipHeld(const double* input, double* output, int n) noexcept
{
  const std::uint64_t held = inputs[static_cast<size_t>(previous(1))];
  const double known = outputs[static_cast<size_t>(previous(1))];
  int i = 0;
  while (i < n && bitsOf(input[i]) == held)
    output[i++] = known;
  // The rings keep the true last inputs and outputs: the held value and its output.
  for (int k = 0; k < std::min(i, period); ++k)
  {
    inputs[static_cast<size_t>(next)] = held;
    outputs[static_cast<size_t>(next)] = known;
    next = next + 1 == period ? 0 : next + 1;
  }
  next = (next + (i - std::min(i, period)) % period) % period;
  seen = std::min(seen + i, period);
  return i;
}

int SteadyInputSkipper::skipCycle(const double* input, double* output, int n) noexcept
{
  const std::uint64_t* pastInputs = inputs.data();
  const double* pastOutputs = outputs.data();
  int at = next;
  int i = 0;
  while (i < n)
  {
    const double x = input[i];
    if (bitsOf(x) != pastInputs[at] || !std::isfinite(x))
      break;
    output[i++] = pastOutputs[at];
    if (++at == period)
      at = 0;
  }
  next = at;
  skipped += i;
  return i;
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
    forget();
    fedModel = &model;
    run(model, input, output, n);
    return;
  }
  const long steady = memory + 1;
  int start = 0;
  while (start < n)
  {
    if (mode != Mode::running)
    {
      // Known outputs while the input keeps to its value or cycle; each input is read before its
      // output is written, as the two may share a buffer.
      start += mode == Mode::held ? skipHeld(input + start, output + start, n - start)
                                  : skipCycle(input + start, output + start, n - start);
      if (start == n)
        return;
      // The input departs. The model has read the held value more than its memory's length already;
      // a cycle it must be brought up to.
      if (mode == Mode::cycle)
        catchUp(model);
      mode = Mode::running;
      heldRun = cycleRun = 0;
    }
    // Run the model up to the sample whose output is known, or to the end of the block.
    int end = start;
    while (end < n)
    {
      const std::uint64_t bits = bitsOf(input[end]);
      const bool finite = std::isfinite(input[end]);
      heldRun = finite && seen > 0 && bits == inputs[static_cast<size_t>(previous(1))] ? heldRun + 1 : 0;
      cycleRun = finite && seen >= period && bits == inputs[static_cast<size_t>(next)] ? cycleRun + 1 : 0;
      if (heldRun >= steady || cycleRun >= steady)
      {
        mode = heldRun >= steady ? Mode::held : Mode::cycle;
        break;
      }
      inputs[static_cast<size_t>(next)] = bits;
      next = next + 1 == period ? 0 : next + 1;
      seen = std::min(seen + 1, period);
      ++end;
    }
    const int count = end - start;
    if (count > 0)
    {
      run(model, input + start, output + start, count);
      for (int i = std::max(0, count - period); i < count; ++i)
        outputs[static_cast<size_t>(previous(count - i))] = output[start + i];
    }
    start = end;
  }
}
} // namespace quenby_sound
