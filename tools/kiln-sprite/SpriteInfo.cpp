/*
 * Writes a text listing of a packed sprite file. describeSprite unscrambles the bytes when their
 * magic calls for it, parses them into records and then walks the records, with appendf adding
 * each piece to the caller's string. The images must be handled before the animations, because
 * frame positions are stored as fractions and need the image sizes collected in that pass. An
 * image that does not decode is noted in the listing and does not stop it.
 */
#include "SpriteInfo.h"

#include <cstdarg>
#include <cstdio>

#include "csprite/CspriteFormat.h"
#include "engine/image/Image.h"

namespace kiln::sprite {
namespace {

// The attribute lets the compiler check the arguments against the format as it does for printf:
// the format is parameter 2 and its values start at parameter 3.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  // One call adds at most 511 characters, since vsnprintf cuts the text to the buffer and keeps a
  // byte for the terminator.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

const char* formatName(Image::Format f) {
  switch (f) {
    case Image::Format::JPG: return "jpeg";
    case Image::Format::PNG: return "png";
    case Image::Format::PVR: return "pvr";
    case Image::Format::JXR: return "jpeg-xr";
    case Image::Format::ETC: return "etc1";
    case Image::Format::S3TC: return "s3tc";
    case Image::Format::TGA: return "tga";
    case Image::Format::LUT: return "lut";
    default: return "unknown";
  }
}

}  // namespace

// bytes is taken by value because unscrambling changes it in place. text is appended to, not
// cleared, and stays untouched when the function returns false.
bool describeSprite(std::vector<uint8_t> bytes, const std::string& key, std::string& text, std::string& error) {
  const uint32_t magic = cspriteMagic(bytes.data(), bytes.size());
  // The key matters only for the scrambled magic; with other input it is never looked at.
  if (magic == csprite::kScrambledMagic && !cspriteUnscramble(bytes.data(), bytes.size(), key)) {
    error = "scrambled file too short, or the key is not 16 characters";
    return false;
  }
  CspriteFile file;
  if (!parseCsprite(bytes.data(), bytes.size(), file, error)) return false;

  appendf(text, "%s file, %zu bytes, flags 0x%02x%s%s%s\n", file.scrambled ? "scrambled" : "plain", bytes.size(),
          file.flags, (file.flags & csprite::kFlagRegions) ? " regions" : "",
          file.premultipliedAlpha() ? " premultiplied" : "", file.etcCombinedAlpha() ? " etc-combined-alpha" : "");
  std::vector<int> widths, heights;
  appendf(text, "images: %zu\n", file.images.size());
  for (size_t i = 0; i < file.images.size(); ++i) {
    const CspriteImageRecord& r = file.images[i];
    Image image;
    const bool ok = image.initWithImageData(bytes.data() + r.colourOffset, r.colourLength);
    // A failed decode still adds an entry, 0, so that widths and heights keep the same indexes as
    // file.images.
    widths.push_back(ok ? image.getWidth() : 0);
    heights.push_back(ok ? image.getHeight() : 0);
    // The format name is detected from the raw bytes, not taken from the decoded image, so it does
    // not depend on the decode succeeding.
    appendf(text, "  %zu: %s %dx%d %s, %u bytes", i, formatName(Image::detectFormat(bytes.data() + r.colourOffset, r.colourLength)),
            widths.back(), heights.back(), ok ? pixelFormatName(image.getPixelFormat()) : "(does not decode)",
            r.colourLength);
    if (r.hasAlpha) {
      Image alpha;
      const bool alphaOk = alpha.initWithImageData(bytes.data() + r.alphaOffset, r.alphaLength);
      appendf(text, "; alpha %s %dx%d, %u bytes",
              formatName(Image::detectFormat(bytes.data() + r.alphaOffset, r.alphaLength)), alphaOk ? alpha.getWidth() : 0,
              alphaOk ? alpha.getHeight() : 0, r.alphaLength);
    }
    text += "\n";
  }
  appendf(text, "animations: %zu\n", file.animations.size());
  for (const CspriteAnimationRecord& a : file.animations) {
    appendf(text, "  %s: loop %u, delay %u ms, sort (%d, %d), %zu frames", a.name.c_str(), a.loopType, a.baseDelay,
            a.sortX, a.sortY, a.frames.size());
    if (a.hasTwin) appendf(text, ", twin %s", a.twinName.c_str());
    text += "\n";
    for (size_t f = 0; f < a.frames.size(); ++f) {
      const CspriteFrameRecord& fr = a.frames[f];
      // Turns the fraction back into a pixel by truncation: 0.25 of a 1024 pixel wide image is x =
      // 256. For an image that did not decode the size is 0, so x and y print as 0.
      const int x = static_cast<int>(static_cast<float>(widths[fr.imageIndex]) * fr.left);
      const int y = static_cast<int>(static_cast<float>(heights[fr.imageIndex]) * fr.top);
      appendf(text, "    %zu: image %u rect (%d, %d, %d, %d) offset (%g, %g)%s delay %u ms\n", f, fr.imageIndex, x, y,
              fr.width, fr.height, fr.offsetX, fr.offsetY, fr.rotated ? " rotated" : "", fr.delay);
    }
  }
  appendf(text, "aliases: %zu\n", file.aliases.size());
  for (const CspriteAlias& alias : file.aliases) appendf(text, "  %s -> %s\n", alias.name.c_str(), alias.target.c_str());
  appendf(text, "regions: %zu\n", file.regions.size());
  for (const CspriteRegionGroup& g : file.regions) {
    appendf(text, "  %s: value %u, kind %u, %zu rects", g.animation.c_str(), g.value, g.kind, g.rects.size());
    for (const CspriteRect& r : g.rects) appendf(text, " [%u %u %u %u]", r.x, r.y, r.width, r.height);
    text += "\n";
  }
  return true;
}

}  // namespace kiln::sprite
