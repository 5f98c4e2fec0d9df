#pragma once

#include <cstddef>

namespace gravelhorn::testing
{
// Counts the mutex locks (pthread_mutex_lock and pthread_mutex_trylock) taken by the calling thread
// while an instance is alive. The test program that links lock_counter.cpp interposes both functions
// for the whole process, shared libraries and plug-ins loaded at run time included; every call goes
// on to the C library's own.
class LockCounter
{
public:
  LockCounter();
  // Counts only the locks taken directly by code of the loaded object (program, shared library or
  // plug-in) whose file name ends with objectName: a plug-in's own, apart from its host's.
  explicit LockCounter(const char* objectName);
  ~LockCounter();
  LockCounter(const LockCounter&) = delete;
  LockCounter& operator=(const LockCounter&) = delete;

  std::size_t count() const;

private:
  std::size_t startCount;
  bool wasCounting;
  const void* wasFrom;
  const void* wasTo;
};
} // namespace gravelhorn::testing
