#include "csprite/CspriteContent.h"

#include <algorithm>
#include <unordered_set>

#include "app/StringHash.h"
#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln {
namespace {

// Takes over the creator's reference of a new object.
template <class T>
RefPtr<T> adopt(T* object) {
  // The RefPtr takes its own reference before the creator's is dropped; the other way round the
  // object could be destroyed in between.
  RefPtr<T> ref(object);
  if (object) object->release();
  return ref;
}

// The base delay an animation is timed by; a file's 0 would divide by zero.
uint32_t usableBaseDelay(const CspriteAnimationRecord& record, const std::string& name) {
  if (record.baseDelay > 0) return record.baseDelay;
  // The first frame delay above 0 stands in, or 100 when there is none: delays 0, 80, 120 give 80.
  uint32_t base = 100;
  for (const CspriteFrameRecord& f : record.frames) {
    if (f.delay > 0) {
      base = f.delay;
      break;
    }
  }
  log("Csprite [%s] animation [%s] has a base delay of 0; timed by %u ms", name.c_str(), record.name.c_str(), base);
  return base;
}

}  // namespace

RefPtr<Texture2D> textureFromImage(const Image& image) {
  if (!image.getData() || image.getWidth() <= 0 || image.getHeight() <= 0) return {};
  size_t length = image.getDataLen();
  // The texture takes the base level; an image may carry smaller ones after it.
  if (!image.getMipmaps().empty()) length = image.getMipmaps().front().length;
  RefPtr<Texture2D> texture(
      Texture2D::createWithData(image.getData(), length, image.getPixelFormat(), image.getWidth(), image.getHeight()));
  // The flag is taken from the image, so callers set it on the image before they call this.
  if (texture) texture->setPremultipliedAlpha(image.hasPremultipliedAlpha());
  return texture;
}

void CspriteContent::clear() {
  animations_.clear();
  order_.clear();
  textures_.clear();
  sortPoint_ = Vec2();
}

// Relies on results[i] belonging to file.images[i]; the size check guards the pairing. On failure
// the textures pushed so far stay in textures_ until clear().
bool CspriteContent::addDecodedTextures(const CspriteFile& file, std::vector<TextureDecoderResult>& results,
                                        const std::string& name) {
  if (results.size() != file.images.size()) {
    log("csprite error:%s (%zu images decoded for %zu records)", name.c_str(), results.size(), file.images.size());
    return false;
  }
  for (size_t i = 0; i < results.size(); ++i) {
    Image* image = results[i].image.get();
    if (!image || !results[i].success) return false;
    // Has to come before textureFromImage(), which passes the flag on to the texture.
    image->setPremultipliedAlpha(file.premultipliedAlpha());
    RefPtr<Texture2D> texture = textureFromImage(*image);
    if (!texture) {
      log("csprite error:%s (image %zu makes no texture)", name.c_str(), i);
      return false;
    }
    Image* alpha = image->getAlphaImage();
    const bool etc = image->getPixelFormat() == PixelFormat::ETC;
    const bool pvr = image->getFileType() == Image::Format::PVR;
    if ((etc || pvr) && alpha) {
      // Compressed colour keeps its alpha as a second texture (alpha mode 2).
      RefPtr<Texture2D> alphaTexture = textureFromImage(*alpha);
      if (alphaTexture) texture->setAlphaTexture(alphaTexture.get());
    } else if (etc) {
      // ETC colour without a separate alpha image: the file's own flag says whether the alpha is
      // combined into the same texture.
      texture->setCombinedAlpha(file.etcCombinedAlpha());
    }
    textures_.push_back(std::move(texture));
  }
  return true;
}

