#pragma once
// Helpers of the sprite and action tests (the recording renderer is in
// support/RecordingRenderer.h): textures and frames of given sizes, and animations
// built from delay units.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"
#include "support/RecordingRenderer.h"

namespace kiln::test {

// A new object's creator reference, taken over.
template <class T>
RefPtr<T> adopt(T* object) {
  RefPtr<T> p(object);
  if (object) object->release();
  return p;
}

// An RGBA texture of one colour (autoreleased; needs an autorelease pool).
Texture2D* colourTexture(int width, int height, Color4B colour = {});

// An animation over `frames` (retained by it) with the given delay units
// per frame; the custom-time flag is set when `custom`.
RefPtr<Animation> makeAnimation(const std::vector<SpriteFrame*>& frames, const std::vector<float>& units,
                                float delayPerUnit, uint8_t loopType, bool custom);
// `count` frames of a 4 x 4 texture (the frames hold the texture).
std::vector<RefPtr<SpriteFrame>> makeFrames(int count);

}  // namespace kiln::test
