/*
 * Turns pixel data or a bare size into a reference-counted texture backed by a renderer handle.
 * Both creators check size and format, add the byte count to the texture memory total, ask the
 * renderer for a handle and return the object autoreleased, so a caller that wants to keep it must
 * retain it. The destructor takes the same byte count off again and gives the handle back. Without
 * a director or renderer the objects are still made, but with a null handle, and parameter changes
 * and updates then do nothing.
 */
#include "engine/render/Texture2D.h"

#include <cstdlib>
#include <cstring>

#include "engine/app/Director.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureMemory.h"

namespace kiln {
namespace {

// GL format and type of an uncompressed format, or the compressed internal
// format (type 0); format 0 for one the device cannot draw.
struct GLFormat {
  uint32_t format, type;
};

// A result with format 0 is the refusal signal both creators test before they allocate or count
// anything.
GLFormat glFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888: return {0x1908, 0x1401};   // GL_RGBA, GL_UNSIGNED_BYTE
    case PixelFormat::RGB888: return {0x1907, 0x1401};     // GL_RGB
    case PixelFormat::RGB565: return {0x1907, 0x8363};     // GL_UNSIGNED_SHORT_5_6_5
    case PixelFormat::A8: return {0x1906, 0x1401};         // GL_ALPHA
    case PixelFormat::I8: return {0x1909, 0x1401};         // GL_LUMINANCE
    case PixelFormat::AI88: return {0x190A, 0x1401};       // GL_LUMINANCE_ALPHA
    case PixelFormat::RGBA4444: return {0x1908, 0x8033};   // GL_UNSIGNED_SHORT_4_4_4_4
    case PixelFormat::RGB5A1: return {0x1908, 0x8034};     // GL_UNSIGNED_SHORT_5_5_5_1
    case PixelFormat::ETC: return {0x8D64, 0};             // GL_ETC1_RGB8_OES
    case PixelFormat::S3TC_DXT1: return {0x83F1, 0};       // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
    case PixelFormat::S3TC_DXT3: return {0x83F2, 0};
    case PixelFormat::S3TC_DXT5: return {0x83F3, 0};
    default: return {0, 0};  // PVRTC has no extension here; NONE is nothing
  }
}

// Can be null, so callers test the result. hasInstance() is asked first because a texture may be
// destroyed after the director is gone.
Renderer* renderer() { return Director::hasInstance() ? Director::getInstance()->getRenderer() : nullptr; }

}  // namespace

Texture2D* Texture2D::createWithData(const void* data, size_t length, PixelFormat format, int pixelsWide,
                                     int pixelsHigh) {
  // The 16384 limit also keeps sizes small: at 4 bytes per pixel the largest texture is
  // 1,073,741,824 bytes, which fits the 32-bit count passed to the renderer.
  if (!data || pixelsWide <= 0 || pixelsHigh <= 0 || pixelsWide > 16384 || pixelsHigh > 16384) {
    log("Texture2D: cannot make a %dx%d texture", pixelsWide, pixelsHigh);
    return nullptr;
  }
  const GLFormat gl = glFormatOf(format);
  if (gl.format == 0) {
    log("Texture2D: a %dx%d texture in format %s cannot be drawn here", pixelsWide, pixelsHigh,
        pixelFormatName(format));
    return nullptr;
  }
  const bool compressed = isCompressedFormat(format);
  // Compressed data is taken at its given length, so only the zero and 32-bit checks below can
  // refuse it. For other formats the size is computed, and surplus input bytes are ignored.
  const size_t bytes = compressed ? length : static_cast<size_t>(pixelsWide) * pixelsHigh * bytesPerPixel(format);
  if (length < bytes || bytes == 0 || bytes > 0xFFFFFFFFu) {
    log("Texture2D: %zu bytes of pixels for a %dx%d texture that needs %zu", length, pixelsWide, pixelsHigh, bytes);
    return nullptr;
  }
  // Allocated with malloc because createTexture takes the block over and frees it; the caller's
  // data is free for reuse on return.
  void* copy = std::malloc(bytes);
  if (!copy) return nullptr;
  std::memcpy(copy, data, bytes);

  auto* texture = new Texture2D;
  texture->width_ = pixelsWide;
  texture->height_ = pixelsHigh;
  texture->format_ = format;
  texture->byteCount_ = bytes;
  addTextureMemory(bytes);
  TextureDescriptor d;
  d.target = compressed ? TextureTarget::Compressed2D : TextureTarget::Texture2D;
  d.width = static_cast<uint32_t>(pixelsWide);
  d.height = static_cast<uint32_t>(pixelsHigh);
  d.internalFormat = gl.format;
  d.format = gl.format;
  d.type = gl.type;
  const size_t rowBytes = static_cast<size_t>(pixelsWide) * bytesPerPixel(format);
  // Rows are tightly packed, and GL would assume padding if the alignment did not divide the row
  // size. A 12-byte row gives 4, a 6-byte row 2 and a 9-byte row 1.
  d.unpackAlignment = rowBytes % 4 == 0 ? 4 : (rowBytes % 2 == 0 ? 2 : 1);
  if (Renderer* r = renderer()) {
    texture->handle_ = r->createTexture(d, copy, static_cast<uint32_t>(bytes));
  } else {
    // Nobody took the copy over, so it is freed here.
    std::free(copy);
  }
  texture->autorelease();
  return texture;
}

