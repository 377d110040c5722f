#pragma once
// Reference counting for engine and system objects. A new Ref has one
// reference, held by its creator; autorelease() hands that reference to the
// current deferred-release pool, which drops it at the end of the frame.
#include <cstdint>
#include <utility>

namespace kiln {

class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref();

  void retain();
  void release();
  Ref* autorelease();
  uint32_t getReferenceCount() const { return referenceCount_; }

  // Script side: the key under which the binding layer knows this object,
  // or null when it was never pushed to a script.
  void* scriptKey() const { return scriptKey_; }
  void setScriptKey(void* key) { scriptKey_ = key; }

  // Called from ~Ref for objects a script has seen (the binding layer installs it).
  using DestroyedHook = void (*)(Ref* ref, void* scriptKey);
  static void setDestroyedHook(DestroyedHook hook);

 private:
  uint32_t referenceCount_ = 1;
  void* scriptKey_ = nullptr;
};

// Retains in the constructor, releases in the destructor.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* p) : p_(p) { if (p_) p_->retain(); }  // NOLINT: implicit by design
  RefPtr(const RefPtr& o) : p_(o.p_) { if (p_) p_->retain(); }
  RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~RefPtr() { if (p_) p_->release(); }
  RefPtr& operator=(RefPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { RefPtr().swapWith(*this); }
  void swapWith(RefPtr& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace kiln
