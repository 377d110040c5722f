// ResSpriteAnimate on a real director loop (manual clock, steps of 1/64 s)
// with packed sprites loaded through the sprite registry: what the sprite
// shows frame by frame over loop types, custom timing and speeds, end
// handlers (called once, and safe when they remove the sprite), switching
// animations before and after the resource arrives, failures, and the
// after-image trail.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SpriteAnimTestSupport.h"
#include "SpriteSceneFixture.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResSpriteAnimate.h"
#include "engine/app/Director.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Sprite.h"

namespace kiln::test {
namespace {

// Plays packed sprite animations on sprites in a running scene and compares what each sprite
// shows, step by step, with expected text. Most tests write a sprite file, preload it or wait for
// it to load, run the action on a sprite and advance the clock in fixed steps. Lua handlers report
// back through globals, which the C++ side reads after a step. The trail tests also draw the scene
// into a recording renderer, because after-images depend on where the sprite was last drawn.
class ResSpriteAnimateTest : public SpriteSceneFixture {
 protected:
  // What the sprite shows: the index of its frame in `animation`, "C" for
  // nothing, "?" for a frame of another animation.
  static std::string shown(const Sprite* sprite, const Animation* animation) {
    // Tested before the animation, so an empty sprite gives "C" even when the action has no
    // current animation.
    if (sprite->isPictureCleared() || !sprite->getSpriteFrame()) return "C";
    if (!animation) return "?";
    const auto& frames = animation->getFrames();
    // Frames are matched by identity, not by content, so an equal-looking frame of another
    // animation gives "?".
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i]->getSpriteFrame() == sprite->getSpriteFrame()) return std::to_string(i);
    return "?";
  }

