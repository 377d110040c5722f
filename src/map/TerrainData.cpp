/*
 * Decodes a terrain file held in memory into plain records, and derives slice counts and slice
 * file names from the result. parseTerrainFile() reads the selector, inflates the body when the
 * selector asks for it, and passes it to one of two body parsers; both read through Reader, check
 * the sizes, then take sprites, particles and zone planes in that order. Directory and resource
 * names are checked last. A rejection is reported as false with a reason, and parseBlockFile()
 * handles bare planes for a grid whose size is already known.
 */
#include "map/TerrainData.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "resource/ByteBuffer.h"

namespace kiln {

std::string SGlobalTerrainData::sliceName(int c, int r) const {
  // Rows are numbered from the bottom when the flag is set, else from the top. With 5 rows, column
  // 3 and r = 1 give "0103" with the flag and "0503" without it. Numbers above 99 simply take more
  // digits. The directory and prefix are joined without a separator, so the directory must bring
  // its own final slash.
  const int row = (flags & kRowsFromBottom) ? r : rows - r + 1;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%02d%02d", row, c);
  return directory + namePrefix + digits + ".csprite";
}

SGlobalTerrainData TerrainFileData::globalData() const {
  SGlobalTerrainData d;
  // A partly covered slice counts as a whole one: a width of 1000 with slices of 256 gives 4
  // columns. checkSizes() must have passed first, since a slice size of zero would divide by zero
  // here.
  d.cols = static_cast<int32_t>(terrain::ceilDiv(sceneWidth, sliceSize));
  d.rows = static_cast<int32_t>(terrain::ceilDiv(sceneHeight, sliceSize));
  d.sliceSize = sliceSize;
  d.flags = SGlobalTerrainData::kRowsFromBottom;
  d.directory = directory;
  return d;
}

namespace terrain {
namespace {

// Reads on a ByteBuffer that remember the first failure and what it was.
class Reader {
 public:
  Reader(const uint8_t* data, uint32_t size) : buf_(data, size) {}
  bool ok() const { return failed_.empty(); }
  const std::string& failure() const { return failed_; }
  ByteBuffer& buffer() { return buf_; }

  int32_t i32(const char* what) {
    int32_t v = 0;
    // Once a read has failed, later ones leave the buffer alone and return zero. Callers can
    // therefore read a run of fields and test ok() once, before they use a value.
    if (ok() && !buf_.readI32(v)) fail(what);
    return v;
  }
  uint32_t u32(const char* what) {
    uint32_t v = 0;
    if (ok() && !buf_.readU32(v)) fail(what);
    return v;
  }
  float f32(const char* what) {
    float v = 0;
    if (ok() && !buf_.readF32(v)) fail(what);
    return v;
  }
  // A uint32 byte count, then the bytes.
  std::string streamString(const char* what) {
    uint32_t n = 0;
    if (!ok()) return {};
    // The length is compared with what is left before the string is built, so a corrupt length
    // causes a failure and not a huge allocation.
    if (!buf_.readU32(n) || n > buf_.remaining()) {
      fail(what);
      return {};
    }
    std::string s(reinterpret_cast<const char*>(buf_.data() + buf_.position()), n);
    buf_.skip(n);
    return s;
  }
  // A NUL-terminated text in a field of `width` bytes.
  std::string fixedString(uint32_t width, const char* what) {
    if (!ok()) return {};
    if (buf_.remaining() < width) {
      fail(what);
      return {};
    }
    const char* p = reinterpret_cast<const char*>(buf_.data() + buf_.position());
    // The search stops at the field's width, so an unterminated text cannot run into the next
    // field. Bytes after the zero are ignored, yet the whole width is consumed below.
    const void* nul = std::memchr(p, 0, width);
    if (!nul) {
      fail(std::string(what) + " has no terminating zero");
      return {};
    }
    std::string s(p, static_cast<const char*>(nul) - p);
    buf_.skip(width);
    return s;
  }
  void skip(uint64_t n, const char* what) {
    if (ok() && !buf_.skip(n)) fail(what);
  }
  void fail(const std::string& what) {
    // The first failure is the one kept. A text containing "has no" is already a full message and
    // stays as it is; a bare field name gets the ending.
    if (ok()) failed_ = what.find("has no") != std::string::npos ? what : what + " runs past the end";
  }

