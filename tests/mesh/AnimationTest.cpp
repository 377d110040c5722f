// Keyframe sampling, playback states and the skeleton's weight rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "mesh/AnimationState.h"
#include "mesh/KAnimation.h"
#include "mesh/Skeleton.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// The pointer can be dropped, as most callers do, because the key stays in its track. A
// non-default scale or rotation has to be given explicitly.
TransformKeyFrame* key(NodeAnimationTrack* track, float time, Vec3 translation, Vec3 scale = {1, 1, 1},
                       Quaternion rotation = {}) {
  TransformKeyFrame* k = track->createNodeKeyFrame(time);
  k->translation = translation;
  k->scale = scale;
  k->rotation = rotation;
  return k;
}

// One bone (handle 0) and animations built per case.
struct Rig {
  // Bone 1 is here for the mask and disabled-state cases, which check that it stays at the origin;
  // the table's expected pose is about bone 0.
  Skeleton skeleton{"rig", 0, nullptr};
  Rig() {
    skeleton.createBone(0);
    skeleton.createBone(1);
    // Set once both bones exist, so that both are part of the pose the cases start from.
    skeleton.SetBindingPose();
  }
  // Dereferences the lookup directly, so the handle must be 0 or 1, the two created above.
  Bone& bone(uint16_t h = 0) { return *skeleton.getBone(h); }
};

