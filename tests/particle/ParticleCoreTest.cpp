// Particle values, the spline, the generator, the script reader and writer:
// no director needed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "ParticleTestKinds.h"
#include "support/TestSupport.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include "particle_system/DynamicAttribute.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/ParticleSystemReader.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/SimpleSpline.h"

namespace kiln {
namespace {

using test::LogCapture;

// Each test starts from a registered set of test kinds and a fresh data manager. The purge in
// TearDown matters because templates are found by name and pooled values are counted: anything
// left over from an earlier test could be returned in place of new text or upset an exact pool
// count.
class ParticleCore : public ::testing::Test {
 protected:
  void SetUp() override { test::registerTestKinds(); }
  void TearDown() override { PurgeParticleDataMgr(); }

  // The name is the template's key as well as its label in error messages. Parsing under a name
  // already in use gives back the existing template, so a test that wants its text read must pick
  // a new name. The result is null when the text does not parse, and callers never release it.
  MyParticleSystem* parse(const std::string& text, const char* name) {
    return SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), name);
  }
};

// Reads an attribute back as text. The buffer starts as an empty string because a failed EXPECT
// does not stop the function: an unknown key then returns "" and not uninitialised bytes.
std::string attribute(ParticleAttribute& object, const char* key) {
  char buffer[512];
  buffer[0] = '\0';
  EXPECT_TRUE(object.GetAttribute(key, buffer, sizeof buffer)) << key;
  return buffer;
}

// ---------------------------------------------------------------- generator

