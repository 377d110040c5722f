/*
 * Counts references and deletes the object when the last one goes, so a Ref must be created with
 * new. The count is a plain integer, so sharing an object between threads needs outside locking.
 */
#include "engine/core/Ref.h"

#include <cassert>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {
Ref::DestroyedHook g_destroyedHook = nullptr;
}

Ref::~Ref() {
  // Derived parts are already destroyed here, so the hook must not use the object as its derived
  // type.
  if (scriptKey_ && g_destroyedHook) g_destroyedHook(this, scriptKey_);
}

void Ref::retain() {
  assert(referenceCount_ > 0);
  ++referenceCount_;
}

void Ref::release() {
  assert(referenceCount_ > 0);
  if (--referenceCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
  if (AutoreleasePool* pool = AutoreleasePool::current()) {
    pool->addObject(this);
  } else {
    log("Ref::autorelease without a pool; the object keeps its reference");
  }
  return this;
}

void Ref::setDestroyedHook(DestroyedHook hook) { g_destroyedHook = hook; }

}  // namespace kiln