// Parses the borrowed bytes here instead of using a decoded image, so they must stay readable for
// the whole call. As with decoded images, a failure part-way leaves the earlier textures in place.
bool CspriteContent::addEtcTextures(const CspriteFile& file, const std::vector<TextureDecoderResult>& results,
                                    const std::string& name) {
  if (results.size() != file.images.size()) return false;
  for (size_t i = 0; i < results.size(); ++i) {
    const TextureDecoderResult& r = results[i];
    Image image;
    if (!image.initWithImageData(r.colourBytes, r.colourLength)) {
      log("csprite error:%s (image %zu does not parse)", name.c_str(), i);
      return false;
    }
    image.setPremultipliedAlpha(file.premultipliedAlpha());
    RefPtr<Texture2D> texture = textureFromImage(image);
    if (!texture) return false;
    // Alpha is optional: without alpha bytes an ETC image falls back to the file's combined-alpha
    // flag below.
    if (r.alphaBytes && r.alphaLength > 0) {
      Image alpha;
      if (alpha.initWithImageData(r.alphaBytes, r.alphaLength)) {
        RefPtr<Texture2D> alphaTexture = textureFromImage(alpha);
        if (alphaTexture) texture->setAlphaTexture(alphaTexture.get());
      } else {
        log("csprite error:%s (alpha image %zu does not parse)", name.c_str(), i);
        return false;
      }
    } else if (image.getPixelFormat() == PixelFormat::ETC) {
      texture->setCombinedAlpha(file.etcCombinedAlpha());
    }
    textures_.push_back(std::move(texture));
  }
  return true;
}

void CspriteContent::store(uint32_t hash, RefPtr<Animation> animation) {
  // A replaced animation (duplicate names, a twin or alias named like
  // another) is released by the assignment.
  auto [it, inserted] = animations_.try_emplace(hash, animation);
  // try_emplace was given a copy, so `animation` still holds its reference and can be moved from
  // here.
  if (!inserted) it->second = std::move(animation);
  // Only a new hash is appended. A replacement keeps its first place in the order, and both
  // containers stay the same size, as validate() expects.
  if (inserted) order_.push_back(hash);
}

RefPtr<Animation> CspriteContent::makeAnimation(const CspriteAnimationRecord& record, bool mirrored,
                                                const std::string& name) {
  const uint32_t base = usableBaseDelay(record, name);
  std::vector<RefPtr<AnimationFrame>> frames;
  bool custom = false;
  for (const CspriteFrameRecord& f : record.frames) {
    Texture2D* texture = textures_[f.imageIndex].get();
    const int textureWidth = texture->getPixelsWide(), textureHeight = texture->getPixelsHigh();
    const int x = std::min(static_cast<int>(static_cast<float>(textureWidth) * f.left), textureWidth);
    const int y = std::min(static_cast<int>(static_cast<float>(textureHeight) * f.top), textureHeight);
    // A rectangle reaching past the texture is cut at its edge (a rotated
    // frame covers height x width pixels of it).
    const int w = std::min<int>(f.width, f.rotated ? textureHeight - y : textureWidth - x);
    const int h = std::min<int>(f.height, f.rotated ? textureWidth - x : textureHeight - y);
    RefPtr<SpriteFrame> frame = adopt(SpriteFrame::create(
        texture, Rect(float(x), float(y), float(w), float(h)), f.rotated, Vec2(f.offsetX, f.offsetY),
        Size(float(f.width), float(f.height))));
    frame->setMirrored(mirrored);
    frames.push_back(adopt(AnimationFrame::create(frame.get(), 1.0f)));
    // Unsigned on purpose: a frame longer than the base always counts.
    if (base - f.delay > kUniformDelayTolerance) custom = true;
  }
  if (custom) {
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i]->setDelayUnits(static_cast<float>(record.frames[i].delay) / static_cast<float>(base));
  }
  std::vector<AnimationFrame*> raw;
  for (const RefPtr<AnimationFrame>& f : frames) raw.push_back(f.get());
  RefPtr<Animation> animation = adopt(Animation::create(raw, static_cast<float>(base) / 1000.0f, 2));
  animation->setLoopType(record.loopType);
  animation->setCustomTime(custom);
  animation->setRestoreOriginalFrame(false);
  return animation;
}

