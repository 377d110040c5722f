/*
 * Wraps a POSIX semaphore with which one thread wakes another: Create comes before the first
 * signal or wait, and Destroy once nobody waits any more.
 */
#include "renderer/Semaphore.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/core/Log.h"

namespace kiln {
namespace {
void reportFailure(const char* what) { log("Failed to %s a semaphore (%s)\n", what, std::strerror(errno)); }
}  // namespace

void Semaphore::Create() {
  if (created_) return;
  if (sem_init(&semaphore_, 0, 0) != 0) {
    reportFailure("open");
    return;
  }
  created_ = true;
}

void Semaphore::Destroy() {
  if (!created_) return;
  if (sem_destroy(&semaphore_) != 0) reportFailure("destroy");
  created_ = false;
}

void Semaphore::Signal() {
  if (sem_post(&semaphore_) != 0) reportFailure("post to");
}

void Semaphore::WaitForSignal() {
  while (sem_wait(&semaphore_) != 0) {
    if (errno == EINTR) continue;
    reportFailure("wait on");
    return;
  }
}

bool Semaphore::WaitForSignal(double seconds) {
  // sem_timedwait takes an absolute time, so retrying after an interruption does not lengthen the
  // wait. Waiting 1.75 s from nanosecond 500000000 gives 1250000000, which carries: 2 seconds more
  // and nanosecond 250000000.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  const double whole = std::floor(seconds);
  deadline.tv_sec += static_cast<time_t>(whole);
  deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_timedwait(&semaphore_, &deadline) != 0) {
    if (errno == EINTR) continue;
    if (errno == ETIMEDOUT) return false;
    reportFailure("wait on");
    return false;
  }
  return true;
}

}  // namespace kiln
