// libFuzzer: operation sequences over a ribbon effect and an effect of
// child effects in a running parent node: updates, quota changes, resets,
// leaving and re-entering the scene, ribbon layout keys, template changes
// (itself, a cycle, an unknown name, none), visibility and is_local, with
// validate() after every operation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"
#include "particle_system/EmittedPSParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/RibbonParticleRenderer.h"
#include "support/RecordingRenderer.h"

namespace {

using namespace kiln;

// Pairs of name and text. The emitters of fz_ribbon and fz_sparks make more than their quotas can
// hold: 20 a second living 0.35 s on average is 7 particles for 6 places, and 25 a second at 0.3 s
// is 7.5 for 4. Slots are therefore contested all the time. The two loop templates name each
// other.
const char* const kTemplates[][2] = {
    {"fz_dot",
     "<P><Technique><particle_quota>2</particle_quota><Emitter type=\"Point\"><emission_rate>30</emission_rate>"
     "<live_time>fixed:0.2</live_time></Emitter><render type=\"Billboard\"/></Technique></P>"},
    {"fz_ribbon",
     "<P><Technique><particle_quota>6</particle_quota><Emitter type=\"Point\"><emission_rate>20</emission_rate>"
     "<angle>fixed:180</angle><velocity>fixed:80</velocity><live_time>random:0.1,0.6</live_time></Emitter>"
     "<render type=\"RibbonTrail\"><ribbon_max_element>8</ribbon_max_element></render></Technique></P>"},
    {"fz_sparks",
     "<P><Technique><particle_quota>4</particle_quota><Emitter type=\"Point\"><emission_rate>25</emission_rate>"
     "<angle>fixed:180</angle><velocity>fixed:40</velocity><live_time>random:0.1,0.5</live_time></Emitter>"
     "<render type=\"EmittedPS\"><ps_template>fz_dot</ps_template></render></Technique></P>"},
    {"fz_loop_a",
     "<P><Technique><particle_quota>2</particle_quota><Emitter type=\"Point\"><emission_rate>10</emission_rate>"
     "</Emitter><render type=\"EmittedPS\"><ps_template>fz_loop_b</ps_template></render></Technique></P>"},
    {"fz_loop_b",
     "<P><Technique><particle_quota>2</particle_quota><Emitter type=\"Point\"><emission_rate>10</emission_rate>"
     "</Emitter><render type=\"EmittedPS\"><ps_template>fz_loop_a</ps_template></render></Technique></P>"},
};
// Choices for case 7, applied to the renderer of fz_sparks, so the second entry names the effect's
// own template. The last name is not in the table above. The modulus in case 7 has to match the
// number of entries.
const char* const kChildNames[] = {"fz_dot", "fz_sparks", "", "fz_loop_a", "fz_no_such_effect"};

// Shared by all inputs of the process; the extra reference taken in setUp is never given back, so
// no autorelease pool can free it between runs.
Texture2D* g_white = nullptr;

// Runs its body once per process, as libFuzzer calls the entry point again and again. The
// recording renderer takes the place of a GL one.
void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  Director::getInstance()->setRenderer(std::make_unique<test::RecordingRenderer>());
  std::vector<uint8_t> pixels(16 * 4, 255);
  g_white = Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 4, 4);
  g_white->retain();
}

// A trap stops the process in every build type, unlike assert, so libFuzzer keeps the input that
// broke the bindings.
void check(MyParticleSystem* e) {
  if (!e->validate()) __builtin_trap();
}

}  // namespace

// Every pair of bytes is one operation and its argument, so an input replays the same sequence of
// calls. Inputs under two bytes still build and tear down both effects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  AutoreleasePool pool;
  // The shared manager keeps its templates from one input to the next, so the texts are normally
  // parsed for the first input only.
  for (const auto& t : kTemplates)
    if (!SharedParticleDataMgr()->GetTemplate(t[0]))
      SharedParticleDataMgr()->GetReader().ParseBuffer(t[1], std::char_traits<char>::length(t[1]), t[0]);

  Node* root = Node::create();
  root->retain();
  root->onEnter();  // stands for the running scene
  MyParticleSystem* effects[2] = {MyParticleSystem::Create("fz_ribbon", root, 1),
                                  MyParticleSystem::Create("fz_sparks", root, 1)};
  for (MyParticleSystem* e : effects) {
    // Case 5 takes effects out of the root, and without this reference that could destroy one
    // while the loop still uses it.
    e->retain();
    e->unscheduleUpdate();  // driven here
    e->SetCycle(true);
  }
  // These pointers are fetched once and used to the end, so no operation in the loop may replace a
  // technique or its renderer.
  ParticleTechnique* ribbonTech = effects[0]->GetTechnique(0);
  ParticleTechnique* sparksTech = effects[1]->GetTechnique(0);
  auto* ribbon = dynamic_cast<RibbonParticleRenderer*>(ribbonTech->GetRender());
  auto* sparks = dynamic_cast<EmittedPSParticleRenderer*>(sparksTech->GetRender());
  // A trap rather than an early return, so a changed template cannot quietly leave the target with
  // nothing to test.
  if (!ribbon || !sparks) __builtin_trap();
  ribbon->GetBuffer()->setTexture(g_white);

  // Writing i + 1 < size avoids the wrap of size - 1 for empty input and drops an odd last byte: 5
  // bytes give two operations. The bound of 512 allows at most 256 operations per input.
  for (size_t i = 0; i + 1 < size && i < 512; i += 2) {
    const uint8_t op = data[i] % 11, arg = data[i + 1];
    MyParticleSystem* target = effects[arg & 1];
    switch (op) {
      // Two of the eleven codes advance time, for both effects at once, by 1/512 to 1/2 s and
      // never by zero.
      case 0:
      case 1:
        for (MyParticleSystem* e : effects) e->update(static_cast<float>(arg + 1) / 512.0f);
        break;
      // 0 to 23, which covers an empty quota and both sides of the ten-chain limit.
      case 2: ribbonTech->SetVisualParticleQuota(arg % 24); break;
      case 3: sparksTech->SetVisualParticleQuota(arg % 12); break;
      case 4: target->ResetData(); break;
      case 5:
        if (target->getParent()) target->removeFromParent();
        else root->addChild(target, 1);
        break;
      case 6:
        // Odd arguments set the element count from -7 to 247, past both of its clamps at 5 and
        // 200; even ones set the length from -8 to 246, on both sides of its minimum of 32.
        ribbon->SetAttribute(hashString(arg & 1 ? "ribbon_max_element" : "ribbon_length"),
                             std::to_string(static_cast<int>(arg) - 8).c_str());
        break;
      case 7: sparks->SetPSTemplate(kChildNames[arg % 5]); break;
      case 8: target->setVisible(!target->isVisible()); break;
      // 0 to 3, one more than the largest mode the drawing test covers.
      case 9: sparksTech->SetAttribute(hashString("is_local"), std::to_string(arg % 4).c_str()); break;
      // Scales x from 0 to just under 4, so children flattened to nothing are included.
      case 10: sparks->setPSScale(Vec3(static_cast<float>(arg) / 64.0f, 1, 1)); break;
      default: break;
    }
    // Both effects are checked whichever one the operation touched, so a broken binding shows up
    // at the step that caused it.
    for (MyParticleSystem* e : effects) check(e);
  }

  // Case 5 may have left either effect outside the root, hence the test for a parent. The release
  // pairs with the retain made after Create.
  for (MyParticleSystem* e : effects) {
    if (e->getParent()) e->removeFromParent();
    e->release();
  }
  root->onExit();
  root->release();
  return 0;
}