void expectVec(const Vec3& v, const Vec3& want, const char* what) {
  EXPECT_NEAR(v.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(v.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(v.z, want.z, 1e-5f) << what;
}

// The sampling and weight cases: each builds its animations on a rig, runs
// one step and states the bone 0 pose it expects.
TEST(KeyframeSampling, EdgeCasesAndTheWeightRule) {
  // A half turn about z has z near 1 and w near 0, far enough from the identity to make the
  // halfway blend in the weight case easy to tell apart.
  const Quaternion halfTurn = Quaternion::fromAxisAngle({0, 0, 1}, 3.14159265f);
  struct Case {
    const char* name;
    // std::function holds captureless lambdas and the one that captures halfTurn by reference
    // alike; halfTurn outlives the loop that runs them.
    std::function<void(Rig&)> run;
    Vec3 position;
    Vec3 scale;
  } cases[] = {
      {"wraps from the last key to the first past the end (keys 0 and 1, length 2, t 1.5)",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, 0, {0, 0, 0});
         key(t, 1, {4, 0, 0});
         KeyFrame *k1, *k2;
         // The wrapped segment runs from key 1 at time 1 to key 0 taken at 0 + length = 2. The
         // factor is (1.5 - 1) / (2 - 1) = 0.5, so x goes from 4 halfway back to 0 and gives 2.
         const float f = t->getKeyFramesAtTime(a->_getTimeIndex(1.5f), &k1, &k2);
         EXPECT_FLOAT_EQ(k1->time, 1);
         EXPECT_FLOAT_EQ(k2->time, 0);
         EXPECT_FLOAT_EQ(f, 0.5f);
         a->apply(&r.skeleton, 1.5f, 1);
       },
       {2, 0, 0}, {1, 1, 1}},
      {"an exact hit gives that key",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, 0, {0, 0, 0});
         key(t, 1, {4, 5, 6}, {2, 2, 2});
         // The key after the hit holds values far from the expected ones, so any blending past
         // time 1 would show in the pose.
         key(t, 1.5f, {9, 9, 9});
         a->apply(&r.skeleton, 1, 1);
       },
       {4, 5, 6}, {2, 2, 2}},
      {"before the first key gives the first key",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, 0.5f, {1, 2, 3});
         key(t, 1, {7, 7, 7});
         // Time 0.2 lies before the key at 0.5, and there is no wrap backwards: blending with the
         // key at 1 would pull the result towards 7.
         a->apply(&r.skeleton, 0.2f, 1);
       },
       {1, 2, 3}, {1, 1, 1}},
      {"time 5 on length 2 samples at 1",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, 0, {0, 0, 0});
         key(t, 2, {2, 0, 0});
         // 5 modulo 2 leaves 1, halfway between the keys at 0 and 2, hence x 1.
         EXPECT_FLOAT_EQ(a->_getTimeIndex(5).timePos, 1);
         // Wrapping 2 to 0 would make a key placed exactly at the length unreachable.
         EXPECT_FLOAT_EQ(a->_getTimeIndex(2).timePos, 2) << "a time equal to the length stays";
         a->apply(&r.skeleton, 5, 1);
       },
       {1, 0, 0}, {1, 1, 1}},
      {"weight 0.5 halves translation and scale offset, halfway rotation",
       [&](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         key(a->createNodeTrack(0, &r.bone()), 0, {2, 0, 0}, {3, 3, 3}, halfTurn);
         // Scale is weighted as an offset from 1, so 3 becomes 1 + (3 - 1) * 0.5 = 2, while
         // translation 2 simply becomes 1.
         a->apply(&r.skeleton, 0, 0.5f);
         const Quaternion q = r.bone().orientation;
         // The blend is linear from the identity (w 1, z 0) and is not renormalised: z and w both
         // come out near 0.5, a quaternion of length about 0.71. Normalising the result would fail
         // these two checks.
         EXPECT_NEAR(q.z, 0.5f * halfTurn.z, 1e-6f);
         EXPECT_NEAR(q.w, 0.5f + 0.5f * halfTurn.w, 1e-6f);
       },
       {1, 0, 0}, {2, 2, 2}},
      {"a track without keys and weight 0 leave the bone",
       [](Rig& r) {
         // Moved off the origin first, so that a reset to the origin by either apply below would
         // be noticed.
         r.bone().position = {7, 8, 9};
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         KeyFrame *k1 = nullptr, *k2 = nullptr;
         // With no keys there is nothing to point at: the factor is 0 and the key pointer is null,
         // so callers must check it before reading a key.
         EXPECT_EQ(t->getKeyFramesAtTime(a->_getTimeIndex(1), &k1, &k2), 0.0f);
         EXPECT_EQ(k1, nullptr);
         TransformKeyFrame out(1);
         t->getInterpolatedKeyFrame(a->_getTimeIndex(1), &out);
         expectVec(out.translation, {0, 0, 0}, "defaults");
         a->apply(&r.skeleton, 1, 1);
         KAnimation* b = r.skeleton.createAnimation("b", 2);
         key(b->createNodeTrack(0), 0, {1, 1, 1});
         // Weight 0 must add nothing, although this track does have a key at (1, 1, 1).
         b->apply(&r.skeleton, 0, 0);
       },
       {7, 8, 9}, {1, 1, 1}},
      {"length 0 and NaN times sample at 0 without dividing",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 0);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, 0, {3, 0, 0});
         key(t, 1, {5, 0, 0});
         // Wrapping by a zero length would divide by zero, so the position is pinned to 0.
         EXPECT_EQ(a->_getTimeIndex(7).timePos, 0);
         a->setLength(2);
         // The length is 2 by now, so this is the NaN rule on its own. NaN fails every ordered
         // comparison, and a plain range check would let it through.
         EXPECT_EQ(a->_getTimeIndex(std::nanf("")).timePos, 0);
         a->apply(&r.skeleton, std::nanf(""), 1);
       },
       {3, 0, 0}, {1, 1, 1}},
      {"keys past the length clamp the factor (no extrapolation)",
       [](Rig& r) {
         // Unclamped, the factor would be (0.8 - 0.5) / (0 - 0.5) = -0.6 and x would be 2 + (6 -
         // 2) * -0.6 = -0.4. Clamped to 0 it stays at the last key's 2.
         KAnimation* a = r.skeleton.createAnimation("a", 1);
         NodeAnimationTrack* t = a->createNodeTrack(0, &r.bone());
         key(t, -1, {6, 0, 0});
         key(t, 0.5f, {2, 0, 0});
         // Past the last key the segment runs to length + (-1) = 0, behind t1.
         a->apply(&r.skeleton, 0.8f, 1);
       },
       {2, 0, 0}, {1, 1, 1}},
      {"a blend mask scales per bone and reads 0 past its end",
       [](Rig& r) {
         KAnimation* a = r.skeleton.createAnimation("a", 2);
         key(a->createNodeTrack(0), 0, {4, 0, 0});
         key(a->createNodeTrack(1), 0, {4, 0, 0});
         // The mask is indexed by bone handle and multiplies the weight: bone 0 gets 4 * 1 * 0.25
         // = 1, and bone 1 has no entry.
         std::vector<float> mask{0.25f};
         a->apply(&r.skeleton, 0, 1, &mask);
         expectVec(r.bone(1).position, {0, 0, 0}, "bone 1 is past the mask");
       },
       {1, 0, 0}, {1, 1, 1}},
      {"weights 0.8 and 0.6 are divided by 1.4; a disabled state does not count; the last enabled decides",
       [](Rig& r) {
         key(r.skeleton.createAnimation("a", 2)->createNodeTrack(0), 0, {14, 0, 0});
         key(r.skeleton.createAnimation("b", 2)->createNodeTrack(0), 0, {0, 14, 0});
         key(r.skeleton.createAnimation("c", 2)->createNodeTrack(1), 0, {0, 0, 14});
         AnimationStateSet set;
         // Fills the set with one state per animation; the lookups below dereference their results
         // and rely on that.
         r.skeleton._initAnimationState(&set);
         set.getAnimationState("a")->setWeight(0.8f);
         set.getAnimationState("b")->setWeight(0.6f);
         // If the disabled c counted, the total would be 6.4 and x would be 14 * 0.8 / 6.4 = 1.75
         // instead of 8.
         set.getAnimationState("c")->setWeight(5);
         // The order matters: b is enabled first and a last, so a's pose is the one that remains,
         // 14 * 0.8 / 1.4 = 8 on x. The 6 that b would put on y does not show.
         set.getAnimationState("b")->setEnabled(true);
         set.getAnimationState("a")->setEnabled(true);
         r.skeleton.setAnimationState(set);
         expectVec(r.bone(1).position, {0, 0, 0}, "disabled c not applied");
       },
       {8, 0, 0}, {1, 1, 1}},
      {"total weight below 1 is not normalised; an animation the skeleton lacks does not count",
       [](Rig& r) {
         key(r.skeleton.createAnimation("a", 2)->createNodeTrack(0), 0, {10, 0, 0});
         AnimationStateSet set;
         // Weight 5 for an animation the skeleton does not have. Counted in, it would bring the
         // total to 5.5 and shrink x from 5 to about 0.9.
         set.createAnimationState("missing", 0, 2, 5)->setEnabled(true);
         // Adds the state for "a" to a set that already holds another one. The total that counts
         // is then 0.5, and dividing by it would wrongly raise x to 10.
         r.skeleton._refreshAnimationState(&set);
         set.getAnimationState("a")->setWeight(0.5f);
         set.getAnimationState("a")->setEnabled(true);
         r.skeleton.setAnimationState(set);
       },
       {5, 0, 0}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case, since cases reuse the animation names and leave the bones moved.
    Rig rig;
    c.run(rig);
    expectVec(rig.bone().position, c.position, "position");
    expectVec(rig.bone().scale, c.scale, "scale");
    EXPECT_EQ(rig.skeleton.validate(), "");
  }
}

