#pragma once
// A small-block allocator for the Lua state: seven size classes of 8..512
// bytes served from free lists, carved from a first arena and then from
// 16 KiB chunks; larger blocks go to the system allocator. Small blocks are
// never handed back to the system while the allocator lives.
#include <cstddef>
#include <cstdint>

extern "C" {

struct kiln_lalloc;

kiln_lalloc* kiln_lalloc_new(size_t arenaBytes);
// Frees every chunk, then the arena. Blocks of more than 512 bytes still
// allocated are the caller's (lua_close frees them all first).
void kiln_lalloc_delete(kiln_lalloc* allocator);
// The lua_Alloc function: newSize 0 frees, a null block allocates, otherwise
// resizes. A failed allocation returns null and frees nothing.
void* kiln_lua_alloc(void* allocator, void* block, size_t oldSize, size_t newSize);

}

namespace kiln {

struct LuaAllocatorStats {
  uint64_t smallAllocations = 0;   // served from a class
  uint64_t systemAllocations = 0;  // passed to malloc/realloc
  uint64_t chunks = 0;             // 16 KiB chunks obtained after the arena
};
LuaAllocatorStats luaAllocatorStats(const kiln_lalloc* allocator);

// The size class of an n-byte request (1..512), or -1 when it is larger.
int luaAllocatorSizeClass(size_t n);

}  // namespace kiln
