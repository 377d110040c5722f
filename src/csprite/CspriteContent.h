#pragma once
// What a sprite resource holds once built: its textures (one per image of
// the file, with their alpha textures), its frame animations by name hash
// and its sort point. Built on the main thread from a parsed packed sprite
// and the decoded images, or from a single image.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "csprite/CspriteFormat.h"
#include "csprite/TextureDecoderTypes.h"
#include "engine/core/Geometry.h"
#include "engine/core/Ref.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"

namespace kiln {

class Image;

class CspriteContent {
 public:
  // A frame longer than the base delay, or shorter by more than this, makes
  // the animation time each frame.
  static constexpr uint32_t kUniformDelayTolerance = 10;  // ms

  CspriteContent() = default;
  CspriteContent(const CspriteContent&) = delete;
  CspriteContent& operator=(const CspriteContent&) = delete;

  // Textures from the decoder's images, in image order. False (with a log
  // line naming `name`) when an image is missing or makes no texture.
  bool addDecodedTextures(const CspriteFile& file, std::vector<TextureDecoderResult>& results, const std::string& name);
  // Textures straight from ETC1 file bytes (results hold borrowed bytes).
  bool addEtcTextures(const CspriteFile& file, const std::vector<TextureDecoderResult>& results,
                      const std::string& name);
  // Animations, aliases and regions of a packed sprite; needs the textures.
  void buildAnimations(const CspriteFile& file, const std::string& name);
  // The single-image form: the texture from `image` (or from the ETC1 bytes
  // in `result`), one frame covering it, one animation "main".
  bool buildSingleImage(TextureDecoderResult& result, bool etc, const std::string& name);

  void clear();
  bool empty() const { return textures_.empty() && animations_.empty(); }

  Animation* getAnimation(uint32_t nameHash) const;
  Animation* getAnimation(const char* name) const;
  // The first animation stored, in file order (deterministic, unlike a
  // hash map's order).
  Animation* getFirstAnimation() const { return order_.empty() ? nullptr : getAnimation(order_.front()); }
  Texture2D* getFirstTexture() const { return textures_.empty() ? nullptr : textures_.front().get(); }
  const std::vector<RefPtr<Texture2D>>& textures() const { return textures_; }
  size_t animationCount() const { return animations_.size(); }
  const Vec2& getSortPoint() const { return sortPoint_; }

  // Every animation's frames use this content's textures; names resolve.
  bool validate() const;

 private:
  void store(uint32_t hash, RefPtr<Animation> animation);
  RefPtr<Animation> makeAnimation(const CspriteAnimationRecord& record, bool mirrored, const std::string& name);

  std::vector<RefPtr<Texture2D>> textures_;
  std::unordered_map<uint32_t, RefPtr<Animation>> animations_;
  std::vector<uint32_t> order_;  // hashes in the order they were first stored
  Vec2 sortPoint_;
};

// A texture of the image's first level; its attached alpha image is not
// looked at. Null (logged) when the renderer refuses it.
RefPtr<Texture2D> textureFromImage(const Image& image);

}  // namespace kiln