TEST(ParticleRandomTest, FollowsTheCLibrarySequence) {
  // The seeds include both ends of the 32-bit range, where a sign or width mistake in setting up
  // the state would show.
  for (uint32_t seed : {0u, 1u, 42u, 123456789u, 0xFFFFFFFFu}) {
    srand48(static_cast<long>(seed));
    ParticleRandom::seed(seed);
    // Each pass draws once from both generators, so they stay in step. The assertion stops at the
    // first mismatch, as later draws would say nothing new.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ParticleRandom::next(), lrand48()) << "seed " << seed << " draw " << i;
  }
  // The upper bound is strict for a reason: a float has 24 significant bits, so a 31-bit draw such
  // as 2147483647 rounds up to 2^31, and dividing that by 2^31 would give exactly 1.
  ParticleRandom::seed(7);
  for (int i = 0; i < 10000; ++i) {
    const float u = ParticleRandom::unit();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

// ---------------------------------------------------------------- values

TEST_F(ParticleCore, DynamicTextForms) {
  // Forms with one right answer set low equal to high, which turns the range check into an exact
  // one. For "curve_linear:1 5|0 1" the sorted points are (0, 1) and (1, 5), so x = 0.5 gives 1 +
  // 0.5 * 4 = 3.
  struct Case {
    const char* text;
    float x;
    float low, high;  // the sample lies in [low, high]
  } cases[] = {
      {"fixed:2.5", 0.3f, 2.5f, 2.5f},
      {"random:1,3", 0.3f, 1.0f, 3.0f},
      {"curve_linear:0 0|1 10", 0.25f, 2.5f, 2.5f},
      {"curve_spline:0 0|1 10", 0.5f, 5.0f, 5.0f},  // linear while the switch is set
      {"curve_linear:1 5|0 1", 0.5f, 3.0f, 3.0f},   // points sorted first
      {"7", 0.5f, 0.0f, 0.0f},                      // no colon: fixed 0
      {"bogus:3", 0.5f, 0.0f, 0.0f},                // unknown prefix: fixed 0
  };
  for (const Case& c : cases) {
    DynamicAttributePtr v = ParticleHelper::ParseDynamicText(c.text);
    ASSERT_TRUE(v) << c.text;
    // Twenty samples give the random form a chance to leave its range, and show that the other
    // forms return the same value when asked repeatedly.
    for (int i = 0; i < 20; ++i) {
      const float s = v->GetValue(c.x);
      EXPECT_GE(s, c.low) << c.text;
      EXPECT_LE(s, c.high) << c.text;
    }
  }
  // A random value is drawn afresh on every sample.
  DynamicAttributePtr r = ParticleHelper::ParseDynamicText("random:1,3");
  EXPECT_NE(r->GetValue(0), r->GetValue(0));
}

TEST_F(ParticleCore, CurveSamplingEdges) {
  // The two ends behave differently. With "0.2 1|0.6 3" the slope is 2 / 0.4 = 5, so x = 0 extends
  // the line down to 1 - 0.2 * 5 = 0, while x = 0.9 stays at the last y of 3 and does not go on to
  // 4.5. The points sharing x = 0.5 have no slope at all, so the first y is used and nothing is
  // divided by zero.
  struct Case {
    const char* points;
    float x;
    float expected;
  } cases[] = {
      {"", 0.5f, 0},                  // no points
      {"0.3 4", 0.9f, 4},             // one point: its y
      {"0.5 2|0.5 8|1 9", 0.2f, 2},   // zero-width first segment: y0
      {"0.2 1|0.6 3", 0.0f, 0},       // below the first point: the first segment extended
      {"0.2 1|0.6 3", 0.9f, 3},       // past the last point
      {"0 0|0.5 10|1 0", 0.75f, 5},
  };
  for (const Case& c : cases) {
    // The curve is created directly and its points are set by key, so even the empty list reaches
    // the curve itself without a prefix being parsed first.
    DynamicAttributePtr v = SharedParticleDataMgr()->CreateDynamicAttribute(DynamicAttribute::Curved);
    v->SetAttribute(hashString("point_list"), c.points);
    EXPECT_NEAR(v->GetValue(c.x), c.expected, 1e-5) << c.points << " at " << c.x;
    EXPECT_FALSE(std::isnan(v->GetValue(c.x)));
  }
  // Samples going forward and then back restart the segment search.
  DynamicAttributePtr v = ParticleHelper::ParseDynamicText("curve_linear:0 0|0.5 10|1 0");
  EXPECT_FLOAT_EQ(v->GetValue(0.25f), 5);
  EXPECT_FLOAT_EQ(v->GetValue(0.75f), 5);
  // Were the search to carry on from the segment used for 0.75, x = 0.1 would be extended along
  // the falling line and give 10 + 0.4 * 20 = 18 instead of 2.
  EXPECT_FLOAT_EQ(v->GetValue(0.1f), 2);
}

TEST_F(ParticleCore, ValueTexts) {
  using namespace ParticleHelper;
  // Only the start of the text is compared, and only "true" and "True" count; "TRUE" and "1" are
  // false.
  EXPECT_TRUE(ParseBool("true"));
  EXPECT_TRUE(ParseBool("True and more"));
  EXPECT_FALSE(ParseBool("TRUE"));
  EXPECT_FALSE(ParseBool("1"));
  // Text with no leading number gives 0, and a number followed by other characters keeps the part
  // that was read.
  EXPECT_FLOAT_EQ(ParseFloat("abc"), 0);
  EXPECT_EQ(ParseInt("12x"), 12);
  // Components missing from the text keep the default passed in. Reading stops at the first bad
  // one, so in "1 x 3" the 3 is not used either and both y and z stay 9.
  EXPECT_EQ(ParseVec3("1 2", Vec3(9, 9, 9)), Vec3(1, 2, 9));
  EXPECT_EQ(ParseVec3("1 x 3", Vec3(9, 9, 9)), Vec3(1, 9, 9));
  // A rectangle starts as -32 -32 32 32 and the text overrides it from the left, so "0 0" moves
  // the origin and leaves the size at 32 by 32.
  const Rect r = ParseRect("0 0");
  EXPECT_FLOAT_EQ(r.origin.x, 0);
  EXPECT_FLOAT_EQ(r.origin.y, 0);
  EXPECT_FLOAT_EQ(r.size.width, 32);
  EXPECT_FLOAT_EQ(r.size.height, 32);
  EXPECT_EQ(FormatRect(ParseRect("")), "-32.00 -32.00 32.00 32.00");
  EXPECT_EQ(FormatColour(ParseColour("0.5 0.25", Color4F{1, 1, 1, 1})), "0.50 0.25 1.00 1.00");
}

// ---------------------------------------------------------------- spline

TEST(SimpleSplineTest, MatchesHermiteReference) {
  // From tests/particle/hermite_reference.py.
  struct Case {
    const char* set;
    float t;
    Vec3 expected;
  } cases[] = {
      {"open", 0.00f, {0.000000000f, 0.000000000f, 0.000000000f}},
      {"open", 0.10f, {0.195000000f, 0.484500000f, -0.031500000f}},
      {"open", 0.25f, {0.656250000f, 1.523437500f, -0.070312500f}},
      {"open", 0.50f, {2.000000000f, 2.812500000f, 0.437500000f}},
      {"open", 0.60f, {2.648000000f, 3.072000000f, 0.784000000f}},
      {"open", 0.90f, {3.805000000f, 0.805500000f, 1.773500000f}},
      {"open", 1.00f, {4.000000000f, 0.000000000f, 2.000000000f}},
      {"closed", 0.00f, {0.000000000f, 0.000000000f, 0.000000000f}},
      {"closed", 0.10f, {0.474000000f, -0.025500000f, 0.000000000f}},
      {"closed", 0.25f, {1.640625000f, 0.585937500f, 0.000000000f}},
      {"closed", 0.50f, {1.687500000f, 2.250000000f, 0.000000000f}},
      {"closed", 0.60f, {1.248000000f, 2.904000000f, 0.000000000f}},
      {"closed", 0.90f, {0.079500000f, 0.763500000f, 0.000000000f}},
      {"closed", 1.00f, {0.000000000f, 0.000000000f, 0.000000000f}},
  };
  SimpleSpline open, closed;
  // Inner tangents are half the difference between the two neighbours, and an open end uses half
  // its single segment. Three segments share t evenly, so t = 0.1 is 0.3 along the first; with x
  // tangents 0.5 and 1.5 that gives 0.216 * 1 + 0.147 * 0.5 - 0.063 * 1.5 = 0.195, as in the
  // table.
  for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1, 2, 0), Vec3(3, 3, 1), Vec3(4, 0, 2)}) open.AddPoint(p);
  // Equal first and last points make the spline closed, so both ends share one tangent taken
  // across the join: half of (2, 1, 0) - (1, 3, 0), or (0.5, -1, 0). That downward pull is why y
  // is slightly negative at t = 0.1.
  for (const Vec3& p : {Vec3(0, 0, 0), Vec3(2, 1, 0), Vec3(1, 3, 0), Vec3(0, 0, 0)}) closed.AddPoint(p);
  for (const Case& c : cases) {
    const Vec3 v = (std::string(c.set) == "open" ? open : closed).Interpolate(c.t);
    EXPECT_NEAR(v.x, c.expected.x, 1e-4) << c.set << " " << c.t;
    EXPECT_NEAR(v.y, c.expected.y, 1e-4) << c.set << " " << c.t;
    EXPECT_NEAR(v.z, c.expected.z, 1e-4) << c.set << " " << c.t;
  }
  SimpleSpline none, one;
  // With no points there is nothing to blend, and the result is the zero vector.
  EXPECT_EQ(none.Interpolate(0.5f), Vec3());
  one.AddPoint(Vec3(1, 2, 3));  // one point counts as "closed": no tangent read past it
  EXPECT_EQ(one.Interpolate(0.5f), Vec3(1, 2, 3));
  EXPECT_EQ(one.Interpolate(0, 0.5f), Vec3(1, 2, 3));
}