  // Steps 1..steps and writes "step:frame" when the picture changes,
  // "step:E" when the end handler ran, "done" once the manager dropped it.
  std::string record(Sprite* sprite, ResSpriteAnimate* action, int steps) {
    std::ostringstream out;
    // A sprite starts empty, so steps before its first picture write nothing.
    std::string previous = "C";
    // Only changes from this value count. The Lua global must already hold a number, which is why
    // callers set it to 0 first.
    double ends = luaNumber("ends");
    for (int s = 1; s <= steps; ++s) {
      step(kDt);
      EXPECT_EQ(Director::getInstance()->getActionManager()->validate(), "");
      // Checked before the picture, so a step that did both would list the end report first.
      if (luaNumber("ends") != ends) {
        ends = luaNumber("ends");
        out << s << ":E ";
      }
      const std::string now = shown(sprite, action->getCurrentAnimation());
      if (now != previous) out << s << ':' << now << ' ';
      previous = now;
      // The manager clears the target when it drops the action. The caller must hold its own
      // reference, since the action is still read here and afterwards.
      if (!action->getTarget()) {
        out << "done";
        break;
      }
    }
    std::string text = out.str();
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

struct DirectorCase {
  const char* name;
  // 0 repeats, 1 plays once and then clears the picture, 2 plays once and keeps the last frame.
  uint8_t loopType;
  bool custom;  // 125, 250, 125, 125 ms; else four of 125 ms
  bool handler;
  float speed;
  int steps;
  // In "32:E 33:0" the handler runs at step 32 while the last frame stays up, and the first frame
  // returns one step later. Without a handler the same wrap reads "32:0".
  const char* expected;
};

// Frame k of a uniform animation shows from step 8k (0.125 s = 8 steps).
const DirectorCase kDirectorCases[] = {
    {"repeat", 0, false, false, 1, 48, "1:0 8:1 16:2 24:3 32:0 40:1 48:2"},
    {"repeat, end handler once", 0, false, true, 1, 72, "1:0 8:1 16:2 24:3 32:E 33:0 40:1 48:2 56:3 64:0 72:1"},
    {"once and clear", 1, false, false, 1, 48, "1:0 8:1 16:2 24:3 32:C done"},
    {"once and clear, end handler", 1, false, true, 1, 48, "1:0 8:1 16:2 24:3 32:E 33:C done"},
    {"once and hold, end handler", 2, false, true, 1, 72, "1:0 8:1 16:2 24:3 32:E"},
    {"custom, repeat, end handler", 0, true, true, 1, 56, "1:0 8:1 24:2 32:3 40:E 41:0 48:1"},
    {"custom, once and clear", 1, true, false, 1, 56, "1:0 8:1 24:2 32:3 40:C done"},
    {"custom, double speed", 0, true, false, 2, 24, "1:0 4:1 12:2 16:3 20:0 24:1"},
    {"speed 0 plays at 1", 0, false, false, 0, 40, "1:0 8:1 16:2 24:3 32:0 40:1"},
};

TEST_F(ResSpriteAnimateTest, FrameSequencesOnTheDirectorLoop) {
  int n = 0;
  for (const DirectorCase& c : kDirectorCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> delays = c.custom ? std::vector<uint32_t>{125, 250, 125, 125} : std::vector<uint32_t>{};
    // Each case gets its own file name, so a resource loaded for an earlier case cannot be handed
    // out again.
    const std::string path =
        writeSprite("case" + std::to_string(n++) + ".csprite", packedSprite({animationOf("a", c.loopType, 4, delays)}, 4));
    // Loaded up front so that the first frame shows at step 1; an action still waiting for its
    // file would shift the whole sequence.
    preload(path);
    runLua("ends = 0");
    Sprite* sprite = Sprite::create();
    scene_->addChild(sprite);
    RefPtr<ResSpriteAnimate> action(ResSpriteAnimate::create(path.c_str(), "a"));
    ASSERT_TRUE(action);
    if (c.handler) action->setAnimEndFuncId(handler("function() ends = ends + 1 end"));
    action->setSpeedUpRatio(c.speed);
    sprite->runAction(action.get());
    EXPECT_EQ(record(sprite, action.get(), c.steps), c.expected);
    EXPECT_STREQ(action->playback().validate(), "");
    // Repeating and holding cases never finish by themselves; removing the sprite stops them
    // before the next case starts.
    sprite->removeFromParent();
  }
}

TEST_F(ResSpriteAnimateTest, EndHandlerThatRemovesItsSpriteIsCalledOnceAndSafely) {
  const std::string path = writeSprite("end.csprite", packedSprite({animationOf("a", 0, 4)}, 4));
  preload(path);
  // The handler goes on using the action after removing the sprite that runs it. The globals it
  // sets are the evidence: the new speed was stored and the target was already gone.
  runLua(R"(
    ends = 0
    sprite = Sprite:create()
    Director:getInstance():getRunningScene():addChild(sprite, 0, -1)
    anim = ResSpriteAnimate:create(")" + path + R"(", "a")
    anim:setAnimEndFuncId(function()
      ends = ends + 1
      sprite:removeFromParent()
      -- Both are still alive until the step returns.
      anim:setSpeedUpRatio(2)
      speedInside = anim:getSpeedUpRatio()
      targetInside = tostring(anim:getTarget())
    end)
    sprite:runAction(anim)
  )");
  // Four frames of 8 steps end at step 32; the other eight steps would expose a second call or a
  // step on the removed sprite.
  for (int s = 0; s < 40; ++s) step(kDt);
  EXPECT_EQ(luaNumber("ends"), 1);
  EXPECT_EQ(luaNumber("speedInside"), 2);
  EXPECT_EQ(luaString("targetInside"), "nil") << "stopped by the removal";
  EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfTargets(), 0u);
  EXPECT_EQ(Director::getInstance()->getActionManager()->validate(), "");
  EXPECT_EQ(scene_->getChildren().size(), 0u);
}

TEST_F(ResSpriteAnimateTest, ChangingAnimationBeforeAndAfterTheResourceArrives) {
  const std::string path =
      writeSprite("two.csprite", packedSprite({animationOf("a", 0, 2), animationOf("b", 0, 4)}, 4));
  Sprite* sprite = Sprite::create();
  scene_->addChild(sprite);
  RefPtr<ResSpriteAnimate> action(ResSpriteAnimate::create(path.c_str(), "a"));
  sprite->runAction(action.get());
  // Nothing was preloaded, so the change of name below really happens while the resource is still
  // on its way.
  ASSERT_TRUE(action->isWaiting());
  // The result tells three cases apart: 2 means the name was stored for later, 1 that the
  // animation was found and selected, 0 that the loaded resource has no such animation.
  EXPECT_EQ(action->changeAnimation("b"), 2);
  EXPECT_EQ(action->getCurrentAnimation(), nullptr);
  ASSERT_TRUE(frameUntil([&] { return !action->isWaiting(); }));
  ResCsprite* res = action->getResource();
  ASSERT_TRUE(res && res->IsLoaded());
  EXPECT_EQ(action->getCurrentAnimation(), res->GetAnimationByName("b")) << "the stored name is used at arrival";
  EXPECT_STREQ(action->getAnimName(), "b");
  EXPECT_STREQ(action->getResName(), path.c_str());
  EXPECT_TRUE(action->isHaveAnimation("a"));
  EXPECT_FALSE(action->isHaveAnimation("c"));

  // Missing: 0 and nothing shown.
  step(kDt);
  EXPECT_FALSE(sprite->isPictureCleared());
  EXPECT_EQ(action->changeAnimation("c"), 0);
  EXPECT_TRUE(sprite->isPictureCleared());
  EXPECT_EQ(action->getCurrentAnimation(), nullptr);
  // Present: 1, nothing shown until the next step shows its first frame.
  EXPECT_EQ(action->changeAnimation("a"), 1);
  EXPECT_TRUE(sprite->isPictureCleared());
  step(kDt);
  EXPECT_EQ(sprite->getSpriteFrame(), res->GetAnimationByName("a")->getFrames()[0]->getSpriteFrame());
  // "*" is the first animation of the file.
  EXPECT_EQ(action->changeAnimation("*"), 1);
  EXPECT_EQ(action->getCurrentAnimation(), res->GetAnimationByName("a"));

  // Ghost sprites: a frame of the current or a named animation.
  for (int s = 0; s < 9; ++s) step(kDt);  // frame 1 of "a" on show
  Sprite* onShow = action->getGhostSprite(0);
  ASSERT_NE(onShow, nullptr);
  EXPECT_EQ(onShow->getSpriteFrame(), res->GetAnimationByName("a")->getFrames()[1]->getSpriteFrame());
  EXPECT_EQ(action->getGhostSprite(2), nullptr) << "\"a\" has two frames";
  EXPECT_EQ(action->getGhostSprite(-1), nullptr);
  // Looks in an animation that is not the current one; index 3 is the last of its four frames.
  Sprite* ofB = action->getGhostSpriteByName("b", 3);
  ASSERT_NE(ofB, nullptr);
  EXPECT_EQ(ofB->getSpriteFrame(), res->GetAnimationByName("b")->getFrames()[3]->getSpriteFrame());
}

TEST_F(ResSpriteAnimateTest, MissingNamesAndFailedResourcesPlayNothing) {
  EXPECT_EQ(ResSpriteAnimate::create("", "a"), nullptr);
  EXPECT_EQ(ResSpriteAnimate::create("sprites/x.csprite", nullptr), nullptr);
  EXPECT_TRUE(logs().contains("ResSpriteAnimate::init: resName is missing"));
  EXPECT_TRUE(logs().contains("ResSpriteAnimate::init: animName is missing"));

  writeFile(assets() + "/sprites/bad.csprite", "not a sprite at all");
  // One file does not exist and the other cannot be parsed. Both must end the wait, or the action
  // would stay pending for good.
  for (const char* path : {"sprites/absent.csprite", "sprites/bad.csprite"}) {
    SCOPED_TRACE(path);
    Sprite* sprite = Sprite::create();
    scene_->addChild(sprite);
    RefPtr<ResSpriteAnimate> action(ResSpriteAnimate::create(path, "a"));
    sprite->runAction(action.get());
    ASSERT_TRUE(frameUntil([&] { return !action->isWaiting(); }));
    for (int s = 0; s < 5; ++s) step(kDt);
    EXPECT_EQ(action->getCurrentAnimation(), nullptr);
    EXPECT_EQ(sprite->getSpriteFrame(), nullptr);
    EXPECT_EQ(action->changeAnimation("a"), 0);
    // A failed resource does not finish the action: it stays on the sprite and shows nothing until
    // it is stopped, here by the removal below.
    EXPECT_FALSE(action->isDone());
    sprite->removeFromParent();
  }
}

TEST_F(ResSpriteAnimateTest, GhostTrailFadesFromOldestToNewestAndCollapsesOnATextureChange) {
  // Frames alternate between two atlases (two textures).
  TestAnimation walk = animationOf("walk", 0, 4);
  // At 500 ms a frame lasts 32 steps, so frames 0 and 1, both on the first atlas, fill steps 1 to
  // 63 and the texture stays the same while the trail builds up.
  walk.baseDelay = 500;
  walk.frames[2].image = 1;
  const std::string path = writeSprite("ghost.csprite", packedSprite({walk}, 4, 2));
  preload(path);
  Sprite* sprite = Sprite::create();
  scene_->addChild(sprite);
  RefPtr<ResSpriteAnimate> action(ResSpriteAnimate::create(path.c_str(), "walk"));
  action->setGhostingEffect(true);
  EXPECT_FALSE(action->isGhostingOn()) << "needs a sprite to run on";
  sprite->runAction(action.get());
  // Repeated because the call made before runAction had no effect; the setting is not remembered
  // for later.
  action->setGhostingEffect(true);
  // The arguments are the seconds between images, the number of images kept, and the highest and
  // lowest alpha.
  action->setGhostParam(0.09f, 4, 155, 0);
  ASSERT_EQ(sprite->getDrawExtension(), action.get());

  // One after-image per 0.09 s (every 6th step of 1/64 s); the sprite moves
  // 10 units a step, so each image sits where the sprite was when taken.
  RecordingRenderer renderer;
  // 0.09 s is 5.76 steps, so images are taken at steps 6, 12, 18 and 24, which just fills the
  // capacity of four.
  for (int s = 1; s <= 24; ++s) {
    sprite->setPosition(10.0f * s, 0);
    step(kDt);
    // Only the draws of the latest pass are kept, so the checks after the loop see step 24 alone.
    renderer.draws.clear();
    // Drawing after every step also refreshes the sprite's model-view transform, which the
    // collapse check further down relies on.
    scene_->visit(renderer, Mat4());
  }
  ASSERT_EQ(action->ghostTrail().count(), 4);
  ASSERT_EQ(renderer.draws.size(), 2u) << "the trail, then the sprite";
  const RecordedDraw& trail = renderer.draws[0];
  ASSERT_EQ(trail.quads.size(), 4u);
  EXPECT_TRUE(trail.modelView.isIdentity()) << "after-images are in world space";
  EXPECT_EQ(trail.blend, BlendFunc::alphaNonPremultiplied());
  EXPECT_EQ(trail.texture, sprite->getTexture()->getHandle());
  // The alpha range is divided in whole numbers: 155 / 4 = 38, and the images get 1 to 4 times
  // that, the newest being the most opaque.
  const int alphas[] = {38, 76, 114, 152};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(trail.quads[static_cast<size_t>(i)].tl.colors.a, alphas[i]);
    if (i > 0) {
      EXPECT_LT(trail.quads[static_cast<size_t>(i - 1)].bl.vertices.x, trail.quads[static_cast<size_t>(i)].bl.vertices.x)
          << "oldest first";
    }
  }

