#pragma once

#include <cstdint>
#include <vector>

#include "nam/dsp.h"

namespace quenby_sound
{
// Calls a model on blocks of its input, leaving out the samples whose result is already known: once the
// model's input has held one value, or repeated itself with a fixed period, bit for bit, for longer than
// the model's memory (nam::DSP::GetMemorySamples), each output is the one before it, or the one a period
// before it, and that output is played instead. A held value is digital silence at the model's rate. A
// period is what a pedal resampled after another one sees: the first pedal's resting output (its answer
// to zero is not zero) comes out of its interpolators rounded differently at each fractional position,
// and the positions come round once per cycle of the two rates, so the caller sets a period of whole
// cycles. "Bit for bit" means -0.0 and +0.0 differ (a model without biases may answer them
// differently). Non-finite values are always run.
//
// Why it sounds the same: with memory M, the output at a sample is a function of that sample and the M
// before it, bit for bit, however many samples the model has run. Where each of the last M + 1 inputs
// equals the one before it (or a period before it), so does the output. When a held value ends, the
// model has read more than M samples of it either way. When the input departs from a cycle, the model is
// first fed the part of a period it missed (the samples left out, modulo the period), so that the last
// M + 1 samples it has read are the true last M + 1.
//
// Lifecycle: prepare (allocates; not on the audio thread); forget after the model is reset or fed
// anywhere else (a prewarm); process on the audio thread, which neither allocates nor locks. A new
// model (another object) is forgotten on its own.
class SteadyInputSkipper
{
public:
  SteadyInputSkipper() { prepare(1, 1); }
  // period < 1 counts as 1; maxBlock is the longest call the model was sized for. Forgets.
  void prepare(int period, int maxBlock);
  int getPeriod() const noexcept { return period; }
  // The model's history is unknown from here on.
  void forget() noexcept;
  // Audio thread. Channel 0 of the model over n samples, input to output (which may be the same buffer);
  // n no larger than the model was sized for.
  void process(nam::DSP& model, double* input, double* output, int n) noexcept;

private:
  enum class Mode
  {
    running,
    held,
    cycle
  };

  void run(nam::DSP& model, double* input, double* output, int n) noexcept;
  // The ring position `count` samples before the current one.
  int previous(int count) const noexcept;
  // Play known outputs while the input holds its value, or keeps to its cycle; return how many.
  int skipHeld(const double* input, double* output, int n) noexcept;
  int skipCycle(const double* input, double* output, int n) noexcept;
  // Feeds the model the samples of the cycle it missed while outputs were left out.
  void catchUp(nam::DSP& model) noexcept;

  int period = 1;
  int maxBlock = 1;
  const nam::DSP* fedModel = nullptr;
  // The last `period` inputs (as bits) and outputs; the current sample replaces the oldest, at `next`.
  std::vector<std::uint64_t> inputs;
  std::vector<double> outputs;
  int next = 0;
  // Inputs in the rings since the history was forgotten, up to the period; how many inputs in a row the
  // model has read that equal the one before (heldRun) or the one a period before (cycleRun); outputs
  // left out in a cycle since the model last ran.
  int seen = 0;
  long heldRun = 0;
  long cycleRun = 0;
  long skipped = 0;
  Mode mode = Mode::running;
  std::vector<double> catchUpInput, catchUpOutput;
};
} // namespace quenby_sound