// ---------------------------------------------------------------- lists

TEST(ParticleListTest, NodesMoveBetweenListsWithoutAllocating) {
  // Both lists draw their nodes from this one pool, which is what lets a node change lists without
  // a new allocation. It is declared before them so that it is destroyed after them.
  ParticleNodePool pool(96);
  std::vector<Particle> particles(10);
  ParticleList a(pool), b(pool);
  for (Particle& p : particles) a.push_back(&p);
  const size_t pages = pool.pageCount();
  // The loop has no increment of its own: moving a node takes it out of the list being walked, so
  // the walk must continue from the iterator that moveToBack returns.
  for (auto it = a.begin(); it != a.end();) it = a.moveToBack(it, b);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(pool.pageCount(), pages);
  EXPECT_TRUE(a.validate() && b.validate());
  EXPECT_TRUE(b.remove(&particles[4]));
  // Removing the same particle again finds nothing and returns false. Together with the pop below,
  // ten entries become eight.
  EXPECT_FALSE(b.remove(&particles[4]));
  EXPECT_EQ(b.front(), &particles[0]);
  b.pop_front();
  EXPECT_EQ(b.size(), 8u);
  EXPECT_TRUE(b.validate());
  b.clear();
  // Clearing hands nodes back to the pool but keeps its pages. With both lists empty, every node
  // of every page must be free, so a leaked node would show up here.
  EXPECT_EQ(pool.freeCount(), pool.pageCount() * pool.nodesPerPage());
}

