// Actions on a real director loop (manual clock): stepped once a frame
// while their node is in the running scene, dropped when done or when the
// node leaves the scene, and safe against steps that remove their own
// node, stop other actions or start new ones.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/app/Director.h"
#include "engine/scene/ActionInterval.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Scene.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Checks when an action manager steps, drops and frees actions by running probe actions and nodes
// that record what happens to them. A probe action counts its steps, keeps the progress values it
// is given and can call back from inside a step; probes also set a caller's flag when destroyed,
// so lifetimes show without touching freed objects. The fixture first brings a scene to the
// running state, then each test starts actions, advances whole frames and compares counts, targets
// and flags. Probes are autoreleased, so a test that reads one after the manager drops it must
// retain it first.
class ProbeAction : public ActionInterval {
 public:
  static ProbeAction* create(float duration, bool* destroyed = nullptr) {
    auto* a = new ProbeAction;
    a->initWithDuration(duration);
    a->destroyed_ = destroyed;
    a->autorelease();
    return a;
  }
  ~ProbeAction() override {
    if (destroyed_) *destroyed_ = true;
  }
  void step(float dt) override {
    ++steps;
    ActionInterval::step(dt);
    // Runs after the base step, so the callback sees the new count and progress. The function
    // object is a member of this action, which must therefore stay alive until the callback
    // returns, even if the callback stops it.
    if (onStep) onStep(this);
  }
  void update(float t) override { progress.push_back(t); }

  std::function<void(ProbeAction*)> onStep;
  int steps = 0;
  std::vector<float> progress;

 private:
  // Borrowed, may be null, and written by the destructor, so the flag must outlive the action.
  bool* destroyed_ = nullptr;
};

class ProbeNode : public Node {
 public:
  static ProbeNode* create(bool* destroyed) {
    auto* n = new ProbeNode;
    n->destroyed_ = destroyed;
    n->autorelease();
    return n;
  }
  ~ProbeNode() override {
    if (destroyed_) *destroyed_ = true;
  }

 private:
  bool* destroyed_ = nullptr;
};

class ActionManagerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    step();  // the first frame's delta is 0: nothing runs
    step();  // the scene starts running after this frame's updates
    ASSERT_TRUE(scene_->isRunning());
  }
  ActionManager& manager() { return *Director::getInstance()->getActionManager(); }
  // One frame, then the manager's invariants.
  void frame() {
    step();
    EXPECT_EQ(manager().validate(), "");
  }

  Scene* scene_ = nullptr;
};

