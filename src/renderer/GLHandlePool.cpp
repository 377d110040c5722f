/*
 * Keeps a fixed array of handles and a ring of pointers to the free ones. take() reads the slot at
 * head_ and giveBack() writes the slot at tail_, each moving only its own counter. The counters
 * grow without being reset and are masked into the ring, so tail_ - head_ is the free count even
 * after they wrap.
 */
#include "renderer/GLHandlePool.h"

#include <vector>

#include "engine/core/Log.h"

namespace kiln {

GLHandlePool::GLHandlePool()
    : handles_(std::make_unique<GLID[]>(kCapacity)), ring_(std::make_unique<GLID*[]>(kCapacity)) {
  for (uint32_t i = 0; i < kCapacity; ++i) {
    handles_[i].index = i + 1;
    ring_[i] = &handles_[i];
  }
  // All slots are filled, so tail_ starts a full capacity ahead of head_; equal counters therefore
  // mean empty.
  tail_.store(kCapacity);
}

GLID* GLHandlePool::take() {
  const uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) {
    if (!exhaustedLogged_) {
      log("renderer: all %u graphics handles are in use; the object is not created", kCapacity);
      exhaustedLogged_ = true;
    }
    return nullptr;
  }
  exhaustedLogged_ = false;
  GLID* handle = ring_[head & (kCapacity - 1)];
  head_.store(head + 1, std::memory_order_release);
  handle->name.store(0);
  handle->inUse.store(true);
  return handle;
}

bool GLHandlePool::giveBack(GLID* handle) {
  if (!handle) return false;
  if (!handle->inUse.exchange(false)) {
    log("renderer: handle %u given back twice; ignored", handle->index);
    return false;
  }
  handle->name.store(0);
  const uint32_t tail = tail_.load(std::memory_order_relaxed);
  ring_[tail & (kCapacity - 1)] = handle;
  // The slot is written before this release store, so the acquire load in take() that sees the new
  // tail also sees the pointer.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

// Reads the counters and flags one by one, so the answer holds only while no thread is taking or
// returning handles.
bool GLHandlePool::validate(std::string* why) const {
  const uint32_t head = head_.load(), tail = tail_.load();
  if (tail - head > kCapacity) {
    if (why) *why = "more free handles than handles";
    return false;
  }
  std::vector<int> seen(kCapacity, 0);
  for (uint32_t i = head; i != tail; ++i) {
    const GLID* h = ring_[i & (kCapacity - 1)];
    if (!h || h->index < 1 || h->index > kCapacity) {
      if (why) *why = "a bad pointer in the free ring";
      return false;
    }
    if (++seen[h->index - 1] > 1 || h->inUse.load()) {
      if (why) *why = "handle " + std::to_string(h->index) + " is free twice or free while in use";
      return false;
    }
  }
  for (uint32_t i = 0; i < kCapacity; ++i) {
    if (!seen[i] && !handles_[i].inUse.load()) {
      if (why) *why = "handle " + std::to_string(i + 1) + " is neither free nor in use";
      return false;
    }
  }
  return true;
}

}  // namespace kiln