 private:
  ByteBuffer buf_;
  std::string failed_;
};

// Refused names become empty, with a warning.
std::string checkedName(const std::string& name, const char* what, std::vector<std::string>& warnings) {
  if (name.empty() || isSafeRelativePath(name)) return name;
  warnings.push_back(std::string(what) + " \"" + name + "\" refused (a \"..\" segment or an absolute path)");
  return {};
}

// The fields both layouts store in the same order, from the out layer to the
// show level; they differ only in where the resource name sits.
void readPlacement(Reader& in, TerrainTileRecord& t) {
  t.outLayer = in.u32("tile out layer");
  t.x = in.i32("tile x");
  t.y = in.i32("tile y");
  t.left = in.i32("tile left");
  t.top = in.i32("tile top");
  t.right = in.i32("tile right");
  t.bottom = in.i32("tile bottom");
  t.rotation = in.i32("tile rotation");
  t.scaleX = in.f32("tile scale x");
  t.scaleY = in.f32("tile scale y");
  t.showLevel = in.i32("tile show level");
}

bool readStreamRecord(Reader& in, TerrainTileRecord& t) {
  // A record takes 52 bytes plus the name: 4 for the type, 4 for the name's length and 44 for the
  // placement.
  t.type = in.i32("tile type");
  t.resourceName = in.streamString("tile resource name");
  readPlacement(in, t);
  return in.ok();
}

bool readFixedRecord(Reader& in, TerrainTileRecord& t) {
  // 4 + 44 + 64 bytes make the 112 of kFixedRecordBytes, so a field added or dropped here shifts
  // the records that follow.
  t.type = in.i32("tile type");
  readPlacement(in, t);
  t.resourceName = in.fixedString(64, "tile resource name");
  return in.ok();
}

bool checkSizes(TerrainFileData& out, int32_t logicW, int32_t logicH, std::string& reason) {
  if (out.sliceSize <= 0) {
    reason = "slice size " + std::to_string(out.sliceSize) + " is not positive";
    return false;
  }
  if (out.sceneWidth <= 0 || out.sceneHeight <= 0) {
    reason = "scene size " + std::to_string(out.sceneWidth) + "x" + std::to_string(out.sceneHeight) +
             " is not positive";
    return false;
  }
  if (logicW <= 0 || logicH <= 0) {
    reason = "logic tile size " + std::to_string(logicW) + "x" + std::to_string(logicH) + " is not positive";
    return false;
  }
  // The slice and logic tile sizes are known to be positive here, so the divisions are defined.
  // The factors come from 32-bit values, so their product fits in 64 bits before it is compared
  // with the limit: 1000x600 with slices of 256 gives 4 x 3 = 12.
  const int64_t slices = ceilDiv(out.sceneWidth, out.sliceSize) * ceilDiv(out.sceneHeight, out.sliceSize);
  if (slices > kMaxSlices) {
    reason = std::to_string(slices) + " slices exceed the limit of " + std::to_string(kMaxSlices);
    return false;
  }
  const int64_t cols = ceilDiv(out.sceneWidth, logicW), rows = ceilDiv(out.sceneHeight, logicH);
  if (cols * rows > kMaxZoneCells) {
    reason = std::to_string(cols * rows) + " zone cells exceed the limit of " + std::to_string(kMaxZoneCells);
    return false;
  }
  // Both counts are at least 1 and their product is within the limit, so neither cast can lose
  // bits. takePlanes() sizes the planes from them.
  out.zoneCols = static_cast<int32_t>(cols);
  out.zoneRows = static_cast<int32_t>(rows);
  return true;
}

bool takePlanes(Reader& in, TerrainFileData& out, std::string& reason) {
  const uint64_t need = uint64_t{3} * uint32_t(out.zoneCols) * uint32_t(out.zoneRows);
  ByteBuffer& b = in.buffer();
  if (b.remaining() < need) {
    reason = "zone planes: " + std::to_string(b.remaining()) + " bytes for " + std::to_string(out.zoneCols) + "x" +
             std::to_string(out.zoneRows) + " cells (" + std::to_string(need) + " needed)";
    return false;
  }
  // Taken last, so the read position stays where it is and bytes after the planes are ignored. 100
  // x 50 cells need 15000 bytes: three planes of 5000.
  out.planes.assign(b.data() + b.position(), b.data() + b.position() + need);
  return true;
}

// Counts come from the file: records are read one by one (each read checked),
// so a huge count fails at the end of the data instead of allocating first.
bool readRecords(Reader& in, int32_t count, bool stream, std::vector<TerrainTileRecord>& out, const char* what,
                 std::string& reason) {
  if (count < 0) {
    reason = std::string(what) + " count " + std::to_string(count) + " is negative";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    TerrainTileRecord t;
    if (!(stream ? readStreamRecord(in, t) : readFixedRecord(in, t))) {
      reason = std::string(what) + " " + std::to_string(i + 1) + ": " + in.failure();
      return false;
    }
    out.push_back(std::move(t));
  }
  return true;
}

bool parseStreamBody(const uint8_t* body, uint32_t size, int32_t logicW, int32_t logicH, TerrainFileData& out,
                     std::string& reason) {
  Reader in(body, size);
  out.sliceSize = in.i32("slice size");
  out.directory = in.streamString("map directory");
  out.sceneHeight = in.i32("scene height");
  out.sceneWidth = in.i32("scene width");
  in.i32("scene info");
  in.u32("scene info");
  const int32_t skipCount = in.i32("skip count");
  in.u32("scene info");
  const int32_t spriteCount = in.i32("sprite count");
  const int32_t particleCount = in.i32("particle count");
  in.u32("scene info");
  in.i32("scene info");
  in.streamString("scene info string");
  out.miniMapHeight = in.i32("minimap height");
  out.miniMapWidth = in.i32("minimap width");
  out.miniMapName = in.streamString("minimap name");
  out.backgroundName = in.streamString("background name");
  out.background.n0 = in.i32("background numbers");
  out.background.n1 = in.i32("background numbers");
  out.background.f2 = in.f32("background numbers");
  out.background.n3 = in.i32("background numbers");
  out.background.n4 = in.i32("background numbers");
  out.background.n5 = in.i32("background numbers");
  out.background.n6 = in.i32("background numbers");
  // A count read after a failure is zero, so this test has to come before the counts are used;
  // otherwise a cut-off file would look like one without tiles.
  if (!in.ok()) {
    reason = in.failure();
    return false;
  }
  if (!checkSizes(out, logicW, logicH, reason)) return false;
  if (skipCount < 0) {
    reason = "skip count " + std::to_string(skipCount) + " is negative";
    return false;
  }
  // A skipped record is 16 bytes, so 3 of them move the position by 48. The product is formed in
  // 64 bits because a large count would overflow 32.
  in.skip(uint64_t(uint32_t(skipCount)) * 16, "skipped records");
  if (!in.ok()) {
    reason = in.failure();
    return false;
  }
  return readRecords(in, spriteCount, true, out.sprites, "sprite", reason) &&
         readRecords(in, particleCount, true, out.particles, "particle", reason) && takePlanes(in, out, reason);
}

bool parseFixedBody(const uint8_t* body, uint32_t size, int32_t logicW, int32_t logicH, TerrainFileData& out,
                    std::string& reason) {
  // This must come before the direct reads of body[164] and body[320] below. Those offsets follow
  // from the fields: seven numbers and the 128-byte directory make 156, two more numbers make 164;
  // another 128-byte name and seven numbers lead to 320, and the last name ends at 448.
  if (size < kFixedHeaderBytes) {
    reason = "fixed header: " + std::to_string(size) + " bytes of " + std::to_string(kFixedHeaderBytes);
    return false;
  }
  Reader in(body, size);
  out.sliceSize = in.i32("slice size");
  out.sceneHeight = in.i32("scene height");
  out.sceneWidth = in.i32("scene width");
  in.i32("scene info");
  const int32_t spriteCount = in.i32("sprite count");
  const int32_t particleCount = in.i32("particle count");
  in.i32("scene info");
  out.directory = in.fixedString(128, "map directory");
  out.miniMapHeight = in.i32("minimap height");
  out.miniMapWidth = in.i32("minimap width");
  // A name whose first byte is zero is absent, terminated or not.
  const bool noMiniMap = body[164] == 0, noBackground = body[320] == 0;
  if (noMiniMap) in.skip(128, "minimap name");
  else out.miniMapName = in.fixedString(128, "minimap name");
  out.background.n0 = in.i32("background numbers");
  out.background.n1 = in.i32("background numbers");
  out.background.f2 = in.f32("background numbers");
  out.background.n3 = in.i32("background numbers");
  out.background.n4 = in.i32("background numbers");
  out.background.n5 = in.i32("background numbers");
  out.background.n6 = in.i32("background numbers");
  if (noBackground) in.skip(128, "background name");
  else out.backgroundName = in.fixedString(128, "background name");
  if (!in.ok()) {
    reason = in.failure();
    return false;
  }
  if (!checkSizes(out, logicW, logicH, reason)) return false;
  return readRecords(in, spriteCount, false, out.sprites, "sprite", reason) &&
         readRecords(in, particleCount, false, out.particles, "particle", reason) && takePlanes(in, out, reason);
}

}  // namespace

std::string normaliseDirectory(const std::string& directory) {
  std::string d = directory;
  for (char& c : d)
    if (c == '\\') c = '/';
  // One slash goes, so "\map\a" becomes "map/a". A second one stays and makes isSafeRelativePath()
  // refuse the path.
  if (!d.empty() && d[0] == '/') d.erase(0, 1);
  return d;
}

bool isSafeRelativePath(const std::string& name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  size_t start = 0;
  // Segments between slashes of either kind are compared whole: "a/../b" is refused, "a..b/c" is
  // accepted. After a final slash start equals the size, which gives an empty segment and then
  // ends the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool parseTerrainFile(const uint8_t* data, uint32_t size, int32_t logicW, int32_t logicH, TerrainFileData& out,
                      std::string& reason) {
  out = TerrainFileData{};
  if (!data || size < kHeaderBytes) {
    reason = "header: " + std::to_string(data ? size : 0) + " bytes of " + std::to_string(kHeaderBytes);
    return false;
  }
  // Kept signed, since isCompressedSelector() accepts negative values: -1 and 11 choose the zlib
  // layout, 0 and 12 the fixed one.
  const int32_t selector = static_cast<int32_t>(loadLE32(data + 4));
  out.selector = selector;
  out.compressed = isCompressedSelector(selector);
  const uint8_t* body = data + kHeaderBytes;
  const uint32_t bodySize = size - kHeaderBytes;
  bool ok = false;
  if (out.compressed) {
    const uint32_t declared = loadLE32(data + 8);
    if (declared == 0 || declared > kMaxInflatedBytes) {
      reason = "inflated length " + std::to_string(declared) + " is outside 1.." + std::to_string(kMaxInflatedBytes);
      return false;
    }
    std::unique_ptr<uint8_t[]> inflated(new (std::nothrow) uint8_t[declared]);
    if (!inflated) {
      reason = "no memory for " + std::to_string(declared) + " inflated bytes";
      return false;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
      reason = "zlib cannot start";
      return false;
    }
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = bodySize;
    z.next_out = inflated.get();
    z.avail_out = declared;
    // One call with the full output space must finish the stream. A result shorter than declared
    // is accepted, which is why the parser gets the produced length and not the declared one; a
    // longer one fails for lack of room.
    const int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    const bool inputLeft = z.avail_in > 0, outputFull = z.avail_out == 0;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
      reason = outputFull && inputLeft ? "the body inflates to more than its declared length"
                                       : "the body is not a complete zlib stream";
      return false;
    }
    ok = parseStreamBody(inflated.get(), static_cast<uint32_t>(produced), logicW, logicH, out, reason);
  } else {
    ok = parseFixedBody(body, bodySize, logicW, logicH, out, reason);
  }
  if (!ok) return false;
  // Normalised before the check, because a single leading slash is allowed and would otherwise
  // count as absolute. A bad directory rejects the file, while a bad name below is just emptied
  // with a warning.
  out.directory = normaliseDirectory(out.directory);
  if (!isSafeRelativePath(out.directory)) {
    reason = "map directory \"" + out.directory + "\" has a \"..\" segment or is absolute";
    return false;
  }
  out.miniMapName = checkedName(out.miniMapName, "minimap name", out.warnings);
  out.backgroundName = checkedName(out.backgroundName, "background name", out.warnings);
  for (auto* list : {&out.sprites, &out.particles})
    for (TerrainTileRecord& t : *list) t.resourceName = checkedName(t.resourceName, "tile resource", out.warnings);
  return true;
}

bool parseBlockFile(const uint8_t* data, uint32_t size, int32_t cols, int32_t rows, std::vector<uint8_t>& planes,
                    std::string& reason) {
  if (cols <= 0 || rows <= 0 || int64_t{cols} * rows > kMaxZoneCells) {
    reason = "no zone grid to fill (" + std::to_string(cols) + "x" + std::to_string(rows) + ")";
    return false;
  }
  const uint64_t need = uint64_t{3} * uint32_t(cols) * uint32_t(rows);
  if (!data || size < need) {
    reason = "zone planes: " + std::to_string(data ? size : 0) + " bytes for " + std::to_string(cols) + "x" +
             std::to_string(rows) + " cells (" + std::to_string(need) + " needed)";
    return false;
  }
  // Assigned after the checks, so a refused file leaves the caller's planes as they were.
  planes.assign(data, data + need);
  return true;
}

}  // namespace terrain
}  // namespace kiln
