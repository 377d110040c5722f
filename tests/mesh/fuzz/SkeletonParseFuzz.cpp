// Any bytes given to the skeleton reader: it ends (no hang), and the bones
// and animations it made are consistent and give their matrices.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mesh/Skeleton.h"
#include "mesh/SkeletonSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  kiln::Skeleton skeleton("effect/mesh/fuzz.skeleton", 0, nullptr);
  kiln::ByteBuffer buffer(data, static_cast<uint32_t>(size));
  kiln::SkeletonSerializer reader;
  reader.importSkeleton(buffer, &skeleton);
  if (!skeleton.validate().empty()) std::abort();
  std::vector<kiln::Mat4> matrices(skeleton.getNumBones());
  skeleton._getBoneMatrices(matrices.data());
  return 0;
}