TEST(KeyframeSampling, EqualTimesKeepCreationOrderAndChangesRebuildLazily) {
  KAnimation a("a", 3);
  NodeAnimationTrack* t = a.createNodeTrack(0);
  TransformKeyFrame* first = t->createNodeKeyFrame(1);
  TransformKeyFrame* second = t->createNodeKeyFrame(1);
  // Created last but earliest in time, so it moves to index 0 and pushes the two equal keys to 1
  // and 2 in the order they were made.
  t->createNodeKeyFrame(0);
  EXPECT_EQ(t->getKeyFrame(1), first);
  EXPECT_EQ(t->getKeyFrame(2), second);
  EXPECT_TRUE(a.keyTimesDirty());
  // Looking up a time is what rebuilds the merged key times; creating keys just marks them dirty.
  a._getTimeIndex(0.5f);
  EXPECT_FALSE(a.keyTimesDirty());
  EXPECT_EQ(a.keyTimes(), (std::vector<float>{0, 1}));
  // One entry per merged time plus one for past the end, each holding the first key at or after
  // that time: time 0 gives key 0, time 1 gives key 1 (the first of the equal pair), and past the
  // end gives 3, the key count.
  EXPECT_EQ(t->keyFrameIndexMap(), (std::vector<uint32_t>{0, 1, 3}));
  t->removeKeyFrame(0);
  EXPECT_TRUE(a.keyTimesDirty());
  a.destroyNodeTrack(7);  // absent: nothing
  EXPECT_EQ(a.getNodeTrack(7), nullptr);
  EXPECT_EQ(a.getNumNodeTracks(), 1u);
  {
    test::LogCapture logs;
    // The old pointer t belongs to the replaced track and must not be used from here on.
    NodeAnimationTrack* again = a.createNodeTrack(0);
    EXPECT_EQ(a.getNodeTrack(0), again) << "a second track for a handle replaces the first";
    EXPECT_EQ(logs.count("a second track for bone 0"), 1u);
  }
  // The replacement left the key times to be rebuilt, so a lookup comes before validate.
  a._getTimeIndex(0);
  EXPECT_EQ(a.validate(), "");
  a.destroyAllNodeTracks();
  EXPECT_EQ(a.getNumNodeTracks(), 0u);
  EXPECT_TRUE(a.keyTimesDirty());
}

