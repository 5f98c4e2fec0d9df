#pragma once

#include <semaphore.h>

#include <cerrno>
#include <ctime>

// Wakes the model loader from any thread, the audio thread included. Posting takes no lock and never
// waits: a semaphore post is an atomic increment, plus one futex wake when the loader is asleep. (The
// framework's thread notification locks a mutex, which the audio thread must not.)
class LoaderWakeup
{
public:
  LoaderWakeup() { sem_init(&semaphore, 0, 0); }
  ~LoaderWakeup() { sem_destroy(&semaphore); }
  LoaderWakeup(const LoaderWakeup&) = delete;
  LoaderWakeup& operator=(const LoaderWakeup&) = delete;

  // Any thread; lock-free. Ends the loader's current or next wait early. Posts made while one is
  // already pending are dropped, so a burst of requests costs the loader one extra pass at most.
  void post() noexcept
  {
    int pending = 0;
    if (sem_getvalue(&semaphore, &pending) == 0 && pending > 0)
      return;
    sem_post(&semaphore);
  }

  // Loader thread. Returns after a post or after timeoutMs milliseconds, whichever comes first.
  void wait(int timeoutMs) noexcept
  {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
    {
    }
  }

private:
  sem_t semaphore;
};