// ---------------------------------------------------------------- reader

TEST_F(ParticleCore, ReaderTable) {
  LogCapture logs;
  const std::string bom = "\xEF\xBB\xBF";
  // Two hundred nested tags, none of them closed, must end in a logged parse error and a null
  // result.
  std::string deepText;
  for (int i = 0; i < 200; ++i) deepText += "<a>";
  // The case name also serves as the template name and is looked up again after the loop. The root
  // element may have different names, and keys match in either case. Both texts that parse set a
  // cycle time of 2, so one check in the loop fits them.
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"bom_and_root", bom + "<Effect is_cycle=\"false\"><cycle_total_time>2</cycle_total_time></Effect>", true},
      {"key_case", "<ParticleSystem><CYCLE_TOTAL_TIME>2</CYCLE_TOTAL_TIME><Scale_Time>4</Scale_Time></ParticleSystem>",
       true},
      {"malformed", "<ParticleSystem><Technique></ParticleSystem>", false},
      {"no_root", "   ", false},
      {"deep", deepText, false},
  };
  for (const Case& c : cases) {
    MyParticleSystem* system = parse(c.text, c.name);
    EXPECT_EQ(system != nullptr, c.parses) << c.name;
    if (!system) continue;
    EXPECT_TRUE(system->IsTemplate());
    EXPECT_FLOAT_EQ(system->GetCycleTotalTime(), 2) << c.name;
  }
  EXPECT_FALSE(SharedParticleDataMgr()->GetTemplate("bom_and_root")->IsCycle());
  EXPECT_FLOAT_EQ(SharedParticleDataMgr()->GetTemplate("bom_and_root")->GetLoopTime(), 2);
  // Template lookup ignores case too: the text was parsed under "key_case".
  EXPECT_FLOAT_EQ(SharedParticleDataMgr()->GetTemplate("KEY_CASE")->GetTimeScale(), 4);
  EXPECT_TRUE(logs.contains("parse error malformed"));
  EXPECT_TRUE(logs.contains("parse error deep"));
  // An existing template is returned unchanged.
  MyParticleSystem* again = parse("<ParticleSystem><cycle_total_time>9</cycle_total_time></ParticleSystem>", "key_case");
  EXPECT_FLOAT_EQ(again->GetCycleTotalTime(), 2);
}

// Four emitters are written but only two are built: the one without a type and the one of an
// unregistered type are skipped without failing the parse. "Count" and "COUNT" name the same kind.
TEST_F(ParticleCore, ReaderBuildsTechniquesInDocumentOrder) {
  const std::string text = R"(<ParticleSystem>
  <bound>0 0</bound>
  <Technique>
    <name>t</name>
    <particle_quota>20</particle_quota>
    <render type="record"><texture_name>fire.png</texture_name>
      <dyn dyn_type="fixed" type="anything"><value>1</value></dyn></render>
    <Emitter type="Count"><name>first</name>
      <dyn dyn_type="curve_linear" type="velocity"><point_list>1 5|0 1</point_list></dyn></Emitter>
    <Emitter type="COUNT"><name>second</name><velocity>curve_linear:1 5|0 1</velocity></Emitter>
    <Emitter><name>no type</name></Emitter>
    <Emitter type="Nobody"><name>unregistered</name></Emitter>
    <Affector type="WeightZero"><name>A</name></Affector>
    <Affector type="WeightZero"><name>B</name></Affector>
    <Affector type="WeightFive"><name>C</name></Affector>
    <Affector type="WeightZero"><name>D</name></Affector>
  </Technique>
</ParticleSystem>)";
  // Taken before the parse so that the later check is a difference. Values kept by the emitters do
  // not count as pooled; the one the render refuses does.
  const size_t pooled = SharedParticleDataMgr()->GetPooledDynamicAttributes();
  MyParticleSystem* system = parse(text, "order");
  ASSERT_TRUE(system);
  EXPECT_TRUE(system->validate());
  EXPECT_EQ(ParticleHelper::FormatRect(system->GetBound()), "0.00 0.00 32.00 32.00");
  ASSERT_EQ(system->GetNumTechniques(), 1u);
  ParticleTechnique* t = system->GetTechnique(0);
  EXPECT_EQ(t->GetTechniqueName(), "t");
  EXPECT_EQ(t->GetVisualParticleQuota(), 20);
  ASSERT_EQ(t->GetNumEmitters(), 2u);
  EXPECT_EQ(t->GetEmitter(size_t{0})->GetName(), "first");
  EXPECT_EQ(t->GetEmitter(size_t{1})->GetName(), "second");
  // Both forms of a dynamic value give the sorted curve: 3 at 0.5.
  for (size_t i = 0; i < 2; ++i) {
    const std::string v = attribute(*t->GetEmitter(i), "velocity");
    EXPECT_EQ(v, "curve_linear:0.00 1.00|1.00 5.00");
    EXPECT_FLOAT_EQ(ParticleHelper::ParseDynamicText(v.c_str())->GetValue(0.5f), 3);
  }
  // Equal weights end up in reverse document order.
  std::string order;
  // Each affector is placed ahead of those of equal weight and behind the lighter ones. The list
  // grows as A, BA, BAC, DBAC.
  for (size_t i = 0; i < t->GetNumAffectors(); ++i) order += t->GetAffector(i)->GetName().c_str();
  EXPECT_EQ(order, "DBAC");
  ASSERT_TRUE(t->GetRender());
  // Templates only record the texture name; the refused dynamic value went back to the pool.
  EXPECT_EQ(attribute(*t->GetRender(), "texture_name"), "fire.png");
  EXPECT_EQ(attribute(*t->GetRender(), "full_tex_name"), "");
  EXPECT_EQ(SharedParticleDataMgr()->GetPooledDynamicAttributes(), pooled + 1);
  EXPECT_EQ(attribute(*system, "texture_list"), "fire.png");
  EXPECT_EQ(attribute(*system, "tech_name_list"), "t");
}

