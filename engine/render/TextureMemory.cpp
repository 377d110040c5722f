/*
 * Keeps the total in one atomic counter; relaxed order loses no update but orders no other memory
 * access between threads.
 */
#include "engine/render/TextureMemory.h"

#include <atomic>

namespace kiln {
namespace {
std::atomic<uint64_t> g_textureBytes{0};
}

uint64_t textureMemoryBytes() { return g_textureBytes.load(std::memory_order_relaxed); }
void addTextureMemory(uint64_t bytes) { g_textureBytes.fetch_add(bytes, std::memory_order_relaxed); }
void subtractTextureMemory(uint64_t bytes) { g_textureBytes.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace kiln