// The index maps against a search per track over random tracks and times.
TEST(KeyframeSampling, IndexMapsMatchASearchPerTrack) {
  // The fixed seed makes a failing round repeatable from its printed number.
  std::mt19937 rng(30);
  for (int round = 0; round < 40; ++round) {
    const float length = 1 + float(rng() % 50) / 10;
    KAnimation a("a", length);
    const int tracks = 1 + rng() % 6;
    for (int h = 0; h < tracks; ++h) {
      NodeAnimationTrack* t = a.createNodeTrack(static_cast<uint16_t>(h * 3));
      const int keys = rng() % 8;
      // Times are multiples of 0.2 from 0 to 4.8, while the length can be as low as 1.
      for (int k = 0; k < keys; ++k) t->createNodeKeyFrame(float(rng() % 25) / 5);  // some past the length, repeats
    }
    for (int probe = 0; probe < 60; ++probe) {
      // Probes run from -0.5 to just under 7, so they also fall before 0 and beyond the longest
      // length, 5.9.
      const float time = float(rng() % 300) / 40 - 0.5f;
      const TimeIndex index = a._getTimeIndex(time);
      ASSERT_EQ(a.validate(), "");
      for (const auto& [handle, track] : a.getNodeTracks()) {
        const uint32_t n = track->getNumKeyFrames();
        KeyFrame *k1 = nullptr, *k2 = nullptr;
        // 99 cannot be a real index with at most 7 keys, so an index that was not written would be
        // caught.
        uint32_t i1 = 99;
        track->getKeyFramesAtTime(index, &k1, &k2, &i1);
        if (n == 0) {
          EXPECT_EQ(k1, nullptr);
          continue;
        }
        // The first key with time >= the time position, by linear search.
        uint32_t c = 0;
        while (c < n && track->getKeyFrame(c)->time < index.timePos) ++c;
        // Keys at 1 and 2 as an example: position 1.5 gives c 1 and the pair 0, 1; position 2 is
        // an exact hit and gives key 1 twice; position 2.5 gives c 2 = n, so the last key is
        // paired with the first. A position before the first key gives key 0 twice.
        uint32_t want1 = c >= n ? n - 1 : ((c == 0 || index.timePos >= track->getKeyFrame(c)->time) ? c : c - 1);
        KeyFrame* want2 = c >= n ? track->getKeyFrame(0) : track->getKeyFrame(c);
        ASSERT_EQ(i1, want1) << "round " << round << " time " << time;
        ASSERT_EQ(k1, track->getKeyFrame(want1));
        ASSERT_EQ(k2, want2);
      }
    }
  }
}

