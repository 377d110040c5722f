// The script allocator's size classes and resize rules.
#include <cstring>

#include <lua.hpp>

#include "app/LuaAllocator.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Every request goes through kiln_lua_alloc, with the four arguments a Lua state would pass. The
// wrappers keep the argument order in one place: old size before new size.
class LuaAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { a_ = kiln_lalloc_new(1048576); }
  void TearDown() override { kiln_lalloc_delete(a_); }
  void* alloc(size_t n) { return kiln_lua_alloc(a_, nullptr, 0, n); }
  void* resize(void* p, size_t from, size_t to) { return kiln_lua_alloc(a_, p, from, to); }
  // A new size of 0 frees the block. The old size must be the one the block was last given,
  // because the size picks the class: 40 sends a block to the 64-byte class.
  void release(void* p, size_t n) { kiln_lua_alloc(a_, p, n, 0); }
  kiln_lalloc* a_ = nullptr;
};

TEST_F(LuaAllocatorTest, SizeClasses) {
  struct Case {
    size_t n;
    int cls;
  };
  // The sizes sit on the class borders: 8, 16, 128 and 512 are the last of their class, 9, 17 and
  // 129 the first of the next. Both 0 and 513 have no class and give -1.
  for (const Case c : {Case{1, 0}, Case{8, 0}, Case{9, 1}, Case{16, 1}, Case{17, 2}, Case{100, 4}, Case{128, 4},
                       Case{129, 5}, Case{512, 6}, Case{513, -1}, Case{0, -1}})
    EXPECT_EQ(luaAllocatorSizeClass(c.n), c.cls) << c.n;
}

TEST_F(LuaAllocatorTest, ResizeRulesAsATable) {
  struct Case {
    size_t from, to;
    bool sameBlock;
  };
  const Case cases[] = {
      {100, 90, true},    // same class
      {100, 128, true},
      {100, 200, false},  // grows to another class, first 100 bytes copied
      {100, 50, false},   // shrinks to another class, 50 bytes copied
      {100, 600, false},  // small -> system
      {600, 100, false},  // system -> small, 100 bytes copied
      {600, 1000, false}, // system realloc (may or may not move; content kept)
  };
  for (const Case& c : cases) {
    auto* p = static_cast<unsigned char*>(alloc(c.from));
    ASSERT_NE(p, nullptr);
    // Multiplying by 7 makes the pattern repeat only after 256 bytes, so shifted or missing bytes
    // show up when the content is compared.
    for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* q = static_cast<unsigned char*>(resize(p, c.from, c.to));
    ASSERT_NE(q, nullptr);
    if (c.sameBlock) {
      EXPECT_EQ(p, q) << c.from << " -> " << c.to;
    }
    // Two small classes must give two addresses. Once a system block is involved the address may
    // be anything, so those rows check the content alone.
    if (!c.sameBlock && c.from <= 512 && c.to <= 512) {
      EXPECT_NE(p, q) << c.from << " -> " << c.to;
    }
    const size_t kept = c.from < c.to ? c.from : c.to;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << "->" << c.to;
    // The block now has the new size, so that is the size to free it with.
    release(q, c.to);
  }
}

TEST_F(LuaAllocatorTest, FreedBlocksAreReusedFromTheirClass) {
  void* p = alloc(40);
  release(p, 40);
  EXPECT_EQ(alloc(64), p) << "40 and 64 bytes share the 64-byte class";
  void* q = alloc(8);
  release(q, 8);
  EXPECT_EQ(alloc(3), q);
}

TEST_F(LuaAllocatorTest, BlocksAreAlignedAndChunksFollowTheArena) {
  for (size_t n : {8, 16, 24, 48, 100, 300, 512}) {
    void* p = alloc(n);
    const size_t want = n <= 8 ? 8 : alignof(std::max_align_t);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % want, 0u) << n;
  }
  // Exhaust the 1 MiB arena with 512-byte blocks: further blocks come from 16 KiB chunks.
  for (int i = 0; i < 2100; ++i) ASSERT_NE(alloc(512), nullptr);
  // 2100 blocks of 512 bytes are 1075200 bytes, more than the arena's 1048576, so at least one
  // chunk has to exist by now.
  EXPECT_GE(luaAllocatorStats(a_).chunks, 1u);
}

TEST_F(LuaAllocatorTest, NullFreeAndZeroAllocAreHarmless) {
  EXPECT_EQ(kiln_lua_alloc(a_, nullptr, 0, 0), nullptr);
  EXPECT_EQ(kiln_lua_alloc(a_, nullptr, 77, 0), nullptr);
  void* p = alloc(16);
  EXPECT_EQ(alloc(16) == p, false) << "the zero-size calls pushed nothing onto a free list";
}

TEST_F(LuaAllocatorTest, RunsARealLuaState) {
  lua_State* L = lua_newstate(kiln_lua_alloc, a_);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L, R"(
    local t = {}
    for i = 1, 20000 do t[i] = { i, tostring(i), { x = i } } end
    local s = 0
    for i = 1, #t do s = s + t[i][3].x end
    result = s
  )"), 0) << lua_tostring(L, -1);
  lua_getglobal(L, "result");
  EXPECT_EQ(lua_tonumber(L, -1), 20000.0 * 20001 / 2);
  lua_close(L);
  // Each of the 20000 rounds makes two tables, so 10000 is a low bar. The figure is read after
  // lua_close, so it counts allocations made, not blocks still held, and before TearDown deletes
  // the allocator.
  EXPECT_GT(luaAllocatorStats(a_).smallAllocations, 10000u);
}

}  // namespace
}  // namespace kiln
