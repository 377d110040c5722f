/*
 * Gives one model its own bones while sharing the master's animations. The constructor copies each
 * bone's local transform under the same handle, so the master's tracks, which address bones by
 * handle, fit both lists. Blending inherited from Skeleton then finds animations through the
 * overrides below and applies them to these bones.
 */
#include "mesh/SkeletonInstance.h"

#include "mesh/Mesh.h"

namespace kiln {

SkeletonInstance::SkeletonInstance(Skeleton* master, const Mesh* mesh)
    : Skeleton(master ? master->GetName() : "", 0, nullptr), master_(master) {
  if (master_) {
    // The counter is 32-bit because the list can hold 65536 entries; a 16-bit one would wrap and
    // never end the loop.
    for (uint32_t h = 0; h < master_->getNumBones(); ++h) {
      const Bone* from = master_->getBone(static_cast<uint16_t>(h));
      if (!from) continue;
      Bone* bone = Skeleton::createBone(static_cast<uint16_t>(h));
      bone->position = from->position;
      bone->scale = from->scale;
      bone->orientation = from->orientation;
    }
  }
  // Must follow the copying, since the binding pose is taken from the transforms the bones have
  // now.
  SetBindingPose();
  if (mesh) vertices_.assign(mesh->GetVertexMemory(), mesh->GetVertexMemory() + mesh->GetVertexMemorySize());
}

SkeletonInstance::~SkeletonInstance() = default;

KAnimation* SkeletonInstance::createAnimation(const std::string& name, float length) {
  // The change lands in the master, so other instances of the same master see it too.
  return master_ ? master_->createAnimation(name, length) : nullptr;
}

KAnimation* SkeletonInstance::_getAnimationImpl(const std::string& name) const {
  return master_ ? master_->_getAnimationImpl(name) : nullptr;
}

void SkeletonInstance::removeAnimation(const std::string& name) {
  if (master_) master_->removeAnimation(name);
}

uint32_t SkeletonInstance::getNumAnimations() const { return master_ ? master_->getNumAnimations() : 0; }

KAnimation* SkeletonInstance::getAnimation(uint32_t index) const {
  return master_ ? master_->getAnimation(index) : nullptr;
}

}  // namespace kiln
