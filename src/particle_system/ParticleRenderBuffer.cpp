#include "particle_system/ParticleRenderBuffer.h"

#include <cstring>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/app/Director.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln {
namespace {
constexpr uint8_t kLoadPriority = 1;
constexpr uint32_t kDynamicDraw = 0x88E8;  // GL_DYNAMIC_DRAW
constexpr uint32_t kTriangles = 4;
}  // namespace

ParticleRenderBuffer::ParticleRenderBuffer(bool dynamicIndices) : dynamicIndices_(dynamicIndices) {}

ParticleRenderBuffer::~ParticleRenderBuffer() {
  releaseResource();
  releaseBuffers();
  if (texture_) texture_->release();
  if (programState_) programState_->release();
}

Renderer* ParticleRenderBuffer::renderer() {
  return Director::hasInstance() ? Director::getInstance()->getRenderer() : nullptr;
}

void ParticleRenderBuffer::releaseResource() {
  if (!resource_) return;
  if (listenerId_)
    if (ResObjManager* registry = resource_->GetManager()) registry->CancelAsyncLoad(resource_, listenerId_);
  listenerId_ = 0;
  resource_->release();
  resource_ = nullptr;
}

void ParticleRenderBuffer::releaseBuffers() {
  Renderer* r = renderer();
  if (r) {
    if (vertexBuffer_) r->destructorVBO(vertexBuffer_);
    if (indexBuffer_) r->destructorVBO(indexBuffer_);
  }
  vertexBuffer_ = indexBuffer_ = nullptr;
}

void ParticleRenderBuffer::NotitySizeChange(uint32_t vertices, uint32_t indices) {
  vertexCapacity_ = vertices;
  indexCapacity_ = indices;
  releaseBuffers();
  vertices_.assign(vertices, V3F_C4B_T2F{});
  if (!vertices_.empty()) std::memset(static_cast<void*>(vertices_.data()), 0, vertices_.size() * sizeof(V3F_C4B_T2F));
  if (dynamicIndices_) indices_.assign(indices, 0);
  else indices_.clear();
}

void ParticleRenderBuffer::SetTexturePath(const char* path) {
  releaseResource();
  // Without the engine's services (tools, after the purge) nothing loads.
  if (!ResCspriteManager::hasInstance()) return;
  ResCspriteManager* registry = ResCspriteManager::getInstance();
  ResObj* res = registry->GetByName(path ? path : "");
  if (res && (res->GetState() == Loaded || res->GetState() == Failed)) {
    res->retain();
    resource_ = res;
    setResource(res, nullptr);
    return;
  }
  res = nullptr;
  const uint32_t id = registry->AsyncLoad(path ? path : "", this, &res, kLoadPriority, -1, false);
  if (!res) return;  // an empty name: nothing to load
  res->retain();  // the registry's AsyncLoad takes none
  resource_ = res;
  listenerId_ = id;
}

void ParticleRenderBuffer::setResource(ResObj* res, void* extra) {
  (void)extra;
  // A call for another resource than the one held (a late answer to an
  // earlier path) changes nothing.
  if (!res || res != resource_) return;
  listenerId_ = 0;
  if (res->GetState() != Loaded) return;
  Animation* animation = static_cast<ResCsprite*>(res)->GetFirstAnimation();
  if (!animation || animation->getFrames().empty()) return;
  AnimationFrame* first = animation->getFrames().front();
  SpriteFrame* frame = first ? first->getSpriteFrame() : nullptr;
  Texture2D* texture = frame ? frame->getTexture() : nullptr;
  if (!texture) return;
  const float w = static_cast<float>(texture->getPixelsWide()), h = static_cast<float>(texture->getPixelsHigh());
  // A texture without size keeps the unscaled coordinates instead of dividing by zero.
  scaleU_ = w > 0 ? frame->getRect().size.width / w : 1.0f;
  scaleV_ = h > 0 ? frame->getRect().size.height / h : 1.0f;
  setTexture(texture);
}

void ParticleRenderBuffer::setTexture(Texture2D* texture) {
  if (texture == texture_) return;
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
  UpdateMaterialType();
}

void ParticleRenderBuffer::SetMaterialType(int32_t type) {
  if (type == materialType_) return;
  materialType_ = type;
  UpdateMaterialType();
}

void ParticleRenderBuffer::UpdateMaterialType() {
  if (!texture_) return;
  BlendFunc blend = kDefaultBlend;
  powerUniform_ = -1;
  if (materialType_ == 0 || materialType_ == 1) {
    blend.src = 1;  // GL_ONE: the program writes premultiplied colour
    GLProgramCache* cache = GLProgramCache::getInstance();
    const char* name = texture_->hasCombinedAlpha() ? GLProgramCache::SHADER_NAME_ADD_BLEND_ETC
                                                    : GLProgramCache::SHADER_NAME_ADD_BLEND;
    GLProgramState* state = cache->getGLProgramState(name);
    if (state != programState_) {
      if (state) state->retain();
      if (programState_) programState_->release();
      programState_ = state;
    }
    if (programState_) powerUniform_ = programState_->getGLProgram()->getUniformIndex("u_alpha");
  }
  setBlendFunc(blend);
}

void ParticleRenderBuffer::setupVBO() {
  Renderer* r = renderer();
  if (!r) return;
  releaseBuffers();
  vertexBuffer_ = r->constructorVBO();
  indexBuffer_ = r->constructorVBO();
  if (vertexBuffer_ && !vertices_.empty())
    r->updateVBOData(vertexBuffer_, vertices_.data(), static_cast<uint32_t>(vertices_.size() * sizeof(V3F_C4B_T2F)),
                     kDynamicDraw, true);
  if (indexBuffer_ && !indices_.empty())
    r->updateVBOIndex(indexBuffer_, indices_.data(), static_cast<uint32_t>(indices_.size() * sizeof(uint16_t)));
}

void ParticleRenderBuffer::DrawBuffer(uint32_t vertexCount, uint32_t indexCount, const Mat4& modelView, float power,
                                      bool asQuads) {
  if (!programState_ || vertexCount > vertexCapacity_ || indexCount > indexCapacity_) return;
  Renderer* r = renderer();
  if (!r) return;
  if (powerUniform_ >= 0) {
    const float value = materialType_ == 0 ? 1.0f : power;
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    r->setMaterialProperties(programState_, bytes, 4);
  }
  GLID* textureHandle = texture_ ? texture_->getHandle() : nullptr;
  Texture2D* alpha = texture_ ? texture_->getAlphaTexture() : nullptr;
  GLID* alphaHandle = alpha ? alpha->getHandle() : nullptr;
  if (asQuads) {
    r->drawQuads(textureHandle, programState_, blend_, modelView, alphaHandle, vertexCount / 4,
                 reinterpret_cast<const V3F_C4B_T2F_Quad*>(vertices_.data()), true);
  } else {
    r->drawDynVBO(textureHandle, programState_, blend_, modelView, alphaHandle, vertexCount, vertices_.data(),
                  indices_.empty() ? nullptr : indices_.data(), indexCount, nullptr, kTriangles);
  }
}

}  // namespace kiln
