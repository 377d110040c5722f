// The emitter and affector kinds: one table row per affector rule on one
// hand-made particle, the affector window, exclusion and order on a
// technique, registration, and every key surviving copy and write-back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ParticleTestKinds.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleAffector.h"
#include "particle_system/ParticleAffectorKinds.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/ParticleSystemReader.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// Each test drives emitter or affector kinds in one of two ways: straight on a hand-built Particle
// through an affector made on technique_, or through a script that parse() turns into a template,
// which a stack copy takes over with CopyFrom and runs with update(). SetUp registers the kinds
// before anything is created and seeds the random source, so that the random cases repeat. The
// tests do not release the templates they get from parse(); they use them only before TearDown
// purges the data manager. Tests that step a copy also call validate() after each update, so a
// broken state shows in the frame that caused it.
class ParticleKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    test::registerTestKinds();
    // Randomiser rows and the random start frame draw from this source, so a fixed seed gives them
    // the same sequence on each run.
    ParticleRandom::seed(3);
    technique_ = system_.CreateTechnique();
  }
  void TearDown() override {
    // The technique goes first, while the data manager still exists. Index 0 is right because
    // SetUp creates the only technique that system_ has.
    system_.DestoryTechnique(0);
    PurgeParticleDataMgr();
  }

  // Passes the length explicitly, so the reader gets the text without relying on a terminator. The
  // result may be null when the text is not accepted, which is why the callers assert it before
  // they copy from it.
  MyParticleSystem* parse(const std::string& text, const char* name) {
    return SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), name);
  }

  MyParticleSystem system_{"kinds"};
  ParticleTechnique* technique_ = nullptr;
};

