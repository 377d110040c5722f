#pragma once
// The renderer's 8192 handles and the ring of free ones. The main thread
// takes handles; the render thread gives them back when it has deleted their
// objects. The ring is single-producer (render thread), single-consumer
// (main thread) and can never overflow: it has a slot for every handle, and
// a handle that is already free is refused instead of entering twice.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/GLID.h"

namespace kiln {

class GLHandlePool {
 public:
  static constexpr uint32_t kCapacity = 8192;  // a power of two

  GLHandlePool();
  // Main thread. Null when every handle is taken (logged once per run of misses).
  GLID* take();
  // Render thread. False (and logged) for a handle that is not taken.
  bool giveBack(GLID* handle);
  // The handle of a record's index; null for 0 or an index out of range.
  GLID* get(uint32_t index) {
    return index >= 1 && index <= kCapacity ? &handles_[index - 1] : nullptr;
  }
  uint32_t freeCount() const { return tail_.load() - head_.load(); }
  // Every handle is either free (in the ring once) or taken, never both.
  bool validate(std::string* why = nullptr) const;

 private:
  std::unique_ptr<GLID[]> handles_;
  std::unique_ptr<GLID*[]> ring_;
  std::atomic<uint32_t> head_{0};  // next free handle to take (main thread)
  std::atomic<uint32_t> tail_{0};  // next slot to fill (render thread)
  bool exhaustedLogged_ = false;
};

}  // namespace kiln
