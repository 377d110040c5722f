/*
 * Turns a JSON description of animations into one packed sprite: pictures are loaded, placed in
 * atlases, drawn and encoded, then written together with the records that point at them.
 * packSprite first builds the animation records and a map of distinct pictures, with framePictures
 * linking every frame to its picture. layOut then stores a place in each picture, and only after
 * that can the frame records get their atlas index and fractions. Failures travel as false with a
 * message in error, and packSprite stops at the first one.
 */
#include "SpritePacker.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "ImageEncode.h"
#include "csprite/CspriteWriter.h"
#include "engine/image/Image.h"
#include "FileBytes.h"

namespace kiln::sprite {
namespace {

// One picture to be placed, shared by all frames that name the same path and rotation. rgba holds
// four bytes a pixel, row after row without gaps; atlas stays -1 until layOut has given the
// picture a place.
struct FramePicture {
  std::string path;
  bool rotated = false;  // stored turned 90 degrees clockwise (width and height are the stored ones)
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Placement.
  int atlas = -1;
  int x = 0, y = 0;
};

struct Atlas {
  int width = 0, height = 0;
};

bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// Keeps the final slash so that a file name can simply be appended: "art/hero.json" gives "art/",
// and "hero.json" gives an empty string.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool loadPicture(const std::string& path, FramePicture& picture, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(path, bytes, kMaxImageBytes, why)) return fail(error, "cannot read " + path + ": " + why);
  Image image;
  if (!image.initWithImageData(bytes.data(), bytes.size())) return fail(error, "cannot decode " + path);
  const Image::Format type = image.getFileType();
  if (type != Image::Format::PNG && type != Image::Format::JPG) return fail(error, path + " is not PNG or JPEG");
  picture.path = path;
  picture.width = image.getWidth();
  picture.height = image.getHeight();
  // Widened before multiplying, so the pixel count is not computed in int. The loop below spreads
  // each source layout to four bytes, with alpha 255 where the source has none.
  const size_t count = size_t(picture.width) * picture.height;
  picture.rgba.resize(count * 4);
  const uint8_t* src = image.getData();
  for (size_t i = 0; i < count; ++i) {
    uint8_t* dst = &picture.rgba[i * 4];
    switch (image.getPixelFormat()) {
      case PixelFormat::RGBA8888: std::memcpy(dst, src + i * 4, 4); break;
      case PixelFormat::RGB888: std::memcpy(dst, src + i * 3, 3), dst[3] = 255; break;
      case PixelFormat::I8: dst[0] = dst[1] = dst[2] = src[i], dst[3] = 255; break;
      default: return fail(error, path + ": unexpected pixel format");
    }
  }
  return true;
}

// Turns a picture 90 degrees clockwise: its top edge becomes the right one.
void turnClockwise(FramePicture& picture) {
  const int w = picture.width, h = picture.height;  // upright
  std::vector<uint8_t> turned(picture.rgba.size());
  // Pixel (x, y) goes to column h - 1 - y of row x, and a row is now h pixels long. In a picture 3
  // wide and 2 high the top left pixel lands at index 1, the right end of the first row, and the
  // one below it at index 0.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&turned[(size_t(x) * h + (h - 1 - y)) * 4], &picture.rgba[(size_t(y) * w + x) * 4], 4);
  picture.rgba.swap(turned);
  picture.width = h;
  picture.height = w;
  picture.rotated = true;
}

// Shelves, tallest frames first; a new atlas when one is full.
bool layOut(std::vector<FramePicture*>& frames, int maxSize, int padding, std::vector<Atlas>& atlases,
            std::string& error) {
  // Path and rotation together are unique, so this is a total order: frames of equal height do not
  // come out in an unspecified order, and the same pictures give the same layout. Heights are
  // those after turning.
  std::sort(frames.begin(), frames.end(), [](const FramePicture* a, const FramePicture* b) {
    if (a->height != b->height) return a->height > b->height;
    return a->path != b->path ? a->path < b->path : a->rotated < b->rotated;
  });
  uint64_t area = 0;
  int widest = 0;
  for (const FramePicture* f : frames) {
    if (f->width > maxSize || f->height > maxSize) return fail(error, f->path + " is larger than the atlas");
    area += uint64_t(f->width + padding) * uint64_t(f->height + padding);
    widest = std::max(widest, f->width);
  }
  // Aims at a roughly square atlas with a tenth to spare, no narrower than the widest frame and no
  // wider than maxSize. Four frames of 100 x 50 with padding 1 have an area of 4 * 101 * 51 =
  // 20604, whose root 143.5 times 1.1 rounds up to 158. One fits on a shelf, so y runs 0, 51, 102,
  // 153 and the atlas becomes 158 x 203.
  const int width = std::min(maxSize, std::max(widest, static_cast<int>(std::ceil(std::sqrt(double(area)) * 1.1))));
  int x = 0, y = 0, shelf = 0;
  atlases.push_back({width, 0});
  for (FramePicture* f : frames) {
    if (x + f->width > width) {
      x = 0;
      y += shelf + padding;
      shelf = 0;
    }
    // Can only come true for the first frame of a shelf, since those after it are no taller. No
    // frame is higher than maxSize, so it fits at the top of the new atlas; earlier atlases are
    // not tried again.
    if (y + f->height > maxSize) {
      atlases.push_back({width, 0});
      x = y = shelf = 0;
    }
    f->atlas = static_cast<int>(atlases.size()) - 1;
    f->x = x;
    f->y = y;
    x += f->width + padding;
    shelf = std::max(shelf, f->height);
    atlases.back().height = std::max(atlases.back().height, y + f->height);
  }
  return true;
}

// v must be an object. A key that is absent or holds something other than an int, such as 2.5,
// gives the fallback without a message.
int intOr(const rapidjson::Value& v, const char* key, int fallback) {
  return v.HasMember(key) && v[key].IsInt() ? v[key].GetInt() : fallback;
}

// A missing key counts as success and leaves a and b at the caller's defaults; false means the key
// is there but is not two numbers.
bool pairOf(const rapidjson::Value& v, const char* key, double& a, double& b) {
  if (!v.HasMember(key)) return true;
  const rapidjson::Value& p = v[key];
  if (!p.IsArray() || p.Size() != 2 || !p[0].IsNumber() || !p[1].IsNumber()) return false;
  a = p[0].GetDouble();
  b = p[1].GetDouble();
  return true;
}

}  // namespace