TEST_F(ParticleCore, GetAttributeTruncatesToTheBuffer) {
  MyParticleSystem* system = parse("<P><Technique><name>technique_one</name></Technique>"
                                   "<Technique><name>technique_two</name></Technique></P>",
                                   "lists");
  ASSERT_TRUE(system);
  char small[6];
  // The fill leaves no zero byte in the buffer, so the terminator can only come from GetAttribute.
  // Six bytes hold five characters and that terminator.
  std::memset(small, 'x', sizeof small);
  // The return value says whether the key is known, not whether the text fitted: a shortened
  // result is still true.
  EXPECT_TRUE(system->GetAttribute("tech_name_list", small, sizeof small));
  EXPECT_STREQ(small, "techn");
  char big[64];
  system->GetAttribute("tech_name_list", big, sizeof big);
  EXPECT_STREQ(big, "technique_one|technique_two");
  EXPECT_FALSE(system->GetAttribute("no_such_key", big, sizeof big));
}

TEST_F(ParticleCore, QuotasAreClamped) {
  // The capture has to exist before the parse, because the clamping is logged while the text is
  // read.
  LogCapture logs;
  MyParticleSystem* system = parse("<P><Technique><particle_quota>-5</particle_quota>"
                                   "<emitter_quota>100000</emitter_quota></Technique></P>",
                                   "quotas");
  ParticleTechnique* t = system->GetTechnique(0);
  EXPECT_EQ(t->GetVisualParticleQuota(), 0);
  EXPECT_EQ(t->GetEmittedEmitterQuota(), ParticleTechnique::kMaxQuota);
  EXPECT_TRUE(logs.contains("particle_quota -5 clamped to 0"));
  EXPECT_TRUE(logs.contains("emitter_quota 100000 clamped to 16384"));
}

TEST_F(ParticleCore, PurgeFreesOnlyPooledValues) {
  DynamicAttributePtr held = SharedParticleDataMgr()->CreateDynamicAttribute(DynamicAttribute::Fixed);
  // Dropping the pointer at once sends the value to the pool, while the held one stays out of it.
  // That makes the pooled count exactly 1.
  SharedParticleDataMgr()->CreateDynamicAttribute(DynamicAttribute::Random).reset();  // pooled
  EXPECT_EQ(SharedParticleDataMgr()->GetPooledDynamicAttributes(), 1u);
  PurgeParticleDataMgr();
  EXPECT_FALSE(ParticleDataManager::hasInstance());
  held->SetValue(2);  // still ours
  held.reset();       // deleted, with no manager to take it
  // Dropping the held value must not bring a manager back into being. The fixture's TearDown then
  // purges again, so a purge with no manager has to work as well.
  EXPECT_FALSE(ParticleDataManager::hasInstance());
}