::testing::AssertionResult near3(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
  // The tolerance applies to each component, not to the distance. A NaN makes its comparison
  // false, so a particle that went NaN is reported as a failure instead of passing.
  if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

// One case of the affector table. The loop reads it in a fixed order: keys, setup, InitParticle,
// PreAffector, then EffectParticle as many times as frames says, and check last.
struct AffectorRow {
  const char* name;
  const char* type;
  // A list of pairs rather than a map, because a key may occur more than once and the order
  // counts: pf_pos adds one path point each time, and repeated time_colour keys add entries.
  std::vector<std::pair<const char*, const char*>> keys;
  // Runs after the loop has given the particle its default life of 10 s, so a row only sets what
  // it needs to differ.
  std::function<void(Particle&)> setup;
  int frames;
  float dt;
  std::function<void(const Particle&, ParticleAffector&)> check;
};

TEST_F(ParticleKinds, EachAffectorRuleOnOneParticle) {
  // Makes a setup step for a particle with the given total life and time left. The age is the
  // difference: life(2, 1) is 1 s old, an age fraction of 0.5.
  auto life = [](float total, float left) {
    // The numbers are captured by value because the returned lambda runs long after life() has
    // returned.
    return [=](Particle& p) {
      p.totalTimeToLive = total;
      p.timeToLive = left;
    };
  };
  // Some sums behind the rows: LinearForce adds 100 x 0.125 = 12.5 downwards. Averaging does not
  // scale by the frame time: x goes from 30 to (30 + 0) / 2 = 15. A rotation of 370 degrees wraps
  // to 10, and -100 wraps to 260. PathFollower at half its life stands on the middle one of three
  // points, x = 10.
  const std::vector<AffectorRow> rows = {
      {"Colour grey at age 0.5", "Colour", {{"time_colour_list", "0 1 1 1 1|1 0 0 0 1"}}, life(2, 1), 1, 0.1f,
       [](const Particle& p, ParticleAffector&) {
         // Halfway between white at age 0 and black at age 1. Alpha is 1 at both ends and so must
         // stay 1.
         EXPECT_FLOAT_EQ(p.colour.r, 0.5f);
         EXPECT_FLOAT_EQ(p.colour.g, 0.5f);
         EXPECT_FLOAT_EQ(p.colour.a, 1.0f);
       }},
      {"Colour extrapolates below the first key", "Colour", {{"time_colour", "0.5 1 1 1 1"}, {"time_colour", "1 0 0 0 0"},
                                                              {"time_colour", "1 0.3 0.3 0.3 0.3"}},
       life(2, 2), 1, 0.1f,
       [](const Particle& p, ParticleAffector&) {
         // The colour falls from 1 at 0.5 to 0 at 1, a slope of -2, so at age 0 the line gives 1 +
         // 0.5 x 2 = 2, with no clamp to 1. Had the 0.3 entry replaced the 0 entry, the result
         // would be 1.7.
         EXPECT_FLOAT_EQ(p.colour.r, 2.0f);  // a second entry at age 1 is ignored
       }},
      {"LinearForce adds", "LinearForce", {{"dyn_force", "fixed:100"}},
       [](Particle& p) { p.direction = Vec3(30, 0, 0); p.timeToLive = p.totalTimeToLive = 5; }, 1, 0.125f,
       [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.direction, Vec3(30, -12.5f, 0))); }},
      {"LinearForce averages", "LinearForce", {{"froce_app", "2"}, {"force_vector", "0 0 1"}},
       [](Particle& p) { p.direction = Vec3(30, 0, 0); }, 1, 0.125f,
       [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.direction, Vec3(15, 0, 50))); }},
      {"Randomiser jitters the direction", "Randomiser", {{"max_deviation", "1 0 0.5"}}, life(5, 5), 1, 0.1f,
       [](const Particle& p, ParticleAffector&) {
         // The limits follow the deviations: x has 1 and may reach 6.4, z has 0.5 and may reach
         // half of that. The y deviation is 0, so that component has to be exactly 0.
         EXPECT_LE(std::fabs(p.direction.x), 6.4f);
         EXPECT_EQ(p.direction.y, 0);
         EXPECT_LE(std::fabs(p.direction.z), 3.2f);
         EXPECT_TRUE(near3(p.position, Vec3()));
       }},
      {"Randomiser jitters the position", "Randomiser", {{"is_random_direction", "false"}, {"max_deviation_y", "0"}},
       life(5, 5), 1, 0.1f,
       [](const Particle& p, ParticleAffector&) {
         // With is_random_direction off the jitter goes to the position and the direction stays
         // zero, the reverse of the row before. Only the y deviation is set to 0 here, so x keeps
         // its default and must move.
         EXPECT_GT(std::fabs(p.position.x), 0);
         EXPECT_EQ(p.position.y, 0);
         EXPECT_TRUE(near3(p.direction, Vec3()));
       }},
      {"Rotation 370 reads 10", "Rotation", {{"rot_speed", "fixed:370"}}, life(5, 5), 1, 1.0f,
       [](const Particle& p, ParticleAffector&) { EXPECT_NEAR(p.rotation, 10, 1e-3); }},
      {"Rotation backwards stays in range", "Rotation", {{"rot_speed", "fixed:-100"}}, life(5, 5), 1, 1.0f,
       [](const Particle& p, ParticleAffector&) { EXPECT_NEAR(p.rotation, 260, 1e-3); }},
      {"Scale grows all", "Scale", {{"scale_xyz", "fixed:10"}, {"is_all_scale", "true"}}, life(5, 5), 2, 0.5f,
       [](const Particle& p, ParticleAffector&) {
         // Growth is per second: 10 x 0.5 s x 2 frames = 10. The depth gets the same amount
         // although only scale_xyz was given, because is_all_scale is on.
         EXPECT_FLOAT_EQ(p.width, 10);
         EXPECT_FLOAT_EQ(p.depth, 10);
       }},
      {"Scale fixed and clamped", "Scale", {{"scale_x", "fixed:12"}, {"scale_y", "fixed:-3"}, {"scale_fixed", "true"}},
       [](Particle& p) { p.depth = 7; }, 1, 0.5f,
       [](const Particle& p, ParticleAffector&) {
         // A fixed scale sets the size outright, so the width is 12 and not 12 x 0.5 = 6. The
         // height of -3 is clamped to 0.
         EXPECT_FLOAT_EQ(p.width, 12);
         EXPECT_FLOAT_EQ(p.height, 0);
         EXPECT_FLOAT_EQ(p.depth, 7);  // no value of its own
       }},
      {"PathFollower halfway", "PathFollower", {{"pf_pos", "0 0 0"}, {"pf_pos", "10 0 0"}, {"pf_pos", "20 0 0"}},
       life(2, 1), 1, 0.1f, [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.position, Vec3(10, 0, 0))); }},
      {"Elasticity pulls as tuned", "Elasticity",
       {{"time_start", "0"}, {"offset_radius", "0"}, {"distance_factor", "0.01"}},
       [](Particle& p) { p.position = Vec3(10, 0, 0); }, 1, 1.0f,
       [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.direction, Vec3(1, 0, 0))); }},
      {"Elasticity waits for its start", "Elasticity", {{"offset_radius", "0"}},
       [](Particle& p) { p.position = Vec3(10, 0, 0); p.totalTimeToLive = p.timeToLive = 5; }, 1, 0.1f,
       [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.direction, Vec3())); }},
      {"Deflector bounces", "Deflector", {{"plane_normal", "0 2 0"}},
       [](Particle& p) { p.position = Vec3(0, 1, 0); p.direction = Vec3(0, -20, 0); }, 1, 0.1f,
       [](const Particle& p, ParticleAffector&) {
         // In this frame the particle would fall 20 x 0.1 = 2, from y = 1 to y = -1, through the
         // plane. It has to end on the upper side, moving up. The normal is given with length 2,
         // so the row also covers a normal that is not of unit length. In the next row the same
         // fall from y = 5 ends at 3, and nothing may change.
         EXPECT_GE(p.position.y, 0);
         EXPECT_GT(p.direction.y, 0);
         EXPECT_TRUE(near3(p.position, Vec3(0, 1, 0)));
       }},
      {"Deflector leaves a particle that stays above", "Deflector", {{"plane_normal", "0 1 0"}},
       [](Particle& p) { p.position = Vec3(0, 5, 0); p.direction = Vec3(0, -20, 0); }, 1, 0.1f,
       [](const Particle& p, ParticleAffector&) { EXPECT_TRUE(near3(p.direction, Vec3(0, -20, 0))); }},
      {"Vortex turns position and direction", "Vortex", {{"vortex_rot_speed", "fixed:90"}},
       [](Particle& p) { p.position = Vec3(10, 0, 0); p.direction = Vec3(1, 0, 0); }, 1, 1.0f,
       [](const Particle& p, ParticleAffector&) {
         // 90 degrees a second for one second turns the x axis onto the y axis, for the position
         // and the direction alike. The tolerance is wider than near3's default.
         EXPECT_TRUE(near3(p.position, Vec3(0, 10, 0), 0.01f));
         EXPECT_TRUE(near3(p.direction, Vec3(0, 1, 0), 0.01f));
       }},
      {"Suction removes within 8", "Suction", {}, [](Particle& p) { p.position = Vec3(7.9f, 0, 0); }, 1, 0.1f,
       [](const Particle& p, ParticleAffector&) { EXPECT_EQ(p.timeToLive, -1); }},
      {"Suction pulls from afar", "Suction", {{"suction_force", "fixed:10"}, {"suction_pos", "0 0 0"}},
       [](Particle& p) { p.position = Vec3(100, 0, 0); }, 1, 1.0f,
       [](const Particle& p, ParticleAffector&) {
         // The pull moves the position by 10 x 1 s towards the origin, from 100 to 90. That is far
         // outside the radius of 8, so the particle must still be alive.
         EXPECT_TRUE(near3(p.position, Vec3(90, 0, 0)));
         EXPECT_GT(p.timeToLive, 0);
       }},
      {"Suction on the direction, collide-visible", "Suction",
       {{"suction_cv", "true"}, {"suction_type", "0"}, {"suction_force", "fixed:10"}},
       [](Particle& p) { p.position = Vec3(0, 4, 0); }, 1, 1.0f,
       [](const Particle& p, ParticleAffector&) {
         // With suction_type 0 the pull goes into the direction, 10 towards the origin from above,
         // and the affector leaves the position alone. The previous row, without that key, moves
         // the position instead.
         EXPECT_TRUE(near3(p.direction, Vec3(0, -10, 0)));
         EXPECT_TRUE(near3(p.position, Vec3(0, 4, 0)));
       }},
  };
  for (const AffectorRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new affector, so no attribute carries over from one row to the next.
    ParticleAffector* a = technique_->CreateAffector(row.type);
    ASSERT_TRUE(a);
    // Attributes are addressed by the hash of their key. SetAttribute must accept each one, so a
    // misspelt key in a row fails here with its name instead of silently testing a default.
    for (const auto& [key, text] : row.keys) EXPECT_TRUE(a->SetAttribute(hashString(key), text)) << key;
    Particle p;
    p.timeToLive = p.totalTimeToLive = 10;
    row.setup(p);
    // The affector sees the particle only after setup has given it its life and motion.
    a->InitParticle(&p);
    // Called once for each row, even when it runs two frames, because both frames have the same
    // length.
    a->PreAffector(row.dt);
    for (int i = 0; i < row.frames; ++i) {
      ASSERT_TRUE(a->IsFitParticle(&p));
      a->EffectParticle(&p, row.dt);
    }
    row.check(p, *a);
    // Removes the row's affector so that the next one is at index 0 again.
    technique_->DestoryAffector(0);
  }
}

