#pragma once
// A renderer that records what it is asked to draw, and the uniform bytes
// set for each program state, for tests at the Renderer interface.
#include <cstdint>
#include <vector>

#include "engine/render/Renderer.h"

namespace kiln::test {

struct RecordedDraw {
  GLID* texture = nullptr;
  GLID* alphaTexture = nullptr;
  GLProgramState* programState = nullptr;
  BlendFunc blend;
  Mat4 modelView;
  std::vector<V3F_C4B_T2F_Quad> quads;
  // Dynamic vertex draws (polygons).
  std::vector<V3F_C4B_T2F> vertices;
  std::vector<uint16_t> indices;
  uint32_t mode = 0;
  // The material properties set since the previous draw (in order).
  std::vector<std::vector<uint8_t>> materialBytes;
};

struct RecordedMaterial {
  GLProgramState* programState = nullptr;
  std::vector<uint8_t> bytes;
  size_t beforeDraw = 0;  // the index the next draw gets
};

class RecordingRenderer : public Renderer {
 public:
  void drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                 GLID* alphaTexture, uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool copy) override;
  void drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                  GLID* alphaTexture, uint32_t vertexCount, const V3F_C4B_T2F* vertices, const uint16_t* indices,
                  uint32_t indexCount, GLID* indexBuffer, uint32_t mode) override;
  void setMaterialProperties(GLProgramState* programState, const void* bytes, uint32_t count) override;

  std::vector<RecordedDraw> draws;
  std::vector<RecordedMaterial> materials;

 private:
  std::vector<std::vector<uint8_t>> pending_;
};

}  // namespace kiln::test