// ---------------------------------------------------------------- writer

TEST_F(ParticleCore, ScriptsFromPythonRoundTrip) {
  // Every script here has a JSON file of the same stem with the values it should yield. The checks
  // run on the second parse, so a value must survive the reader, the writer and the reader again.
  const std::string dir = KILN_PARTICLE_SCRIPTS_DIR;
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".xml") continue;
    const std::string path = entry.path().string();
    std::filesystem::path jsonPath = entry.path();
    std::string json = test::readFile(jsonPath.replace_extension(".json").string());
    rapidjson::Document expect;
    ASSERT_FALSE(expect.Parse(json.c_str()).HasParseError()) << path;
    const std::string text = test::readFile(path);
    // The suffixes keep the two template names apart. With a shared name the second parse would
    // return the first template, and the comparison of saved texts would prove nothing.
    MyParticleSystem* first = parse(text, (path + "#1").c_str());
    ASSERT_TRUE(first) << path;
    ASSERT_TRUE(first->validate());
    const std::string saved = ParticleSystemReader::SaveScriptToString(*first);
    EXPECT_EQ(saved, ParticleSystemReader::SaveScriptToString(*first)) << path;
    MyParticleSystem* second = parse(saved, (path + "#2").c_str());
    ASSERT_TRUE(second) << saved;
    // The first save may round the script's numbers, so it is not compared with the original text.
    // Once rounded, reading and saving again must change nothing.
    EXPECT_EQ(ParticleSystemReader::SaveScriptToString(*second), saved) << path;

    // Numbers are written with two decimals, so a value can move by up to 0.005: 1.234 becomes
    // 1.23. The small extra term absorbs floating-point error at that limit.
    const double tol = 0.005 + 1e-6;
    EXPECT_EQ(second->IsCycle(), expect["is_cycle"].GetBool()) << path;
    EXPECT_NEAR(second->GetCycleTotalTime(), expect["cycle_total_time"].GetDouble(), tol) << path;
    EXPECT_NEAR(second->GetTimeScale(), expect["scale_time"].GetDouble(), tol) << path;
    EXPECT_NEAR(second->GetSpeedScale(), expect["scale_speed"].GetDouble(), tol) << path;
    const auto& techs = expect["techniques"];
    ASSERT_EQ(second->GetNumTechniques(), techs.Size()) << path;
    for (rapidjson::SizeType i = 0; i < techs.Size(); ++i) {
      ParticleTechnique* t = second->GetTechnique(i);
      const auto& te = techs[i];
      EXPECT_EQ(t->GetTechniqueName(), te["name"].GetString());
      EXPECT_EQ(t->GetVisualParticleQuota(), te["particle_quota"].GetInt());
      EXPECT_NEAR(t->GetDefaultWidth(), te["default_width"].GetDouble(), tol);
      const Vec3 pos = ParticleHelper::ParseVec3(attribute(*t, "tech_pos").c_str());
      EXPECT_NEAR(pos.x, te["tech_pos"][0].GetDouble(), tol);
      EXPECT_NEAR(pos.z, te["tech_pos"][2].GetDouble(), tol);
      EXPECT_EQ(t->GetRender()->GetTextureName(), "tex" + std::to_string(i) + ".png");
      const auto& emitters = te["emitters"];
      ASSERT_EQ(t->GetNumEmitters(), emitters.Size());
      for (rapidjson::SizeType k = 0; k < emitters.Size(); ++k) {
        ParticleEmitter* e = t->GetEmitter(size_t{k});
        EXPECT_NEAR(e->GetEmissionRate(), emitters[k]["emission_rate"].GetDouble(), tol);
        EXPECT_NEAR(e->GetEmitterPosition().y, emitters[k]["position"][1].GetDouble(), tol);
        // The lifetime is fetched as text and parsed into a value of its own, which gives access
        // to the parts that the three branches below compare.
        DynamicAttributePtr life = ParticleHelper::ParseDynamicText(attribute(*e, "live_time").c_str());
        const auto& lt = emitters[k]["live_time"];
        if (lt.HasMember("fixed")) {
          EXPECT_NEAR(life->value(), lt["fixed"].GetDouble(), tol);
        } else if (lt.HasMember("random")) {
          EXPECT_NEAR(life->minValue(), lt["random"][0].GetDouble(), tol);
          EXPECT_NEAR(life->maxValue(), lt["random"][1].GetDouble(), tol);
        } else {
          // The sizes must match before the loop, which uses one index for both lists. This branch
          // takes a lifetime that is neither fixed nor random to be a curve.
          ASSERT_EQ(life->points().size(), lt["curve"].Size());
          for (rapidjson::SizeType p = 0; p < lt["curve"].Size(); ++p)
            EXPECT_NEAR(life->points()[p].y, lt["curve"][p][1].GetDouble(), tol);
        }
      }
    }
    ++checked;
  }
  // Without a minimum, an empty or wrong directory would let the test pass with no script read.
  EXPECT_GE(checked, 10u);
}

