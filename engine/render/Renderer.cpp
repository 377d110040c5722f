/*
 * Default bodies that make no texture but still take ownership of the pixels, which must come from
 * malloc().
 */
#include "engine/render/Renderer.h"

#include <cstdlib>

namespace kiln {

GLID* Renderer::createTexture(const TextureDescriptor& descriptor, void* pixels, uint32_t byteCount) {
  (void)descriptor;
  (void)byteCount;
  std::free(pixels);
  return nullptr;
}

void Renderer::freeRenderData(void* pointer) { std::free(pointer); }

}  // namespace kiln
