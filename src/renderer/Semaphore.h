#pragma once
// A counting semaphore (initial count 0, private to the process). Failing
// system calls print "Failed to %s a semaphore (%s)\n" and execution goes on;
// an interrupted wait is retried.
#include <semaphore.h>

namespace kiln {

class Semaphore {
 public:
  Semaphore() = default;
  ~Semaphore() { Destroy(); }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Create();
  void Destroy();
  void Signal();
  void WaitForSignal();
  // Waits at most `seconds`; false when the time ran out.
  bool WaitForSignal(double seconds);
  bool isCreated() const { return created_; }

 private:
  sem_t semaphore_{};
  bool created_ = false;
};

}  // namespace kiln
