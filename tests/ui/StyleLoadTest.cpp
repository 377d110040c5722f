// Style files through the real resource service on a director loop: a file
// that fails keeps the load unfinished and the handler uncalled, and the
// handler's function is let go when the manager is released.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/TestSupport.h"
#include "ui/StyleManager.h"

namespace kiln {
namespace {

class StyleLoadTest : public test::EngineFixture {};

TEST_F(StyleLoadTest, FailedFileLeavesHandlerUncalledAndReleaseFreesIt) {
  test::writeFile(assets() + "/ui/good.xml",
                  "<S><Style CtrlName=\"Control\" StyleName=\"g\"><Property Name=\"Opacity\" Value=\"5\"/></Style></S>");
  test::writeFile(assets() + "/ui/bad.xml", "<S><Style");
  writeScript("main", "function Start() end function Update() end function Stop() end");
  launch();
  runLua(R"(
    calls = 0
    weak = setmetatable({}, {__mode = "v"})
    local f = function() calls = calls + 1 end
    weak[1] = f
    accepted = StyleManager:sharePropManger():loadStyleByFiles({"ui/good.xml", "ui/bad.xml"}, f)
    f = nil)");
  EXPECT_EQ(luaString("tostring(accepted)"), "true");
  // The service's threads read both files; on a loaded machine that takes a
  // while of real time, so frames are stepped until both have come back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(StyleManager::sharePropManger()->getStyleInfo("g") &&
           logs().contains("StyleManager: cannot parse style file [ui/bad.xml]")) &&
         std::chrono::steady_clock::now() < deadline) {
    steps(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  steps(5);
  EXPECT_EQ(luaNumber("calls"), 0);
  EXPECT_FALSE(StyleManager::sharePropManger()->isLoadFinish());
  EXPECT_NE(StyleManager::sharePropManger()->getStyleInfo("g"), nullptr);
  EXPECT_TRUE(logs().contains("StyleManager: cannot parse style file [ui/bad.xml]"));
  runLua("collectgarbage('collect')");
  EXPECT_EQ(luaString("tostring(weak[1] ~= nil)"), "true");
  StyleManager::releaseInstance();
  runLua("collectgarbage('collect') collectgarbage('collect')");
  EXPECT_EQ(luaString("tostring(weak[1])"), "nil");
}

}  // namespace
}  // namespace kiln
