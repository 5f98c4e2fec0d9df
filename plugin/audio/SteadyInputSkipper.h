#pragma once

#include <cstdint>

#include "nam/dsp.h"

namespace quenby_sound
{
// Calls a model on blocks of its input, leaving out the samples whose result is already known: once the
// model has been fed more samples of one value in a row than its memory (nam::DSP::GetMemorySamples), it
// gives one output for that value for as long as the value holds, and that output is played instead. In
// silence the value is +0.0; "one value" means one bit pattern, so -0.0 and +0.0 are different values
// (a model without biases may answer them differently). Non-finite values are always run.
//
// Why it sounds the same: with memory M, the output at a sample is a function of that sample and the M
// before it, bit for bit, however many samples the model has run. After M + 1 samples of v every output
// for v is the one recorded, and after the value changes the model's next M outputs read M samples of v
// before the change in either case, whether it ran them or not.
//
// Lifecycle: forget after the model is reset or fed anywhere else (a prewarm); process on the audio
// thread, which neither allocates nor locks. A new model (another object) is forgotten on its own.
class SteadyInputSkipper
{
public:
  // The model's history is unknown from here on.
  void forget() noexcept;
  // Audio thread. Channel 0 of the model over n samples, input to output (which may be the same buffer);
  // n no larger than the model was sized for.
  void process(nam::DSP& model, double* input, double* output, int n) noexcept;

private:
  void run(nam::DSP& model, double* input, double* output, int n) noexcept;

  const nam::DSP* fedModel = nullptr;
  // The value the model was last fed (as bits), how many times in a row (counted up to memory + 1), and,
  // once that count is reached, the model's output for it.
  std::uint64_t heldBits = 0;
  long heldRun = 0;
  double heldOutput = 0.0;
};
} // namespace quenby_sound
