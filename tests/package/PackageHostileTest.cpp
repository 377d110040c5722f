// Packages built byte by byte with one field wrong: each is refused at open
// (from a file, read-only or writable, and from memory), never read out of
// bounds. A few odd but harmless layouts are accepted.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

using zp::FileEntry;
using zp::PackageHeader;

// Assembles package images in memory from a small valid base, applies one alteration to each, and
// opens the result. Edits to the entries and names run before the tables are laid out, edits to
// the header after its fields are computed, and edits to the bytes on the finished file, so the
// rest of the image stays consistent around the altered part. Refused images must leave the file
// unchanged, and the accepted oddities must still read back their intact entries.
std::string deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  out.resize(size);
  return out;
}

// A package image: data at 128, then the entry table, then the name table.
struct Image {
  std::string data;
  std::vector<FileEntry> entries;
  std::vector<std::string> names;
  uint32_t userDataSize = 0;
  bool compressEntries = false;
  bool compressNames = false;
  std::string nameText;  // set by build; may be replaced before
  bool customNameText = false;

  void add(const std::string& name, const std::string& bytes, bool compress) {
    FileEntry e;
    const std::string stored = compress ? deflate(bytes) : bytes;
    // Taken before the bytes are appended, so it is where they will start: in the base image a.txt
    // begins at 128 and b.bin at 128 + 5 = 133.
    e.byteOffset = zp::kHeaderSize + data.size();
    e.nameHash = zp::stringHash(name);
    e.packSize = static_cast<uint32_t>(stored.size());
    e.originSize = static_cast<uint32_t>(bytes.size());
    e.flag = compress ? zp::FILE_COMPRESS : 0;
    e.chunkSize = 4096;
    data += stored;
    entries.push_back(e);
    // Entries and names are matched by index, so a case that edits only one of the two lists puts
    // them out of step.
    names.push_back(name);
  }

  std::string build(const std::function<void(PackageHeader&)>& fixHeader = {}) {
    const uint32_t entrySize = zp::kEntryBaseSize + userDataSize;
    std::string entryRaw(entries.size() * entrySize, '\0');
    for (size_t i = 0; i < entries.size(); ++i)
      zp::encodeEntry(entries[i], reinterpret_cast<uint8_t*>(entryRaw.data() + i * entrySize));
    // With customNameText set, the caller's nameText is kept even when it is empty; otherwise it
    // is rebuilt from names, one per line.
    if (!customNameText) {
      nameText.clear();
      for (const auto& n : names) nameText += n + "\n";
    }
    const std::string entryTable = compressEntries ? deflate(entryRaw) : entryRaw;
    const std::string nameTable = compressNames ? deflate(nameText) : nameText;
    PackageHeader h;
    std::memcpy(h.signature, zp::kSignature, 4);
    std::memcpy(h.version, zp::kVersion, 4);
    h.headerSize = zp::kHeaderSize;
    h.fileCount = static_cast<uint32_t>(entries.size());
    h.fileEntryOffset = zp::kHeaderSize + data.size();
    h.filenameOffset = h.fileEntryOffset + entryTable.size();
    // This is the stored size, after any compression. No field set here flags a compressed table;
    // it shows only in this size differing from fileCount times fileEntrySize.
    h.allFileEntrySize = static_cast<uint32_t>(entryTable.size());
    h.allFilenameSize = static_cast<uint32_t>(nameTable.size());
    h.originFilenamesSize = static_cast<uint32_t>(nameText.size());
    h.chunkSize = 4096;
    h.fileEntrySize = entrySize;
    // Runs once every field is filled in, so a case can adjust a computed value, such as
    // filenameOffset -= 1, without shifting the tables themselves.
    if (fixHeader) fixHeader(h);
    std::string file(zp::kHeaderSize, '\0');
    zp::encodeHeader(h, reinterpret_cast<uint8_t*>(file.data()));
    return file + data + entryTable + nameTable;
  }
};

Image baseImage() {
  // The three files lie back to back and the last ends where the entry table starts, so moving an
  // entry by even a few bytes makes it overlap a neighbour or the table.
  Image image;
  image.add("a.txt", "hello", false);
  image.add("b.bin", std::string(1000, 'b'), true);
  image.add("c/d.txt", "world!", false);
  return image;
}

struct HostileCase {
  const char* what;
  std::function<void(Image&)> image;
  std::function<void(PackageHeader&)> header;
  std::function<void(std::string&)> bytes;
};

