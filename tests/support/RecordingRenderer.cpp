/*
 * Stores each renderer call as a record instead of issuing GL work. Material bytes wait in
 * pending_ until the next draw of either kind takes them, so a test sees which properties preceded
 * which draw.
 */
#include "support/RecordingRenderer.h"

namespace kiln::test {

void RecordingRenderer::drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend,
                                  const Mat4& modelView, GLID* alphaTexture, uint32_t quadCount,
                                  const V3F_C4B_T2F_Quad* quads, bool copy) {
  (void)copy;
  RecordedDraw d;
  d.texture = texture;
  d.alphaTexture = alphaTexture;
  d.programState = programState;
  d.blend = blend;
  d.modelView = modelView;
  // Copied, so the record stays valid after the caller's array is gone; null leaves the list empty
  // whatever quadCount says.
  if (quads) d.quads.assign(quads, quads + quadCount);
  d.materialBytes.swap(pending_);
  draws.push_back(std::move(d));
}

void RecordingRenderer::drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend,
                                   const Mat4& modelView, GLID* alphaTexture, uint32_t vertexCount,
                                   const V3F_C4B_T2F* vertices, const uint16_t* indices, uint32_t indexCount,
                                   GLID* indexBuffer, uint32_t mode) {
  (void)indexBuffer;
  RecordedDraw d;
  d.texture = texture;
  d.alphaTexture = alphaTexture;
  d.programState = programState;
  d.blend = blend;
  d.modelView = modelView;
  if (vertices) d.vertices.assign(vertices, vertices + vertexCount);
  if (indices) d.indices.assign(indices, indices + indexCount);
  d.mode = mode;
  // Swapping with the new record's empty list also clears pending_, so these bytes reach one draw
  // only.
  d.materialBytes.swap(pending_);
  draws.push_back(std::move(d));
}

void RecordingRenderer::setMaterialProperties(GLProgramState* programState, const void* bytes, uint32_t count) {
  RecordedMaterial m;
  m.programState = programState;
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (b) m.bytes.assign(b, b + count);
  m.beforeDraw = draws.size();
  // Must come before the move below, which would leave m.bytes without its contents.
  pending_.push_back(m.bytes);
  materials.push_back(std::move(m));
}

}  // namespace kiln::test
