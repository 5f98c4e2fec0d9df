/*
 * Picks which instruction set the hot loops run with. The CPU check and the environment ceiling
 * are each computed once into function-local statics. The active set is the lower of the two,
 * which relies on the enum's increasing order: portable, then avx2, then avx512.
 */
#include "nam/instruction_sets.h"

#include <cstdlib>
#include <cstring>

namespace nam
{
namespace detail
{
namespace
{
InstructionSet detect() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init(); // kernels may be picked before the runtime's own initialisation
  // AVX-512 is reported only when all four feature groups are present; otherwise AVX2 is reported
  // only when FMA is also available.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
    return InstructionSet::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return InstructionSet::kAvx2;
#endif
  return InstructionSet::kPortable;
}

InstructionSet limit_from_environment() noexcept
{
  const char* value = std::getenv("GRAVELHORN_INSTRUCTION_SET");
  if (value != nullptr)
    for (InstructionSet set : {InstructionSet::kPortable, InstructionSet::kAvx2, InstructionSet::kAvx512})
      if (std::strcmp(value, instruction_set_name(set)) == 0)
        return set;
  // An unset or unrecognised value yields the highest set, which leaves no ceiling.
  return InstructionSet::kAvx512;
}
} // namespace

InstructionSet cpu_instruction_set() noexcept
{
  static const InstructionSet set = detect();
  return set;
}

InstructionSet& instruction_set_limit() noexcept
{
  // Returned by reference so that InstructionSetLimit can write it.
  static InstructionSet limit = limit_from_environment();
  return limit;
}

InstructionSet active_instruction_set() noexcept
{
  const InstructionSet cpu = cpu_instruction_set();
  const InstructionSet limit = instruction_set_limit();
  // For example, a CPU with AVX2 under the default avx512 ceiling gives avx2, and a portable
  // ceiling gives portable.
  return limit < cpu ? limit : cpu;
}

std::vector<InstructionSet> runnable_instruction_sets()
{
  std::vector<InstructionSet> sets;
  for (InstructionSet set : {InstructionSet::kPortable, InstructionSet::kAvx2, InstructionSet::kAvx512})
    if (set <= cpu_instruction_set())
      sets.push_back(set);
  return sets;
}

const char* instruction_set_name(InstructionSet set) noexcept
{
  switch (set)
  {
  case InstructionSet::kPortable:
    return "portable";
  case InstructionSet::kAvx2:
    return "avx2";
  case InstructionSet::kAvx512:
    return "avx512";
  }
  return "unknown";
}
} // namespace detail
} // namespace nam
