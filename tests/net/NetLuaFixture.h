#pragma once
// A Lua state with the engine's and the network's classes, for codec and
// callback tests, plus helpers to turn bytes into hex and back.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "support/TestSupport.h"

namespace kiln::test {

std::string toHex(const void* bytes, size_t n);
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);

class NetLuaFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs a chunk; returns its first result converted with tostring(), or
  // "error: ..." when it fails.
  std::string run(const std::string& code);
  lua_State* L = nullptr;
  LogCapture logs;
};

}  // namespace kiln::test