// Steps through the frame choice of the texture animator: the rectangle of each frame, what
// decides the frame count, looping, degenerate settings and the random start. The parts build on
// each other, since attributes set earlier stay in force on the same affector.
TEST_F(ParticleKinds, TextureAnimatorFramesAndCounts) {
  ParticleAffector* a = technique_->CreateAffector("TextureAnimator");
  a->SetAttribute(hashString("row_num"), "2");
  a->SetAttribute(hashString("col_num"), "2");
  Particle p;
  p.totalTimeToLive = 10;
  a->InitParticle(&p);
  // The default settings change the frame every 0.2 s. The ages lie just past each step, so that
  // rounding in 10 - age cannot leave a frame one too low. At ages 1 and 5 the last frame is held.
  const float ages[] = {0, 0.2001f, 0.4001f, 0.6001f, 1, 5};
  const int frames[] = {0, 1, 2, 3, 3, 3};
  for (size_t i = 0; i < 6; ++i) {
    p.timeToLive = 10 - ages[i];
    a->EffectParticle(&p, 0.1f);
    // Frames run along a row first: in the 2 x 2 grid frame 2 is column 0, row 1.
    const int column = frames[i] % 2, row = frames[i] / 2;
    EXPECT_FLOAT_EQ(p.texRect[0], column * 0.5f) << ages[i];
    EXPECT_FLOAT_EQ(p.texRect[1], row * 0.5f) << ages[i];
    // The last two values are the far edges, not a width and height: frame 3 gives 0.5, 0.5, 1, 1.
    EXPECT_FLOAT_EQ(p.texRect[2], column * 0.5f + 0.5f) << ages[i];
    EXPECT_FLOAT_EQ(p.texRect[3], row * 0.5f + 0.5f) << ages[i];
  }
  auto* animator = static_cast<TextureAnimatorAffector*>(a);
  // The last of row_num, col_num and anim_num decides the count.
  EXPECT_EQ(animator->FrameCount(), 4);
  a->SetAttribute(hashString("anim_num"), "3");
  // The 2 x 2 grid has 4 cells, but anim_num was set last and limits the count to 3.
  EXPECT_EQ(animator->FrameCount(), 3);
  a->SetAttribute(hashString("col_num"), "3");
  // Setting col_num afterwards goes back to the grid: 2 rows x 3 columns = 6, and the earlier
  // anim_num no longer counts.
  EXPECT_EQ(animator->FrameCount(), 6);
  // Looping (any type but 1) wraps; a start frame below 0 counts as 0.
  a->SetAttribute(hashString("amin_type"), "0");
  a->SetAttribute(hashString("time_step"), "1");
  p.startFrame = -1;
  p.timeToLive = 10 - 7.5f;
  // At age 7.5 with a step of 1 s, 7 steps have passed and 7 modulo 6 frames is 1. If the start
  // frame of -1 were added as it is, the result would be 0.
  EXPECT_EQ(animator->FrameOf(p), 1);
  // Degenerate grids and steps give frame 0, never a division by zero.
  a->SetAttribute(hashString("row_num"), "0");
  a->SetAttribute(hashString("col_num"), "-2");
  a->SetAttribute(hashString("time_step"), "0");
  EXPECT_EQ(animator->FrameCount(), 1);
  EXPECT_EQ(animator->FrameOf(p), 0);
  // A random start lies inside the count; emitted emitters are not animated.
  a->SetAttribute(hashString("row_num"), "4");
  // The column number is still -2 and counts as 1, so 4 rows give 4 frames and the start has to be
  // in 0 to 3. A hundred draws make a value outside that range likely to show.
  a->SetAttribute(hashString("random_start"), "true");
  for (int i = 0; i < 100; ++i) {
    a->InitParticle(&p);
    EXPECT_GE(p.startFrame, 0);
    EXPECT_LT(p.startFrame, 4);
  }
  Particle flying;
  flying.particleType = Particle::EmittedEmitter;
  EXPECT_FALSE(a->IsFitParticle(&flying));
}