TEST(AnimationStates, TimesLoopsAndEnds) {
  // Looping wraps, -0.5 on length 2 becoming 1.5, and does not end. Without looping the time is
  // clamped, and the state has ended once it sits at the length, which for length 0 is at once.
  // NaN, infinity and lengths of 0 or less give position 0.
  struct Case {
    bool loop;
    float length, set, want;
    bool ended;
  } cases[] = {
      {true, 2, 5, 1, false},     {true, 2, -0.5f, 1.5f, false}, {false, 2, 3, 2, true},
      {false, 2, -1, 0, false},   {false, 2, 1.25f, 1.25f, false}, {false, 0, 3, 0, true},
      {true, 0, 3, 0, false},     {true, -1, 3, 0, false},      {false, 2, std::nanf(""), 0, false},
      {true, 2, INFINITY, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loop " << c.loop << " length " << c.length << " t " << c.set);
    // Starting at 0.5 shows that the cases expecting 0 really set the time and did not just keep
    // the initial one.
    AnimationState s("a", nullptr, 0.5f, c.length);
    s.setLoop(c.loop);
    s.setTimePosition(c.set);
    EXPECT_FLOAT_EQ(s.getTimePosition(), c.want);
    EXPECT_EQ(s.hasEnded(), c.ended);
  }
  AnimationState s("a", nullptr, 0, 2);
  s.addTime(0.75f);
  // 0.75 + 1.5 = 2.25 wraps to 0.25 without a setLoop call, so a new state loops by default.
  s.addTime(1.5f);
  EXPECT_FLOAT_EQ(s.getTimePosition(), 0.25f);
}

TEST(AnimationStates, SetsEnabledOrderMasksAndCopies) {
  AnimationStateSet set;
  AnimationState* a = set.createAnimationState("A", 0, 2);
  AnimationState* b = set.createAnimationState("B", 0, 2, 1, true);
  EXPECT_TRUE(set.getEnabledAnimationStates().empty()) << "created enabled, not listed";
  EXPECT_EQ(set.createAnimationState("A", 1, 9), a) << "a second create returns the first";
  EXPECT_FLOAT_EQ(a->getLength(), 2);
  EXPECT_EQ(set.getAnimationState("nope"), nullptr);
  a->setEnabled(true);
  b->setEnabled(true);
  // Enabling an already enabled state moves it to the end of the list, from a, b to b, a. The
  // order has meaning, because the last enabled state decides the pose. It is also how b, created
  // enabled, gets listed.
  a->setEnabled(true);
  EXPECT_EQ(set.getEnabledAnimationStates(), (std::vector<AnimationState*>{b, a}));
  ASSERT_EQ(set.validate(), "");

  // Masks: reads past the end are 0, bad writes logged and ignored.
  {
    test::LogCapture logs;
    // There is no mask yet, so this is the first of the two logged writes; the other is entry 2 of
    // a mask of two.
    a->setBlendMaskEntry(0, 1);
    // A negative initial value does not reach the entries: they read 0.
    a->createBlendMask(2, -3);
    EXPECT_EQ(a->getBlendMaskEntry(1), 0.0f);
    a->setBlendMaskEntry(1, 0.5f);
    a->setBlendMaskEntry(2, 0.5f);
    EXPECT_EQ(logs.count("no blend mask entry"), 2u);
    EXPECT_EQ(a->getBlendMaskEntry(1), 0.5f);
    EXPECT_EQ(a->getBlendMaskEntry(5), 0.0f);
    std::vector<float> bigger{1, 2, 3};
    a->_setBlendMask(&bigger);
    EXPECT_EQ(*a->getBlendMask(), bigger);
    const float values[] = {4, 5, 6, 7};
    // The pointer carries no length, so the array must hold at least as many floats as the mask
    // has entries: three here, with the 7 left over.
    a->_setBlendMaskData(values);
    EXPECT_EQ(a->getBlendMaskEntry(2), 6.0f);
    // Null data removes the mask altogether instead of clearing its entries.
    a->_setBlendMaskData(nullptr);
    EXPECT_FALSE(a->hasBlendMask());
  }

  // Copies: same states and enabled order, own parent, no masks.
  a->createBlendMask(3);
  a->setTimePosition(1.5f);
  AnimationStateSet copy(set);
  ASSERT_EQ(copy.validate(), "");
  ASSERT_EQ(copy.getEnabledAnimationStates().size(), 2u);
  EXPECT_EQ(copy.getEnabledAnimationStates()[0]->getAnimationName(), "B");
  EXPECT_EQ(copy.getEnabledAnimationStates()[1], copy.getAnimationState("A"));
  // Equal although a has a mask and the copy has none, so the comparison leaves masks out.
  EXPECT_EQ(*copy.getAnimationState("A"), *a);
  EXPECT_FALSE(copy.getAnimationState("A")->hasBlendMask());
  AnimationState other("A", nullptr, 0, 2);
  EXPECT_NE(other, *a);
  other.copyStateFrom(*a);
  EXPECT_EQ(other, *a);
  EXPECT_FALSE(other.hasBlendMask());

  // Removal also takes the state off the enabled list, which holds plain pointers; a must not be
  // used after this. Removing the name again does nothing.
  set.removeAnimationState("A");
  EXPECT_EQ(set.getEnabledAnimationStates(), (std::vector<AnimationState*>{b}));
  set.removeAnimationState("A");
  ASSERT_EQ(set.validate(), "");
  set.removeAllAnimationStates();
  EXPECT_TRUE(set.getEnabledAnimationStates().empty());
}

TEST(AnimationStates, RefreshFollowsTheAnimations) {
  Skeleton s("s", 0, nullptr);
  s.createAnimation("walk", 2);
  s.createAnimation("run", 1);
  AnimationStateSet set;
  s._initAnimationState(&set);
  ASSERT_EQ(set.getAnimationStates().size(), 2u);
  AnimationState* walk = set.getAnimationState("walk");
  EXPECT_FALSE(walk->getEnabled());
  EXPECT_FLOAT_EQ(walk->getWeight(), 1);
  walk->setTimePosition(1.5f);
  // Creating an animation under an existing name replaces it, and the set learns of the new length
  // at the refresh.
  s.createAnimation("walk", 1);  // shorter now
  s.createAnimation("jump", 3);
  s._refreshAnimationState(&set);
  EXPECT_EQ(set.getAnimationState("walk"), walk);
  EXPECT_FLOAT_EQ(walk->getLength(), 1);
  // The time 1.5 is clamped to the new length 1, not wrapped to 0.5, and callers' pointers to the
  // state stay valid.
  EXPECT_FLOAT_EQ(walk->getTimePosition(), 1);
  ASSERT_NE(set.getAnimationState("jump"), nullptr);
  EXPECT_FLOAT_EQ(set.getAnimationState("jump")->getLength(), 3);
}

}  // namespace
}  // namespace kiln
