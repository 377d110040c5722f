/*
 * Gives tests a fresh Lua state with the engine and network bindings, and a way to run script text
 * and compare its outcome as a string. SetUp also defines the Lua function describe, which run()
 * chunks call to check several results at once. TearDown destroys the engine, so globals do not
 * leak from one test to the next.
 */
#include "NetLuaFixture.h"

#include "engine/script/EngineBindings.h"
#include "engine/script/LuaEngine.h"
#include "net/NetBindings.h"

namespace kiln::test {

std::string toHex(const void* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string toHex(const std::string& bytes) { return toHex(bytes.data(), bytes.size()); }

std::string fromHex(const std::string& hex) {
  std::string out;
  // A space moves the index by one instead of two: in "AB CD" the space at 2 sets i to 1, and the
  // step makes it 3, where "CD" starts. A lone last digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

void NetLuaFixture::SetUp() {
  L = LuaEngine::getInstance()->getLuaState();
  openEngineBindings(L);
  registerNetBindings(L);
  // Renders any number of results as one string: "n=2|5|abc".
  ASSERT_EQ(run(R"(
    function describe(...)
      local n = select('#', ...)
      local parts = {"n=" .. n}
      for i = 1, n do
        local v = select(i, ...)
        if type(v) == "userdata" and v.getBytes then v = "data:" .. v:getBytes() end
        if type(v) == "number" and v == math.floor(v) and math.abs(v) < 2^63 then v = string.format("%.0f", v) end
        parts[#parts + 1] = tostring(v)
      end
      return table.concat(parts, "|")
    end
    return "ok")"),
            "ok");
}

void NetLuaFixture::TearDown() { LuaEngine::destroyInstance(); }

std::string NetLuaFixture::run(const std::string& code) {
  const int top = lua_gettop(L);
  std::string result;
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    // The text is copied before the stack is reset, because Lua may free a string once it is off
    // the stack.
    result = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return result;
}

}  // namespace kiln::test
