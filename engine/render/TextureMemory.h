#pragma once
// The running total of texture bytes that live textures hold, kept by the
// texture objects and read by the sprite cache's memory budget. Atomic: the
// total may be read from any thread.
#include <cstdint>

namespace kiln {

uint64_t textureMemoryBytes();
// Whole MiB (bytes shifted right by 20).
inline uint32_t textureMemoryMiB() { return static_cast<uint32_t>(textureMemoryBytes() >> 20); }
void addTextureMemory(uint64_t bytes);
void subtractTextureMemory(uint64_t bytes);

}  // namespace kiln