TEST_F(ParticleCore, SaveScriptWritesAtomically) {
  test::TempDir dir;
  MyParticleSystem* system = parse("<P><cycle_total_time>5</cycle_total_time></P>", "save");
  const std::string path = dir.file("out.xml");
  ASSERT_TRUE(ParticleSystemReader::SaveScript(*system, path.c_str()));
  EXPECT_EQ(test::readFile(path), ParticleSystemReader::SaveScriptToString(*system));
  // The parent directory does not exist, and the failure must come back as false.
  EXPECT_FALSE(ParticleSystemReader::SaveScript(*system, dir.file("missing/out.xml").c_str()));
}

}  // namespace
}  // namespace kiln

namespace kiln {
namespace {

TEST(NodeTransformTest, DepthRotationFixedAndWorldTransforms) {
  Node* parent = new Node;
  Node* child = new Node;
  parent->addChild(child);
  child->release();  // the parent's reference keeps it
  parent->setPosition(10, 20);
  parent->setPositionZ(5);
  parent->setScaleZ(2);
  child->setPosition(1, 0);
  // A quarter turn about z. It leaves depth alone, which the world-space check below relies on.
  child->setRotationQuat(Quaternion::fromAxisAngle(Vec3(0, 0, 1), 3.14159265f / 2));
  // The child turns (1, 0, 0) to (0, 1, 0), then moves by (1, 0, 0).
  const Vec3 inChild = child->getNodeToParentTransform().transformPoint(Vec3(1, 0, 0));
  EXPECT_NEAR(inChild.x, 1, 1e-5);
  EXPECT_NEAR(inChild.y, 1, 1e-5);
  // The point keeps its depth through the child's turn and moves to (1, 0, 1). The parent scales
  // depth by 2, giving (1, 0, 2), then adds (10, 20, 5) to reach (11, 20, 7).
  const Vec3 inWorld = child->getNodeToWorldTransform().transformPoint(Vec3(0, 0, 1));
  EXPECT_NEAR(inWorld.x, 11, 1e-5);
  EXPECT_NEAR(inWorld.y, 20, 1e-5);
  EXPECT_NEAR(inWorld.z, 7, 1e-5);  // depth 5 plus 1 scaled by 2
  // A fixed matrix replaces the one computed from position and rotation until it is cleared. After
  // that the x translation, element 12, is the child's own position of 1 again.
  child->setNodeToParentTransform(Mat4::translation(0, 0, 9));
  EXPECT_EQ(child->getNodeToParentTransform(), Mat4::translation(0, 0, 9));
  child->clearNodeToParentTransform();
  EXPECT_NEAR(child->getNodeToParentTransform().m[12], 1, 1e-6);
  // This drops the last reference to the parent and, through it, the child, so neither may be used
  // afterwards.
  parent->release();
}

TEST(ParticleSystemNode, ExternallyDrivenEffectsDrawWithTheirWorldTransform) {
  // This test has no fixture, so it registers the kinds itself and purges the manager at its end.
  test::registerTestKinds();
  const std::string text = "<P><Technique><render type=\"Record\"/></Technique></P>";
  MyParticleSystem* tmpl = SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), "ext");
  auto* child = new MyParticleSystem("ext");
  child->CopyFrom(*tmpl);
  child->SetExternallyDriven(true);
  child->SetWorldTransform(Mat4::translation(7, 8, 9));
  // Setting the world transform leaves the effect up to date, so the visit has no reason to
  // compute another.
  EXPECT_FALSE(child->IsTransformDirty());
  Renderer renderer;
  // Both this position and the parent matrix passed to visit would move an ordinary node. An
  // externally driven effect must ignore them and keep (7, 8, 9).
  child->setPosition(100, 100);
  child->visit(renderer, Mat4::translation(50, 0, 0));
  EXPECT_EQ(child->GetWorldMatrix(), Mat4::translation(7, 8, 9));
  // Visibility reaches the renderer only when it changes.
  child->setVisible(true);
  child->setVisible(false);
  child->setVisible(false);
  // The effect is visible to begin with, so setting true reports nothing, and the second false
  // repeats the first. One entry remains.
  EXPECT_EQ(test::rendererRecord().visibility, std::vector<bool>{false});
  child->release();
  PurgeParticleDataMgr();
}

}  // namespace
}  // namespace kiln

