// The sprite and action script classes through the engine's Lua state.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Starts an engine whose main script does nothing, so only the Lua run by a test acts on the
// sprite classes. The script is written before launch.
class SpriteScriptTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
  }
};

TEST_F(SpriteScriptTest, SpriteMethods) {
  // The variables are globals on purpose, because the later checks evaluate their expressions as
  // separate pieces of Lua. The 4 x 2 texture needs 8 pixels of four bytes. Opacity 300 is
  // expected to come back as 255, the top of its range.
  runLua(R"(
    local tex = Texture2D:createWithRGBA(4, 2, string.rep(string.char(255, 0, 0, 255), 8))
    s = Sprite:createWithTexture(tex)
    s:setTextureRect(1, 0, 2, 2)
    s:setFlippedX(true)
    s:setOpacity(300)
    s:setColor(10, 20, 30)
    size = s:getContentSize()
    empty = Sprite:create()
    none = Sprite:createWithTexture(nil)
  )");
  EXPECT_EQ(luaNumber("size.width"), 2);
  EXPECT_EQ(luaString("s:isFlippedX()"), "true");
  EXPECT_EQ(luaNumber("s:getOpacity()"), 255);
  EXPECT_EQ(luaString("s:getTexture():getPixelsWide()"), "4");
  EXPECT_EQ(luaString("empty:getTexture()"), "nil");
  EXPECT_EQ(luaString("none"), "nil");
  EXPECT_EQ(luaString("s:getNumberOfRunningActions()"), "0");
  // Cleared so that the message found next can only come from the call below.
  logs().clear();
  runLua("s:setTextureRect(1, 2)");
  EXPECT_TRUE(logs().contains("setTextureRect has wrong number of arguments: 2, was expecting 4"));
  runLua("s:runAction(nil)");
  EXPECT_TRUE(logs().contains("ActionManager::addAction: the action is null"));
}

}  // namespace
}  // namespace kiln::test