// A particle without a life would otherwise divide 0 by 0. It counts as being at the end of its
// life, so curves read their last value.
TEST_F(ParticleKinds, AgeFractionOfAZeroLifeIsOne) {
  Particle p;
  p.totalTimeToLive = 0;
  p.timeToLive = 0;
  EXPECT_EQ(ParticleAffector::AgeFraction(p), 1);
}

// One particle that lives 100 s, emitted in the first frame.
const char* kOneParticle =
    "<Emitter type=\"Count\"><name>%s</name><count>1</count><bursts>1</bursts><angle>fixed:0</angle>"
    "<velocity>fixed:0</velocity><live_time>fixed:100</live_time></Emitter>";

// Puts the name into the emitter text, so one script can hold several emitters that differ only in
// name. snprintf bounds the write to the buffer.
std::string oneParticle(const char* name) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, kOneParticle, name);
  return buffer;
}

TEST_F(ParticleKinds, WindowActsOnlyInTheSecondSecondOfEachCycle) {
  // The window is given in fractions of the cycle: 0.5 to 1 of 2 s means from 1 s to 2 s.
  MyParticleSystem* t = parse("<P><cycle_total_time>2</cycle_total_time><Technique><render type=\"Record\"/>" +
                                  oneParticle("a") +
                                  "<Affector type=\"Rotation\"><rot_speed>fixed:10</rot_speed>"
                                  "<affect_start>0.5</affect_start><affect_end>1</affect_end></Affector></Technique></P>",
                              "window");
  ASSERT_TRUE(t);
  MyParticleSystem copy("window");
  copy.CopyFrom(*t);
  // Without cycling the effect would end after its first 2 s, and there would be no second cycle
  // to look at.
  copy.SetCycle(true);
  std::vector<float> rotations;
  for (int frame = 1; frame <= 40; ++frame) {  // 4 s in 0.1 s frames
    copy.update(0.1f);
    ASSERT_TRUE(copy.validate());
    // The front particle is the only one: a single burst of one, living 100 s. Entry i holds the
    // state after frame i + 1.
    rotations.push_back(copy.GetTechnique(0)->GetActiveParticles().front()->rotation);
  }
  // The affector clock reaches 1.0 s (the window's start) in frame 10 and
  // turns back to 0 after 2 s; it acts in frames 10..20 and 30..40.
  EXPECT_NEAR(rotations[8], 0, 1e-4);
  // This is frame 11, one past the frame in which the window opens. The checks stay a frame away
  // from the edges at 10 and 30, where summed rounding of 0.1f could decide.
  EXPECT_GT(rotations[10], 0);
  EXPECT_NEAR(rotations[19], rotations[20], 1e-4) << "not in the first second of the second cycle";
  EXPECT_NEAR(rotations[27], rotations[20], 1e-4);
  // Frame 40 against frame 29: the second window adds rotation on top of what the first one left.
  EXPECT_GT(rotations[39], rotations[28]);
}

