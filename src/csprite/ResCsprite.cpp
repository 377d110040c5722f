/*
 * Loads a sprite resource, either a packed file or a single image, into textures and animations.
 * PrepareResSync fetches the bytes and moves the state to Prepared; presenting then picks a start
 * function by kind. ETC1 data skips the decoder, while other images are decoded on this thread or
 * queued with TexDecoder. The results come together in setDecodeData, which builds content_,
 * releases the source bytes and ends in Loaded or, through fail(), in Failed. The getters return
 * null outside Loaded.
 */
#include "csprite/ResCsprite.h"

#include <cstdlib>
#include <cstring>

#include "app/AppSettings.h"
#include "csprite/TexDecoder.h"
#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "resource/ResService.h"

namespace kiln {

// Decided by the text after the last dot, case included: "hero.v2.csprite" is packed, "hero.png" a
// single image. A null name or one without a dot gives None, which fails when presented.
ResCsprite::Kind ResCsprite::kindOf(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return Kind::None;
  return std::strcmp(dot, ".csprite") == 0 ? Kind::Packed : Kind::SingleImage;
}

ResCsprite::ResCsprite(const char* name, uint32_t handle, ResObjManager* manager)
    : ResObj(name, handle, manager), kind_(kindOf(name)) {
  SetAsyncPresent(true);
}

ResCsprite::~ResCsprite() {
  // The registry unloads before destroying; a decode still pending must not
  // call back into a destroyed object either way.
  AbortPresentImpl();
}

Animation* ResCsprite::GetAnimationByName(const char* name) const {
  return IsLoaded() && name ? content_.getAnimation(name) : nullptr;
}

Animation* ResCsprite::GetFirstAnimation() const { return IsLoaded() ? content_.getFirstAnimation() : nullptr; }

Texture2D* ResCsprite::GetFirstTexture2D() const { return IsLoaded() ? content_.getFirstTexture() : nullptr; }

// Does nothing unless the state is Unloaded, so a repeated call neither reads the file again nor
// replaces a buffer in use.
void ResCsprite::PrepareResSync() {
  if (GetState() != Unloaded) return;
  uint32_t size = 0;
  uint8_t* bytes = ResService::hasInstance()
                       ? ResService::getInstance()->getFileDataFromFileSytem(GetName(), &size, false)
                       : nullptr;
  if (!bytes) {
    log("load error: %s", GetName());
    SetState(Failed);
    return;
  }
  SetBuffer(bytes, size, true);
  SetState(Prepared);
}

void ResCsprite::Present() {
  if (GetState() != Prepared) return;
  if (IsAsyncPresent()) {
    ResObj::Present();
    return;
  }
  // SyncLoad cleared the flag: decode on this thread, then present
  // asynchronously again next time.
  const bool ok = GetData() && GetSize() > 0 &&
                  (kind_ == Kind::Packed ? startPacked(true) : kind_ == Kind::SingleImage && startSingleImage(true));
  SetAsyncPresent(true);
  // True from a start function means that the data was handed on, not that it loaded;
  // setDecodeData settles that itself. The state test keeps fail() from notifying a second time
  // once an outcome is set.
  if (!ok && GetState() == Prepared) fail();
}

void ResCsprite::PresentImplAsync() {
  bool ok = false;
  if (GetData() && GetSize() > 0) {
    if (kind_ == Kind::Packed) ok = startPacked(false);
    else if (kind_ == Kind::SingleImage) ok = startSingleImage(false);
  }
  // A path that already completed (ETC1) has left Prepared.
  if (!ok && GetState() == Prepared) fail();
}

// Checks and parses the file, then passes its images on. `bytes` points either into the resource's
// buffer or into plain_, and the image ranges taken from it are borrowed, so that storage must
// stay put until they have been used.
bool ResCsprite::startPacked(bool synchronous) {
  const uint8_t* bytes = GetData();
  uint32_t size = GetSize();
  // A file shorter than four bytes yields 0, which matches neither magic and is refused below.
  const uint32_t magic = cspriteMagic(bytes, size);
  if (magic == csprite::kScrambledMagic) {
    // The service's buffer may be shared or borrowed: unscramble a copy.
    const std::string& key = appSettings().cspriteScrambleKey;
    plain_.assign(bytes, bytes + size);
    if (!cspriteUnscramble(plain_.data(), plain_.size(), key)) {
      log("Csprite Fmt Error![%s] scrambled file of %u bytes or a key of %zu characters", GetName(), size,
          key.size());
      plain_.clear();
      return false;
    }
    // From here on everything reads the copy. It still carries the scrambled magic, which
    // parseCsprite accepts.
    bytes = plain_.data();
  } else if (magic != csprite::kPlainMagic) {
    log("Csprite Fmt Error![%s] %d %d", GetName(), static_cast<int>(csprite::kPlainMagic),
        static_cast<int>(csprite::kScrambledMagic));
    return false;
  }
  std::string error;
  if (!parseCsprite(bytes, size, file_, error)) {
    log("Csprite Fmt Error![%s] %s", GetName(), error.c_str());
    plain_.clear();
    return false;
  }

  // The first image decides for the whole file.
  etc_ = !file_.images.empty() && Image::isEtc1(bytes + file_.images[0].colourOffset, file_.images[0].colourLength);
  if (etc_) {
    // No decoding takes place: each result merely points at the file's own bytes. setDecodeData
    // uses them before it clears plain_ and frees the buffer, so neither `bytes` nor file_ may be
    // used after it returns.
    std::vector<TextureDecoderResult> results(file_.images.size());
    for (size_t i = 0; i < results.size(); ++i) {
      const CspriteImageRecord& r = file_.images[i];
      results[i].colourBytes = bytes + r.colourOffset;
      results[i].colourLength = r.colourLength;
      if (r.hasAlpha) {
        results[i].alphaBytes = bytes + r.alphaOffset;
        results[i].alphaLength = r.alphaLength;
      }
    }
    setDecodeData(results, true);
    return true;
  }

  std::vector<SrcImageInfo> images(file_.images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const CspriteImageRecord& r = file_.images[i];
    images[i].name = GetName();
    images[i].colour.borrow(bytes + r.colourOffset, r.colourLength);
    if (r.hasAlpha) images[i].alpha.borrow(bytes + r.alphaOffset, r.alphaLength);
  }
  if (synchronous) {
    decodeHere(images);
  } else {
    // The decoder copies the bytes: the file's buffer may go at once.
    pendingDecode_ = TexDecoder::sharedTexDecoder()->DecodeMultiTextureAsync(std::move(images), this, GetPriority());
    // Only the copied bytes go. file_ has to stay, because setDecodeData needs its records to
    // build the animations once the decode is done.
    plain_.clear();
    plain_.shrink_to_fit();
  }
  return true;
}

// Has no header to check: whatever is not ETC1 goes to the decoder, and bad data shows up as a
// failed decode.
bool ResCsprite::startSingleImage(bool synchronous) {
  const uint8_t* bytes = GetData();
  const uint32_t size = GetSize();
  etc_ = Image::isEtc1(bytes, size);
  if (etc_) {
    std::vector<TextureDecoderResult> results(1);
    results[0].colourBytes = bytes;
    results[0].colourLength = size;
    setDecodeData(results, true);
    return true;
  }
  if (synchronous) {
    std::vector<SrcImageInfo> images(1);
    images[0].name = GetName();
    images[0].colour.borrow(bytes, size);
    decodeHere(images);
  } else {
    pendingDecode_ = TexDecoder::sharedTexDecoder()->DecodeOneTextureAsync(GetName(), bytes, size, nullptr, 0, this,
                                                                          GetPriority());
  }
  return true;
}

// The synchronous counterpart of the queued decode, ending in the same setDecodeData. A single
// failed image fails the whole resource.
void ResCsprite::decodeHere(std::vector<SrcImageInfo>& images) {
  std::vector<TextureDecoderResult> results(images.size());
  bool ok = true;
  for (size_t i = 0; i < images.size(); ++i) {
    TexDecoder::DecodeImageImpl(images[i], results[i], GetPriority());
    ok = ok && results[i].success;
  }
  setDecodeData(results, ok);
}

void ResCsprite::setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) {
  // Cleared first, so a later abort does not cancel a job that has already finished.
  pendingDecode_ = 0;
  // A result that arrives after the resource has left these two states, for example once it has
  // failed, is dropped.
  if (GetState() != Prepared && GetState() != Presenting) return;
  if (ok) {
    // Starts from empty content, so nothing of an earlier load mixes in. Animations are built
    // after the textures were added successfully, and a failure part way clears everything again.
    content_.clear();
    if (kind_ == Kind::Packed) {
      ok = etc_ ? content_.addEtcTextures(file_, results, GetName())
                : content_.addDecodedTextures(file_, results, GetName());
      if (ok) content_.buildAnimations(file_, GetName());
    } else {
      ok = !results.empty() && content_.buildSingleImage(results[0], etc_, GetName());
    }
    if (!ok) content_.clear();
  }
  file_ = CspriteFile{};
  plain_.clear();
  plain_.shrink_to_fit();
  if (!ok) {
    log("Csprite decode is not all suc! name is [%s]", GetName());
    fail();
    return;
  }
  // Freed after building, since ETC1 results point into this buffer. The state changes before the
  // notification, so users told of the load can already fetch animations and textures.
  FreeBuffer();
  SetState(Loaded);
  NotifyLoadFinish();
}

void ResCsprite::fail() {
  // Unload() would drop the waiting users; only the content and the bytes go.
  content_.clear();
  file_ = CspriteFile{};
  plain_.clear();
  FreeBuffer();
  // Set before notifying, so a waiting user that asks for an animation gets null rather than
  // waiting on.
  SetState(Failed);
  NotifyLoadFinish();
}

void ResCsprite::DepresentImpl() { content_.clear(); }

// Can be called repeatedly, as the destructor does after an unload: an id of 0 means no job is
// pending. The hasInstance test avoids asking for a decoder when none exists.
void ResCsprite::AbortPresentImpl() {
  if (pendingDecode_ != 0 && TexDecoder::hasInstance()) TexDecoder::sharedTexDecoder()->AbortDecode(pendingDecode_);
  pendingDecode_ = 0;
  file_ = CspriteFile{};
  plain_.clear();
}

}  // namespace kiln
