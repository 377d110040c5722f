/*
 * Serves Lua's allocation callback from per-class free lists, refilled by bumping a pointer
 * through the current memory area. Blocks carry no header: the class is worked out again from the
 * old size Lua passes in, so that size must be the one last requested for the block. Allocator
 * state, lists and bump pointer have no locking, so one allocator serves one thread at a time.
 */
#include "app/LuaAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kClasses = 7;
constexpr size_t kLargest = 512;
constexpr size_t kChunkBytes = 16384;
constexpr size_t kAlign = alignof(std::max_align_t);

// Needs a power of two for a: alignUp(13, 8) is 20 with the low three bits cleared, which is 16.
constexpr size_t alignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

}  // namespace

// Lives at the start of the same malloc block as the first arena, so freeing it frees the arena
// too.
struct kiln_lalloc {
  void* freeLists[kClasses];
  void* chunks;  // singly linked through each chunk's first word
  char* current;
  char* end;
  kiln::LuaAllocatorStats stats;
};

namespace {

constexpr size_t kHeaderBytes = alignUp(sizeof(kiln_lalloc), kAlign);
constexpr size_t kChunkHeader = alignUp(sizeof(void*), kAlign);

inline size_t classBytes(int c) { return size_t{8} << c; }

void* carve(kiln_lalloc* a, int c) {
  const size_t bytes = classBytes(c);
  // Blocks of 16 bytes and more start on a max_align_t boundary.
  const size_t align = bytes < kAlign ? bytes : kAlign;
  auto aligned = reinterpret_cast<char*>(alignUp(reinterpret_cast<uintptr_t>(a->current), align));
  // A fresh chunk fits any class, as 512 bytes plus the header is far below 16384. If malloc
  // fails, nothing has changed yet and the current area can still serve smaller blocks.
  if (aligned + bytes > a->end) {
    char* chunk = static_cast<char*>(std::malloc(kChunkBytes));
    if (!chunk) return nullptr;
    *reinterpret_cast<void**>(chunk) = a->chunks;
    a->chunks = chunk;
    ++a->stats.chunks;
    a->end = chunk + kChunkBytes;
    aligned = chunk + kChunkHeader;  // the rest of the old area is abandoned
  }
  a->current = aligned + bytes;
  return aligned;
}

void* allocateSmall(kiln_lalloc* a, int c) {
  void* block = a->freeLists[c];
  if (block) {
    // A free block's first word links to the next one; the smallest class, 8 bytes, has room for
    // that pointer.
    a->freeLists[c] = *static_cast<void**>(block);
  } else {
    block = carve(a, c);
    if (!block) return nullptr;
  }
  ++a->stats.smallAllocations;
  return block;
}

void freeSmall(kiln_lalloc* a, void* block, int c) {
  *static_cast<void**>(block) = a->freeLists[c];
  a->freeLists[c] = block;
}

}  // namespace

namespace kiln {

// Rounds up to a class: 1 to 8 bytes give 0, 9 gives 1, 100 gives 4 (128 bytes) and 512 gives 6.
// Zero also gives -1.
int luaAllocatorSizeClass(size_t n) {
  if (n == 0 || n > kLargest) return -1;
  int c = 0;
  while (classBytes(c) < n) ++c;
  return c;
}

LuaAllocatorStats luaAllocatorStats(const kiln_lalloc* allocator) { return allocator->stats; }

}  // namespace kiln

extern "C" {

kiln_lalloc* kiln_lalloc_new(size_t arenaBytes) {
  char* memory = static_cast<char*>(std::malloc(kHeaderBytes + arenaBytes));
  if (!memory) return nullptr;
  auto* a = new (memory) kiln_lalloc{};
  a->current = memory + kHeaderBytes;
  a->end = memory + kHeaderBytes + arenaBytes;
  return a;
}

void kiln_lalloc_delete(kiln_lalloc* a) {
  if (!a) return;
  void* chunk = a->chunks;
  while (chunk) {
    // The link is stored inside the chunk, so it must be read before the chunk is freed.
    void* next = *static_cast<void**>(chunk);
    std::free(chunk);
    chunk = next;
  }
  a->~kiln_lalloc();
  std::free(a);
}

void* kiln_lua_alloc(void* state, void* block, size_t oldSize, size_t newSize) {
  auto* a = static_cast<kiln_lalloc*>(state);
  // oldSize is ignored here, since a null block has no earlier size.
  if (!block) {
    if (newSize == 0) return nullptr;
    const int c = kiln::luaAllocatorSizeClass(newSize);
    if (c < 0) {
      ++a->stats.systemAllocations;
      return std::malloc(newSize);
    }
    return allocateSmall(a, c);
  }

  const int oldClass = kiln::luaAllocatorSizeClass(oldSize);
  if (newSize == 0) {
    if (oldClass < 0) {
      std::free(block);
    } else {
      freeSmall(a, block, oldClass);
    }
    return nullptr;
  }

  const int newClass = kiln::luaAllocatorSizeClass(newSize);
  if (oldClass < 0 && newClass < 0) {
    ++a->stats.systemAllocations;
    return std::realloc(block, newSize);
  }
  if (oldClass >= 0 && newClass < 0) {
    // The new block is obtained before the old one is released, so a failure leaves the caller's
    // data intact.
    void* grown = std::malloc(newSize);
    if (!grown) return nullptr;
    ++a->stats.systemAllocations;
    std::memcpy(grown, block, oldSize);
    freeSmall(a, block, oldClass);
    return grown;
  }
  if (oldClass < 0) {
    void* shrunk = allocateSmall(a, newClass);
    if (!shrunk) return nullptr;
    // The target is the smaller block here, so only newSize bytes are copied.
    std::memcpy(shrunk, block, newSize);
    std::free(block);
    return shrunk;
  }
  // Going from 20 to 30 bytes stays in the 32-byte class, so the block is kept in place.
  if (oldClass == newClass) return block;
  void* moved = allocateSmall(a, newClass);
  if (!moved) return nullptr;
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  freeSmall(a, block, oldClass);
  return moved;
}

}  // extern "C"
