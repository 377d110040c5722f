// The script allocator against LuaJIT's own allocator on a script-heavy
// workload: many small tables and strings made and dropped, as game scripts do.
#include <lua.hpp>

#include "app/LuaAllocator.h"
#include "support/BenchRatio.h"

namespace {

// The chunk gets n through its vararg. Slot (i % 512) + 1 always lies in 1 to 512, so from i = 513
// on each new table replaces the one made 512 turns earlier: 513 lands in slot 2, where 1 was.
const char* kWorkload = R"(
  local n = ...
  local live = {}
  for i = 1, n do
    local t = { id = i, name = "unit" .. i, pos = { x = i, y = -i }, tags = { "a", "b" } }
    live[(i % 512) + 1] = t   -- keep a rolling window alive, drop the rest
    local s = t.name .. ":" .. t.pos.x
    if #s == 0 then error("unreachable") end
  end
  return #live
)";

void runWorkload(benchmark::State& state, bool kilnAllocator) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Stays null on the LuaJIT path, whose state brings its own allocator.
    kiln_lalloc* allocator = nullptr;
    lua_State* L;
    if (kilnAllocator) {
      allocator = kiln_lalloc_new(1048576);
      L = lua_newstate(kiln_lua_alloc, allocator);
    } else {
      L = luaL_newstate();
    }
    luaL_openlibs(L);
    if (luaL_loadstring(L, kWorkload) != 0) {
      state.SkipWithError("workload did not compile");
      break;
    }
    // Pushed after the compiled chunk, so it becomes the single argument that lua_pcall hands
    // over.
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    // Closing the state frees its remaining blocks through the allocator, so this must come before
    // the allocator is deleted.
    lua_close(L);
    kiln_lalloc_delete(allocator);
  }
  // One item is one turn of the script's loop.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScriptWorkload_KilnAllocator(benchmark::State& state) { runWorkload(state, true); }
void BM_ScriptWorkload_LuaJITAllocator(benchmark::State& state) { runWorkload(state, false); }

BENCHMARK(BM_ScriptWorkload_KilnAllocator)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWorkload_LuaJITAllocator)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

// The names carry the argument suffix that the benchmark library adds for each Arg.
KILN_BENCH_MAIN({{"BM_ScriptWorkload_KilnAllocator/20000", "BM_ScriptWorkload_LuaJITAllocator/20000"},
                 {"BM_ScriptWorkload_KilnAllocator/200000", "BM_ScriptWorkload_LuaJITAllocator/200000"}})
