#pragma once
// A texture: its pixel size and format, and the renderer handle of its GL
// texture. Creating one hands a copy of the pixels to the render thread,
// which uploads and frees them; destroying one deletes the GL texture there.
#include <cstddef>
#include <cstdint>

#include "engine/core/Geometry.h"
#include "engine/core/Ref.h"
#include "engine/image/PixelFormat.h"

namespace kiln {

struct GLID;

class Texture2D : public Ref {
 public:
  // Autoreleased. Uncompressed formats need width x height pixels (rows
  // packed, top row first); compressed ones (ETC, S3TC) their whole data.
  // Null, with a log line, for a size out of range, too few bytes or a
  // format the device cannot draw (PVRTC).
  static Texture2D* createWithData(const void* data, size_t length, PixelFormat format, int pixelsWide,
                                   int pixelsHigh);
  // Autoreleased: a texture without pixels (a render target), nearest
  // filtering. Uncompressed formats only; null with a log line otherwise.
  static Texture2D* createEmpty(PixelFormat format, int pixelsWide, int pixelsHigh);
  ~Texture2D() override;

  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  Size getContentSize() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
  PixelFormat getPixelFormat() const { return format_; }
  // Bytes of pixels this texture holds (counted in textureMemoryBytes()).
  size_t getByteCount() const { return byteCount_; }
  // Null when the renderer had no free handle (nothing draws with it then).
  GLID* getHandle() const { return handle_; }
  bool hasPremultipliedAlpha() const { return premultipliedAlpha_; }
  void setPremultipliedAlpha(bool premultiplied) { premultipliedAlpha_ = premultiplied; }

  // GL wrap modes (GL_REPEAT 0x2901, GL_CLAMP_TO_EDGE 0x812F); sent to the
  // render thread at once.
  void setTexParameters(uint32_t wrapS, uint32_t wrapT);
  // Replaces a rectangle of pixels (in this texture's format).
  bool updateWithData(const void* data, size_t length, int x, int y, int width, int height);

  // An ETC1 texture without a separate alpha texture whose own picture
  // carries the alpha too (a packed sprite's header says so).
  bool hasCombinedAlpha() const { return combinedAlpha_; }
  void setCombinedAlpha(bool combined) { combinedAlpha_ = combined; }

  // A separate alpha texture drawn with the alpha-texture programs (retained).
  Texture2D* getAlphaTexture() const { return alphaTexture_; }
  void setAlphaTexture(Texture2D* alpha);

 private:
  Texture2D() = default;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::RGBA8888;
  size_t byteCount_ = 0;
  bool premultipliedAlpha_ = false;
  bool combinedAlpha_ = false;
  GLID* handle_ = nullptr;
  Texture2D* alphaTexture_ = nullptr;
};

}  // namespace kiln
