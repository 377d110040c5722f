#pragma once
// The engine's singleton shape: getInstance() makes the one instance on first
// use, releaseInstance() destroys it. Constructing a second one is reported
// with the class name, as the engine's assertion text has it.
#include "engine/core/Log.h"

namespace kiln {

template <class T>
class Singleton {
 public:
  static T* getInstance() {
    if (!instance_) instance_ = new T;
    return instance_;
  }
  static bool hasInstance() { return instance_ != nullptr; }
  static void releaseInstance() {
    T* doomed = instance_;
    instance_ = nullptr;
    delete doomed;
  }

 protected:
  explicit Singleton(const char* className) {
    if (instance_) log("%s:Attempted to allocate a second instance of a singleton.", className);
  }
  ~Singleton() = default;

 private:
  static inline T* instance_ = nullptr;
};

}  // namespace kiln
