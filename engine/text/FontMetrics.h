#pragma once
// FontMetrics: glyph advances, line height and glyph coverage for text
// labels. Every font name draws with one font file (DejaVu Sans unless set);
// glyphs are made at pixel size = font size x content scale. When the file
// cannot be read (logged once) or fixed metrics are chosen, glyphs are
// plain boxes with fixed advances: half the pixel size for ASCII, the whole
// pixel size for anything else, and a line height of the pixel size, so
// tests and headless runs measure the same on every machine.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiln {

class FontMetrics {
 public:
  static constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  static FontMetrics* getInstance();
  static void destroyInstance();

  // The font file every label uses; takes effect at once.
  void setFontFile(const std::string& path);
  const std::string& getFontFile() const { return fontFile_; }
  void setFixedMetrics(bool fixed);
  // True when glyphs come from the fixed metrics (chosen, or the file failed).
  bool usesFixedMetrics();

  struct Glyph {
    float advance = 0;
    int width = 0, height = 0;    // coverage bitmap size
    int left = 0, top = 0;        // bitmap offset from the pen, top above the baseline
    std::vector<uint8_t> coverage;  // width x height, top row first
  };
  // One code point at `pixelSize`. Coverage only when `withBitmap`.
  Glyph glyph(uint32_t codePoint, float pixelSize, bool withBitmap);
  // The same glyph with its coverage, rendered once per font, size and code
  // point and kept; valid until the next call.
  const Glyph& glyphBitmap(uint32_t codePoint, float pixelSize);
  float lineHeight(float pixelSize);
  float ascender(float pixelSize);
  // Sum of advances of a UTF-8 text (invalid bytes count as one character each).
  float measure(std::string_view utf8, float pixelSize);
  // Splits UTF-8 into code points; an invalid or cut sequence gives its first byte.
  static std::vector<uint32_t> decodeUtf8(std::string_view utf8);

  ~FontMetrics();

 private:
  FontMetrics();
  bool ensureFace();
  void closeFace();
  bool setSize(float pixelSize);

  std::string fontFile_ = kDefaultFontFile;
  bool fixed_ = false;
  bool faceTried_ = false;
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  float currentSize_ = 0;
  // Rendered glyphs by (pixel size bits << 32 | code point); emptied when the
  // font or the metrics change, and before it would pass kMaxCachedGlyphs
  // glyphs or kMaxCachedBytes of coverage (large CJK sizes on a phone).
  static constexpr size_t kMaxCachedGlyphs = 4096;
  static constexpr size_t kMaxCachedBytes = 4u << 20;
  std::unordered_map<uint64_t, Glyph> bitmaps_;
  size_t bitmapBytes_ = 0;
};

}  // namespace kiln
