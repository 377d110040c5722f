// The script class NetManager: worker choice by the first caller and the
// binding rules of its methods.
#include <gtest/gtest.h>

#include "NetLuaFixture.h"
#include "net/NetManager.h"
#include "net/Network0.h"
#include "net/Network1.h"
#include "net/Network2.h"

namespace kiln::test {
namespace {

// The manager outlives a single test unless it is destroyed, and the worker chosen by an earlier
// test would then still be in use. Destroying it on both sides of each test makes the first
// getInstance call in a test the one that decides.
class NetManagerTest : public NetLuaFixture {
 protected:
  void SetUp() override {
    NetManager::destroyInstance();
    NetLuaFixture::SetUp();
  }
  void TearDown() override {
    NetManager::destroyInstance();
    NetLuaFixture::TearDown();
  }
};

TEST_F(NetManagerTest, FirstCallerChoosesTheWorker) {
  // One way of making the first call, the log line it must produce, and a check of the worker's
  // concrete type. The checks capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* call;
    const char* logLine;
    bool (*is)(INetwork*);
  };
  const Case cases[] = {
      {"NetManager:getInstance()", "[net]---------Network0 select-----------",
       [](INetwork* n) { return dynamic_cast<Network0*>(n) != nullptr; }},
      {"NetManager:getInstance(1)", "[net]---------Network0 select-----------",
       [](INetwork* n) { return dynamic_cast<Network0*>(n) != nullptr; }},
      {"NetManager:getInstance(2)", "[net]---------Network2 Block IO-----------",
       [](INetwork* n) { return dynamic_cast<Network2*>(n) != nullptr; }},
      {"NetManager:getInstance(0)", "[net]---------Network1 select-----------",
       [](INetwork* n) { return dynamic_cast<Network1*>(n) != nullptr; }},
      {"NetManager:getInstance(7)", "[net]---------Network1 select-----------",
       [](INetwork* n) { return dynamic_cast<Network1*>(n) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Without a new manager for each case, the first case's worker would answer for all of them.
    NetManager::destroyInstance();
    logs.clear();
    // The second call passes 1 whatever the first one passed, and must still return the same
    // object: after getInstance(2) the worker remains a Network2.
    EXPECT_EQ(run(std::string("local m = ") + c.call + " return tostring(m == NetManager:getInstance(1))"), "true");
    ASSERT_TRUE(NetManager::hasInstance());
    EXPECT_TRUE(c.is(NetManager::getInstance()->network()));
    EXPECT_TRUE(logs.contains(c.logLine));
  }
}

TEST_F(NetManagerTest, MethodArgumentsFollowTheBindingRules) {
  // The variable is global on purpose, since each run() is a separate chunk and a local would be
  // gone by the next one.
  ASSERT_EQ(run("mgr = NetManager:getInstance(1) return 'ok'"), "ok");
  // A port outside 0..65535 does not convert: nothing happens, nothing is returned.
  EXPECT_EQ(run("return describe(mgr:connect('127.0.0.1', 70000, 100))"), "n=0");
  EXPECT_EQ(run("return describe(mgr:connect('127.0.0.1', 80, -1))"), "n=0");
  EXPECT_EQ(run("return describe(mgr:connect('127.0.0.1', 80))"), "n=0");
  EXPECT_TRUE(logs.contains("connect has wrong number of arguments: 2, was expecting 3"));
  // Nothing was started: a valid connect is accepted.
  EXPECT_EQ(run("return describe(mgr:connect('127.0.0.1', 1, 100))"), "n=1|true");
  // No update has run since the accepted connect, so that attempt is still pending and a second
  // one is refused.
  EXPECT_EQ(run("return describe(mgr:connect('127.0.0.1', 1, 100))"), "n=1|false");
  EXPECT_EQ(run("return describe(mgr:update())"), "n=0");
  EXPECT_EQ(run("return describe(mgr:disconnect())"), "n=0");
}

}  // namespace
}  // namespace kiln::test
