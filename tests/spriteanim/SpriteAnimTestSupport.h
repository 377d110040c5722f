#pragma once
// Helpers of the sprite and action tests: a renderer that records what it
// is asked to draw, textures and frames of given sizes, and animations
// built from delay units.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln::test {

// A new object's creator reference, taken over.
template <class T>
RefPtr<T> adopt(T* object) {
  RefPtr<T> p(object);
  if (object) object->release();
  return p;
}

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
};

class RecordingRenderer : public Renderer {
 public:
  void drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                 GLID* alphaTexture, uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool copy) override;
  void drawDynVBO(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                  GLID* alphaTexture, uint32_t vertexCount, const V3F_C4B_T2F* vertices, const uint16_t* indices,
                  uint32_t indexCount, GLID* indexBuffer, uint32_t mode) override;
  std::vector<RecordedDraw> draws;
};

// An RGBA texture of one colour (autoreleased; needs an autorelease pool).
Texture2D* colourTexture(int width, int height, Color4B colour = {});

// An animation over `frames` (retained by it) with the given delay units
// per frame; the custom-time flag is set when `custom`.
RefPtr<Animation> makeAnimation(const std::vector<SpriteFrame*>& frames, const std::vector<float>& units,
                                float delayPerUnit, uint8_t loopType, bool custom);
// `count` frames of a 4 x 4 texture (the frames hold the texture).
std::vector<RefPtr<SpriteFrame>> makeFrames(int count);

}  // namespace kiln::test
