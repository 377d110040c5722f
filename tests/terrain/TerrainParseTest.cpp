// The terrain parser on its own: every rejection with its reason, every
// truncation and a few thousand mutations of the writer's files (run under
// the sanitizers), the selector rule, the cell counts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "map/TerrainData.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns no bytes for a missing file, since readFile() gives "" then.
Bytes fixtureBytes(const std::string& name) {
  const std::string s = test::readFile(std::string(KILN_TERRAIN_FIXTURES) + "/" + name);
  return Bytes(s.begin(), s.end());
}

// A little-endian writer for stream bodies and fixed files.
struct Out {
  Bytes b;
  Out& i32(int32_t v) {
    // The cast to unsigned gives negative values a defined byte pattern: -3 is written as FD FF FF
    // FF.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Out& f32(float v) {
    int32_t i;
    // Copies the bits rather than the value, so 1.0f goes out as 0x3F800000.
    std::memcpy(&i, &v, 4);
    return i32(i);
  }
  Out& str(const std::string& s) {
    // Strings carry a 4-byte length and no terminating zero: "bg" takes six bytes.
    i32(static_cast<int32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Out& bytes(size_t n, uint8_t v = 0) {
    b.insert(b.end(), n, v);
    return *this;
  }
};

// The defaults describe a valid file of 10x10 cells, so a test changes only the field it wants to
// break.
struct StreamFields {
  int32_t slice = 256, width = 600, height = 300;
  std::string dir = "maps/x/";
  int32_t skip = 0, sprites = 0, particles = 0;
  int64_t stringOverrun = 0;  // added to the minimap name's count
  int64_t planeBytes = -1;     // -1: exactly what the grid needs
};

// Writes an uncompressed stream body. Counts and lengths can be made to disagree with the data
// that follows them, which is how the rejection cases are built.
Bytes streamBody(const StreamFields& s) {
  Out o;
  // The order is the format: height comes before width here.
  o.i32(s.slice).str(s.dir).i32(s.height).i32(s.width).i32(0).i32(0).i32(s.skip).i32(0).i32(s.sprites)
      .i32(s.particles).i32(0).i32(0).str("");
  o.i32(10).i32(20);
  // Written by hand instead of through str(), so the count can exceed the four bytes that follow;
  // an overrun of 1000 declares 1004.
  o.i32(static_cast<int32_t>(4 + s.stringOverrun));
  o.b.insert(o.b.end(), {'m', 'i', 'n', 'i'});
  o.str("bg").bytes(28);
  // A negative skip count is still written above but adds no records; converted to size_t it would
  // ask for an enormous block.
  o.bytes(size_t(std::max(0, s.skip)) * 16);
  // At most four records are written whatever the count says. With 100 sprites declared, the fifth
  // is read from the plane bytes, all 1, and gets a name length of 0x01010101, far past the end.
  for (int i = 0; i < s.sprites + s.particles && i < 4; ++i) {
    o.i32(1).str("a.csprite").i32(30);
    for (int k = 0; k < 7; ++k) o.i32(k);
    o.f32(1).f32(1).i32(0);
  }
  // Rounds up to whole 60x30 cells: (600 + 59) / 60 = 10 and (300 + 29) / 30 = 10. Three planes of
  // 100 cells make 300 bytes.
  const int64_t cells = ((s.width + 59) / 60) * ((s.height + 29) / 30);
  o.bytes(size_t(s.planeBytes < 0 ? 3 * cells : s.planeBytes), 1);
  return o.b;
}

// Puts the 12-byte header before the compressed body. declared replaces the true inflated length
// unless it is negative, and cut drops bytes from the end of the compressed data.
Bytes compressedFile(const Bytes& body, int32_t selector = 1, int64_t declared = -1, size_t cut = 0) {
  uLongf n = compressBound(static_cast<uLong>(body.size()));
  Bytes z(n);
  compress(z.data(), &n, body.data(), static_cast<uLong>(body.size()));
  // compress() has lowered n from the upper bound to the real size; the min keeps a large cut from
  // wrapping below zero.
  z.resize(n - std::min<size_t>(cut, n));
  Out o;
  o.i32(0x4D524554).i32(selector).i32(static_cast<int32_t>(declared < 0 ? int64_t(body.size()) : declared));
  o.b.insert(o.b.end(), z.begin(), z.end());
  return o.b;
}

// Without out the result goes to a local and only the verdict and reason remain. The default logic
// tile matches the 60x30 cells streamBody() assumes.
bool parse(const Bytes& b, std::string& reason, TerrainFileData* out = nullptr, int32_t lw = 60, int32_t lh = 30) {
  TerrainFileData f;
  return terrain::parseTerrainFile(b.data(), static_cast<uint32_t>(b.size()), lw, lh, out ? *out : f, reason);
}

TEST(TerrainParse, ValidStreamParses) {
  std::string reason;
  TerrainFileData f;
  StreamFields s;
  s.sprites = 2;
  // The skipped records lie before the sprites, so reading the sprites correctly depends on
  // stepping over all 3 x 16 bytes.
  s.skip = 3;
  ASSERT_TRUE(parse(compressedFile(streamBody(s)), reason, &f)) << reason;
  EXPECT_EQ(f.sprites.size(), 2u);
  EXPECT_EQ(f.zoneCols, 10);
  EXPECT_EQ(f.zoneRows, 10);
  EXPECT_EQ(f.planes.size(), 300u);
  EXPECT_EQ(f.miniMapName, "mini");
}

TEST(TerrainParse, RejectionsSayWhy) {
  auto withFields = [](auto edit) {
    StreamFields s;
    edit(s);
    return compressedFile(streamBody(s));
  };
  Bytes fixed = fixtureBytes("sel0.terrain");
  // Overwrites bytes in a valid fixed file; offsets count from the body, after the 12-byte header.
  auto fixedWith = [&](size_t bodyOffset, const void* v, size_t n) {
    Bytes b = fixed;
    std::memcpy(b.data() + 12 + bodyOffset, v, n);
    return b;
  };
  // bigWidth makes 70000 columns of 256, past the slice limit with a single row.
  const int32_t zero = 0, hugeCount = 0x7FFFFFF0, negative = -3, bigWidth = 256 * 70000;
  Bytes noNulDirectory = fixed;
  // Fills the whole 128-byte directory field, leaving no room for a terminator.
  std::memset(noNulDirectory.data() + 12 + 28, 'a', 128);
  Bytes noNulName = fixed;
  // The records follow the 448-byte fixed header; this fills the 64-byte name inside the first
  // one.
  std::memset(noNulName.data() + 12 + 448 + 48, 'b', 64);
  const Bytes body = streamBody(StreamFields{});
  Bytes longer = body;
  // Compressed whole but declared at the shorter size, so inflating yields 100 bytes too many.
  longer.resize(body.size() + 100, 7);

  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
    int32_t logicW = 60;
  };
  // The numbers in the reasons follow from the edits: 200 bytes less the 12-byte header leave 188
  // of 448, and 18x34 cells need 3 x 612 = 1836 bytes, so dropping one leaves 1835. The length of
  // -5 is masked to a positive 64-bit value to get past the "negative means default" rule, and
  // turns back into -5 when written as 32 bits.
  const std::vector<Case> cases = {
      {"shorter than the header", Bytes(11, 1), "header: 11 bytes of 12"},
      {"fixed header cut", Bytes(fixed.begin(), fixed.begin() + 200), "fixed header: 188 bytes of 448"},
      {"fixed sprite count overruns", fixedWith(16, &hugeCount, 4), "sprite 4: tile resource name has no terminating zero"},
      {"fixed negative count", fixedWith(20, &negative, 4), "particle count -3 is negative"},
      {"directory without NUL", noNulDirectory, "map directory has no terminating zero"},
      {"resource name without NUL", noNulName, "sprite 1: tile resource name has no terminating zero"},
      {"fixed planes short", Bytes(fixed.begin(), fixed.end() - 1), "zone planes: 1835 bytes for 18x34 cells"},
      {"slice size zero", fixedWith(0, &zero, 4), "slice size 0 is not positive"},
      {"scene width zero", fixedWith(8, &zero, 4), "scene size 0x1000 is not positive"},
      {"too many slices", fixedWith(8, &bigWidth, 4), "slices exceed the limit of 65536"},
      {"logic tile zero", fixed, "logic tile size 0x30 is not positive", 0},
      {"stream string overruns", withFields([](StreamFields& s) { s.stringOverrun = 1000; }),
       "minimap name runs past the end"},
      {"stream sprite count overruns", withFields([](StreamFields& s) { s.sprites = 100; }),
       "sprite 5: tile resource name runs past the end"},
      {"stream negative skip", withFields([](StreamFields& s) { s.skip = -1; }), "skip count -1 is negative"},
      {"stream planes short", withFields([](StreamFields& s) { s.planeBytes = 299; }),
       "zone planes: 299 bytes for 10x10 cells (300 needed)"},
      {"too many zone cells",
       withFields([](StreamFields& s) {
         s.width = 60 * 2100;
         s.height = 30 * 2100;
         // 2100 x 2100 = 4410000 cells exceed the limit, while slices of 2048 keep the slice count
         // at 62 x 31 = 1922, so the slice limit does not reject the file first.
         s.slice = 2048;
         // No planes are supplied, so the cell limit has to be reported before the missing plane
         // data.
         s.planeBytes = 0;
       }),
       "zone cells exceed the limit of 4194304"},
      {"declared length zero", compressedFile(body, 1, 0), "inflated length 0 is outside"},
      {"declared length huge", compressedFile(body, 1, int64_t{300} << 20), "inflated length 314572800 is outside"},
      {"declared length negative", compressedFile(body, 1, -5 & 0xFFFFFFFF), "is outside"},
      {"stream cut", compressedFile(body, 1, -1, 5), "the body is not a complete zlib stream"},
      {"inflates past its declared length", compressedFile(longer, 1, int64_t(body.size())),
       "inflates to more than its declared length"},
      {"directory escapes", withFields([](StreamFields& s) { s.dir = "\\..\\secret\\"; }),
       "map directory \"../secret/\" has a \"..\" segment"},
      {"absolute directory", withFields([](StreamFields& s) { s.dir = "//etc/"; }), "is absolute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_FALSE(parse(c.file, reason, nullptr, c.logicW));
    // Each expected reason is a fragment, so the full message may say more.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(TerrainParse, UnsafeNamesAreDroppedWithAWarning) {
  StreamFields s;
  s.sprites = 1;
  Bytes body = streamBody(s);
  const std::string from = "a.csprite", to = "/a.cspri";
  auto at = std::search(body.begin(), body.end(), from.begin(), from.end());
  ASSERT_NE(at, body.end());
  // Overwrites eight of the nine characters in place, giving "/a.csprie"; the length in front of
  // the name still fits.
  std::copy(to.begin(), to.end(), at);
  std::string reason;
  TerrainFileData f;
  // A refused name does not reject the file: it is emptied and one warning is recorded.
  ASSERT_TRUE(parse(compressedFile(body), reason, &f)) << reason;
  EXPECT_EQ(f.sprites[0].resourceName, "");
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_NE(f.warnings[0].find("refused"), std::string::npos);
  for (const char* bad : {"..", "a/../b", "a\\..\\b", "/abs", "C:/x"}) EXPECT_FALSE(terrain::isSafeRelativePath(bad)) << bad;
  // Two dots count only as a whole segment, so "a..b/c" and "x/..y" pass.
  for (const char* good : {"", "maps/m1/", "a..b/c", "x/..y"}) EXPECT_TRUE(terrain::isSafeRelativePath(good)) << good;
}

TEST(TerrainParse, SelectorRuleAndCounts) {
  // The values sit on both sides of the edges: 0 and 12 are uncompressed, 1 and 11 compressed, and
  // so are the negative ones.
  for (int32_t s : {0, 12, 1000}) EXPECT_FALSE(terrain::isCompressedSelector(s)) << s;
  for (int32_t s : {1, 11, -1, -1000}) EXPECT_TRUE(terrain::isCompressedSelector(s)) << s;
  EXPECT_EQ(terrain::ceilDiv(1000, 256), 4);
  // An exact multiple must not gain an extra slice, while one pixel more, 1025, must.
  EXPECT_EQ(terrain::ceilDiv(1024, 256), 4);
  EXPECT_EQ(terrain::ceilDiv(1025, 256), 5);
  EXPECT_EQ(terrain::normaliseDirectory("\\maps\\m1\\"), "maps/m1/");
}

TEST(TerrainParse, EveryTruncationIsRejected) {
  for (const char* name : {"sel0.terrain", "sel1.terrain", "selm1.terrain"}) {
    const Bytes whole = fixtureBytes(name);
    std::string reason;
    // The untouched file has to parse first, or rejecting its prefixes would prove nothing.
    ASSERT_TRUE(parse(whole, reason)) << name << ": " << reason;
    for (size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + n);
      EXPECT_FALSE(parse(cut, reason)) << name << " cut at " << n;
      EXPECT_FALSE(reason.empty());
    }
  }
}

TEST(TerrainParse, MutatedFilesNeverCrash) {
  // The fixed seed repeats the same mutations on each run, so a failure can be reproduced.
  std::mt19937 rng(18);
  int accepted = 0;
  for (const char* name : {"sel0.terrain", "sel1.terrain", "sel1000.terrain", "selm1.terrain"}) {
    const Bytes whole = fixtureBytes(name);
    for (int round = 0; round < 1500; ++round) {
      Bytes b = whole;
      const int edits = 1 + static_cast<int>(rng() % 4);
      // Two edits may hit the same byte or write back its old value, so a round can leave the file
      // unchanged.
      for (int e = 0; e < edits; ++e) b[rng() % b.size()] = static_cast<uint8_t>(rng());
      std::string reason;
      TerrainFileData f;
      if (parse(b, reason, &f)) {
        ++accepted;
        // Edits may change the grid size, so an accepted file must still hold three planes for the
        // size it now reports. Starting from size_t keeps the product from overflowing int.
        EXPECT_EQ(f.planes.size(), size_t{3} * f.zoneCols * f.zoneRows);
      }
    }
  }
  // With no accepted file the size check above would not have run at all.
  EXPECT_GT(accepted, 0) << "some mutations only touch values";
}

TEST(TerrainParse, BlockFiles) {
  std::vector<uint8_t> planes;
  std::string reason;
  // Parentheses make 30 bytes of value 2, exactly 3 planes x 2 x 5 cells.
  const Bytes b(30, 2);
  EXPECT_TRUE(terrain::parseBlockFile(b.data(), 30, 2, 5, planes, reason));
  EXPECT_EQ(planes.size(), 30u);
  EXPECT_FALSE(terrain::parseBlockFile(b.data(), 29, 2, 5, planes, reason));
  EXPECT_NE(reason.find("29 bytes for 2x5 cells (30 needed)"), std::string::npos) << reason;
  // A grid without columns is refused even though bytes are there.
  EXPECT_FALSE(terrain::parseBlockFile(b.data(), 30, 0, 5, planes, reason));
}

}  // namespace
}  // namespace kiln
