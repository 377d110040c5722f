/*
 * Measures glyphs and renders their coverage through FreeType, with plain boxes when no face can
 * be used. Sizes are clamped first, then usesFixedMetrics opens the face on first need and setSize
 * selects the size, after which the numbers are read from the face. glyphBitmap keeps a cache in
 * front of glyph, and measure adds up advances over decodeUtf8. The open face, its current size
 * and the cache belong together, so closeFace resets them as one.
 */
#include "engine/text/FontMetrics.h"

#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/Log.h"

namespace kiln {
namespace {

FontMetrics* g_instance = nullptr;

FT_Library lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }

// NaN, infinity and sizes below 1 become 1, and 900 becomes 512. No result is 0, the value
// currentSize_ holds while no size is set.
float clampSize(float pixelSize) {
  if (!std::isfinite(pixelSize) || pixelSize < 1) return 1;
  return pixelSize > 512 ? 512 : pixelSize;
}

}  // namespace

FontMetrics* FontMetrics::getInstance() {
  if (!g_instance) g_instance = new FontMetrics;
  return g_instance;
}

void FontMetrics::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

FontMetrics::FontMetrics() = default;

FontMetrics::~FontMetrics() { closeFace(); }

// The face goes before the library that owns it. With currentSize_ at 0 the next setSize cannot
// take its shortcut and leave a new face unsized.
void FontMetrics::closeFace() {
  if (face_) FT_Done_Face(face(face_));
  if (library_) FT_Done_FreeType(lib(library_));
  face_ = library_ = nullptr;
  currentSize_ = 0;
  bitmaps_.clear();
  bitmapBytes_ = 0;
}

void FontMetrics::setFontFile(const std::string& path) {
  closeFace();
  fontFile_ = path;
  faceTried_ = false;
}

void FontMetrics::setFixedMetrics(bool fixed) {
  if (fixed != fixed_) {
    bitmaps_.clear();
    bitmapBytes_ = 0;
  }
  fixed_ = fixed;
}

const FontMetrics::Glyph& FontMetrics::glyphBitmap(uint32_t codePoint, float pixelSize) {
  pixelSize = clampSize(pixelSize);
  uint32_t bits = 0;
  std::memcpy(&bits, &pixelSize, sizeof bits);
  // The float's bits fill the upper half, so 'A' at 24 pixels has the key 0x41C0000000000041.
  const uint64_t key = (static_cast<uint64_t>(bits) << 32) | codePoint;
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  Glyph g = glyph(codePoint, pixelSize, true);
  if (bitmaps_.size() >= kMaxCachedGlyphs || bitmapBytes_ + g.coverage.size() > kMaxCachedBytes) {
    // Emptied whole before the insert, so the new glyph is in the map when its reference is
    // returned.
    bitmaps_.clear();
    bitmapBytes_ = 0;
  }
  bitmapBytes_ += g.coverage.size();
  return bitmaps_.emplace(key, std::move(g)).first->second;
}

bool FontMetrics::ensureFace() {
  if (face_) return true;
  if (faceTried_) return false;
  // Set before the attempt, so a file that fails is opened and logged once, not at every glyph.
  faceTried_ = true;
  FT_Library l = nullptr;
  if (FT_Init_FreeType(&l) != 0) {
    log("FontMetrics: FreeType did not start; labels use fixed metrics");
    return false;
  }
  FT_Face f = nullptr;
  if (FT_New_Face(l, fontFile_.c_str(), 0, &f) != 0) {
    log("FontMetrics: cannot read font file [%s]; labels use fixed metrics", fontFile_.c_str());
    FT_Done_FreeType(l);
    return false;
  }
  library_ = l;
  face_ = f;
  return true;
}

bool FontMetrics::usesFixedMetrics() { return fixed_ || !ensureFace(); }

bool FontMetrics::setSize(float pixelSize) {
  if (currentSize_ == pixelSize) return true;
  // Needs an open face. FreeType takes whole pixels, so 24.4 loads as 24, while currentSize_ keeps
  // 24.4 for the comparison above.
  if (FT_Set_Pixel_Sizes(face(face_), 0, static_cast<FT_UInt>(std::lround(pixelSize))) != 0) return false;
  currentSize_ = pixelSize;
  return true;
}

FontMetrics::Glyph FontMetrics::glyph(uint32_t codePoint, float pixelSize, bool withBitmap) {
  pixelSize = clampSize(pixelSize);
  Glyph g;
  if (usesFixedMetrics() || !setSize(pixelSize)) {
    // At 24 pixels 'A' advances 12 in a box 11 wide and 16 high; U+00E9 advances 24.
    g.advance = codePoint < 0x80 ? pixelSize * 0.5f : pixelSize;
    if (codePoint == ' ' || codePoint == '\t' || codePoint == '\n') return g;
    // A box inside the advance, from the baseline up to 0.7 of the size.
    g.width = std::max(1, static_cast<int>(g.advance) - 1);
    g.height = std::max(1, static_cast<int>(pixelSize * 0.7f));
    g.left = 0;
    g.top = g.height;
    if (withBitmap) g.coverage.assign(static_cast<size_t>(g.width) * g.height, 255);
    return g;
  }
  FT_Face f = face(face_);
  const FT_UInt index = FT_Get_Char_Index(f, codePoint);
  if (FT_Load_Glyph(f, index, withBitmap ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) return g;
  // The advance is 26.6 fixed point, 64 units to the pixel, so 640 is 10 pixels.
  g.advance = static_cast<float>(f->glyph->advance.x) / 64.0f;
  if (withBitmap) {
    const FT_Bitmap& bm = f->glyph->bitmap;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.left = f->glyph->bitmap_left;
    g.top = f->glyph->bitmap_top;
    g.coverage.resize(static_cast<size_t>(g.width) * g.height);
    // FreeType's rows lie pitch bytes apart, which may exceed the width; the copy packs them.
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        g.coverage[static_cast<size_t>(y) * g.width + x] = bm.buffer[y * bm.pitch + x];
  }
  return g;
}

float FontMetrics::lineHeight(float pixelSize) {
  pixelSize = clampSize(pixelSize);
  if (usesFixedMetrics() || !setSize(pixelSize)) return pixelSize;
  return static_cast<float>(face(face_)->size->metrics.height) / 64.0f;
}

float FontMetrics::ascender(float pixelSize) {
  pixelSize = clampSize(pixelSize);
  if (usesFixedMetrics() || !setSize(pixelSize)) return pixelSize * 0.8f;
  return static_cast<float>(face(face_)->size->metrics.ascender) / 64.0f;
}

float FontMetrics::measure(std::string_view utf8, float pixelSize) {
  float total = 0;
  for (uint32_t cp : decodeUtf8(utf8)) total += glyph(cp, pixelSize, false).advance;
  return total;
}

std::vector<uint32_t> FontMetrics::decodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes, or -1 when it cannot start a sequence.
    // E2 82 AC has two: cp goes from 0x02 to 0x82 to 0x20AC.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // One byte is consumed, so a valid character after the bad byte is still decoded.
      out.push_back(b);
      ++i;
    } else {
      out.push_back(cp);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return out;
}

}  // namespace kiln