  // Frame 2 (0.5 s x 2 = step 64) is on the second atlas: the trail
  // collapses onto the sprite where it was last drawn.
  for (int s = 25; s <= 63; ++s) {
    sprite->setPosition(10.0f * s, 0);
    step(kDt);
    renderer.draws.clear();
    scene_->visit(renderer, Mat4());
  }
  // The images must still be apart here, or finding them all in one place after the next step
  // would show nothing.
  EXPECT_NE(action->ghostTrail().at(0).bl.vertices, action->ghostTrail().at(3).bl.vertices);
  // Step 64 is not followed by a draw, so the transform used below is still the one from step 63.
  step(kDt);
  ASSERT_EQ(shown(sprite, action->getCurrentAnimation()), "2");
  const GhostTrail& ghosts = action->ghostTrail();
  ASSERT_EQ(ghosts.count(), 4);
  for (int i = 0; i < ghosts.count(); ++i) {
    EXPECT_EQ(ghosts.at(i).bl.vertices, sprite->getModelViewTransform().transformPoint(sprite->getQuad().bl.vertices))
        << "after-image " << i;
  }

  // Off: the sprite drops the extension.
  action->setGhostingEffect(false);
  EXPECT_EQ(sprite->getDrawExtension(), nullptr);
  // A capacity out of range is kept within 1..64.
  action->setGhostParam(0.09f, 0, 300, -5);
  EXPECT_EQ(action->ghostTrail().capacity(), 1);
  EXPECT_EQ(action->ghostTrail().alphaHigh(), 255);
  EXPECT_EQ(action->ghostTrail().alphaLow(), 0);
  action->setGhostParam(0.09f, 1000, 155, 0);
  EXPECT_EQ(action->ghostTrail().capacity(), GhostTrail::kMaxCapacity);
}