std::vector<HostileCase> hostileCases() {
  // Wraps an edit of one entry as an edit of the whole image. Both i and f are captured by value
  // because the returned function outlives this call.
  auto entry = [](size_t i, std::function<void(FileEntry&)> f) {
    return [i, f](Image& im) { f(im.entries[i]); };
  };
  // The wrapping rows catch range checks that add before comparing: an offset of 2^64 - 3 plus the
  // 5 bytes of a.txt comes to 2, which looks in range. In "two entries share bytes", b.bin moves
  // from 133 to 131 and runs into a.txt, which ends at 133.
  return {
      {"bad signature", {}, [](PackageHeader& h) { h.signature[0] = 'X'; }, {}},
      {"header size 127", {}, [](PackageHeader& h) { h.headerSize = 127; }, {}},
      {"entry table inside the header", {}, [](PackageHeader& h) { h.fileEntryOffset = 64; }, {}},
      {"entry table past the end", {}, [](PackageHeader& h) { h.fileEntryOffset = 1u << 20; }, {}},
      {"entry table offset wraps", {}, [](PackageHeader& h) { h.fileEntryOffset = ~0ull - 8; }, {}},
      {"entry table size huge", {}, [](PackageHeader& h) { h.allFileEntrySize = 0xFFFFFFFF; }, {}},
      {"name table before the entry table ends", {}, [](PackageHeader& h) { h.filenameOffset -= 1; }, {}},
      {"name table past the end", {}, [](PackageHeader& h) { h.allFilenameSize += 1; }, {}},
      {"chunk size 4095", {}, [](PackageHeader& h) { h.chunkSize = 4095; }, {}},
      {"entry size 47", {}, [](PackageHeader& h) { h.fileEntrySize = 47; }, {}},
      {"entry size with 64 KiB + 1 of user data", {}, [](PackageHeader& h) { h.fileEntrySize = 48 + 65537; }, {}},
      {"more entries than the hash table holds", {}, [](PackageHeader& h) { h.fileCount = 262145; }, {}},
      {"entry table of gigabytes", {}, [](PackageHeader& h) {
         // Each value stays below the limit probed by the rows above, and only the product is
         // absurd: 200000 * 60048 is about 12 GB, which does not fit in 32 bits either.
         h.fileCount = 200000;
         h.fileEntrySize = 48 + 60000;
       }, {}},
      {"count larger than the raw table", {}, [](PackageHeader& h) { h.fileCount = 4; }, {}},
      {"compressed table inflating short", [](Image& im) { im.compressEntries = true; },
       [](PackageHeader& h) { h.fileCount = 4; }, {}},
      {"compressed table claiming an implausible size", [](Image& im) { im.compressEntries = true; },
       [](PackageHeader& h) { h.fileCount = 250000; }, {}},
      {"entry past the end of the file", entry(0, [](FileEntry& e) { e.byteOffset = 1u << 20; }), {}, {}},
      {"entry offset wraps", entry(0, [](FileEntry& e) { e.byteOffset = ~0ull - 2; }), {}, {}},
      {"entry inside the header", entry(0, [](FileEntry& e) { e.byteOffset = 10; }), {}, {}},
      {"entry over the entry table", entry(2, [](FileEntry& e) { e.byteOffset += 3; }), {}, {}},
      {"two entries share bytes", entry(1, [](FileEntry& e) { e.byteOffset -= 2; }), {}, {}},
      {"raw entry with two sizes", entry(0, [](FileEntry& e) { e.originSize = 6; }), {}, {}},
      {"compressed entry claiming a gigabyte", entry(1, [](FileEntry& e) { e.originSize = 1u << 30; }), {}, {}},
      {"entry above a gigabyte", entry(0, [](FileEntry& e) { e.packSize = e.originSize = (1u << 30) + 1; }), {}, {}},
      {"two live entries with one hash", [](Image& im) { im.names[2] = "A.TXT"; im.entries[2].nameHash = zp::stringHash("a.txt"); }, {}, {}},
      {"a name that does not match its hash", [](Image& im) { im.names[2] = "other"; }, {}, {}},
      {"fewer names than entries", [](Image& im) { im.names.pop_back(); }, {}, {}},
      {"more names than entries", [](Image& im) { im.names.push_back("extra"); }, {}, {}},
      {"an empty name", [](Image& im) { im.names[1] = ""; }, {}, {}},
      {"a name of 1025 bytes", [](Image& im) { im.names[1] = std::string(1025, 'n'); }, {}, {}},
      {"entries without a name table", [](Image& im) {
         // Without this flag, build would fill the name table again from names.
         im.customNameText = true;
         im.nameText.clear();
       }, {}, {}},
      {"compressed name table of the wrong size", [](Image& im) { im.compressNames = true; },
       [](PackageHeader& h) { h.originFilenamesSize += 1; }, {}},
      {"name table claiming an implausible size", [](Image& im) { im.compressNames = true; },
       [](PackageHeader& h) { h.originFilenamesSize = 200u << 20; }, {}},
      {"truncated in the tables", {}, {}, [](std::string& f) { f.resize(f.size() - 5); }},
      {"shorter than a header", {}, {}, [](std::string& f) { f.resize(100); }},
      {"flagged with broken tables and no backup", {}, [](PackageHeader& h) {
         // The flag announces an interrupted flush, but no backup file lies beside the package, so
         // nothing can replace the bad chunk size.
         h.updating = 1;
         h.chunkSize = 1;
       }, {}},
  };
}