TEST_F(ParticleKinds, ExcludedEmittersParticlesAreUntouched) {
  // The script excludes by list and by single name together. No emitter is called "gone", so that
  // name must do no harm.
  MyParticleSystem* t = parse("<P><Technique><render type=\"Record\"/>" + oneParticle("kept") + oneParticle("skip") +
                                  oneParticle("other") +
                                  "<Affector type=\"Rotation\"><rot_speed>fixed:100</rot_speed>"
                                  "<exclude_list>skip|other</exclude_list><exclude_emitter>gone</exclude_emitter>"
                                  "</Affector></Technique></P>",
                              "exclude");
  ASSERT_TRUE(t);
  MyParticleSystem copy("exclude");
  copy.CopyFrom(*t);
  // Taking "other" off the list again must leave "skip" excluded. The index is a typed size_t
  // because a plain 0 could also convert to a null pointer.
  copy.GetTechnique(0)->GetAffector(size_t{0})->RemoveEmitterToExclude("other");
  for (int i = 0; i < 3; ++i) {
    copy.update(0.1f);
    ASSERT_TRUE(copy.validate());
  }
  for (const Particle* p : copy.GetTechnique(0)->GetActiveParticles()) {
    const std::string from = p->emitter->GetName().c_str();
    // Affected particles turn 100 x 0.1 = 10 degrees a frame, 30 after three, so the frame that
    // emits them counts as well.
    if (from == "skip") EXPECT_EQ(p->rotation, 0);
    else EXPECT_NEAR(p->rotation, 30, 1e-3) << from;
  }
}