Texture2D* Texture2D::createEmpty(PixelFormat format, int pixelsWide, int pixelsHigh) {
  const GLFormat gl = glFormatOf(format);
  if (pixelsWide <= 0 || pixelsHigh <= 0 || pixelsWide > 16384 || pixelsHigh > 16384 || gl.format == 0 ||
      isCompressedFormat(format)) {
    log("Texture2D: cannot make an empty %dx%d texture in format %s", pixelsWide, pixelsHigh, pixelFormatName(format));
    return nullptr;
  }
  auto* texture = new Texture2D;
  texture->width_ = pixelsWide;
  texture->height_ = pixelsHigh;
  texture->format_ = format;
  texture->byteCount_ = static_cast<size_t>(pixelsWide) * pixelsHigh * bytesPerPixel(format);
  addTextureMemory(texture->byteCount_);
  TextureDescriptor d;
  d.width = static_cast<uint32_t>(pixelsWide);
  d.height = static_cast<uint32_t>(pixelsHigh);
  d.internalFormat = gl.format;
  d.format = gl.format;
  d.type = gl.type;
  d.minFilter = d.magFilter = 0x2600;  // GL_NEAREST
  // Null pixels reserve storage only; GL leaves the contents undefined until something is drawn or
  // uploaded.
  if (Renderer* r = renderer()) texture->handle_ = r->createTexture(d, nullptr, 0);
  texture->autorelease();
  return texture;
}

Texture2D::~Texture2D() {
  subtractTextureMemory(byteCount_);
  if (alphaTexture_) alphaTexture_->release();
  if (handle_)
    if (Renderer* r = renderer()) r->deleteTexture(handle_);
}

void Texture2D::setTexParameters(uint32_t wrapS, uint32_t wrapT) {
  if (!handle_) return;
  if (Renderer* r = renderer()) r->setTextureParameters(handle_, wrapS, wrapT);
}

bool Texture2D::updateWithData(const void* data, size_t length, int x, int y, int width, int height) {
  // The rectangle must lie wholly inside the texture: at width 32, x 10 with width 20 ends at 30
  // and passes, while width 24 ends at 34 and is refused.
  if (!handle_ || !data || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > width_ ||
      y + height > height_ || isCompressedFormat(format_))
    return false;
  const size_t bytes = static_cast<size_t>(width) * height * bytesPerPixel(format_);
  if (length < bytes) return false;
  const GLFormat gl = glFormatOf(format_);
  if (Renderer* r = renderer()) r->updateTexture(handle_, x, y, width, height, gl.format, gl.type, data, static_cast<uint32_t>(bytes));
  return true;
}

void Texture2D::setAlphaTexture(Texture2D* alpha) {
  if (alpha == alphaTexture_) return;
  // Retained before the old one is released, since the old texture may hold the last reference to
  // the new one.
  if (alpha) alpha->retain();
  if (alphaTexture_) alphaTexture_->release();
  alphaTexture_ = alpha;
}

}  // namespace kiln
