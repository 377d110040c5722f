#include "particle_system/ParticleRenderer.h"

#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {

ParticleRenderer::ParticleRenderer(const char* typeName, int32_t kind, ParticleTechnique* technique)
    : typeName_(typeName), kind_(kind), technique_(technique) {}

ParticleRenderer::~ParticleRenderer() = default;

bool ParticleRenderer::inTemplate() const { return technique_ && technique_->IsTemplate(); }

void ParticleRenderer::SetMaterialTexture(const char* name) {
  textureName_ = name ? name : "";
  fullTexturePath_ = SharedParticleDataMgr()->GetTextureDirectory() + textureName_;
}

bool ParticleRenderer::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kTexture = hashString("texture_name"), kMaterial = hashString("mat_type"),
                        kPower = hashString("add_power_ratio");
  if (key == kTexture) {
    if (inTemplate()) textureName_ = text ? text : "";
    else SetMaterialTexture(text);
  } else if (key == kMaterial) {
    SetMaterialType(ParticleHelper::ParseInt(text));
  } else if (key == kPower) {
    addPowerRatio_ = ParticleHelper::ParseFloat(text);
  } else {
    return false;
  }
  return true;
}

bool ParticleRenderer::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("texture_name")) return WriteText(buffer, size, textureName_);
  if (key == hashString("full_tex_name")) return WriteText(buffer, size, fullTexturePath_);
  if (key == hashString("mat_type")) return WriteText(buffer, size, FormatInt(materialType_));
  if (key == hashString("add_power_ratio")) return WriteText(buffer, size, FormatFloat(addPowerRatio_));
  return false;
}

void ParticleRenderer::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  if (!textureName_.empty()) saveProperty(doc, e, "texture_name", textureName_);
  if (materialType_ != 0) saveProperty(doc, e, "mat_type", FormatInt(materialType_));
  if (addPowerRatio_ != 0) saveProperty(doc, e, "add_power_ratio", FormatFloat(addPowerRatio_));
}

void ParticleRenderer::CopyAttributesTo(ParticleRenderer& other) const {
  if (other.inTemplate()) other.textureName_ = textureName_;
  else other.SetMaterialTexture(textureName_.c_str());
  other.SetMaterialType(materialType_);
  other.addPowerRatio_ = addPowerRatio_;
}

}  // namespace kiln