TEST_F(ParticleKinds, ExclusionCoversFlyingCopiesOfTheEmitter) {
  // The launcher emits emitters made from the pattern "spray", and these emit the visual
  // particles. Exclusion goes by the name of the emitter that made a particle, so copies have to
  // match through the name of their pattern.
  MyParticleSystem* t = parse(
      "<P><Technique><emitter_quota>2</emitter_quota><render type=\"Record\"/>"
      "<Emitter type=\"Count\"><name>launcher</name><emitted_name>spray</emitted_name><count>1</count>"
      "<bursts>1</bursts><live_time>fixed:100</live_time></Emitter>"
      "<Emitter type=\"Count\"><name>spray</name><count>1</count><live_time>fixed:100</live_time></Emitter>"
      "<Affector type=\"Rotation\"><rot_speed>fixed:100</rot_speed><exclude_emitter>spray</exclude_emitter>"
      "</Affector></Technique></P>",
      "copies");
  ASSERT_TRUE(t);
  MyParticleSystem copy("copies");
  copy.CopyFrom(*t);
  for (int i = 0; i < 4; ++i) {
    copy.update(0.1f);
    ASSERT_TRUE(copy.validate());
  }
  int visual = 0, flying = 0;
  for (const Particle* p : copy.GetTechnique(0)->GetActiveParticles()) {
    // Emitted emitters are in the same active list as the visual particles and have an emitter of
    // their own, here the launcher.
    if (p->isEmittedEmitter()) {
      ++flying;
      EXPECT_GT(p->rotation, 0);  // made by the launcher: affected
    } else {
      ++visual;
      EXPECT_EQ(p->rotation, 0);  // made by a flying copy of "spray": excluded
    }
  }
  // The launcher makes one burst of one, so one copy flies even though the quota allows two.
  EXPECT_EQ(flying, 1);
  // Makes sure that the branch for excluded particles was reached at all.
  EXPECT_GT(visual, 0);
}