TEST_F(ResSpriteAnimateTest, StoppedActionLeavesNoDrawExtensionBehind) {
  const std::string path = writeSprite("stop.csprite", packedSprite({animationOf("a", 0, 2)}, 2));
  preload(path);
  Sprite* sprite = Sprite::create();
  scene_->addChild(sprite);
  sprite->retain();
  {
    // A plain pointer, valid only while the sprite runs the action, so it is confined to this
    // block and not read after the stop.
    ResSpriteAnimate* action = ResSpriteAnimate::create(path.c_str(), "a");
    sprite->runAction(action);
    action->setGhostingEffect(true);
    ASSERT_EQ(sprite->getDrawExtension(), action);
    // A full pass of the loop before stopping lets the autorelease reference go, leaving the
    // sprite's run as what keeps the action alive.
    step(kDt);
    sprite->stopAllActions();  // stopping detaches the trail
  }
  EXPECT_EQ(sprite->getDrawExtension(), nullptr);
  RecordingRenderer renderer;
  sprite->visit(renderer, Mat4());  // would call into the freed action otherwise
  sprite->release();
}

TEST_F(ResSpriteAnimateTest, ScriptClass) {
  const std::string path =
      writeSprite("script.csprite", packedSprite({animationOf("a", 0, 3), animationOf("b", 2, 2)}, 3));
  preload(path);
  // Builds the action with new and init instead of create, the two-stage path open to scripts, and
  // sets values that are read back below.
  runLua(R"(
    sprite = Sprite:create()
    Director:getInstance():getRunningScene():addChild(sprite, 0, -1)
    anim = ResSpriteAnimate:new()
    initOk = anim:init(")" + path + R"(", "*")
    sprite:runAction(anim)
    anim:setCustomCycleTime(2.5)
    anim:setTrigger(function() end, 1, 2)
    anim:useExternIndex(false, -1)
    anim:setSpeedUpRatio(-1)
  )");
  step(kDt);
  EXPECT_EQ(luaString("initOk"), "true");
  EXPECT_EQ(luaString("anim:getResName()"), path);
  // The name is kept as given; "*" is resolved only when choosing the animation, which is why the
  // frame count below is that of "a", the first in the file.
  EXPECT_EQ(luaString("anim:getAnimName()"), "*");
  EXPECT_EQ(luaString("anim:isHaveAnimation('b')"), "true");
  EXPECT_EQ(luaString("anim:isHaveAnimation('z')"), "false");
  EXPECT_EQ(luaNumber("anim:getCurrentAnimation():getFrameCount()"), 3);
  EXPECT_EQ(luaNumber("anim:getCustomCycleTime()"), 2.5);
  // The script asked for -1; a ratio that is not positive is stored as 1, not merely played as 1.
  EXPECT_EQ(luaNumber("anim:getSpeedUpRatio()"), 1);
  // 0 stands for no handler. Setting one below gives a positive id.
  EXPECT_EQ(luaNumber("anim:getAnimEndFuncId()"), 0);
  EXPECT_EQ(luaString("anim:clone()"), "nil");
  EXPECT_EQ(luaString("anim:reverse()"), "nil");
  EXPECT_EQ(luaString("anim:isDone()"), "false");
  EXPECT_EQ(luaString("anim:getTarget() == sprite"), "true");
  EXPECT_EQ(luaNumber("anim:changeAnimation('b')"), 1);
  EXPECT_EQ(luaNumber("anim:changeAnimation('z')"), 0);
  // The failed change just before left no current animation, yet lookup by name still works
  // because it goes to the resource.
  EXPECT_EQ(luaString("anim:getGhostSpriteByName('b', 1):getTexture() ~= nil"), "true");
  runLua("anim:setAnimEndFuncId(function() end)");
  EXPECT_GT(luaNumber("anim:getAnimEndFuncId()"), 0);
  // Emptied first so that the message found below can only come from the next call.
  logs().clear();
  runLua("ResSpriteAnimate:create('x')");
  EXPECT_TRUE(logs().contains("create has wrong number of arguments: 1, was expecting 2"));
  EXPECT_EQ(luaString("ResSpriteAnimate:create('', 'a')"), "nil");
}

}  // namespace
}  // namespace kiln::test
