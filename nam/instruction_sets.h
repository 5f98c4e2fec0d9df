#pragma once

#include <vector>

namespace nam
{
namespace detail
{
// The instruction sets the hot loops are built for, in increasing order. The binaries target the baseline
// x86-64 set; each loop is compiled once per set and the best one the CPU has is picked at run time.
enum class InstructionSet
{
  kPortable = 0, // baseline x86-64 (SSE2), or whatever the target is elsewhere
  kAvx2 = 1,     // AVX2 with fused multiply-adds
  kAvx512 = 2,   // AVX-512 F, VL, DQ and BW
};

// The best set this CPU runs.
InstructionSet cpu_instruction_set() noexcept;

// Ceiling that tests and benchmarks lower to force a path. Starts at the value of the environment variable
// GRAVELHORN_INSTRUCTION_SET ("portable", "avx2" or "avx512"), or with no ceiling when it is unset or
// names none of these. Written by tests and benchmarks only, between runs; read when kernels are picked.
InstructionSet& instruction_set_limit() noexcept;

// The set kernels use now: the lower of the CPU's and the ceiling.
InstructionSet active_instruction_set() noexcept;

// Runs the CPU check and reads the environment now. Code that picks kernels on the audio thread calls it
// when it is built, so that the first check (a guarded static) never happens there.
inline void settle_instruction_set() noexcept
{
  (void)active_instruction_set();
}

// The sets this CPU runs, portable first: what tests iterate over.
std::vector<InstructionSet> runnable_instruction_sets();

const char* instruction_set_name(InstructionSet set) noexcept;

// Lowers the ceiling for as long as it lives, then puts back the previous one. Tests and benchmarks.
class InstructionSetLimit
{
public:
  explicit InstructionSetLimit(InstructionSet limit) : _previous(instruction_set_limit())
  {
    instruction_set_limit() = limit;
  }
  ~InstructionSetLimit() { instruction_set_limit() = _previous; }
  InstructionSetLimit(const InstructionSetLimit&) = delete;
  InstructionSetLimit& operator=(const InstructionSetLimit&) = delete;

private:
  InstructionSet _previous;
};
} // namespace detail
} // namespace nam