TEST_F(ParticleKinds, AffectorsSortByWeightWithEqualWeightsReversed) {
  MyParticleSystem* t = parse(
      "<P><Technique><Affector type=\"PathFollower\"><name>path</name></Affector>"
      "<Affector type=\"Colour\"><name>A</name></Affector><Affector type=\"Vortex\"><name>vortex</name></Affector>"
      "<Affector type=\"Scale\"><name>B</name></Affector><Affector type=\"Suction\"><name>suction</name></Affector>"
      "<Affector type=\"Deflector\"><name>deflector</name></Affector></Technique></P>",
      "order");
  ASSERT_TRUE(t);
  ParticleTechnique* tech = t->GetTechnique(0);
  std::string order;
  for (size_t i = 0; i < tech->GetNumAffectors(); ++i) order += std::string(tech->GetAffector(i)->GetName().c_str()) + " ";
  // A and B have equal weights and come out as B A. Vortex, suction and deflector keep their
  // script order, which equal weights would have reversed, so their weights rise. The path
  // follower was declared first and still comes last.
  EXPECT_EQ(order, "B A vortex suction deflector path ");
  EXPECT_TRUE(tech->validate());
}

TEST_F(ParticleKinds, AllSeventeenAreRegistered) {
  ParticleDataManager* m = SharedParticleDataMgr();
  for (const char* type : {"Circle", "Box", "Point", "Line", "Position", "Sphere"}) {
    EXPECT_TRUE(m->HasEmitterFactory(type)) << type;
    // The type name has to come back from the created object, which catches a factory registered
    // under the wrong name.
    EXPECT_EQ(m->CreateEmitter(type, technique_)->GetType(), type);
  }
  for (const char* type : {"Colour", "LinearForce", "Randomiser", "Rotation", "Scale", "TextureAnimator",
                           "PathFollower", "Elasticity", "Deflector", "Vortex", "Suction"}) {
    EXPECT_TRUE(m->HasAffectorFactory(type)) << type;
    EXPECT_EQ(m->CreateAffector(type, technique_)->GetType(), type);
  }
}

// Every key of every kind (values off their defaults), so that a key that
// is read but not copied or not written shows up as a difference.
const char* kEveryKey = R"(<ParticleSystem>
<Technique><name>all</name>
<Emitter type="Point"><name>pt</name><cycle_start>0.25</cycle_start><cycle_end>2</cycle_end><color>0.5 0.5 0.5 1</color>
  <velocity>random:1,2</velocity></Emitter>
<Emitter type="Box"><size>1 2 3</size><box_dir>0 1 0</box_dir><box_depth>9</box_depth></Emitter>
<Emitter type="Circle"><circle_radius>5</circle_radius><circle_z_radius>7</circle_z_radius><circle_step>15</circle_step>
  <circle_angle>30</circle_angle><circle_random>false</circle_random><circle_normal>1 0 0</circle_normal>
  <circle_auto_dir>true</circle_auto_dir><axis_type>1</axis_type></Emitter>
<Emitter type="Line"><start_point>1 1 1</start_point><line_direction>0 5 0</line_direction><increment>2</increment>
  <is_randomized>false</is_randomized></Emitter>
<Emitter type="Position"><position_list>1 0 0|0 2 0</position_list><position>0 0 3</position><pos_random>false</pos_random></Emitter>
<Emitter type="Sphere"><sphere_radius>12</sphere_radius><sphere_aotu_dir>true</sphere_aotu_dir></Emitter>
<Affector type="Colour"><time_colour_list>0 1 0 0 1|1 0 1 0 0.5</time_colour_list><affect_start>0.1</affect_start></Affector>
<Affector type="LinearForce"><force_vector>1 0 0</force_vector><dyn_force>fixed:5</dyn_force><froce_app>0</froce_app></Affector>
<Affector type="Randomiser"><max_deviation>2 3 4</max_deviation><max_deviation_z>5</max_deviation_z>
  <is_random_direction>false</is_random_direction></Affector>
