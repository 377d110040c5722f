// The shared progress relay: each updater's listener is its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/UpdateProgressRelay.h"

namespace kiln {
namespace {

TEST(UpdateProgressRelay, OwnersListenAndStopIndependently) {
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  std::vector<std::string> seen;
  int a = 0, b = 0;
  ResService::ProgressListener service = relay.serviceListener();
  relay.listen(&a, [&](int r, int) { seen.push_back("a" + std::to_string(r)); }, false);
  service(1, 10);
  relay.listen(&b, [&](int r, int) { seen.push_back("b" + std::to_string(r)); }, false);
  service(2, 10);
  // The last to listen gets the reports; when it stops, the other one again.
  relay.stop(&b);
  service(3, 10);
  EXPECT_TRUE(relay.isListening(&a));
  EXPECT_FALSE(relay.isListening(&b));
  // Stopping an owner that is not listening changes nothing.
  relay.stop(&b);
  service(4, 10);
  relay.stop(&a);
  service(5, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2", "a3", "a4"}));
  EXPECT_EQ(relay.listenerCount(), 0u);
}

TEST(UpdateProgressRelay, AListenerMayStopItselfWhileCalled) {
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  int owner = 0, calls = 0;
  relay.listen(&owner, [&](int, int) {
    ++calls;
    relay.stop(&owner);
  }, false);
  relay.serviceListener()(1, 1);
  relay.serviceListener()(1, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kiln
