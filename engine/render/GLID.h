#pragma once
// The renderer's handle for a graphics object (texture, buffer, program,
// render surface). The main thread takes one from the renderer's pool when it
// asks for an object; command records carry its index; the render thread
// creates the object, stores its name here and returns the handle to the pool
// when it deletes the object.
#include <atomic>
#include <cstdint>

namespace kiln {

struct GLID {
  uint32_t index = 0;               // 1-based slot in the pool; 0 never names a handle
  std::atomic<uint32_t> name{0};    // the object's GL name, written by the render thread; 0 until created
  std::atomic<bool> inUse{false};   // taken and not yet returned
};

// The index a record carries for a handle: 0 for none.
inline uint32_t handleIndex(const GLID* id) { return id ? id->index : 0; }

}  // namespace kiln