<Affector type="Rotation"><rot_start_angle>fixed:45</rot_start_angle><rot_speed>curve_linear:0 0|1 90</rot_speed></Affector>
<Affector type="Scale"><scale_x>fixed:1</scale_x><scale_xyz>fixed:2</scale_xyz><is_all_scale>true</is_all_scale>
  <scale_fixed>true</scale_fixed></Affector>
<Affector type="TextureAnimator"><row_num>3</row_num><col_num>2</col_num><anim_num>5</anim_num><time_step>0.1</time_step>
  <amin_type>2</amin_type><start_frame>1</start_frame><random_start>true</random_start></Affector>
<Affector type="PathFollower"><pf_pos>0 0 0</pf_pos><pf_pos>5 5 0</pf_pos></Affector>
<Affector type="Elasticity"><time_start>1</time_start><offset_radius>2</offset_radius><distance_factor>0.5</distance_factor>
  <reverse_limit>3</reverse_limit><reverse_factor>0.5</reverse_factor><exclude_emitter>pt</exclude_emitter></Affector>
<Affector type="Deflector"><plane_point>0 -5 0</plane_point><plane_normal>0 1 0</plane_normal><plane_bounce>fixed:0.5</plane_bounce></Affector>
<Affector type="Vortex"><vortex_vec>0 1 0</vortex_vec><vortex_rot_speed>fixed:30</vortex_rot_speed></Affector>
<Affector type="Suction"><suction_pos>1 2 3</suction_pos><suction_force>fixed:3</suction_force><suction_cv>true</suction_cv>
  <suction_type>0</suction_type></Affector>
</Technique></ParticleSystem>)";

TEST_F(ParticleKinds, EveryKeySurvivesCopyAndWriteBack) {
  MyParticleSystem* t = parse(kEveryKey, "every");
  ASSERT_TRUE(t);
  const std::string written = ParticleSystemReader::SaveScriptToString(*t);
  // A key that the writer leaves out would be absent from both sides of the comparisons below and
  // go unnoticed, so the names are looked for here. Some differ from the input: cycle_start and
  // cycle_end are written as cycle_time, and exclude_emitter as exclude_list.
  for (const char* key : {"cycle_time", "box_dir", "circle_z_radius", "line_direction", "position_list",
                          "sphere_aotu_dir", "time_colour_list", "froce_app", "max_deviation", "rot_speed",
                          "scale_fixed", "amin_type", "anim_num", "pf_pos", "reverse_factor", "plane_bounce",
                          "vortex_vec", "suction_type", "exclude_list"})
    EXPECT_NE(written.find(key), std::string::npos) << key;
  MyParticleSystem copy("every");
  copy.CopyFrom(*t);
  // Comparing the written text covers each written key at once: a value that CopyFrom drops falls
  // back to its default and changes the text.
  EXPECT_EQ(ParticleSystemReader::SaveScriptToString(copy), written);
  // A name of its own keeps this template apart from t, which is still read below.
  MyParticleSystem* again = parse(written, "every-again");
  ASSERT_TRUE(again);
  // Reading the output and writing it again has to give the same text, so nothing drifts over
  // repeated saves.
  EXPECT_EQ(ParticleSystemReader::SaveScriptToString(*again), written);
  char buffer[128];
  // Index 4 is the Position emitter, the fifth in the script.
  ParticleEmitter* position = t->GetTechnique(0)->GetEmitter(4);
  ASSERT_TRUE(position->GetAttribute("position_list", buffer, sizeof buffer));
  // The single position is appended to the two points of the list, and all three are printed with
  // two decimals.
  EXPECT_STREQ(buffer, "1.00 0.00 0.00|0.00 2.00 0.00|0.00 0.00 3.00");
}

}  // namespace
}  // namespace kiln
