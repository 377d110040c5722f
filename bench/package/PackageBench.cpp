// Package speed, each figure against an anchor measured in the same run:
//   reading 10 000 small files from a warm package  vs  pread of the same byte
//     ranges + uncompress;
//   opening packages of 1 000, 10 000 and 100 000 entries  vs  pread + zlib
//     inflate of their tables;
//   patching 1 000 files into a 50 000-entry package  vs  fwrite of the same
//     bytes + one fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "resource/Package.h"
#include "support/BenchRatio.h"

namespace {

namespace fs = std::filesystem;

// Set once in main before a package is built or a benchmark runs. path() joins each file name to
// it, and main deletes the whole directory at the end.
fs::path g_dir;

// One packed file as the entry table describes it: where its bytes start, their length on disk,
// and their length once inflated.
struct Range {
  uint64_t offset;
  uint32_t stored, unpacked;
  bool compressed;
};

// The same size and seed give the same text, since the mt19937 sequence is fixed by the standard.
// Drawing from nine short words keeps the text compressible. Whole words are appended until the
// size is reached, then resize cuts the last one.
std::string textBytes(size_t size, uint32_t seed) {
  static const char* words[] = {"local ", "function ", "end\n", "sprite", "=", "frame[", "]", "0.5, ", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += words[rng() % 9];
  s.resize(size);
  return s;
}

// Returns a temporary string, so a c_str() taken from it is valid only until the end of the
// calling expression.
std::string path(const char* name) { return (g_dir / name).string(); }

// Builds a package of count files named "dir<k>/file<i>.lua" of 1-4 KB.
void buildPackage(const std::string& file, int count, int firstIndex, uint32_t seed) {
  zp::IPackage* p = zp::create(file.c_str(), 262144, 0);
  std::mt19937 rng(seed);
  for (int i = firstIndex; i < firstIndex + count; ++i) {
    // The name depends on the index alone: 49500 gives "dir30/file49500.lua". Packages whose index
    // ranges overlap therefore share names, which the patch benchmark relies on to replace files.
    const std::string name = "dir" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".lua";
    // The length is 1024 to 4095 bytes. The content seed moves with the index, so files within a
    // package differ.
    const std::string bytes = textBytes(1024 + rng() % 3072, seed + i);
    // compressBound gives the worst case, so compress2 cannot run out of room. It then overwrites
    // packedSize with the real length, and that is the length passed on, not the size of the
    // vector.
    uLongf packedSize = compressBound(bytes.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
    p->addPackData(name.c_str(), 0, packed.data(), static_cast<uint32_t>(bytes.size()), zp::FILE_COMPRESS,
                   static_cast<uint32_t>(packedSize), 1, false);
  }
  zp::close(p);
}

// The package's tables, parsed directly from the layout.
struct Layout {
  zp::PackageHeader header;
  std::vector<Range> ranges;
};

// Reads the header, then the entry table it points to, and turns each entry into a Range. A short
// read or a failed inflate aborts, because an anchor working on wrong ranges would make the ratio
// meaningless.
Layout readLayout(const std::string& file) {
  Layout layout;
  const int fd = ::open(file.c_str(), O_RDONLY);
  uint8_t raw[zp::kHeaderSize];
  if (::pread(fd, raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) std::abort();
  layout.header = zp::decodeHeader(raw);
  const auto& h = layout.header;
  std::vector<uint8_t> stored(h.allFileEntrySize), table(size_t{h.fileCount} * h.entrySize());
  if (::pread(fd, stored.data(), stored.size(), static_cast<off_t>(h.fileEntryOffset)) !=
      static_cast<ssize_t>(stored.size()))
    std::abort();
  uLongf size = table.size();
  // There is no separate flag here: a stored length equal to count times entry size means the
  // table was kept raw, so it is used as it is.
  if (stored.size() == table.size()) {
    table = stored;
  } else if (uncompress(table.data(), &size, stored.data(), stored.size()) != Z_OK) {
    std::abort();
  }
  for (uint32_t i = 0; i < h.fileCount; ++i) {
    // Entries have a fixed stride, so entry i starts at i times the entry size.
    const zp::FileEntry e = zp::decodeEntry(table.data() + size_t{i} * h.entrySize());
    layout.ranges.push_back({e.byteOffset, e.packSize, e.originSize, e.compressed()});
  }
  ::close(fd);
  return layout;
}

// Lists the names in index order through a handle of its own, closed before returning. Callers do
// this ahead of their timed loops.
std::vector<std::string> namesOf(const std::string& file) {
  zp::IPackage* p = zp::open(file.c_str(), zp::OPEN_READONLY);
  std::vector<std::string> names;
  char name[zp::kMaxNameLength + 1];
  for (uint32_t i = 0; i < p->getFileCount(); ++i) {
    p->getFileInfo(i, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    names.push_back(name);
  }
  zp::close(p);
  return names;
}

// The package is opened once before the loop, so one iteration is a pass over all 10 000 names
// without the cost of opening.
void BM_PackageRead10k(benchmark::State& state) {
  const std::vector<std::string> names = namesOf(path("read.data"));
  zp::IPackage* p = zp::open(path("read.data").c_str(), zp::OPEN_READONLY);
  for (auto _ : state) {
    for (const std::string& name : names) {
      uint32_t size = 0;
      uint8_t* bytes = p->readFile(name.c_str(), &size, false);
      benchmark::DoNotOptimize(bytes);
      // The caller owns the buffer readFile returns. Freeing it is part of the measured time, as
      // it is in the anchor.
      std::free(bytes);
    }
  }
  zp::close(p);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_PreadUncompress10k(benchmark::State& state) {
  const Layout layout = readLayout(path("read.data"));
  const int fd = ::open(path("read.data").c_str(), O_RDONLY);
  std::vector<uint8_t> scratch;
  for (auto _ : state) {
    for (const Range& r : layout.ranges) {
      // scratch keeps its capacity between files, while the output is allocated afresh for each
      // one, to match readFile handing out a new buffer every time.
      scratch.resize(r.stored);
      if (::pread(fd, scratch.data(), r.stored, static_cast<off_t>(r.offset)) != static_cast<ssize_t>(r.stored))
        std::abort();
      auto* out = static_cast<uint8_t*>(std::malloc(r.unpacked + 1));
      // uncompress takes the room available in size and writes back the length produced, so it is
      // set again for each file.
      uLongf size = r.unpacked;
      if (r.compressed) uncompress(out, &size, scratch.data(), r.stored);
      benchmark::DoNotOptimize(out);
      std::free(out);
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(layout.ranges.size()));
}

void BM_PackageOpen(benchmark::State& state) {
  // The argument picks the file: 1000 opens "open1000.data". Each Arg registered below needs a
  // package of that name built in main.
  const std::string file = path(("open" + std::to_string(state.range(0)) + ".data").c_str());
  for (auto _ : state) {
    zp::IPackage* p = zp::open(file.c_str(), zp::OPEN_READONLY);
    benchmark::DoNotOptimize(p);
    zp::close(p);
  }
}

void BM_PreadInflateTables(benchmark::State& state) {
  const std::string file = path(("open" + std::to_string(state.range(0)) + ".data").c_str());
  // The sizes come from a header decoded before the loop. The loop still reads the header bytes,
  // so that read is counted as well.
  const zp::PackageHeader h = readLayout(file).header;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    uint8_t raw[zp::kHeaderSize];
    if (::pread(fd, raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) std::abort();
    // Two tables are loaded, entries then file names, each as offset, stored size and raw size.
    // The raw entry size is computed from the count, while the header carries the one for names.
    for (auto [offset, storedSize, rawSize] :
         {std::tuple<uint64_t, uint32_t, size_t>{h.fileEntryOffset, h.allFileEntrySize,
                                                 size_t{h.fileCount} * h.entrySize()},
          std::tuple<uint64_t, uint32_t, size_t>{h.filenameOffset, h.allFilenameSize, h.originFilenamesSize}}) {
      std::vector<uint8_t> stored(storedSize), table(rawSize);
      if (::pread(fd, stored.data(), stored.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(stored.size()))
        std::abort();
      uLongf size = table.size();
      if (stored.size() != table.size()) uncompress(table.data(), &size, stored.data(), stored.size());
      benchmark::DoNotOptimize(table.data());
    }
    ::close(fd);
  }
}

// Patching changes the target, so each iteration starts from a fresh copy; on a reused one, the
// 500 new files would already be there. Copying and opening happen with the timer paused, while
// the patch and the closing of the target are timed.
void BM_PackagePatch1000Into50k(benchmark::State& state) {
  zp::IPackage* source = zp::open(path("patch-source.data").c_str(), zp::OPEN_READONLY);
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(path("patch-target.data"), path("patch-work.data"), fs::copy_options::overwrite_existing);
    zp::IPackage* target = zp::open(path("patch-work.data").c_str(), 0);
    state.ResumeTiming();
    if (!target->patch(source, nullptr, nullptr, false)) std::abort();
    zp::close(target);
  }
  zp::close(source);
}

void BM_FwriteSameBytes(benchmark::State& state) {
  // The stored bytes the patch writes.
  const std::vector<std::string> names = namesOf(path("patch-source.data"));
  zp::IPackage* source = zp::open(path("patch-source.data").c_str(), zp::OPEN_READONLY);
  // Loaded into memory before the loop, so the anchor times writing only.
  std::vector<std::vector<uint8_t>> blobs;
  for (const std::string& name : names) {
    uint64_t hash;
    uint32_t unpacked, flags, stored;
    uint8_t* bytes = source->readPackData(name.c_str(), &hash, &unpacked, &flags, &stored);
    blobs.emplace_back(bytes, bytes + stored);
    std::free(bytes);
  }
  zp::close(source);
  for (auto _ : state) {
    FILE* f = std::fopen(path("fwrite.out").c_str(), "wb");
    for (const auto& b : blobs) std::fwrite(b.data(), 1, b.size(), f);
    // fflush hands the stdio buffer to the kernel and fsync then pushes it to the disk. Without
    // the flush first, fsync would miss bytes still held in the process.
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
  }
}

BENCHMARK(BM_PackageRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadUncompress10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadInflateTables)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// A fixed iteration count becomes part of the reported name, so the pair in main must carry the
// "/iterations:10" suffix.
BENCHMARK(BM_PackagePatch1000Into50k)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/kiln-package-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_dir = pattern;
  std::printf("building packages in %s...\n", pattern);
  buildPackage(path("read.data"), 10000, 0, 1);
  buildPackage(path("open1000.data"), 1000, 0, 2);
  buildPackage(path("open10000.data"), 10000, 0, 2);
  buildPackage(path("open100000.data"), 100000, 0, 3);
  buildPackage(path("patch-target.data"), 50000, 0, 4);
  // The target holds indices 0 to 49999 and this one 49500 to 50499, so they overlap in 49500 to
  // 49999.
  buildPackage(path("patch-source.data"), 1000, 49500, 5);  // 500 replace, 500 new
  const int rc = kiln::bench::runWithRatios(
      argc, argv,
      {{"BM_PackageRead10k", "BM_PreadUncompress10k"},
       {"BM_PackageOpen/1000", "BM_PreadInflateTables/1000"},
       {"BM_PackageOpen/10000", "BM_PreadInflateTables/10000"},
       {"BM_PackageOpen/100000", "BM_PreadInflateTables/100000"},
       {"BM_PackagePatch1000Into50k/iterations:10", "BM_FwriteSameBytes/iterations:10"}});
  fs::remove_all(g_dir);
  return rc;
}
