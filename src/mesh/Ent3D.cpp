/*
 * Turns mesh, skeleton and sprite resources that arrive asynchronously into one drawable model.
 * SetMesh starts a load; setResource routes each arrival to the step waiting for it, which makes
 * the buffers and picks the shader at once or, for a skinned mesh, asks for the skeleton first and
 * does that work when it comes. From then on PreDraw advances the animations and skins on the CPU,
 * and Draw records the uploads and the draw call, so PreDraw has to come first in a frame. A
 * non-zero request id marks a load whose arrival has not yet been handled.
 */
#include "mesh/Ent3D.h"

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/app/Director.h"
#include "mesh/AnimationState.h"
#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "mesh/Skeleton3DManager.h"
#include "mesh/SkeletonInstance.h"

namespace kiln {
namespace {

constexpr uint32_t kStaticDraw = 35044;   // GL_STATIC_DRAW
constexpr uint32_t kDynamicDraw = 35048;  // GL_DYNAMIC_DRAW

// Cancels the user's pending request (if any) and drops the held object.
template <typename T>
void letGo(T*& resource, uint32_t& requestId) {
  if (!resource) {
    requestId = 0;
    return;
  }
  // The cancel goes through the object's own manager, so it has to come before release, which may
  // free the object. An id of 0 means the arrival was already handled and there is nothing to
  // cancel.
  if (requestId && resource->GetManager()) resource->GetManager()->CancelAsyncLoad(resource, requestId);
  requestId = 0;
  resource->release();
  resource = nullptr;
}

bool isColourType(uint32_t type) { return type == VET_COLOUR || type == VET_COLOUR_ARGB || type == VET_COLOUR_ABGR || type == VET_UBYTE4; }

}  // namespace

Ent3D::Ent3D(Renderer* renderer) : renderer_(renderer) {}

Ent3D::~Ent3D() {
  destroyBuffers();
  releaseMaterial();
  releaseMesh();
  ReleaseSkeleton();
  if (programState_) programState_->release();
  programState_ = nullptr;
  dropAnimationData();
}

Renderer* Ent3D::renderer() const {
  if (renderer_) return renderer_;
  return Director::hasInstance() ? Director::getInstance()->getRenderer() : nullptr;
}

// ---------------------------------------------------------------- texture and blend

void Ent3D::setBlendFunc(const BlendFunc& blendFunc) {
  if (!(blend_ == blendFunc)) blend_ = blendFunc;
}

void Ent3D::setTexture(Texture2D* texture) {
  // Wrap modes belong to the texture object: a new one needs them too.
  if (texture != texture_) textureParamsDirty_ = true;
  texture_ = texture;
}

void Ent3D::SetMaterialType(int32_t type) {
  setBlendFunc(type == MaterialAdditive ? BlendFunc{0x302, 1} : BlendFunc{0x302, 0x303});
}

void Ent3D::setWrap(uint32_t wrapS, uint32_t wrapT) {
  wrapS_ = wrapS;
  wrapT_ = wrapT;
  textureParamsDirty_ = true;
}

// ---------------------------------------------------------------- resources

void Ent3D::releaseMesh() { letGo(mesh_, meshRequestId_); }

void Ent3D::releaseMaterial() {
  letGo(material_, materialRequestId_);
  texture_ = nullptr;  // it belonged to the sheet just let go
}

// Without a renderer the handles are only forgotten. Clearing vertexBuffer_ also matters to
// CreateBufferVBO, which does nothing while one is set.
void Ent3D::destroyBuffers() {
  Renderer* r = renderer();
  if (r) {
    if (vertexBuffer_) r->destructorVBO(vertexBuffer_);
    if (indexBuffer_) r->destructorVBO(indexBuffer_);
  }
  vertexBuffer_ = indexBuffer_ = nullptr;
  indexCount_ = 0;
}

// enabledAnimations_ stays out of this: it holds the wanted names, from which
// LoadSkeletonCompleted sets up the next states.
void Ent3D::dropAnimationData() {
  instance_.reset();
  states_.reset();
  boneMatrices_.clear();
}

uint32_t Ent3D::SetMesh(const char* name) {
  releaseMesh();
  destroyBuffers();
  ReleaseSkeleton();
  dropAnimationData();
  meshDrawable_ = false;
  ResObj* out = nullptr;
  const uint32_t id = MeshManager::getInstance()->AsyncLoad(name, this, &out, kLoadPriority, -1, false);
  // The object is handed out before its data has loaded. Holding it now lets setResource recognise
  // the arrival by pointer, and GetState tells whether the data is there.
  mesh_ = dynamic_cast<Mesh*>(out);
  if (!mesh_) return 0;
  mesh_->retain();
  meshRequestId_ = id;
  return id;
}

void Ent3D::SetMaterialTexture(const char* name) {
  releaseMaterial();
  ResObj* out = nullptr;
  const uint32_t id = ResCspriteManager::getInstance()->AsyncLoad(name, this, &out, kLoadPriority, -1, false);
  material_ = dynamic_cast<ResCsprite*>(out);
  if (!material_) return;
  material_->retain();
  materialRequestId_ = id;
}

void Ent3D::ReleaseSkeleton() {
  letGo(skeleton_, skeletonRequestId_);
  instance_.reset();
}

void Ent3D::setResource(ResObj* resource, void*) {
  // Has to come first: a null resource would otherwise equal an empty mesh_ and be taken for a
  // mesh arrival. An object replaced since its request matches no branch and is ignored.
  if (!resource) return;
  if (resource == mesh_) {
    LoadMeshCompleted(mesh_);
  } else if (resource == skeleton_) {
    LoadSkeletonCompleted(skeleton_);
  } else if (resource == material_) {
    materialRequestId_ = 0;
    setTexture(material_->GetState() == Loaded ? material_->GetFirstTexture2D() : nullptr);
  }
}

bool Ent3D::drawableLayout(const Mesh& mesh, std::string* why) {
  const auto& elements = mesh.GetVertexElements();
  const char* fault = nullptr;
  bool colour = false;
  // Checked before the others because they index elements[0] and elements[1].
  if (elements.size() < 2 || elements.size() > 3) {
    fault = "it needs position, texture coordinates and at most a colour";
  } else if (elements[0].semantic != VES_POSITION || elements[0].type != VET_FLOAT3 || elements[0].offset != 0) {
    fault = "the position is not three floats at offset 0";
  } else if (elements[1].semantic != VES_TEXTURE_COORDINATES || elements[1].type != VET_FLOAT2 ||
             elements[1].offset != 12) {
    fault = "the texture coordinates are not two floats at offset 12";
  } else if (elements.size() == 3) {
    colour = true;
    if (elements[2].semantic != VES_DIFFUSE || !isColourType(elements[2].type) || elements[2].offset != 20)
      fault = "the third element is not a four-byte colour at offset 20";
  }
  // Three floats and two floats make 12 + 8 = 20 bytes; a four-byte colour makes 24. Padding or
  // further data in the vertex is refused.
  if (!fault && mesh.GetVertexStride() != (colour ? 24 : 20)) fault = "the vertex size does not match its elements";
  // Size 0 passes; a mesh without index bytes is turned away later, in CreateBufferVBO.
  if (!fault && mesh.GetIndexSize() != 0 && mesh.GetIndexSize() != 2) fault = "the indices are not 16-bit";
  if (fault && why) *why = fault;
  return fault == nullptr;
}

void Ent3D::LoadMeshCompleted(Mesh* mesh) {
  // Cleared even when the load failed, or letGo would later cancel a request that has already been
  // answered.
  meshRequestId_ = 0;
  if (!mesh || mesh != mesh_ || mesh->GetState() != Loaded) return;
  std::string why;
  meshDrawable_ = drawableLayout(*mesh, &why);
  if (!meshDrawable_) {
    log("Ent3D: mesh %s cannot be drawn: %s", mesh->GetName(), why.c_str());
    return;
  }
  // A static mesh is complete here. A skinned one gets its buffers and shader in
  // LoadSkeletonCompleted, since its vertices need the bones.
  if (!mesh->HasSkeleton()) {
    CreateBufferVBO();
    InitShaderProgram();
    return;
  }
  ReleaseSkeleton();
  ResObj* out = nullptr;
  const uint32_t id =
      Skeleton3DManager::getInstance()->AsyncLoad(mesh->GetSkeletonName(), this, &out, kLoadPriority, -1, false);
  skeleton_ = dynamic_cast<Skeleton*>(out);
  if (!skeleton_) return;
  skeleton_->retain();
  skeletonRequestId_ = id;
}

void Ent3D::LoadSkeletonCompleted(Skeleton* skeleton) {
  skeletonRequestId_ = 0;
  if (!skeleton || skeleton != skeleton_ || skeleton->GetState() != Loaded || !mesh_) return;
  dropAnimationData();
  states_ = std::make_unique<AnimationStateSet>();
  skeleton->_initAnimationState(states_.get());
  instance_ = std::make_unique<SkeletonInstance>(skeleton, mesh_);
  // One matrix per bone of the instance: PreDraw lets _getBoneMatrices write straight into this
  // storage, so the count must match.
  boneMatrices_.assign(instance_->getNumBones(), Mat4::identity());
  // Brings in what was enabled before the skeleton arrived or under an earlier mesh. A name this
  // skeleton lacks is skipped but stays wanted.
  for (const auto& [name, loop] : enabledAnimations_) {
    if (AnimationState* state = states_->getAnimationState(name)) {
      state->setEnabled(true);
      state->loop_ = loop;
    }
  }
  CreateBufferVBO();
  InitShaderProgram();
}

void Ent3D::CreateBufferVBO() {
  Renderer* r = renderer();
  // An existing vertex buffer makes a repeated call do nothing; callers that want a fresh upload
  // run destroyBuffers first, as setupVBO does.
  if (!r || !mesh_ || !meshDrawable_ || vertexBuffer_) return;
  if (mesh_->GetVertexMemorySize() == 0 || mesh_->GetIndexMemorySize() == 0) return;
  vertexBuffer_ = r->constructorVBO();
  indexBuffer_ = vertexBuffer_ ? r->constructorVBO() : nullptr;
  if (!vertexBuffer_ || !indexBuffer_) {
    // The pool ran dry: give back what was taken; the entity stays undrawn.
    destroyBuffers();
    return;
  }
  // Copied into the stream: the render thread never reads the mesh itself.
  if (!mesh_->HasSkeleton())
    r->updateVBOData(vertexBuffer_, mesh_->GetVertexMemory(), mesh_->GetVertexMemorySize(), kStaticDraw, true);
  // The indices do not change with the pose, so both kinds of mesh send them once here. A skinned
  // mesh's vertex buffer stays unfilled until Draw.
  r->updateVBOIndex(indexBuffer_, mesh_->GetIndexMemory(), mesh_->GetIndexMemorySize());
  indexCount_ = mesh_->GetIndexCount();
}

void Ent3D::setupVBO() {
  // Old names died with the old context; the handles go back first.
  destroyBuffers();
  CreateBufferVBO();
}

void Ent3D::InitShaderProgram() {
  if (!mesh_) return;
  SetShaderProgram(GLProgramCache::getInstance()->getGLProgramState(mesh_->HasColour() ? kShaderBlend
                                                                                        : kShaderBlendNoColour));
}

void Ent3D::SetShaderProgram(GLProgramState* state) {
  // Reset first so that a null state or one without a program leaves no index of the previous
  // program behind; Draw skips an index below 0.
  blendColorUniform_ = uvOffsetUniform_ = -1;
  if (state != programState_) {
    if (state) state->retain();
    if (programState_) programState_->release();
    programState_ = state;
  }
  // Looked up for the same state too, or a second mesh would draw without them.
  if (programState_ && programState_->getGLProgram()) {
    blendColorUniform_ = programState_->getGLProgram()->getUniformIndex("blend_color");
    uvOffsetUniform_ = programState_->getGLProgram()->getUniformIndex("uv_offset");
  }
}

// ---------------------------------------------------------------- animation

bool Ent3D::SetAnimationEnable(const std::string& name, bool enable, bool loop) {
  AnimationState* state = states_ ? states_->getAnimationState(name) : nullptr;
  if (enable) {
    if (state) {
      state->setEnabled(true);
      state->loop_ = loop;
    }
    // The map is written whether or not a state exists, so an enable made before the skeleton
    // loads is not lost. Enabling a name twice replaces its loop flag.
    enabledAnimations_[name] = loop;
    return true;
  }
  const auto it = enabledAnimations_.find(name);
  if (it == enabledAnimations_.end()) return false;
  if (state) {
    state->setEnabled(false);
    state->loop_ = loop;
  }
  enabledAnimations_.erase(it);
  return true;
}

void Ent3D::ResetData() {
  if (!states_) return;
  for (const auto& [name, loop] : enabledAnimations_)
    if (AnimationState* state = states_->getAnimationState(name)) state->timePos_ = 0;
}

void Ent3D::UpdateEnabledAnimations(float dt) {
  if (!states_) return;
  for (const auto& [name, loop] : enabledAnimations_)
    if (AnimationState* state = states_->getAnimationState(name)) state->addTime(dt);
}

// ---------------------------------------------------------------- drawing

bool Ent3D::PreDraw(float dt) {
  if (!mesh_ || mesh_->GetState() != Loaded || !meshDrawable_) return false;
  if (mesh_->HasSkeleton()) {
    if (!skeleton_ || skeleton_->GetState() != Loaded) return false;
    // In this window LoadSkeletonCompleted has not run, so instance_ and states_ may still be
    // empty; the frame counts as drawable but nothing is advanced or skinned.
    if (skeletonRequestId_ != 0) return true;  // arrived, not yet handed over
    if (!instance_ || !states_) return false;
    // Each step feeds the next: times into the states, states into the bones, bones into matrices,
    // matrices into the instance's vertices that Draw uploads. Swapping them would show an older
    // pose.
    UpdateEnabledAnimations(dt);
    instance_->setAnimationState(*states_);
    instance_->_getBoneMatrices(boneMatrices_.data());
    mesh_->AnimateVertices(boneMatrices_.data(), getBoneCount(), instance_->vertexData(),
                           instance_->vertexDataSize());
  }
  return true;
}

void Ent3D::Draw(const Mat4& modelView) {
  Renderer* r = renderer();
  // Returning before the wrap block keeps textureParamsDirty_ set while there is no texture, so
  // the modes go out with the first texture drawn.
  if (!r || !programState_ || !vertexBuffer_ || !mesh_ || !texture_) return;
  if (uvOffsetUniform_ >= 0) programState_->setUniformByIndex(uvOffsetUniform_, UniformKind::Vec2, uvOffset_);
  if (blendColorUniform_ >= 0) {
    const float colour[4] = {blendColor_.r, blendColor_.g, blendColor_.b, blendColor_.a};
    programState_->setUniformByIndex(blendColorUniform_, UniformKind::Vec4, colour);
  }
  if (textureParamsDirty_) {
    r->setTextureParameters(texture_->getHandle(), wrapS_, wrapT_);
    textureParamsDirty_ = false;
  }
  if (mesh_->HasSkeleton() && instance_ && instance_->vertexDataSize() > 0)
    r->updateVBOData(vertexBuffer_, instance_->vertexData(), instance_->vertexDataSize(), kDynamicDraw, true);
  // The uniform bytes go right before the draw that uses them.
  if (programState_->hasUniforms())
    r->setMaterialProperties(programState_, programState_->getUniformBytes(), programState_->getUniformByteCount());
  BufferDraw d;
  d.modelView = modelView;
  d.texture = texture_->getHandle();
  d.programState = programState_;
  d.blend = blend_;
  d.formatFlags = mesh_->HasColour() ? 7 : 5;
  d.vertexSize = mesh_->GetVertexStride();
  d.indexCount = indexCount_;
  d.vertexBuffer = vertexBuffer_;
  d.indexBuffer = indexBuffer_;
  r->drawBuffer(d);
}

std::string Ent3D::validate() const {
  if ((vertexBuffer_ == nullptr) != (indexBuffer_ == nullptr)) return "one buffer without the other";
  if (vertexBuffer_ && vertexBuffer_ == indexBuffer_) return "one handle for both buffers";
  // PreDraw passes this count on along with the matrices, so a mismatch would have bones read or
  // written past the storage.
  if (instance_ && boneMatrices_.size() != instance_->getNumBones()) return "bone matrices of another count";
  if (instance_ && mesh_ && instance_->vertexDataSize() != mesh_->GetVertexMemorySize())
    return "skinning copy of another size";
  if (vertexBuffer_ && mesh_ && indexCount_ != mesh_->GetIndexCount()) return "index count of another mesh";
  if (vertexBuffer_ && !meshDrawable_) return "buffers for an undrawable mesh";
  if (states_) {
    std::string e = states_->validate();
    if (!e.empty()) return e;
  }
  return "";
}

}  // namespace kiln
