#pragma once
// The deferred-release pool: objects handed to it lose one reference when the
// pool is cleared (the director clears it after every frame).
#include <cstddef>
#include <vector>

namespace kiln {

class Ref;

class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();  // clears, then stops being current
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  // The pool in use, or null when none exists.
  static AutoreleasePool* current();

  void addObject(Ref* object);
  void clear();
  bool contains(const Ref* object) const;
  size_t size() const { return objects_.size(); }

 private:
  std::vector<Ref*> objects_;
  AutoreleasePool* previous_ = nullptr;
};

}  // namespace kiln
