// Flushing and reopening against a model of what the package must hold: the
// in-place merge of added files, the names kept in one buffer, tables that
// zlib reads back whatever compressed them, and patches carried file to file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

using zp::FILE_COMPRESS;

struct Stored {
  std::string bytes;
  std::string userData;  // userDataSize bytes
};
using Model = std::map<std::string, Stored>;  // lower-case names

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void expectModel(zp::IPackage* p, const Model& model, uint32_t userDataSize, const std::string& how) {
  auto* pkg = static_cast<zp::Package*>(p);
  ASSERT_EQ(pkg->validate(), "") << how;
  size_t live = 0;
  char name[zp::kMaxNameLength + 1];
  for (uint32_t i = 0; i < p->getFileCount(); ++i) {
    uint32_t flags = 0;
    ASSERT_TRUE(p->getFileInfo(i, name, sizeof name, nullptr, nullptr, &flags, nullptr, nullptr, nullptr));
    if (flags & zp::FILE_DELETE) continue;
    ++live;
    ASSERT_TRUE(model.count(lower(name))) << how << ": " << name << " should not be there";
  }
  EXPECT_EQ(live, model.size()) << how;
  for (const auto& [n, s] : model) {
    EXPECT_EQ(readAll(p, n), s.bytes) << how << ": " << n;
    if (userDataSize) {
      std::string got(userDataSize, '\0');
      ASSERT_TRUE(p->readFileUserData(n.c_str(), reinterpret_cast<uint8_t*>(got.data()), userDataSize));
      EXPECT_EQ(got, s.userData) << how << ": " << n;
    }
  }
}

std::string deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
  out.resize(size);
  return out;
}

// Adds, replaces, removes, tags with user data, patches from packages on disk
// and in memory and flushes at random, reopening now and then; after every
// step the package holds what the model says and validate() is clean.
TEST(PackageFlush, RandomChangesMatchAModel) {
  for (const uint32_t userDataSize : {0u, 8u}) {
    TempDir dir;
    const std::string path = dir.file("game.data");
    std::mt19937 rng(7 + userDataSize);
    PackagePtr p(zp::create(path.c_str(), 4096, userDataSize));
    ASSERT_TRUE(p);
    Model model;
    auto randomName = [&] {
      const uint32_t k = rng() % 400;
      std::string n = "dir" + std::to_string(k % 7) + "/File" + std::to_string(k) + (k % 3 ? ".lua" : ".png");
      return n;
    };
    auto randomBytes = [&](uint32_t seed) {
      const uint32_t size = rng() % 5 == 0 ? 0 : rng() % 3000;
      return seed % 2 ? compressibleBytes(size, seed) : incompressibleBytes(size, seed);
    };
    for (int step = 0; step < 300; ++step) {
      const std::string how = "user data " + std::to_string(userDataSize) + ", step " + std::to_string(step);
      const uint32_t op = rng() % 10;
      if (op < 5) {
        const std::string name = randomName();
        const std::string bytes = randomBytes(rng());
        const bool compress = !bytes.empty() && rng() % 2;
        const std::string stored = compress ? deflate(bytes) : bytes;
        ASSERT_TRUE(p->addPackData(name.c_str(), 0, reinterpret_cast<const uint8_t*>(stored.data()),
                                   static_cast<uint32_t>(bytes.size()), compress ? FILE_COMPRESS : 0,
                                   static_cast<uint32_t>(stored.size()), 1, false))
            << how;
        model[lower(name)] = {bytes, std::string(userDataSize, '\0')};
      } else if (op < 7) {
        const std::string name = randomName();
        EXPECT_EQ(p->removeFile(name.c_str()), model.erase(lower(name)) == 1) << how;
      } else if (op == 7 && userDataSize && !model.empty()) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        std::string tag(userDataSize, '\0');
        for (char& c : tag) c = static_cast<char>(rng());
        ASSERT_TRUE(p->writeFileUserData(it->first.c_str(), reinterpret_cast<const uint8_t*>(tag.data()),
                                         userDataSize));
        it->second.userData = tag;
      } else if (op == 8) {
        // A patch of a few files, from disk or from memory (the two copy paths).
        const std::string sourcePath = dir.file("patch.data");
        PackagePtr source(zp::create(sourcePath.c_str(), 4096, 0));
        ASSERT_TRUE(source);
        std::map<std::string, std::string> files;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 20); ++k) files[randomName()] = randomBytes(rng());
        for (const auto& [n, b] : files)
          ASSERT_TRUE(source->addPackData(n.c_str(), 0, reinterpret_cast<const uint8_t*>(b.data()),
                                          static_cast<uint32_t>(b.size()), 0, static_cast<uint32_t>(b.size()), 1,
                                          false));
        ASSERT_TRUE(source->flush());
        source.reset();
        PackagePtr from;
        std::string image;
        if (rng() % 2) {
          from.reset(zp::open(sourcePath.c_str(), zp::OPEN_READONLY));
        } else {
          image = readFile(sourcePath);
          from.reset(zp::openStream(reinterpret_cast<const uint8_t*>(image.data()), image.size(), 0));
        }
        ASSERT_TRUE(from) << how;
        ASSERT_TRUE(p->patch(from.get(), nullptr, nullptr, false)) << how;
        // A replaced file starts with zeroed user data, like any new one.
        for (const auto& [n, b] : files) model[lower(n)] = {b, std::string(userDataSize, '\0')};
      } else {
        ASSERT_TRUE(p->flush()) << how;
        if (rng() % 3 == 0) {
          p.reset();
          p.reset(zp::open(path.c_str(), 0));
          ASSERT_TRUE(p) << how;
        }
      }
      expectModel(p.get(), model, userDataSize, how);
      if (HasFatalFailure()) return;
    }
    p.reset();
    p.reset(zp::open(path.c_str(), zp::OPEN_READONLY));
    ASSERT_TRUE(p);
    expectModel(p.get(), model, userDataSize, "reopened read-only");
  }
}

