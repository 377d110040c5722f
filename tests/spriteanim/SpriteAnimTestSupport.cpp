/*
 * Fills solid-colour textures, cuts frames from them and strings frames into animations; frames
 * and animations go back to the test as owning RefPtrs.
 */
#include "SpriteAnimTestSupport.h"

#include <vector>

namespace kiln::test {

Texture2D* colourTexture(int width, int height, Color4B colour) {
  // Casting first makes the whole product size_t rather than int: 64 x 32 gives 8192 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.r;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.b;
    pixels[i + 3] = colour.a;
  }
  return Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, width, height);
}

RefPtr<Animation> makeAnimation(const std::vector<SpriteFrame*>& frames, const std::vector<float>& units,
                                float delayPerUnit, uint8_t loopType, bool custom) {
  // Holds the frames until the animation has retained them, as raw has only bare pointers.
  std::vector<RefPtr<AnimationFrame>> owned;
  std::vector<AnimationFrame*> raw;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frames past the end of units last one unit: three frames with {2} get 2, 1, 1.
    owned.push_back(adopt(AnimationFrame::create(frames[i], i < units.size() ? units[i] : 1.0f)));
    raw.push_back(owned.back().get());
  }
  RefPtr<Animation> animation = adopt(Animation::create(raw, delayPerUnit, 2));
  animation->setLoopType(loopType);
  animation->setCustomTime(custom);
  animation->setRestoreOriginalFrame(false);
  return animation;
}

std::vector<RefPtr<SpriteFrame>> makeFrames(int count) {
  std::vector<RefPtr<SpriteFrame>> frames;
  Texture2D* texture = colourTexture(4, 4);
  for (int i = 0; i < count; ++i)
    frames.push_back(adopt(SpriteFrame::create(texture, Rect(0, 0, 4, 4), false, Vec2(), Size(4, 4))));
  return frames;
}

}  // namespace kiln::test
