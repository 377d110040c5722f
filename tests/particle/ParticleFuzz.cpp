// libFuzzer: any bytes through the script reader, a copy, a few updates
// and a save.
#include <cstddef>
#include <cstdint>

#include "ParticleTestKinds.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleSystemReader.h"
#include "particle_system/ParticleTechnique.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kiln;
  test::registerTestKinds();
  MyParticleSystem* tmpl = SharedParticleDataMgr()->GetReader().ParseBuffer(
      reinterpret_cast<const char*>(data), size, "fuzz");
  if (tmpl) {
    auto* copy = new MyParticleSystem("fuzz");  // a copy without a director: not scheduled
    copy->CopyFrom(*tmpl);
    for (int i = 0; i < 4; ++i) copy->update(0.05f);
    if (!copy->validate()) __builtin_trap();
    (void)ParticleSystemReader::SaveScriptToString(*copy);
    char buffer[64];
    copy->GetAttribute("texture_list", buffer, sizeof buffer);
    copy->release();
  }
  PurgeParticleDataMgr();
  return 0;
}