// Tables large enough to be compressed on the helper thread are plain zlib
// streams: zlib's own uncompress reads them, and what it reads is the listing.
TEST(PackageFlush, LargeTablesReadBackWithZlib) {
  TempDir dir;
  const std::string path = dir.file("big.data");
  PackagePtr p(zp::create(path.c_str(), 4096, 0));
  ASSERT_TRUE(p);
  constexpr int kFiles = 9000;  // a 432 KB entry table
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "Dir" + std::to_string(i % 13) + "\\file" + std::to_string(i) + ".txt";
    const std::string bytes = compressibleBytes(10 + i % 50, i);
    ASSERT_TRUE(p->addPackData(name.c_str(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()), 1, false));
  }
  ASSERT_TRUE(p->flush());
  p.reset();

  const std::string file = readFile(path);
  ASSERT_GE(file.size(), zp::kHeaderSize);
  const zp::PackageHeader h = zp::decodeHeader(reinterpret_cast<const uint8_t*>(file.data()));
  ASSERT_EQ(h.fileCount, static_cast<uint32_t>(kFiles));
  auto inflateTable = [&](uint64_t offset, uint32_t storedSize, size_t rawSize) {
    std::string raw(rawSize, '\0');
    uLongf size = rawSize;
    EXPECT_LT(storedSize, rawSize) << "the table is compressed";
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                         reinterpret_cast<const Bytef*>(file.data() + offset), storedSize),
              Z_OK);
    EXPECT_EQ(size, rawSize);
    return raw;
  };
  const std::string entries = inflateTable(h.fileEntryOffset, h.allFileEntrySize, size_t{h.fileCount} * 48);
  const std::string names = inflateTable(h.filenameOffset, h.allFilenameSize, h.originFilenamesSize);
  size_t start = 0;
  uint64_t lastOffset = 0;
  for (uint32_t i = 0; i < h.fileCount; ++i) {
    const size_t nl = names.find('\n', start);
    ASSERT_NE(nl, std::string::npos);
    const std::string name = names.substr(start, nl - start);
    start = nl + 1;
    const zp::FileEntry e = zp::decodeEntry(reinterpret_cast<const uint8_t*>(entries.data()) + size_t{i} * 48);
    EXPECT_EQ(e.nameHash, zp::stringHash(name)) << name;
    EXPECT_GE(e.byteOffset, lastOffset) << "entries in offset order";
    lastOffset = e.byteOffset;
    ASSERT_LE(e.byteOffset + e.packSize, file.size());
    const int index = std::stoi(name.substr(name.find("file") + 4));
    EXPECT_EQ(file.substr(e.byteOffset, e.packSize), compressibleBytes(10 + index % 50, index)) << name;
  }
  EXPECT_EQ(start, names.size());
}

