#pragma once
// SkeletonInstance: the private bones of one shown model. It copies the
// master's bones (and takes their current pose as its binding pose) and the
// mesh's vertex memory, which skinning rewrites; the animations stay the
// master's and every animation operation is forwarded to it. Not in any
// registry; it does not hold a reference to the master.
#include <cstdint>
#include <vector>

#include "mesh/Skeleton.h"

namespace kiln {

class Mesh;

class SkeletonInstance : public Skeleton {
 public:
  SkeletonInstance(Skeleton* master, const Mesh* mesh);
  ~SkeletonInstance() override;

  KAnimation* createAnimation(const std::string& name, float length) override;
  KAnimation* _getAnimationImpl(const std::string& name) const override;
  void removeAnimation(const std::string& name) override;
  uint32_t getNumAnimations() const override;
  KAnimation* getAnimation(uint32_t index) const override;
  using Skeleton::getAnimation;

  Skeleton* getMaster() const { return master_; }
  // The skinning output: a copy of the mesh's vertex memory.
  uint8_t* vertexData() { return vertices_.data(); }
  uint32_t vertexDataSize() const { return static_cast<uint32_t>(vertices_.size()); }

 private:
  Skeleton* master_;
  std::vector<uint8_t> vertices_;
};

}  // namespace kiln
