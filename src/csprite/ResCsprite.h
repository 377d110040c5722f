#pragma once
// ResCsprite: the resource kind for 2D art. A packed sprite file
// (".csprite") holds images and named frame animations cut from them; any
// other image file becomes a sprite with one single-frame animation "main".
// The resource service reads the bytes; the images are decoded on the
// texture decoder's thread (ETC1 images go to the GPU as they are); the
// textures and animations are built here, on the main thread, when the
// decoder hands the images back (setDecodeData).
//
// A malformed file fails as a whole: its structure is checked before any
// image is decoded. A failed sprite tells its waiting users and stays Failed
// until its registry drops it; the next request then tries again.
#include <cstdint>
#include <vector>

#include "csprite/CspriteContent.h"
#include "csprite/CspriteFormat.h"
#include "csprite/TextureDecoderTypes.h"
#include "resource/ResObj.h"

namespace kiln {

class ResCspriteManager;

class ResCsprite : public ResObj, public DecodeProtocol {
 public:
  enum class Kind { None, Packed, SingleImage };

  ResCsprite(const char* name, uint32_t handle, ResObjManager* manager);
  ~ResCsprite() override;

  // Null unless Loaded.
  Animation* GetAnimationByName(const char* name) const;
  // The first animation of the file (file order); null unless Loaded.
  Animation* GetFirstAnimation() const;
  Texture2D* GetFirstTexture2D() const;
  Vec2 GetSortPoint() const { return content_.getSortPoint(); }

  Kind GetKind() const { return kind_; }
  uint32_t GetPendingDecode() const { return pendingDecode_; }
  const CspriteContent& content() const { return content_; }

  // ---- ResObj
  // Reads the file on the spot (SyncLoad).
  void PrepareResSync() override;
  // With asyncPresent cleared (SyncLoad) the images decode on this thread;
  // otherwise through the decoder. Either way the kind sets Loaded or Failed
  // and tells the users itself.
  void Present() override;
  void PresentImplAsync() override;
  void DepresentImpl() override;
  void AbortPresentImpl() override;

  // ---- DecodeProtocol (main thread)
  void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) override;

  static Kind kindOf(const char* name);

 private:
  // Parses the bytes and starts the decode (or, for ETC1 images, builds at
  // once); false when the file is unusable.
  bool startPacked(bool synchronous);
  bool startSingleImage(bool synchronous);
  // Runs the images of `images` on this thread and completes.
  void decodeHere(std::vector<SrcImageInfo>& images);
  // Content gone, bytes freed, Failed, users told.
  void fail();

  Kind kind_;
  CspriteFile file_;          // the parsed tables, between parse and build
  std::vector<uint8_t> plain_;  // an unscrambled copy of a scrambled file
  bool etc_ = false;          // the images bypass the decoder
  uint32_t pendingDecode_ = 0;
  CspriteContent content_;
};

}  // namespace kiln