// Gives a fraction that, multiplied by size and cut to an integer, yields position again. The
// plain quotient can miss: for position 1 and size 41, 1/41 as a float times 41 rounds to just
// under 1 and cuts to 0, so the first loop moves f up one float, after which the product is 1. The
// second loop corrects the other way.
float pixelFraction(int position, int size) {
  if (size <= 0) return 0;
  float f = static_cast<float>(position) / static_cast<float>(size);
  while (static_cast<int>(static_cast<float>(size) * f) < position) f = std::nextafter(f, 2.0f);
  while (f > 0 && static_cast<int>(static_cast<float>(size) * f) > position) f = std::nextafter(f, -1.0f);
  return f;
}

bool packSprite(const std::string& descriptionPath, const PackOptions& options, PackResult& result,
                std::string& error) {
  std::vector<uint8_t> text;
  std::string why;
  if (!readFileBytes(descriptionPath, text, kMaxDescriptionBytes, why))
    return fail(error, "cannot read " + descriptionPath + ": " + why);
  rapidjson::Document doc;
  // Iterative: deep nesting costs heap, not stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(text.data()), text.size());
  if (doc.HasParseError())
    return fail(error, descriptionPath + " is not a JSON object: " +
                           rapidjson::GetParseError_En(doc.GetParseError()) + " (offset " +
                           std::to_string(doc.GetErrorOffset()) + ")");
  if (!doc.IsObject()) return fail(error, descriptionPath + " is not a JSON object");
  const std::string base = directoryOf(descriptionPath);

  const std::string encoding = doc.HasMember("images") && doc["images"].IsString() ? doc["images"].GetString() : "png";
  if (encoding != "png" && encoding != "jpeg") return fail(error, "\"images\" must be \"png\" or \"jpeg\"");
  const bool separateAlpha = doc.HasMember("separateAlpha") && doc["separateAlpha"].IsBool() && doc["separateAlpha"].GetBool();
  const bool premultiply = doc.HasMember("premultipliedAlpha") && doc["premultipliedAlpha"].IsBool() &&
                           doc["premultipliedAlpha"].GetBool();
  const int quality = std::clamp(intOr(doc, "jpegQuality", 90), 1, 100);
  const int maxSize = std::clamp(intOr(doc, "maxAtlasSize", 2048), 16, Image::kMaxDimension);
  const int padding = std::clamp(intOr(doc, "padding", 1), 0, 64);
  if (!doc.HasMember("animations") || !doc["animations"].IsArray() || doc["animations"].Empty())
    return fail(error, "no \"animations\"");

  // Load every distinct frame picture.
  std::map<std::pair<std::string, bool>, FramePicture> pictures;  // by path and rotation
  CspriteFile file;
  // Runs parallel to file.animations: framePictures[a][f] belongs to frame f of animation a, so
  // both lists must be appended together. The bare pointers hold because std::map does not move
  // its elements when others are added.
  std::vector<std::vector<FramePicture*>> framePictures;
  for (const rapidjson::Value& a : doc["animations"].GetArray()) {
    if (!a.IsObject() || !a.HasMember("name") || !a["name"].IsString()) return fail(error, "an animation has no name");
    CspriteAnimationRecord anim;
    anim.name = a["name"].GetString();
    if (a.HasMember("twin") && a["twin"].IsString()) {
      anim.hasTwin = true;
      anim.twinName = a["twin"].GetString();
    }
    anim.loopType = static_cast<uint8_t>(std::clamp(intOr(a, "loop", 0), 0, 255));
    anim.baseDelay = static_cast<uint32_t>(std::max(1, intOr(a, "delay", 100)));
    double sx = 0, sy = 0;
    if (!pairOf(a, "sort", sx, sy)) return fail(error, anim.name + ": \"sort\" must be [x, y]");
    anim.sortX = static_cast<int16_t>(std::lround(sx));
    anim.sortY = static_cast<int16_t>(std::lround(sy));
    if (!a.HasMember("frames") || !a["frames"].IsArray()) return fail(error, anim.name + " has no frames");
    std::vector<FramePicture*> used;
    for (const rapidjson::Value& f : a["frames"].GetArray()) {
      CspriteFrameRecord frame;
      frame.delay = anim.baseDelay;
      std::string image;
      bool rotated = false;
      if (f.IsString()) {
        image = f.GetString();
      } else if (f.IsObject() && f.HasMember("image") && f["image"].IsString()) {
        image = f["image"].GetString();
        frame.delay = static_cast<uint32_t>(std::max(0, intOr(f, "delay", static_cast<int>(anim.baseDelay))));
        double ox = 0, oy = 0;
        if (!pairOf(f, "offset", ox, oy)) return fail(error, anim.name + ": \"offset\" must be [x, y]");
        frame.offsetX = static_cast<float>(ox);
        frame.offsetY = static_cast<float>(oy);
        if (f.HasMember("rotated")) {
          if (!f["rotated"].IsBool()) return fail(error, anim.name + ": \"rotated\" must be true or false");
          rotated = f["rotated"].GetBool();
        }
      } else {
        return fail(error, anim.name + ": a frame is neither a path nor {\"image\": ...}");
      }
      const std::string path = image.size() && image[0] == '/' ? image : base + image;
      // Rotation is part of the key because a turned picture has its own pixel layout: a file used
      // both ways is placed twice. Paths are compared as text, so two spellings of one file count
      // as two pictures.
      auto found = pictures.find({path, rotated});
      if (found == pictures.end()) {
        FramePicture picture;
        if (!loadPicture(path, picture, error)) return false;
        if (rotated) turnClockwise(picture);
        found = pictures.emplace(std::make_pair(path, rotated), std::move(picture)).first;
      }
      frame.rotated = rotated;
      used.push_back(&found->second);
      anim.frames.push_back(frame);
    }
    file.animations.push_back(std::move(anim));
    framePictures.push_back(std::move(used));
  }
  // Aliases or regions that are absent or not an array are passed over, but a malformed entry
  // inside stops the packing. Whether a target names an animation is not looked at here.
  if (doc.HasMember("aliases") && doc["aliases"].IsArray()) {
    for (const rapidjson::Value& v : doc["aliases"].GetArray()) {
      if (!v.IsObject() || !v.HasMember("name") || !v["name"].IsString() || !v.HasMember("target") ||
          !v["target"].IsString())
        return fail(error, "an alias needs \"name\" and \"target\"");
      file.aliases.push_back({v["name"].GetString(), v["target"].GetString()});
    }
  }
  if (doc.HasMember("regions") && doc["regions"].IsArray()) {
    for (const rapidjson::Value& v : doc["regions"].GetArray()) {
      if (!v.IsObject() || !v.HasMember("animation") || !v["animation"].IsString())
        return fail(error, "a region group needs \"animation\"");
      CspriteRegionGroup group;
      group.animation = v["animation"].GetString();
      group.value = static_cast<uint32_t>(intOr(v, "value", 0));
      group.kind = static_cast<uint8_t>(intOr(v, "kind", 0));
      if (v.HasMember("rects") && v["rects"].IsArray()) {
        for (const rapidjson::Value& r : v["rects"].GetArray()) {
          if (!r.IsArray() || r.Size() != 4) return fail(error, group.animation + ": a rect is [x, y, w, h]");
          for (unsigned i = 0; i < 4; ++i)
            if (!r[i].IsUint()) return fail(error, group.animation + ": rect values are unsigned integers");
          group.rects.push_back({r[0].GetUint(), r[1].GetUint(), r[2].GetUint(), r[3].GetUint()});
        }
      }
      file.regions.push_back(std::move(group));
    }
  }

  // Lay out and draw the atlases.
  std::vector<FramePicture*> all;
  for (auto& [path, picture] : pictures) all.push_back(&picture);
  std::vector<Atlas> atlases;
  if (!layOut(all, maxSize, padding, atlases, error)) return false;
  std::vector<std::vector<uint8_t>> canvases(atlases.size());
  // Cleared to zero, so padding and unused space have alpha 0 and make the opaque test below fail.
  // One opaque 10 x 10 picture with padding 1 gets an atlas 13 wide whose last three columns are
  // clear, so that atlas still carries alpha.
  for (size_t i = 0; i < atlases.size(); ++i) canvases[i].assign(size_t(atlases[i].width) * atlases[i].height * 4, 0);
  for (const FramePicture* f : all) {
    std::vector<uint8_t>& canvas = canvases[f->atlas];
    const int w = atlases[f->atlas].width;
    for (int y = 0; y < f->height; ++y)
      std::memcpy(&canvas[(size_t(f->y + y) * w + f->x) * 4], &f->rgba[size_t(y) * f->width * 4], size_t(f->width) * 4);
  }

  std::vector<CspriteImageBytes> images(atlases.size());
  for (size_t i = 0; i < atlases.size(); ++i) {
    std::vector<uint8_t>& rgba = canvases[i];
    const int w = atlases[i].width, h = atlases[i].height;
    const size_t count = size_t(w) * h;
    bool opaque = true;
    for (size_t p = 0; p < count; ++p) {
      // Adding 127 rounds to nearest: colour 200 at alpha 130 gives (26000 + 127) / 255 = 102,
      // where plain division gives 101. This has to come before the split into rgb and alpha,
      // which copies the colours from here.
      if (premultiply)
        for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = static_cast<uint8_t>((rgba[p * 4 + c] * rgba[p * 4 + 3] + 127) / 255);
      opaque = opaque && rgba[p * 4 + 3] == 255;
    }
    std::vector<uint8_t> rgb(count * 3), alpha(count);
    for (size_t p = 0; p < count; ++p) {
      std::memcpy(&rgb[p * 3], &rgba[p * 4], 3);
      alpha[p] = rgba[p * 4 + 3];
    }
    // JPEG has no alpha channel, so an atlas that is not opaque needs a second, grey image; PNG
    // gets one only on request and otherwise keeps alpha as its fourth channel. For an opaque
    // atlas no alpha is encoded at all.
    const bool alphaImage = !opaque && (separateAlpha || encoding == "jpeg");
    bool ok;
    if (encoding == "jpeg") {
      ok = encodeJpeg(rgb, w, h, 3, quality, images[i].colour) &&
           (!alphaImage || encodeJpeg(alpha, w, h, 1, quality, images[i].alpha));
    } else if (alphaImage) {
      ok = encodePng(rgb, w, h, 3, images[i].colour) && encodePng(alpha, w, h, 1, images[i].alpha);
    } else {
      ok = opaque ? encodePng(rgb, w, h, 3, images[i].colour) : encodePng(rgba, w, h, 4, images[i].colour);
    }
    if (!ok) return fail(error, "cannot encode atlas " + std::to_string(i));
  }

  // Frame records point into the atlases.
  for (size_t a = 0; a < file.animations.size(); ++a) {
    for (size_t f = 0; f < file.animations[a].frames.size(); ++f) {
      const FramePicture* picture = framePictures[a][f];
      CspriteFrameRecord& frame = file.animations[a].frames[f];
      const Atlas& atlas = atlases[picture->atlas];
      if (picture->width > INT16_MAX || picture->height > INT16_MAX) return fail(error, picture->path + " too large");
      frame.left = pixelFraction(picture->x, atlas.width);
      frame.top = pixelFraction(picture->y, atlas.height);
      // The record keeps the upright size; a rotated frame covers height x width pixels.
      frame.width = static_cast<int16_t>(picture->rotated ? picture->height : picture->width);
      frame.height = static_cast<int16_t>(picture->rotated ? picture->width : picture->height);
      frame.imageIndex = static_cast<uint16_t>(picture->atlas);
    }
  }
  if (premultiply) file.flags |= csprite::kFlagPremultiplied;

  const std::string* key = options.scramble ? &options.key : nullptr;
  if (!writeCsprite(file, images, key, result.bytes, error)) return false;
  result.atlasCount = static_cast<int>(atlases.size());
  // Counts distinct pictures, not animation frames: three frames that share one path and rotation
  // add 1.
  result.frameCount = static_cast<int>(all.size());
  return true;
}

}  // namespace kiln::sprite