void CspriteContent::buildAnimations(const CspriteFile& file, const std::string& name) {
  if (textures_.empty()) {
    log("csprite error:%s", name.c_str());
    return;
  }
  for (const CspriteAnimationRecord& record : file.animations) {
    store(hashString(record.name, 0), makeAnimation(record, false, name));
    // The twin is built from the same record as a separate animation, with its frames marked as
    // mirrored.
    if (record.hasTwin) store(hashString(record.twinName, 0), makeAnimation(record, true, name));
    // Overwritten for each record, so the last animation's sort point is the one kept.
    sortPoint_ = Vec2(record.sortX, record.sortY);
  }
  for (const CspriteAlias& alias : file.aliases) {
    // Resolved in file order, so an alias may name an earlier alias; one whose target is not
    // stored yet is skipped.
    auto target = animations_.find(hashString(alias.target, 0));
    if (target == animations_.end()) continue;
    // The copy keeps the animation held independently of `target`, an iterator that an insertion
    // in store() may invalidate by rehashing. Both names then share one Animation object, so
    // regions set through either show under both.
    RefPtr<Animation> animation = target->second;
    store(hashString(alias.name, 0), animation);
  }
  for (const CspriteRegionGroup& group : file.regions) {
    Animation* animation = getAnimation(group.animation.c_str());
    if (!animation) {
      log("Csprite [%s] region group for missing animation [%s]: decoder result skipped", name.c_str(),
          group.animation.c_str());
      continue;
    }
    // Regions are attached to the sprite frame of single-frame animations only; groups for longer
    // or empty ones are passed over.
    if (animation->getFrames().size() != 1) continue;
    SpriteFrame* frame = animation->getFrames()[0]->getSpriteFrame();
    frame->setRegionKind(group.kind == 1);
    frame->setRegionValue(group.value);
    for (const CspriteRect& r : group.rects)
      frame->addRegion(Rect(float(r.x), float(r.y), float(r.width), float(r.height)));
  }
}

// Either parses the ETC bytes or uses the decoded image; both routes meet at the texture check,
// and nothing is stored unless it passes.
bool CspriteContent::buildSingleImage(TextureDecoderResult& result, bool etc, const std::string& name) {
  RefPtr<Texture2D> texture;
  if (etc) {
    Image image;
    if (image.initWithImageData(result.colourBytes, result.colourLength)) texture = textureFromImage(image);
  } else if (result.image && result.success) {
    texture = textureFromImage(*result.image);
  }
  if (!texture) {
    log("csprite error:%s", name.c_str());
    return false;
  }
  const float w = float(texture->getPixelsWide()), h = float(texture->getPixelsHigh());
  RefPtr<SpriteFrame> frame = adopt(SpriteFrame::create(texture.get(), Rect(0, 0, w, h), false, Vec2(), Size(w, h)));
  RefPtr<AnimationFrame> animationFrame = adopt(AnimationFrame::create(frame.get(), 1.0f));
  RefPtr<Animation> animation = adopt(Animation::create({animationFrame.get()}, 1.0f, 2));
  animation->setLoopType(Animation::kLoopRepeat);
  animation->setRestoreOriginalFrame(false);
  // Moved only now, because the frame above was still created from `texture`; the move leaves the
  // local pointer empty.
  textures_.push_back(std::move(texture));
  store(hashString("main", 0), std::move(animation));
  return true;
}

// The pointer is borrowed: the caller must retain the animation to keep it past a clear() or a
// replacement under the same hash.
Animation* CspriteContent::getAnimation(uint32_t nameHash) const {
  auto found = animations_.find(nameHash);
  return found == animations_.end() ? nullptr : found->second.get();
}

Animation* CspriteContent::getAnimation(const char* name) const { return getAnimation(hashString(name, 0)); }

// Empty content passes. Otherwise each texture must be non-null, each hash in order_ must resolve,
// and each frame must use one of these textures with a rectangle inside its bounds.
bool CspriteContent::validate() const {
  std::unordered_set<const Texture2D*> own;
  for (const RefPtr<Texture2D>& t : textures_) {
    if (!t) return false;
    own.insert(t.get());
  }
  if (order_.size() != animations_.size()) return false;
  for (uint32_t hash : order_) {
    const Animation* a = getAnimation(hash);
    if (!a) return false;
    for (const AnimationFrame* f : a->getFrames()) {
      const SpriteFrame* s = f->getSpriteFrame();
      if (!s || !own.count(s->getTexture())) return false;
      const Rect& r = s->getRect();
      if (r.getMinX() < 0 || r.getMinY() < 0 || r.getMaxX() > s->getTexture()->getPixelsWide() ||
          r.getMaxY() > s->getTexture()->getPixelsHigh())
        return false;
    }
  }
  return true;
}

}  // namespace kiln