namespace kiln {
namespace {

// The base emitter's own pacing (kinds that do not override it).
class PlainEmitter : public ParticleEmitter {
 public:
  explicit PlainEmitter(ParticleTechnique* t) : ParticleEmitter("Plain", t) {}
};

TEST(ParticleEmitterBase, RateForceEmitAndFolding) {
  MyParticleSystem system("pacing");  // cycle total time 3
  ParticleTechnique* t = system.CreateTechnique();
  PlainEmitter rate(t);
  int first = -1, total = 0;
  // Each frame adds 0.16 of a particle, so six frames reach 0.96 and the seventh 1.12, the first
  // whole one. After 187 frames, 2.992 s have yielded 29; frame 188 crosses the 3 s cycle end and
  // adds none.
  for (int frame = 1; frame <= 188; ++frame) {
    const int n = rate.GetEmissionCount(0.016f);
    if (n && first < 0) first = frame;
    total += n;
  }
  EXPECT_EQ(first, 7);  // fractions carry over: 10 a second
  EXPECT_EQ(total, 29);

  PlainEmitter burst(t);
  // With force_emit the rate is no longer per second: the whole 25 come out in a single call once
  // the start time is reached.
  burst.SetAttribute(hashString("force_emit"), "true");
  burst.SetAttribute(hashString("emission_rate"), "25");
  burst.SetAttribute(hashString("cycle_time"), "0.5 3");
  int bursts = 0, emitted = 0;
  // A hundred frames of 0.05 s make 5 s, well past the 3 s cycle, and still only one burst is
  // expected.
  for (int frame = 0; frame < 100; ++frame) {
    const int n = burst.GetEmissionCount(0.05f);
    bursts += n > 0;
    emitted += n;
    if (n) {
      // Frames count from zero, so frame 9 is the tenth call and brings the time to 10 * 0.05 =
      // 0.5 s.
      EXPECT_GE(frame, 9);  // not before 0.5 s
    }
  }
  EXPECT_EQ(bursts, 1);
  EXPECT_EQ(emitted, 25);
  burst.ResetData();
  EXPECT_TRUE(burst.enabled);

  // A frame longer than the cycle folds into it; a zero cycle never divides.
  PlainEmitter folded(t);
  EXPECT_EQ(folded.GetEmissionCount(7.5f), 15);  // 7.5 s folds to 1.5 s
  // The emitters share this system, so the cycle stays zero for all the cases that follow. The
  // ones above need the 3 s cycle and have to run first.
  system.SetAttribute(hashString("cycle_total_time"), "0");
  PlainEmitter zero(t);
  zero.SetAttribute(hashString("force_emit"), "true");
  // The full default rate of 10 comes out at once; paced by time, 0.1 s would give only 1.
  EXPECT_EQ(zero.GetEmissionCount(0.1f), 10);
  EXPECT_EQ(system.GetCyclePhase(), 0);
  // Huge rates saturate instead of wrapping.
  PlainEmitter huge(t);
  huge.SetAttribute(hashString("force_emit"), "true");
  huge.SetAttribute(hashString("emission_rate"), "1e12");
  // The count stops at the largest 16-bit value, however large the rate is.
  EXPECT_EQ(huge.GetEmissionCount(0.1f), 65535);
  // A zero direction keeps the one there was.
  huge.SetAttribute(hashString("direction"), "0 0 0");
  char buffer[64];
  huge.GetAttribute("direction", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1.00 0.00 0.00");
}

}  // namespace
}  // namespace kiln