// An entry table of megabytes is compressed in slices side by side, still
// one zlib stream: zlib's uncompress reads it whole, and a reopened package
// (which inflates with libdeflate) lists and reads every file.
TEST(PackageFlush, SlicedEntryTableIsOneZlibStream) {
  TempDir dir;
  const std::string path = dir.file("sliced.data");
  constexpr int kFiles = 45000;  // a 2.16 MB entry table
  auto nameOf = [](int i) { return "d" + std::to_string(i % 31) + "/f" + std::to_string(i) + ".txt"; };
  {
    PackagePtr p(zp::create(path.c_str(), 4096, 0));
    ASSERT_TRUE(p);
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = compressibleBytes(8 + i % 40, i);
      ASSERT_TRUE(p->addPackData(nameOf(i).c_str(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()), 1, false));
    }
    ASSERT_TRUE(p->flush());
    // A second commit over the first: every other file of one folder gone.
    for (int i = 0; i < kFiles; i += 62) ASSERT_TRUE(p->removeFile(nameOf(i).c_str()));
    ASSERT_TRUE(p->flush());
  }
  const std::string file = readFile(path);
  ASSERT_GE(file.size(), zp::kHeaderSize);
  const zp::PackageHeader h = zp::decodeHeader(reinterpret_cast<const uint8_t*>(file.data()));
  const uint32_t expected = kFiles - (kFiles + 61) / 62;
  ASSERT_EQ(h.fileCount, expected);
  const size_t rawSize = size_t{h.fileCount} * 48;
  std::string raw(rawSize, '\0');
  uLongf size = rawSize;
  EXPECT_LT(h.allFileEntrySize, rawSize) << "the table is compressed";
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + h.fileEntryOffset), h.allFileEntrySize),
            Z_OK);
  ASSERT_EQ(size, rawSize);
  uint64_t lastOffset = 0;
  for (uint32_t i = 0; i < h.fileCount; ++i) {
    const zp::FileEntry e = zp::decodeEntry(reinterpret_cast<const uint8_t*>(raw.data()) + size_t{i} * 48);
    ASSERT_GE(e.byteOffset, lastOffset) << "entries in offset order";
    lastOffset = e.byteOffset;
    ASSERT_LE(e.byteOffset + e.packSize, file.size());
  }

  PackagePtr p(zp::open(path.c_str(), zp::OPEN_READONLY));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->getFileCount(), expected);
  for (int i = 0; i < kFiles; i += 997) {
    const bool removed = i % 62 == 0;
    EXPECT_EQ(p->hasFile(nameOf(i).c_str()), !removed) << nameOf(i);
  }
}

// Large stored files cross from package to package in the kernel (a source
// on disk) or through a buffer in pieces (a source in memory), byte for byte.
TEST(PackageFlush, PatchCarriesLargeFilesFromDiskAndMemory) {
  TempDir dir;
  const std::string sourcePath = dir.file("pack.data");
  std::map<std::string, std::string> files = {{"a/small.bin", incompressibleBytes(1000, 1)},
                                              {"a/medium.bin", incompressibleBytes(100 * 1024, 2)},
                                              {"b/large.bin", incompressibleBytes(2500 * 1024, 3)},
                                              {"b/empty.bin", ""}};
  {
    PackagePtr source(zp::create(sourcePath.c_str(), 4096, 0));
    ASSERT_TRUE(source);
    for (const auto& [n, b] : files)
      ASSERT_TRUE(source->addPackData(n.c_str(), 0, reinterpret_cast<const uint8_t*>(b.data()),
                                      static_cast<uint32_t>(b.size()), 0, static_cast<uint32_t>(b.size()), 1, false));
  }
  const std::string image = readFile(sourcePath);
  for (const bool fromDisk : {true, false}) {
    const std::string target = dir.file(fromDisk ? "from-disk.data" : "from-memory.data");
    PackagePtr p(zp::create(target.c_str(), 4096, 0));
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->addPackData("keep.txt", 0, reinterpret_cast<const uint8_t*>("kept"), 4, 0, 4, 1, false));
    PackagePtr from(fromDisk ? zp::open(sourcePath.c_str(), zp::OPEN_READONLY)
                             : zp::openStream(reinterpret_cast<const uint8_t*>(image.data()), image.size(), 0));
    ASSERT_TRUE(from);
    ASSERT_TRUE(p->patch(from.get(), nullptr, nullptr, false));
    p.reset();
    p.reset(zp::open(target.c_str(), zp::OPEN_READONLY));
    ASSERT_TRUE(p);
    EXPECT_EQ(asPackage(p)->validate(), "");
    EXPECT_EQ(readAll(p.get(), "keep.txt"), "kept");
    for (const auto& [n, b] : files) EXPECT_EQ(readAll(p.get(), n), b) << n << (fromDisk ? " from disk" : " from memory");
  }
}

// The name hash, four bytes a step, against the rule one byte at a time, for
// every length up to 40 and bytes of every kind (upper case, backslash, high).
TEST(PackageFlush, NameHashMatchesTheByteRule) {
  std::mt19937 rng(3);
  for (size_t length = 0; length <= 40; ++length) {
    for (int trial = 0; trial < 50; ++trial) {
      std::string s(length, '\0');
      for (char& c : s) c = static_cast<char>(rng());
      uint64_t h = 0;
      for (unsigned char c : s) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        h = h * 131 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c)));
      }
      ASSERT_EQ(zp::stringHash(s), h) << "length " << length;
    }
  }
}

}  // namespace
}  // namespace kiln::test
