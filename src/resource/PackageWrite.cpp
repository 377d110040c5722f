// Changing packages: adding and removing files, user data, flushing the
// tables with crash recovery, patching one package into another, and the
// free functions that open, create and close packages.
//
// Crash safety rests on two rules. New bytes (file data and tables) only go
// where the last committed state has nothing (PackageSpace), so the committed
// tables keep describing intact data until a new header replaces them. And a
// flush orders its writes: the backup of the committed tables is durable
// before the header says "updating", every new byte is synced before the
// clean header is written, and the backup goes last.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>

#include "engine/core/Log.h"
#include "resource/Package.h"

namespace zp {
namespace {

// Below this an entry table compresses in less time than a thread takes
// to start.
constexpr size_t kHelperTableBytes = 256 * 1024;

bool validName(const char* name) {
  if (!name || !*name) return false;
  const size_t length = std::strlen(name);
  if (length > kMaxNameLength) return false;
  // The same rule as opening: a stored name must let the package reopen.
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// A table as it goes to disk.
struct StoredTable {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The table as stored: compressed into packed when that makes it smaller,
// else raw itself. libdeflate writes ordinary zlib streams, a good deal
// faster than zlib at its fastest level.
StoredTable storeTable(const uint8_t* raw, size_t rawSize, Bytes& packed, libdeflate_compressor* compressor) {
  if (rawSize == 0) return {raw, 0};
  if (compressor) {
    // Only the bytes written are touched, so the full size costs nothing.
    packed.resize(rawSize);
    const size_t size = libdeflate_zlib_compress(compressor, raw, rawSize, packed.data(), rawSize - 1);
    if (size == 0) return {raw, rawSize};  // would not be smaller
    packed.resize(size);
    return {packed.data(), size};
  }
  uLongf size = ::compressBound(static_cast<uLong>(rawSize));
  packed.resize(size);
  if (::compress2(packed.data(), &size, raw, static_cast<uLong>(rawSize), Z_BEST_SPEED) == Z_OK && size < rawSize) {
    packed.resize(size);
    return {packed.data(), size};
  }
  return {raw, rawSize};
}

// A large table as one zlib stream built from slices compressed side by
// side: each slice but the last is raw deflate from a fresh zlib stream
// ended by a sync flush (byte aligned, not final, no reference into another
// slice), the last is libdeflate's raw deflate, which ends the stream. Any
// inflater reads the result as an ordinary stream. libdeflate, about twice
// zlib's speed, takes a double share. Returns the raw table itself when
// compression would not make it smaller, or when no thread is to be had
// (the caller compresses it whole).
constexpr size_t kSliceBytes = 512 * 1024;
constexpr size_t kMaxSlices = 4;

size_t sliceCount(size_t rawSize) { return std::min(kMaxSlices, std::max<size_t>(1, rawSize / kSliceBytes)); }

bool storeTableSliced(const uint8_t* raw, size_t rawSize, Bytes& packed, StoredTable& out) {
  const size_t slices = sliceCount(rawSize);
  if (slices < 2) return false;
  // Slice i covers [begin[i], begin[i + 1]); the last has two shares.
  const size_t share = rawSize / (slices + 1);
  size_t begin[kMaxSlices + 1];
  for (size_t i = 0; i < slices; ++i) begin[i] = i * share;
  begin[slices] = rawSize;
  // Each slice writes into its own region of packed (after the 2-byte
  // header), then the regions close up.
  size_t region[kMaxSlices + 1];
  region[0] = 2;
  for (size_t i = 0; i < slices; ++i) {
    const size_t length = begin[i + 1] - begin[i];
    const size_t bound = i + 1 < slices ? ::deflateBound(nullptr, static_cast<uLong>(length)) + 16
                                        : libdeflate_deflate_compress_bound(nullptr, length);
    region[i + 1] = region[i] + bound;
  }
  packed.resize(region[slices] + 4);
  size_t produced[kMaxSlices] = {};
  uLong adler[kMaxSlices] = {};
  auto zlibSlice = [&](size_t i) {
    z_stream z{};
    if (::deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const size_t length = begin[i + 1] - begin[i];
    z.next_in = const_cast<Bytef*>(raw + begin[i]);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = packed.data() + region[i];
    z.avail_out = static_cast<uInt>(region[i + 1] - region[i]);
    if (::deflate(&z, Z_SYNC_FLUSH) == Z_OK && z.avail_in == 0 && z.avail_out > 0) produced[i] = region[i + 1] - region[i] - z.avail_out;
    ::deflateEnd(&z);
    adler[i] = ::adler32(1, raw + begin[i], static_cast<uInt>(length));
  };
  std::future<void> helpers[kMaxSlices];
  size_t started = 0;
  try {
    for (; started + 1 < slices; ++started) helpers[started] = std::async(std::launch::async, zlibSlice, started);
  } catch (const std::system_error&) {
  }
  for (size_t i = started; i + 1 < slices; ++i) zlibSlice(i);  // no thread: this one does it
  const size_t last = slices - 1;
  const size_t lastLength = rawSize - begin[last];
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  if (compressor) {
    produced[last] = libdeflate_deflate_compress(compressor, raw + begin[last], lastLength, packed.data() + region[last],
                                                 region[last + 1] - region[last]);
    libdeflate_free_compressor(compressor);
  }
  adler[last] = libdeflate_adler32(1, raw + begin[last], lastLength);
  for (size_t i = 0; i < started; ++i) helpers[i].get();
  for (size_t i = 0; i < slices; ++i)
    if (produced[i] == 0) return false;  // the caller compresses it whole

  packed[0] = 0x78;  // deflate, 32 KiB window, fastest level; a multiple of 31
  packed[1] = 0x01;
  size_t size = 2;
  uLong checksum = adler[0];
  for (size_t i = 0; i < slices; ++i) {
    if (size != region[i]) std::memmove(packed.data() + size, packed.data() + region[i], produced[i]);
    size += produced[i];
    if (i > 0) checksum = ::adler32_combine(checksum, adler[i], static_cast<z_off_t>(begin[i + 1] - begin[i]));
  }
  const auto sum = static_cast<uint32_t>(checksum);
  for (int b = 0; b < 4; ++b) packed[size++] = static_cast<uint8_t>(sum >> (24 - 8 * b));
  if (size >= rawSize) {
    out = {raw, rawSize};
  } else {
    packed.resize(size);
    out = {packed.data(), size};
  }
  return true;
}

// Keeps a stored table as the committed one; a table compressed into the
// scratch buffer is swapped in, which hands the old buffer back as scratch.
void keepCommitted(Bytes& committed, StoredTable stored, Bytes& scratch) {
  if (stored.size > 0 && stored.data == scratch.data()) {
    committed.swap(scratch);
  } else {
    committed.assign(stored.data, stored.data + stored.size);
  }
}

}  // namespace

Package::~Package() {
  if (!loaded_ || readOnly_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!flushLocked()) {
    kiln::log("package %s: changes lost at close, the last committed state stays", filename_.c_str());
    return;
  }
  // Bytes past the committed state belong to nothing (a killed session's
  // appends, old tables at the end); give them back.
  uint64_t used = std::max<uint64_t>(kHeaderSize, header_.filenameOffset + header_.allFilenameSize);
  for (const FileEntry& e : entries_)
    if (!e.deleted()) used = std::max(used, e.end());
  if (file_->size() > used) file_->truncate(used);
}

bool Package::addFile(const char* name, const char* sourcePath, uint32_t size, uint32_t flags,
                      uint32_t* storedSizeOut, uint32_t* flagsOut, uint32_t chunkSize, uint32_t version) {
  if (readOnly_ || !sourcePath) return false;
  std::vector<uint8_t> bytes;
  if (!readWholeFile(sourcePath, bytes, kMaxFileSize)) {
    kiln::log("package %s: cannot read %s", filename_.c_str(), sourcePath);
    return false;
  }
  if (size != 0 && size != bytes.size()) {
    kiln::log("package %s: %s has %zu bytes, not %u", filename_.c_str(), sourcePath, bytes.size(), size);
    return false;
  }
  const uint32_t unpacked = static_cast<uint32_t>(bytes.size());
  flags &= FILE_COMPRESS;
  std::vector<uint8_t> packed;
  if ((flags & FILE_COMPRESS) && unpacked > 0) {
    uLongf packedSize = ::compressBound(unpacked);
    packed.resize(packedSize);
    const int rc = ::compress2(packed.data(), &packedSize, bytes.data(), unpacked, Z_DEFAULT_COMPRESSION);
    // Compression must save at least a tenth to be worth inflating later.
    if (rc == Z_OK && uint64_t{packedSize} * 10 < uint64_t{unpacked} * 9) {
      packed.resize(packedSize);
    } else {
      packed.clear();
      flags &= ~FILE_COMPRESS;
    }
  } else {
    flags &= ~FILE_COMPRESS;
  }
  const std::vector<uint8_t>& stored = (flags & FILE_COMPRESS) ? packed : bytes;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!addPackDataLocked(name, {stored.data()}, unpacked, flags, static_cast<uint32_t>(stored.size()), version, false,
                         chunkSize ? chunkSize : header_.chunkSize))
    return false;
  if (storedSizeOut) *storedSizeOut = static_cast<uint32_t>(stored.size());
  if (flagsOut) *flagsOut = flags;
  return true;
}

bool Package::addPackData(const char* name, uint64_t /*hash*/, const uint8_t* data, uint32_t unpackedSize,
                          uint32_t flags, uint32_t storedSize, uint32_t version, bool checkVersion) {
  // The hash is always recomputed from the name: a caller's hash that
  // disagreed would replace some other file.
  std::lock_guard<std::mutex> lock(mutex_);
  return addPackDataLocked(name, {data}, unpackedSize, flags, storedSize, version, checkVersion, header_.chunkSize);
}

bool Package::addPackDataLocked(const char* name, StoredBytes bytes, uint32_t unpackedSize, uint32_t flags,
                                uint32_t storedSize, uint32_t version, bool checkVersion, uint32_t chunkSize) {
  if (readOnly_) return false;
  if (!validName(name)) {
    kiln::log("package %s: refused a file name that is empty, too long or holds a control byte", filename_.c_str());
    return false;
  }
  flags &= FILE_COMPRESS;
  // Whatever we store must pass our own checks when the package is reopened.
  const bool compressed = (flags & FILE_COMPRESS) != 0;
  if ((storedSize > 0 && !bytes.data && !bytes.from) || storedSize > kMaxFileSize || unpackedSize > kMaxFileSize ||
      (!compressed && storedSize != unpackedSize) ||
      (compressed && uint64_t{unpackedSize} > uint64_t{storedSize} * kMaxInflateRatio)) {
    kiln::log("package %s: refused %s with inconsistent sizes", filename_.c_str(), name);
    return false;
  }
  const uint64_t hash = stringHash(name);
  const int64_t existing = findEntry(hash);
  if (existing >= 0 && checkVersion && entries_[static_cast<size_t>(existing)].version > version) return true;
  if (entries_.size() >= kMaxFileCount) {
    kiln::log("package %s: full (%u entries)", filename_.c_str(), kMaxFileCount);
    return false;
  }
  const uint64_t offset = storedSize == 0 ? kHeaderSize : space_.allocate(storedSize);
  // Data first: a failed write leaves the package as it was (the space is
  // simply not reused before the next flush).
  const bool written = storedSize == 0 ||
                       (bytes.from ? file_->copyFrom(*bytes.from, bytes.fromOffset, offset, storedSize)
                                   : file_->writeAt(offset, bytes.data, storedSize));
  if (!written) {
    kiln::log("package %s: writing %s failed: %s", filename_.c_str(), name, std::strerror(errno));
    return false;
  }
  dirty_ = true;
  if (existing >= 0) entries_[static_cast<size_t>(existing)].flag |= FILE_DELETE;
  FileEntry entry;
  entry.byteOffset = offset;
  entry.nameHash = hash;
  entry.packSize = storedSize;
  entry.originSize = unpackedSize;
  entry.flag = flags;
  entry.chunkSize = chunkSize;
  entry.version = version;
  entries_.push_back(entry);
  if (nameStart_.empty()) nameStart_.push_back(0);
  const size_t length = std::strlen(name);
  const size_t at = nameText_.size();
  nameText_.resize(at + length + 1);
  std::memcpy(nameText_.data() + at, name, length);
  nameText_[at + length] = '\n';
  nameStart_.push_back(static_cast<uint32_t>(nameText_.size()));
  userData_.resize(userData_.size() + userDataSize());
  if (userDataSize()) std::memset(userData_.data() + userData_.size() - userDataSize(), 0, userDataSize());
  if (!insertHash(static_cast<uint32_t>(entries_.size() - 1))) {
    entries_.back().flag |= FILE_DELETE;
    kiln::log("package %s: cannot index %s", filename_.c_str(), name);
    return false;
  }
  return true;
}

bool Package::removeFile(const char* name) {
  if (readOnly_ || !name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return false;
  entries_[static_cast<size_t>(index)].flag |= FILE_DELETE;
  dirty_ = true;
  return true;
}

bool Package::writeFileUserData(const char* name, const uint8_t* bytes, uint32_t size) {
  if (readOnly_ || !name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return false;
  const uint32_t n = std::min(size, userDataSize());
  if (n) {
    std::memcpy(userData_.data() + static_cast<size_t>(index) * userDataSize(), bytes, n);
    dirty_ = true;
  }
  return true;
}

bool Package::defrag(Callback, void*) { return false; }

bool Package::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushLocked();
}

void Package::dropDeletedAndSort() {
  // Offset order, ties in entry order (a stable sort by offset), done in
  // place: the committed entries are in offset order already, so they are
  // compacted where they stand, and only the files added since are sorted
  // aside and merged in from the back.
  const uint32_t extra = userDataSize();
  const size_t count = entries_.size();
  const size_t prefix = std::min(sortedPrefix_, count);

  // 1. The live files added since the last commit, sorted, aside.
  std::vector<uint32_t>& added = orderScratch_;
  added.clear();
  for (size_t i = prefix; i < count; ++i)
    if (!entries_[i].deleted()) added.push_back(static_cast<uint32_t>(i));
  std::stable_sort(added.begin(), added.end(),
                   [this](uint32_t a, uint32_t b) { return entries_[a].byteOffset < entries_[b].byteOffset; });
  entriesScratch_.clear();
  userDataScratch_.resize(added.size() * extra);
  nameStartScratch_.clear();
  nameTextScratch_.clear();
  for (size_t k = 0; k < added.size(); ++k) {
    const uint32_t i = added[k];
    entriesScratch_.push_back(entries_[i]);
    if (extra) std::memcpy(userDataScratch_.data() + k * extra, userData_.data() + size_t{i} * extra, extra);
    if (hasNames_) {
      nameStartScratch_.push_back(static_cast<uint32_t>(nameTextScratch_.size()));
      nameTextScratch_.insert(nameTextScratch_.end(), nameText_.begin() + nameStart_[i],
                              nameText_.begin() + nameStart_[i + 1]);
    }
  }
  nameStartScratch_.push_back(static_cast<uint32_t>(nameTextScratch_.size()));

  // 2. The committed live files compacted forward, in order. A name moves
  //    to an offset no later than its own, and nameStart_[i + 1] is still
  //    the original when entry i is read.
  size_t kept = 0, keptText = 0;
  for (size_t i = 0; i < prefix; ++i) {
    if (entries_[i].deleted()) continue;
    if (kept != i) {
      entries_[kept] = entries_[i];
      if (extra) std::memmove(userData_.data() + kept * extra, userData_.data() + i * extra, extra);
    }
    if (hasNames_) {
      const size_t begin = nameStart_[i], length = nameStart_[i + 1] - begin;
      if (keptText != begin) std::memmove(nameText_.data() + keptText, nameText_.data() + begin, length);
      nameStart_[kept] = static_cast<uint32_t>(keptText);
      keptText += length;
    }
    ++kept;
  }

  // 3. The added files merged in from the back; each write lands at or
  //    after everything of the committed files still to be placed. The
  //    result is no larger than before, so it fits where the old was.
  const size_t total = kept + added.size();
  const size_t totalText = keptText + nameTextScratch_.size();
  size_t i = kept, j = added.size(), k = total, textEnd = totalText, keptEnd = keptText;
  while (j > 0) {
    --k;
    const bool takeAdded = i == 0 || entriesScratch_[j - 1].byteOffset >= entries_[i - 1].byteOffset;
    if (takeAdded) {
      --j;
      entries_[k] = entriesScratch_[j];
      if (extra) std::memcpy(userData_.data() + k * extra, userDataScratch_.data() + j * extra, extra);
      if (hasNames_) {
        const size_t length = nameStartScratch_[j + 1] - nameStartScratch_[j];
        textEnd -= length;
        std::memcpy(nameText_.data() + textEnd, nameTextScratch_.data() + nameStartScratch_[j], length);
        nameStart_[k] = static_cast<uint32_t>(textEnd);
      }
    } else {
      --i;
      entries_[k] = entries_[i];
      if (extra) std::memmove(userData_.data() + k * extra, userData_.data() + i * extra, extra);
      if (hasNames_) {
        const size_t begin = nameStart_[i], length = keptEnd - begin;
        keptEnd = begin;
        textEnd -= length;
        std::memmove(nameText_.data() + textEnd, nameText_.data() + begin, length);
        nameStart_[k] = static_cast<uint32_t>(textEnd);
      }
    }
  }
  // What is left, [0, i), already stands where it belongs.
  entries_.resize(total);
  userData_.resize(total * extra);
  if (hasNames_) {
    nameText_.resize(totalText);
    nameStart_.resize(total + 1);
    nameStart_[total] = static_cast<uint32_t>(totalText);
  }
  sortedPrefix_ = total;
  // Scratch that a large patch grew is not kept for the package's lifetime.
  if (entriesScratch_.capacity() > 65536) std::vector<FileEntry>().swap(entriesScratch_);
  buildHashTable();  // cannot fail: fewer entries than before, no live duplicates
}

bool Package::flushLocked() {
  if (readOnly_) return false;
  if (!dirty_) return true;
  // Deleted entries are dropped at every flush: their space is free once this
  // commit lands, and a package that is rarely closed cleanly (a killed app)
  // would otherwise collect them without end.
  dropDeletedAndSort();

  const uint32_t entrySize = header_.entrySize();
  const uint32_t extra = entrySize - kEntryBaseSize;
  StoredTable entryRaw;
  if (kEntryIsStoredForm && extra == 0) {
    entryRaw = {reinterpret_cast<const uint8_t*>(entries_.data()), entries_.size() * size_t{kEntryBaseSize}};
  } else {
    entryRawScratch_.resize(entries_.size() * size_t{entrySize});
    for (size_t i = 0; i < entries_.size(); ++i) {
      uint8_t* p = entryRawScratch_.data() + i * entrySize;
      encodeEntry(entries_[i], p);
      if (extra) std::memcpy(p + kEntryBaseSize, userData_.data() + i * extra, extra);
    }
    entryRaw = {entryRawScratch_.data(), entryRawScratch_.size()};
  }
  // After the drop above the name text is the raw name table.
  const StoredTable nameRaw{nameText_.data(), nameText_.size()};
  const uint32_t nameRawSize = static_cast<uint32_t>(nameRaw.size);
  // The entry table, the larger, compresses on a helper thread while this
  // one compresses the names and makes the backup and the flagged header
  // durable: steps 1 and 2 need none of the new tables. An early return
  // waits for the helper (the future's destructor).
  auto compress = [](StoredTable table, Bytes& packed) {
    StoredTable sliced;
    if (storeTableSliced(table.data, table.size, packed, sliced)) return sliced;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    const StoredTable stored = storeTable(table.data, table.size, packed, compressor);
    if (compressor) libdeflate_free_compressor(compressor);
    return stored;
  };
  std::future<StoredTable> entryTask;
  std::future<StoredTable> nameTask;
  if (entryRaw.size >= kHelperTableBytes) {
    try {
      entryTask = std::async(std::launch::async, compress, entryRaw, std::ref(entryTableScratch_));
    } catch (const std::system_error&) {
      // No thread to be had: this one compresses both.
    }
  }
  // A large name table compresses on a second helper, so this thread goes
  // straight on to the backup and the flagged header.
  if (nameRaw.size >= kHelperTableBytes) {
    try {
      nameTask = std::async(std::launch::async, compress, nameRaw, std::ref(nameTableScratch_));
    } catch (const std::system_error&) {
    }
  }

  auto failed = [this](const char* step) {
    kiln::log("package %s: flush failed at the %s: %s", filename_.c_str(), step, std::strerror(errno));
    return false;
  };
  // 1. The committed header and tables, durable beside the package.
  uint8_t committedHeader[kHeaderSize];
  PackageHeader committed = header_;
  committed.updating = 0;
  encodeHeader(committed, committedHeader);
  if (!writeFileDurably(backupPath(), {{committedHeader, kHeaderSize},
                                       {committedEntryTable_.data(), committedEntryTable_.size()},
                                       {committedNameTable_.data(), committedNameTable_.size()}}))
    return failed("backup");

  // 2. The header says a flush is under way.
  uint8_t raw[kHeaderSize];
  PackageHeader flagged = committed;
  flagged.updating = 1;
  encodeHeader(flagged, raw);
  if (!file_->writeAt(0, raw, kHeaderSize) || !file_->sync()) return failed("flagged header");

  const StoredTable nameTable = nameTask.valid() ? nameTask.get() : compress(nameRaw, nameTableScratch_);
  const StoredTable entryTable = entryTask.valid() ? entryTask.get() : compress(entryRaw, entryTableScratch_);

  // 3. New tables in space the committed state does not use; the sync also
  //    makes every file written since the last flush durable.
  const uint64_t offset = space_.allocate(uint64_t{entryTable.size} + nameTable.size);
  if (!file_->writeAt(offset, entryTable.data, entryTable.size) ||
      !file_->writeAt(offset + entryTable.size, nameTable.data, nameTable.size) || !file_->sync())
    return failed("tables");

  // 4. The clean header commits the new state.
  PackageHeader next = committed;
  std::memcpy(next.version, kVersion, 4);
  next.fileCount = static_cast<uint32_t>(entries_.size());
  next.fileEntryOffset = offset;
  next.filenameOffset = offset + entryTable.size;
  next.allFileEntrySize = static_cast<uint32_t>(entryTable.size);
  next.allFilenameSize = static_cast<uint32_t>(nameTable.size);
  next.originFilenamesSize = nameRawSize;
  next.fileEntrySize = entrySize;
  next.updating = 0;
  encodeHeader(next, raw);
  if (!file_->writeAt(0, raw, kHeaderSize) || !file_->sync()) return failed("header");

  header_ = next;
  keepCommitted(committedEntryTable_, entryTable, entryTableScratch_);
  keepCommitted(committedNameTable_, nameTable, nameTableScratch_);
  dirty_ = false;
  resetSpace();
  // 5. The backup is stale now; a leftover one is ignored beside a clean header.
  if (!removeFileIfPresent(backupPath())) kiln::log("package %s: cannot remove its backup", filename_.c_str());
  return true;
}

bool Package::patch(IPackage* source, Callback callback, void* userData, bool checkVersion) {
  if (!source || source == this || readOnly_) return false;
  // A patch lands whole or not at all: a file that cannot be carried drops
  // what the patch added so far, so no later flush commits half a patch.
  auto fail = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    rollbackLocked();
    std::vector<uint8_t>().swap(readScratch_);
    return false;
  };
  {
    // Changes made before the patch belong to their own commit.
    std::lock_guard<std::mutex> lock(mutex_);
    if (dirty_ && !flushLocked()) return false;
  }
  // Another package of ours hands its stored bytes over file to file (in the
  // kernel when both are on disk), never through a buffer of its own.
  auto* direct = dynamic_cast<Package*>(source);
  // Small stored files of a read-only source are read a window at a time
  // (its files lie one after another): one read for many files instead of
  // one each. Each file is still written on its own. A writable source
  // could reuse space under the window, so it is read per file.
  constexpr size_t kWindowBytes = 1u << 20;
  constexpr uint32_t kWindowedMax = 64 * 1024;
  const bool windowed = direct && direct->readOnly_ && direct->file_ && !direct->file_->inMemory();
  Bytes window;
  uint64_t windowStart = 0, windowEnd = 0;
  const uint64_t sourceSize = windowed ? direct->file_->size() : 0;
  const uint32_t count = source->getFileCount();
  char name[kMaxNameLength + 1];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t stored = 0, unpacked = 0, flags = 0, chunk = 0, version = 0;
    uint64_t contentHash = 0;
    if (!source->getFileInfo(i, name, sizeof name, &stored, &unpacked, &flags, &chunk, &contentHash, &version))
      return fail();
    if (flags & FILE_DELETE) continue;
    if (name[0] == '\0') {
      kiln::log("package %s: patch source %s has no file names", filename_.c_str(), source->packageFilename());
      return fail();
    }
    if (callback) callback(name, stored, userData);
    if (direct) {
      bool ok = true, found = true;
      {
        // The source's entry and the copy under both locks, so neither
        // package's flush moves the bytes meanwhile.
        std::scoped_lock both(direct->mutex_, mutex_);
        const int64_t at = direct->findEntry(stringHash(name));
        if (at < 0) {
          found = false;
        } else {
          const FileEntry e = direct->entries_[static_cast<size_t>(at)];
          const uint64_t end = e.byteOffset + e.packSize;
          if (windowed && e.packSize > 0 && e.packSize <= kWindowedMax && end <= sourceSize) {
            if (e.byteOffset < windowStart || end > windowEnd) {
              const size_t size = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, sourceSize - e.byteOffset));
              window.resize(size);
              windowStart = e.byteOffset;
              windowEnd = direct->file_->readAt(windowStart, window.data(), size) ? windowStart + size : 0;
            }
            ok = windowEnd != 0 &&
                 addPackDataLocked(name, {window.data() + (e.byteOffset - windowStart)}, e.originSize, e.flag,
                                   e.packSize, version, checkVersion, chunk);
          } else {
            ok = addPackDataLocked(name, {nullptr, direct->file_.get(), e.byteOffset}, e.originSize, e.flag,
                                   e.packSize, version, checkVersion, chunk);
          }
        }
      }
      if (!found)
        kiln::log("package %s: patch cannot read %s from %s", filename_.c_str(), name, source->packageFilename());
      if (!found || !ok) return fail();
      continue;
    }
    uint8_t* data = nullptr;
    if (stored > 0) {
      uint64_t hash = 0;
      data = source->readPackData(name, &hash, &unpacked, &flags, &stored);
      if (!data) {
        kiln::log("package %s: patch cannot read %s from %s", filename_.c_str(), name, source->packageFilename());
        return fail();
      }
    }
    bool ok;
    {
      // One file at a time, so readers on other threads are never held up
      // for the whole patch.
      std::lock_guard<std::mutex> lock(mutex_);
      ok = addPackDataLocked(name, {data}, unpacked, flags, stored, version, checkVersion, chunk);
    }
    std::free(data);
    if (!ok) return fail();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const bool ok = flushLocked();
  std::vector<uint8_t>().swap(readScratch_);
  return ok;
}

namespace {

void setOpenError(OpenError* error, OpenError::Kind kind, int code = 0) {
  if (error) *error = {kind, code};
}

void setFileError(OpenError* error, const char* path, int code) {
  (void)path;
  if (code == EWOULDBLOCK) {
    setOpenError(error, OpenError::InUse, code);
  } else {
    setOpenError(error, OpenError::System, code);
  }
}

}  // namespace

IPackage* open(const char* path, uint32_t flags, OpenError* error) {
  setOpenError(error, OpenError::None);
  if (!path || !*path) {
    setOpenError(error, OpenError::System, ENOENT);
    return nullptr;
  }
  const bool readOnly = (flags & OPEN_READONLY) != 0;
  const PackageFile::Lock lock =
      readOnly ? PackageFile::Lock::None : ((flags & OPEN_WAIT) ? PackageFile::Lock::Wait : PackageFile::Lock::Try);
  int code = 0;
  auto file = PackageFile::openFile(path, readOnly, lock, &code);
  if (!file) {
    setFileError(error, path, code);
    return nullptr;
  }
  auto package = std::make_unique<Package>(path, std::move(file), readOnly);
  if (!package->load((flags & OPEN_NO_FILENAME) == 0)) {
    setOpenError(error, OpenError::NotValid);
    return nullptr;
  }
  return package.release();
}

IPackage* openStream(const uint8_t* bytes, size_t size, uint32_t flags) {
  if (!bytes && size > 0) return nullptr;
  auto package = std::make_unique<Package>("", PackageFile::fromMemory(bytes, size), true);
  if (!package->load((flags & OPEN_NO_FILENAME) == 0)) return nullptr;
  return package.release();
}

IPackage* create(const char* path, uint32_t chunkSize, uint32_t userDataSize, OpenError* error) {
  setOpenError(error, OpenError::None);
  if (!path || !*path || chunkSize < kMinChunkSize || userDataSize > kMaxUserDataSize) {
    setOpenError(error, OpenError::System, EINVAL);
    return nullptr;
  }
  PackageHeader header;
  std::memcpy(header.signature, kSignature, 4);
  std::memcpy(header.version, kVersion, 4);
  header.headerSize = kHeaderSize;
  header.fileEntryOffset = kHeaderSize;
  header.filenameOffset = kHeaderSize;
  header.chunkSize = chunkSize;
  header.fileEntrySize = kEntryBaseSize + userDataSize;
  uint8_t raw[kHeaderSize];
  encodeHeader(header, raw);
  int code = 0;
  auto file = PackageFile::createLocked(path, raw, kHeaderSize, &code);
  if (!file) {
    if (code != EWOULDBLOCK) kiln::log("package %s: cannot create it: %s", path, std::strerror(code));
    setFileError(error, path, code);
    return nullptr;
  }
  auto package = std::make_unique<Package>(path, std::move(file), false);
  if (!package->load(true)) {
    setOpenError(error, OpenError::NotValid);
    return nullptr;
  }
  return package.release();
}

void close(IPackage* package) { delete package; }

}  // namespace zp
