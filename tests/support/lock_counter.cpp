/*
 * Interposes pthread_mutex_lock and pthread_mutex_trylock for the whole process and counts each
 * call in a per-thread tally before forwarding it to the next definition, which is resolved once
 * with dlsym(RTLD_NEXT) and cached. A LockCounter records the tally and the thread's previous
 * counting settings, then switches counting on; count() is the growth since then, and the
 * destructor puts the previous settings back so counters can nest. The named constructor limits
 * counting to calls whose return address lies inside one loaded object, whose span is found with
 * dl_iterate_phdr.
 */
#include "tests/support/lock_counter.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <cstring>

namespace
{
thread_local std::size_t locksOnThisThread = 0;
thread_local bool countingOnThisThread = false;
// When set, only locks whose caller lies in [countFrom, countTo) count.
thread_local const void* countFrom = nullptr;
thread_local const void* countTo = nullptr;

void count(const void* caller)
{
  if (!countingOnThisThread)
    return;
  // A null countFrom counts every caller; the sentinel range [1, 1) that the named constructor
  // falls back on is empty, so it counts none.
  if (countFrom == nullptr || (caller >= countFrom && caller < countTo))
    ++locksOnThisThread;
}

// The address range of the loaded object whose file name ends with name (null, null if none is).
std::pair<const void*, const void*> addressRangeOf(const char* name)
{
  struct Search
  {
    const char* name;
    std::uintptr_t from = 0, to = 0;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data)
      {
        auto& s = *static_cast<Search*>(data);
        const size_t length = std::strlen(info->dlpi_name), wanted = std::strlen(s.name);
        // Matches by suffix, so "x.so" also matches "/lib/x.so"; returning 1 stops the walk at the
        // first match.
        if (length < wanted || std::strcmp(info->dlpi_name + length - wanted, s.name) != 0)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD)
          {
            const std::uintptr_t start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            const std::uintptr_t end = start + info->dlpi_phdr[i].p_memsz;
            // Zero marks "unset". The span covers every PT_LOAD segment and the gaps between them:
            // segments at 0x1000 (size 0x500) and 0x3000 (size 0x200) give [0x1000, 0x3200).
            s.from = s.from == 0 ? start : std::min(s.from, start);
            s.to = std::max(s.to, end);
          }
        return 1;
      },
      &search);
  return {reinterpret_cast<const void*>(search.from), reinterpret_cast<const void*>(search.to)};
}

using LockFunction = int (*)(pthread_mutex_t*);

// Two threads may both find the slot empty; each stores the same dlsym result. Acquire/release
// lets a thread that sees the pointer also call through it.
LockFunction next(std::atomic<LockFunction>& slot, const char* name)
{
  auto function = slot.load(std::memory_order_acquire);
  if (function == nullptr)
  {
    // The dynamic linker's own locking does not come back through these interposers.
    function = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
    slot.store(function, std::memory_order_release);
  }
  return function;
}

std::atomic<LockFunction> nextLock{nullptr};
std::atomic<LockFunction> nextTryLock{nullptr};
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
  // The return address belongs to the code that called the lock, which is what the range test
  // compares. The call is counted before forwarding, whether it then blocks, succeeds or fails.
  count(__builtin_return_address(0));
  return next(nextLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
  count(__builtin_return_address(0));
  return next(nextTryLock, "pthread_mutex_trylock")(mutex);
}

namespace gravelhorn::testing
{
LockCounter::LockCounter()
    : startCount(locksOnThisThread), wasCounting(countingOnThisThread), wasFrom(countFrom), wasTo(countTo)
{
  // Clearing the range makes a plain counter count every caller, even inside a ranged one.
  countFrom = countTo = nullptr;
  countingOnThisThread = true;
}

LockCounter::LockCounter(const char* objectName) : LockCounter()
{
  const auto range = addressRangeOf(objectName);
  // An object that is not loaded counts nothing rather than everything.
  countFrom = range.first != nullptr ? range.first : reinterpret_cast<const void*>(1);
  countTo = range.second != nullptr ? range.second : reinterpret_cast<const void*>(1);
}

LockCounter::~LockCounter()
{
  // Restores the enclosing counter's settings, or turns counting off if there was none.
  countingOnThisThread = wasCounting;
  countFrom = wasFrom;
  countTo = wasTo;
}

std::size_t LockCounter::count() const
{
  // The tally is thread_local and only grows, so this must be read on the thread that built the
  // counter.
  return locksOnThisThread - startCount;
}
} // namespace gravelhorn::testing
