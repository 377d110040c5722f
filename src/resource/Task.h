#pragma once
// Jobs for the resource service's worker threads. Do() runs on a worker;
// Finish() and Free() run on the main thread, in the service's update.
#include <cstdint>
#include <functional>

namespace kiln {

class Task {
 public:
  virtual ~Task() = default;
  // The work, on a worker thread.
  virtual bool Do() = 0;
  // On the main thread after Do() (does nothing here).
  virtual void Finish() {}
  // Disposes of the task once the service is done with it.
  virtual void Free() { delete this; }
  // Asks a running or queued job to stop; from the main thread. `byUser`
  // tells a caller's cancel from the service stopping.
  virtual void Cancel(bool byUser) { (void)byUser; }
  // KB/s, 0 or less for none; from the main thread.
  virtual void setLimitSpeed(long kbPerSecond) { (void)kbPerSecond; }

  // Assigned when the task is queued.
  uint32_t getTaskId() const { return taskId_; }
  void setTaskId(uint32_t id) { taskId_ = id; }

 private:
  uint32_t taskId_ = 0;
};

// A work function on the worker and a completion function, with the work's
// result, on the main thread.
class FuncTask : public Task {
 public:
  using Work = std::function<bool()>;
  using Completion = std::function<void(bool result)>;

  FuncTask(Work work, Completion completion) : work_(std::move(work)), completion_(std::move(completion)) {}
  bool Do() override {
    result_ = work_ ? work_() : false;
    return result_;
  }
  void Finish() override {
    if (completion_) completion_(result_);
  }
  bool result() const { return result_; }

 private:
  Work work_;
  Completion completion_;
  bool result_ = false;
};

}  // namespace kiln