TEST_F(ActionManagerTest, StepsEveryFrameUntilDoneThenStopsAndLetsGo) {
  Node* node = Node::create();
  scene_->addChild(node);
  bool actionDestroyed = false;
  ProbeAction* action = ProbeAction::create(0.1f, &actionDestroyed);
  node->runAction(action);
  EXPECT_EQ(action->getTarget(), node);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  const uint32_t heldByScene = 1;
  // A count above the scene's single reference shows that a running action keeps its target alive
  // too.
  EXPECT_GT(node->getReferenceCount(), heldByScene);
  // Keeps the action readable after the manager lets go of it; the release at the end is then the
  // last one and must destroy it.
  action->retain();
  for (int i = 0; i < 7; ++i) frame();
  // The first step counts as 0; six sixtieths reach the duration.
  ASSERT_EQ(action->steps, 7);
  EXPECT_FLOAT_EQ(action->progress.front(), 0.0f);
  // The fourth step has counted three sixtieths: 0.05 s of 0.1 s is 0.5.
  EXPECT_NEAR(action->progress[3], 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(action->progress.back(), 1.0f);
  EXPECT_TRUE(action->isDone());
  EXPECT_EQ(action->getTarget(), nullptr);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(manager().getNumberOfTargets(), 0u);
  frame();
  EXPECT_EQ(action->steps, 7);
  EXPECT_FALSE(actionDestroyed);
  action->release();
  EXPECT_TRUE(actionDestroyed);
}

TEST_F(ActionManagerTest, WaitsOutsideTheRunningSceneAndStopsWhenRemoved) {
  bool nodeDestroyed = false, actionDestroyed = false;
  Node* node = ProbeNode::create(&nodeDestroyed);
  ProbeAction* action = ProbeAction::create(100, &actionDestroyed);
  // The node has no parent yet, so across the next two frames only the running action can keep it
  // alive.
  node->runAction(action);
  frame();
  frame();
  EXPECT_EQ(action->steps, 0) << "not in the running scene";
  scene_->addChild(node);
  frame();
  frame();
  EXPECT_EQ(action->steps, 2);
  // Has to drop both the scene's reference to the node and the action's, or one of the flags below
  // stays false.
  node->removeFromParent();
  EXPECT_TRUE(actionDestroyed) << "leaving the tree stops the node's actions";
  EXPECT_TRUE(nodeDestroyed) << "nothing holds the node any more";
  EXPECT_EQ(manager().getNumberOfTargets(), 0u);
}

TEST_F(ActionManagerTest, StepsMayRemoveTheirNodeStopOthersAndStartNewOnes) {
  bool removedDestroyed = false, removedActionDestroyed = false, stoppedDestroyed = false;
  Node* first = ProbeNode::create(&removedDestroyed);
  Node* second = Node::create();
  Node* third = Node::create();
  for (Node* n : {first, second, third}) scene_->addChild(n);
  ProbeAction* remover = ProbeAction::create(100, &removedActionDestroyed);
  ProbeAction* stopped = ProbeAction::create(100, &stoppedDestroyed);
  ProbeAction* survivor = ProbeAction::create(100);
  ProbeAction* started = ProbeAction::create(100);
  // The counts below depend on the walk order: first, whose step acts on the others, must come
  // before second and third.
  first->runAction(remover);
  second->runAction(stopped);
  third->runAction(survivor);
  survivor->retain();
  started->retain();
  // The remover is not retained, because its destruction is part of the check; its pointer must
  // not be used after the frame in which it fires.
  stopped->retain();
  // A plain frame before the callback is set, so remover, stopped and survivor each stand at one
  // step.
  frame();
  remover->onStep = [&](ProbeAction* self) {
    // Read before the removal, which clears the action's target.
    Node* target = self->getTarget();
    target->removeFromParent();  // the end callback that removes its own sprite
    EXPECT_FALSE(removedDestroyed) << "the node lives until the step returns";
    EXPECT_EQ(self->getTarget(), nullptr);
    second->stopAllActions();
    third->runAction(started);
  };
  frame();
  EXPECT_TRUE(removedDestroyed);
  EXPECT_TRUE(removedActionDestroyed);
  EXPECT_EQ(stopped->steps, 1) << "stopped before its turn: not stepped again";
  EXPECT_EQ(stopped->getTarget(), nullptr);
  stopped->release();
  EXPECT_TRUE(stoppedDestroyed);
  EXPECT_EQ(survivor->steps, 2);
  EXPECT_EQ(started->steps, 1) << "started on a target not walked yet: stepped this frame";
  EXPECT_EQ(third->getNumberOfRunningActions(), 2u);
  frame();
  EXPECT_EQ(survivor->steps, 3);
  EXPECT_EQ(started->steps, 2);
  // Both actions are still running; this gives up only the test's own references.
  survivor->release();
  started->release();
}

TEST_F(ActionManagerTest, TagsAndRefusals) {
  Node* node = Node::create();
  scene_->addChild(node);
  ProbeAction* a = ProbeAction::create(100);
  ProbeAction* b = ProbeAction::create(100);
  a->setTag(7);
  b->setTag(8);
  node->runAction(a);
  node->runAction(b);
  EXPECT_EQ(node->getActionByTag(8), b);
  Node* other = Node::create();
  // An action has one target at a time, so the refusal must leave the first target in place and
  // register nothing for the second.
  other->runAction(a);  // already running: refused
  EXPECT_EQ(a->getTarget(), node);
  EXPECT_EQ(other->getNumberOfRunningActions(), 0u);
  node->stopActionByTag(7);
  EXPECT_EQ(node->getActionByTag(7), nullptr);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  node->stopAction(b);
  // Stopping a node's last action also removes the node's own entry from the manager.
  EXPECT_EQ(manager().getNumberOfTargets(), 0u);
  EXPECT_EQ(manager().validate(), "");
}

TEST_F(ActionManagerTest, DirectorPurgeStopsEveryAction) {
  bool destroyed = false;
  Node* node = Node::create();
  scene_->addChild(node);
  node->runAction(ProbeAction::create(100, &destroyed));
  frame();
  Director::getInstance()->end();
  // The flag is read only after one more loop pass following end(). With 100 s to run, the action
  // cannot have been freed by finishing.
  Director::getInstance()->mainLoop();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace kiln::test
