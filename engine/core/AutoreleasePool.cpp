/*
 * Collects objects that are owed one release each and pays them in clear(). Pools stack through
 * previous_, so they should be destroyed in reverse order of creation.
 */
#include "engine/core/AutoreleasePool.h"

#include <algorithm>

#include "engine/core/Ref.h"

namespace kiln {
namespace {
AutoreleasePool* g_current = nullptr;
}

AutoreleasePool::AutoreleasePool() : previous_(g_current) { g_current = this; }

AutoreleasePool::~AutoreleasePool() {
  clear();
  if (g_current == this) g_current = previous_;
}

AutoreleasePool* AutoreleasePool::current() { return g_current; }

// Takes no reference of its own; an object added twice is released twice.
void AutoreleasePool::addObject(Ref* object) { objects_.push_back(object); }

void AutoreleasePool::clear() {
  // Releasing may autorelease more objects; those wait for the next clear.
  std::vector<Ref*> releasing;
  releasing.swap(objects_);
  for (Ref* object : releasing) object->release();
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace kiln
