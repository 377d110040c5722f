/*
 * Serialises a terrain description into one byte vector. A 12-byte header (tag, selector, size)
 * goes straight to the output, while the rest is built in a separate body and appended last,
 * deflated or as it is depending on the selector. Both layouts carry the same records, but names
 * are length-prefixed in the compressed one and zero-padded to a fixed width in the plain one. The
 * output is a complete file only when the result is true.
 */
#include "map/TerrainWriter.h"

#include <zlib.h>

#include <cstring>

namespace kiln {
namespace {

struct Out {
  std::vector<uint8_t>& b;
  void u32(uint32_t v) {
    // Shifting puts the lowest byte first whatever the host's byte order: 0x4D524554 goes out as
    // 54 45 52 4D.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
  }
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  bool fixed(const std::string& s, size_t width) {
    // A length equal to the width is refused too, so at least one zero follows the text: with
    // width 128, 127 bytes fit and 128 do not.
    if (s.size() >= width) return false;
    b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), width - s.size(), 0);
    return true;
  }
  void background(const TerrainBackgroundNumbers& n) {
    i32(n.n0);
    i32(n.n1);
    f32(n.f2);
    i32(n.n3);
    i32(n.n4);
    i32(n.n5);
    i32(n.n6);
  }
};

void tileNumbers(Out& o, const TerrainTileRecord& t) {
  o.i32(t.x);
  o.i32(t.y);
  o.i32(t.left);
  o.i32(t.top);
  o.i32(t.right);
  o.i32(t.bottom);
  o.i32(t.rotation);
  o.f32(t.scaleX);
  o.f32(t.scaleY);
  o.i32(t.showLevel);
}

}  // namespace

bool writeTerrainFile(const TerrainFileData& f, std::vector<uint8_t>& out, std::string& error) {
  // A 4 x 2 grid needs 24 bytes.
  const size_t planeBytes = size_t{3} * static_cast<uint32_t>(f.zoneCols) * static_cast<uint32_t>(f.zoneRows);
  if (f.planes.size() != planeBytes) {
    error = "the planes hold " + std::to_string(f.planes.size()) + " bytes, not " + std::to_string(planeBytes);
    return false;
  }
  out.clear();
  Out head{out};
  head.u32(0x4D524554);  // "TERM"; not read back
  head.i32(f.selector);
  std::vector<uint8_t> body;
  Out o{body};
  if (terrain::isCompressedSelector(f.selector)) {
    o.i32(f.sliceSize);
    o.str(f.directory);
    o.i32(f.sceneHeight);
    o.i32(f.sceneWidth);
    o.i32(0);
    o.u32(0);
    o.i32(0);  // skip count
    o.u32(0);
    o.i32(static_cast<int32_t>(f.sprites.size()));
    o.i32(static_cast<int32_t>(f.particles.size()));
    o.u32(0);
    o.i32(0);
    o.str("");
    o.i32(f.miniMapHeight);
    o.i32(f.miniMapWidth);
    o.str(f.miniMapName);
    o.str(f.backgroundName);
    o.background(f.background);
    // Sprites come before particles, in the order of their counts above; nothing written between
    // the lists marks the boundary.
    for (const auto* list : {&f.sprites, &f.particles})
      for (const TerrainTileRecord& t : *list) {
        o.i32(t.type);
        o.str(t.resourceName);
        o.u32(t.outLayer);
        tileNumbers(o, t);
      }
    body.insert(body.end(), f.planes.begin(), f.planes.end());
    if (body.size() > terrain::kMaxInflatedBytes) {
      error = "the body is larger than a reader accepts";
      return false;
    }
    // n goes in as the capacity, zlib's worst case for this input, and comes back as the real
    // length, so only the first n bytes of z are kept.
    uLongf n = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> z(n);
    if (compress2(z.data(), &n, body.data(), static_cast<uLong>(body.size()), Z_BEST_COMPRESSION) != Z_OK) {
      error = "zlib failed";
      return false;
    }
    // The size before compression. It has to be written before the insert, which appends to the
    // same vector.
    head.u32(static_cast<uint32_t>(body.size()));
    out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
  }
  head.u32(0);
  o.i32(f.sliceSize);
  o.i32(f.sceneHeight);
  o.i32(f.sceneWidth);
  o.i32(0);
  o.i32(static_cast<int32_t>(f.sprites.size()));
  o.i32(static_cast<int32_t>(f.particles.size()));
  o.i32(0);
  bool fits = o.fixed(f.directory, 128);
  o.i32(f.miniMapHeight);
  o.i32(f.miniMapWidth);
  // The call stands left of && so that the field is written even after an earlier name failed.
  fits = o.fixed(f.miniMapName, 128) && fits;
  o.background(f.background);
  fits = o.fixed(f.backgroundName, 128) && fits;
  if (!fits) {
    error = "the directory, minimap or background name is longer than 127 bytes";
    return false;
  }
  for (const auto* list : {&f.sprites, &f.particles})
    for (const TerrainTileRecord& t : *list) {
      o.i32(t.type);
      o.u32(t.outLayer);
      tileNumbers(o, t);
      if (!o.fixed(t.resourceName, 64)) {
        error = "resource name \"" + t.resourceName + "\" is longer than 63 bytes";
        return false;
      }
    }
  body.insert(body.end(), f.planes.begin(), f.planes.end());
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

}  // namespace kiln