std::string buildCase(const HostileCase& c) {
  Image image = baseImage();
  if (c.image) c.image(image);
  // The image edit has to come first, because build derives the header's offsets and sizes from
  // the edited tables.
  std::string file = image.build(c.header);
  if (c.bytes) c.bytes(file);
  return file;
}

TEST(PackageHostile, BaseImageOpens) {
  TempDir dir;
  writeFile(dir.file("p.data"), baseImage().build());
  PackagePtr p(zp::open(dir.file("p.data").c_str(), 0));
  ASSERT_TRUE(p);
  EXPECT_EQ(readAll(p.get(), "a.txt"), "hello");
  EXPECT_EQ(readAll(p.get(), "b.bin"), std::string(1000, 'b'));
  // Lookup ignores case and takes a backslash for a slash, so this finds c/d.txt.
  EXPECT_EQ(readAll(p.get(), "C\\D.TXT"), "world!");
  EXPECT_EQ(asPackage(p)->validate(), "");
}

TEST(PackageHostile, EveryBrokenFieldIsRefused) {
  TempDir dir;
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.what);
    const std::string file = buildCase(c);
    const std::string path = dir.file("p.data");
    writeFile(path, file);
    LogCapture logs;
    EXPECT_EQ(zp::open(path.c_str(), zp::OPEN_READONLY), nullptr);
    // The writable open matters most for the last check, since it is the one that could alter the
    // file before refusing it.
    EXPECT_EQ(zp::open(path.c_str(), 0), nullptr);
    EXPECT_EQ(zp::openStream(reinterpret_cast<const uint8_t*>(file.data()), file.size(), zp::OPEN_READONLY), nullptr);
    EXPECT_TRUE(logs.contains("is not valid") || logs.contains("shorter than its header")) << logs.lines().size();
    EXPECT_EQ(readFile(path), file) << "a refused package is left as it was";
  }
}

TEST(PackageHostile, OddButHarmlessLayoutsAreAccepted) {
  struct Case {
    const char* what;
    std::function<void(Image&)> image;
    std::function<void(PackageHeader&)> header;
    bool writable;
  };
  const Case cases[] = {
      {"deleted entry with a wild offset", [](Image& im) {
         // The offset and size would both fail for a live entry; a deleted one keeps its slot but
         // its range is not checked.
         im.entries[0].flag |= zp::FILE_DELETE;
         im.entries[0].byteOffset = ~0ull;
         im.entries[0].packSize = 0xFFFFFFF0;
       }, {}, true},
      {"deleted entry sharing a hash with a live one", [](Image& im) {
         im.entries[0].flag |= zp::FILE_DELETE;
         // The name stays a.txt while the hash becomes that of c/d.txt, so a deleted entry is also
         // excused from matching its own name.
         im.entries[0].nameHash = im.entries[2].nameHash;
       }, {}, true},
      {"empty file at offset zero", [](Image& im) { im.add("empty", "", false); im.entries.back().byteOffset = 0; },
       {}, true},
      {"compressed tables", [](Image& im) {
         im.compressEntries = true;
         im.compressNames = true;
       }, {}, true},
      {"another version, read-only", {}, [](PackageHeader& h) { h.version[3] = '2'; }, false},
      {"old file with entry size 0", {}, [](PackageHeader& h) { h.fileEntrySize = 0; }, true},
      {"name table without the last newline", [](Image& im) {
         im.customNameText = true;
         // The last name must count even though no newline ends it, or there would be two names
         // for three entries.
         im.nameText = "a.txt\nb.bin\nc/d.txt";
       }, {}, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = baseImage();
    if (c.image) c.image(image);
    const std::string file = image.build(c.header);
    writeFile(dir.file("p.data"), file);
    PackagePtr p(zp::open(dir.file("p.data").c_str(), zp::OPEN_READONLY));
    ASSERT_TRUE(p);
    // Only b.bin and c/d.txt are read, because the rows that damage an entry use a.txt, which is
    // deleted in two of them.
    EXPECT_EQ(readAll(p.get(), "b.bin"), std::string(1000, 'b'));
    EXPECT_EQ(readAll(p.get(), "c/d.txt"), "world!");
    EXPECT_EQ(asPackage(p)->validate(), "");
    // The argument is evaluated before the old pointer is released, so the writable open happens
    // while the read-only package is still open. It fails only for the row with another version,
    // which may be read but not changed.
    p.reset(zp::open(dir.file("p.data").c_str(), 0));
    EXPECT_EQ(p != nullptr, c.writable);
  }
}

}  // namespace
}  // namespace kiln::test
