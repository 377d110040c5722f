// Opening, validating and reading packages. Changes, flushing and patching
// are in PackageWrite.cpp.
#include "resource/Package.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/core/Log.h"

namespace zp {

// Turns a package's header and its two stored tables into checked state in memory, then answers
// lookups and reads by name hash. load goes through loadTables, or restoreFromBackup when the
// updating flag is set; both run checkHeader, then parseTables into one of these structs, which
// adoptTables moves into the package and indexes. That order matters, as the later steps rely on
// bounds the earlier ones proved. The stored bytes are kept beside the decoded forms because they
// become the committed copy that rollbackLocked parses again. The public queries and reads hold
// mutex_ throughout.
struct PackageTables {
  Bytes entryStored;
  Bytes nameStored;
  std::vector<FileEntry> entries;
  size_t sortedPrefix = 0;
  Bytes userData;
  Bytes nameText;
  std::vector<uint32_t> nameStart;
  bool hasNames = false;
};

namespace {

// Inflates one zlib stream that must produce exactly outSize bytes.
bool inflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  // An empty vector may give a null data pointer, so a stream of no contents inflates into this
  // byte instead.
  uint8_t dummy = 0;
  uLongf produced = static_cast<uLongf>(outSize);
  const int rc = ::uncompress(outSize ? out : &dummy, &produced, in, static_cast<uLong>(inSize));
  // A stream that ends early still returns Z_OK, so the length has to be compared too; one that
  // holds more than outSize fails with Z_BUF_ERROR.
  return rc == Z_OK && produced == outSize;
}

// The same for a whole table, through libdeflate (about twice zlib's speed;
// the same streams).
bool inflateTable(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  // Without memory for a decompressor the table still goes through zlib, which gives the same
  // answer more slowly.
  if (!d) return inflateExact(in, inSize, out, outSize);
  uint8_t dummy = 0;
  size_t produced = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress(d, in, inSize, outSize ? out : &dummy, outSize, &produced);
  libdeflate_free_decompressor(d);
  // Because produced is passed, libdeflate reports success for a stream shorter than outSize as
  // well; the comparison rejects it.
  return rc == LIBDEFLATE_SUCCESS && produced == outSize;
}

// Whether a compressed stream of storedSize bytes can honestly claim to
// inflate to unpackedSize.
// Hash slots per entry: at most half full, a probe or two per lookup.
constexpr uint64_t kSlotsPerEntry = 2;

// Run before buffers are sized from a claimed length, so a few stored bytes cannot ask for a huge
// allocation. Zero stored bytes can only claim zero unpacked ones.
bool plausibleRatio(uint64_t storedSize, uint64_t unpackedSize) {
  return unpackedSize <= storedSize * kMaxInflateRatio;
}

// Why tables are not valid. Opening checks every entry, so the text is only
// put together once something fails.
struct Fault {
  // Points at a string literal, so making a Fault allocates nothing; null means the tables passed.
  const char* what = nullptr;
  int64_t entry = -1;  // "entry N: what"
  int64_t at = -1;     // "what at N"
  explicit operator bool() const { return what != nullptr; }
  // {"size too large", 3} reads "entry 3: size too large", and {"two files share bytes", -1, 4096}
  // reads "two files share bytes at 4096".
  std::string text() const {
    if (!what) return {};
    std::string s;
    if (entry >= 0) s = "entry " + std::to_string(entry) + ": ";
    s += what;
    if (at >= 0) s += " at " + std::to_string(at);
    return s;
  }
};

// Returns the first reason the header cannot be used, or an empty string. Once it passes, both
// tables lie inside the file, do not overlap each other or the header, and have bounded decoded
// sizes, which is what lets the callers resize buffers straight from its fields.
std::string checkHeader(const PackageHeader& h, uint64_t fileSize, bool readOnly) {
  if (std::memcmp(h.signature, kSignature, 4) != 0) return "bad signature";
  if (h.headerSize != kHeaderSize) return "header size is not 128";
  // The version only binds a package that will be written; a read-only open accepts another one as
  // long as the remaining checks hold.
  if (!readOnly && std::memcmp(h.version, kVersion, 4) != 0) return "unsupported version";
  if (h.chunkSize < kMinChunkSize) return "chunk size below 4096";
  const uint32_t entrySize = h.entrySize();
  if (entrySize < kEntryBaseSize || entrySize - kEntryBaseSize > kMaxUserDataSize) return "bad entry size";
  if (h.fileCount > kMaxFileCount) return "too many entries";
  if (h.fileEntryOffset < kHeaderSize) return "entry table inside the header";
  // The offset is compared first so that the subtraction cannot wrap. In a file of 1000 bytes, a
  // table at 900 with 200 bytes fails because 200 is more than the 100 left.
  if (h.fileEntryOffset > fileSize || h.allFileEntrySize > fileSize - h.fileEntryOffset)
    return "entry table past the end of the file";
  const uint64_t entryEnd = h.fileEntryOffset + h.allFileEntrySize;
  // entryEnd cannot overflow, as the check above has already placed it within the file.
  if (h.filenameOffset < entryEnd) return "name table before the end of the entry table";
  if (h.filenameOffset > fileSize || h.allFilenameSize > fileSize - h.filenameOffset)
    return "name table past the end of the file";
  const uint64_t entryBytes = uint64_t{h.fileCount} * entrySize;
  if (entryBytes > kMaxTableSize) return "entry table too large";
  // Equal sizes mean the table is stored as is; any difference means it is compressed. parseTables
  // chooses by the same comparison, so the two must stay in step.
  if (entryBytes != h.allFileEntrySize && !plausibleRatio(h.allFileEntrySize, entryBytes))
    return "entry table size implausible";
  if (h.originFilenamesSize > kMaxTableSize) return "name table too large";
  if (h.originFilenamesSize != h.allFilenameSize && !plausibleRatio(h.allFilenameSize, h.originFilenamesSize))
    return "name table size implausible";
  return {};
}

// Ranges are half open and an empty one overlaps nothing: 100 bytes at 128 end at 228 and do not
// touch a range that starts at 228.
bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) {
  return aSize > 0 && bSize > 0 && a < b + bSize && b < a + aSize;
}

// Checks each entry and that no two live files share bytes. Tables we wrote
// are in offset order, so sharing is found in the same pass; only tables in
// some other order are sorted. sortedPrefix: how many leading entries are in
// offset order.
Fault checkEntries(const PackageHeader& h, uint64_t fileSize, const std::vector<FileEntry>& entries,
                   size_t& sortedPrefix) {
  // Stays at the full count until the first entry that starts below its predecessor. Offsets 128,
  // 500, 300 give a prefix of 2. Deleted entries count here too, as this test comes before they
  // are skipped.
  sortedPrefix = entries.size();
  bool ordered = true;
  uint64_t lastOffset = 0, lastEnd = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& e = entries[i];
    if (sortedPrefix == entries.size() && i > 0 && e.byteOffset < entries[i - 1].byteOffset) sortedPrefix = i;
    if (e.deleted()) continue;  // never read; its space is free
    const auto entry = static_cast<int64_t>(i);
    if (e.packSize > kMaxFileSize || e.originSize > kMaxFileSize) return {"size too large", entry};
    // Together with the ratio check below, this means an entry with no stored bytes also has no
    // contents, whether it is compressed or not.
    if (!e.compressed() && e.packSize != e.originSize) return {"raw entry with two sizes", entry};
    if (e.compressed() && !plausibleRatio(e.packSize, e.originSize)) return {"unpacked size implausible", entry};
    if (e.packSize == 0) continue;  // occupies nothing; never read
    if (e.byteOffset < kHeaderSize) return {"data inside the header", entry};
    // By subtraction again, so that a huge offset cannot wrap past the check.
    if (e.byteOffset > fileSize || e.packSize > fileSize - e.byteOffset)
      return {"data past the end of the file", entry};
    // A file over the tables would be read as contents, and a later write to either would damage
    // the other.
    if (overlaps(e.byteOffset, e.packSize, h.fileEntryOffset, h.allFileEntrySize) ||
        overlaps(e.byteOffset, e.packSize, h.filenameOffset, h.allFilenameSize))
      return {"data overlaps the tables", entry};
    // Once the order is broken, the single pass can no longer prove that files are apart. The
    // checks above still run for the remaining entries, and sharing is left to the sort below.
    if (!ordered) continue;
    if (e.byteOffset < lastOffset) {
      ordered = false;
    } else if (e.byteOffset < lastEnd) {
      // With a live file at 128 to 228, a next one at 200 lands here and is reported at 200. Two
      // files at the same offset land here as well, since equal offsets do not count as out of
      // order.
      return {"two files share bytes", -1, static_cast<int64_t>(e.byteOffset)};
    } else {
      lastOffset = e.byteOffset;
      lastEnd = e.end();
    }
  }
  if (ordered) return {};
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  for (const FileEntry& e : entries)
    if (!e.deleted() && e.packSize > 0) extents.push_back({e.byteOffset, e.packSize});
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  // After sorting by start, comparing neighbours is enough: if two extents overlap, the one right
  // after the earlier of them starts no later than the other and so overlaps it too.
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].offset < extents[i - 1].end())
      return {"two files share bytes", -1, static_cast<int64_t>(extents[i].offset)};
  return {};
}

// Finds where each name starts in text (names each ended by '\n', the last
// one perhaps by the end of the table), checking each name and, in the same
// pass, that a live entry's name hashes to its entry.
Fault splitNames(Bytes& text, const std::vector<FileEntry>& entries, std::vector<uint32_t>& starts) {
  const size_t count = entries.size();
  // The scan below has no bounds test and relies on this last newline to stop it. This is also why
  // parseTables reserves one byte more than the text.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  starts.clear();
  starts.reserve(count + 1);
  const uint8_t* p = text.data();
  const size_t size = text.size();
  size_t pos = 0;
  while (pos < size) {
    const size_t begin = pos;
    unsigned char c;
    // The final '\n' ends the scan.
    while ((c = p[pos]) >= 0x20 && c != 0x7F) ++pos;
    const size_t length = pos - begin;
    // A NUL would cut the name short in every caller; control bytes end up in
    // paths and terminals.
    if (c != '\n') return {"name holds a NUL or control byte"};
    if (length == 0) return {"empty name"};
    if (length > kMaxNameLength) return {"name longer than 1024 bytes"};
    const size_t index = starts.size();
    // Must come before entries[index] is touched, or a table with a surplus name would read past
    // the entries.
    if (index == count) return {"more names than entries"};
    // A live file whose name does not hash to its entry could never be found.
    if (!entries[index].deleted() && stringHash({reinterpret_cast<const char*>(p + begin), length}) != entries[index].nameHash)
      return {"name does not match its hash", static_cast<int64_t>(index)};
    // Names are paired with entries by position alone, so a deleted entry keeps its line too, and
    // that line must still be a valid name.
    starts.push_back(static_cast<uint32_t>(begin));
    ++pos;
  }
  if (starts.size() != count) return {"fewer names than entries"};
  // The extra start at the end lets the length of the last name be found like the others.
  // "a\nbc\n" gives 0, 2, 5: name 1 begins at 2 and ends before the newline at 4.
  starts.push_back(static_cast<uint32_t>(size));
  return {};
}

// Decodes and checks stored tables against the header that describes them.
std::string parseTables(const PackageHeader& h, uint64_t fileSize, bool readNames, PackageTables& t) {
  // Expects a header that passed checkHeader and t.entryStored already filled, plus t.nameStored
  // if names are wanted. Returns an empty string on success; after a failure t is partly filled
  // and must not be adopted.
  const uint32_t entrySize = h.entrySize();
  const size_t entryBytes = static_cast<size_t>(uint64_t{h.fileCount} * entrySize);
  const uint32_t extra = entrySize - kEntryBaseSize;
  t.entries.resize(h.fileCount);
  t.userData.resize(size_t{h.fileCount} * extra);
  if (t.entryStored.size() != entryBytes && extra == 0) {
    // A decoded entry takes exactly its stored bytes: the table inflates
    // into the entries themselves and is decoded in place, sparing a second
    // table's worth of fresh pages.
    static_assert(sizeof(FileEntry) == kEntryBaseSize && std::is_trivially_copyable_v<FileEntry>);
    auto* bytes = reinterpret_cast<uint8_t*>(t.entries.data());
    if (!inflateTable(t.entryStored.data(), t.entryStored.size(), bytes, entryBytes))
      return "entry table does not inflate to its size";
    if constexpr (!kEntryIsStoredForm) {
      for (uint32_t i = 0; i < h.fileCount; ++i) {
        // Source and destination are the same bytes, so the entry is decoded into a local first;
        // decoding straight into place could overwrite fields not read yet.
        const FileEntry e = decodeEntry(bytes + size_t{i} * kEntryBaseSize);
        t.entries[i] = e;
      }
    }
  } else {
    Bytes raw;
    const uint8_t* table = t.entryStored.data();
    if (t.entryStored.size() != entryBytes) {
      raw.resize(entryBytes);
      if (!inflateTable(t.entryStored.data(), t.entryStored.size(), raw.data(), raw.size()))
        return "entry table does not inflate to its size";
      table = raw.data();
    }
    // Each stored record is the base entry followed by extra bytes of user data. The two are split
    // into parallel arrays, so the user data of entry i begins at i * extra: with 8 extra bytes,
    // entry 3 has bytes 24 to 31.
    for (uint32_t i = 0; i < h.fileCount; ++i) {
      const uint8_t* p = table + size_t{i} * entrySize;
      t.entries[i] = decodeEntry(p);
      if (extra) std::memcpy(t.userData.data() + size_t{i} * extra, p + kEntryBaseSize, extra);
    }
  }
  // Has to precede splitNames, which relies on the entries' deleted flags and hashes, and it also
  // sets the sorted prefix.
  if (const Fault fault = checkEntries(h, fileSize, t.entries, t.sortedPrefix)) return fault.text();

  t.nameText.clear();
  t.nameStart.clear();
  if (!readNames) return {};
  if (h.fileCount == 0) {
    // Keeps the rule that there is one more start than there are entries, which validate checks
    // even for an empty package.
    t.nameStart.push_back(0);
    return {};
  }
  if (t.nameStored.empty()) return "entries without a name table";
  // The same size as the original text means it was stored as is.
  if (t.nameStored.size() == h.originFilenamesSize) {
    t.nameText.reserve(t.nameStored.size() + 1);
    t.nameText.assign(t.nameStored.begin(), t.nameStored.end());
  } else {
    t.nameText.reserve(size_t{h.originFilenamesSize} + 1);
    t.nameText.resize(h.originFilenamesSize);
    if (!inflateTable(t.nameStored.data(), t.nameStored.size(), t.nameText.data(), t.nameText.size()))
      return "name table does not inflate to its size";
  }
  if (const Fault fault = splitNames(t.nameText, t.entries, t.nameStart)) return fault.text();
  return {};
}

// The information getters' out-parameters; any of them may be null.
void copyEntryInfo(const FileEntry& e, uint32_t* storedSize, uint32_t* unpackedSize, uint32_t* flags,
                   uint32_t* chunkSize, uint64_t* contentHash, uint32_t* version) {
  if (storedSize) *storedSize = e.packSize;
  if (unpackedSize) *unpackedSize = e.originSize;
  if (flags) *flags = e.flag;
  if (chunkSize) *chunkSize = e.chunkSize;
  if (contentHash) *contentHash = e.contentHash;
  if (version) *version = e.version;
}

}  // namespace

// A package held in memory is read-only whatever the caller asked for.
Package::Package(std::string filename, std::unique_ptr<PackageFile> file, bool readOnly)
    : filename_(std::move(filename)), file_(std::move(file)), readOnly_(readOnly || file_->inMemory()) {}

bool Package::load(bool readNames) {
  readNames = readNames || !readOnly_;  // a writable package rewrites the name table
  // A reader takes no lock, so a writer may commit while it reads: the header
  // is read before the file's size (a commit only appends before it writes
  // the header), and a reader whose tables do not check out reads again while
  // the header keeps changing under it.
  for (int attempt = 0;; ++attempt) {
    uint8_t raw[kHeaderSize];
    if (!file_->readAt(0, raw, kHeaderSize)) {
      kiln::log("package %s: shorter than its header", filename_.c_str());
      return false;
    }
    const PackageHeader header = decodeHeader(raw);
    // A set flag marks a flush that did not finish, so the tables the header names are not taken
    // at face value.
    if (header.updating != 0) return restoreFromBackup(readNames, header);
    std::string why;
    if (loadTables(readNames, header, why)) return true;
    uint8_t again[kHeaderSize];
    // Only a reader tries again, and only when the header bytes differ from those it started with;
    // an unchanged header means the tables really are bad. The limit allows 20 retries after the
    // first attempt, so a busy writer cannot hold a reader here for ever.
    const bool moved = readOnly_ && attempt < 20 && file_->readAt(0, again, kHeaderSize) &&
                       std::memcmp(raw, again, kHeaderSize) != 0;
    if (!moved) {
      kiln::log("package %s is not valid: %s", filename_.c_str(), why.c_str());
      return false;
    }
  }
}

// why serves as both the state and the message: each step runs only while it is still empty, and
// the first failure is what load logs.
bool Package::loadTables(bool readNames, const PackageHeader& header, std::string& why) {
  const uint64_t fileSize = file_->size();

  Tables tables;
  why = checkHeader(header, fileSize, readOnly_);
  if (why.empty()) {
    // checkHeader has limited both sizes to what the file holds, so these allocations cannot
    // exceed the file's own size.
    tables.entryStored.resize(header.allFileEntrySize);
    // Without names the buffer stays empty, and the second read below asks for zero bytes.
    if (readNames) tables.nameStored.resize(header.allFilenameSize);
    if (!file_->readAt(header.fileEntryOffset, tables.entryStored.data(), tables.entryStored.size()) ||
        !file_->readAt(header.filenameOffset, tables.nameStored.data(), tables.nameStored.size()))
      why = "tables unreadable";
  }
  if (why.empty()) {
    tables.hasNames = readNames;
    why = parseTables(header, fileSize, readNames, tables);
  }
  if (why.empty() && !adoptTables(header, std::move(tables))) why = "two files with the same name hash";
  if (!why.empty()) return false;
  if (!readOnly_) {
    // A clean header means any backup beside it is from a finished flush.
    removeFileIfPresent(backupPath() + ".tmp");
    removeFileIfPresent(backupPath());
  }
  return true;
}

// Tries two sources in turn: the backup file, then the tables named by the package's own header.
// Both pass the same checks as a normal open, and the function fails only when neither yields
// usable tables.
bool Package::restoreFromBackup(bool readNames, const PackageHeader& fileHeader) {
  const uint64_t fileSize = file_->size();
  PackageHeader header;
  Tables tables;
  tables.hasNames = readNames;
  std::string why = "no backup";
  std::vector<uint8_t> backup;
  if (!file_->inMemory() && readWholeFile(backupPath(), backup, kHeaderSize + 2 * kMaxTableSize)) {
    why = "backup shorter than its header";
    if (backup.size() >= kHeaderSize) {
      header = decodeHeader(backup.data());
      // The backup describes the state before the interrupted flush, so it is adopted as a
      // finished one.
      header.updating = 0;
      // The offsets in the backup's header refer to the package, so they are checked against the
      // package's size and not the backup's.
      why = checkHeader(header, fileSize, readOnly_);
      // The backup holds the header, the stored entry table and the stored name table back to
      // back, without the gaps they may have in the package.
      const uint64_t need = uint64_t{kHeaderSize} + header.allFileEntrySize + header.allFilenameSize;
      if (why.empty() && need > backup.size()) why = "backup shorter than its tables";
      if (why.empty()) {
        const auto* entryBegin = backup.data() + kHeaderSize;
        const auto* nameBegin = entryBegin + header.allFileEntrySize;
        tables.entryStored.assign(entryBegin, nameBegin);
        if (readNames) tables.nameStored.assign(nameBegin, nameBegin + header.allFilenameSize);
        why = parseTables(header, fileSize, readNames, tables);
      }
    }
  }
  if (!why.empty()) {
    // The flag was set but the backup is missing or unusable: the tables the
    // header names were never overwritten before the flush completed.
    kiln::log("package %s: backup not used (%s); trying its own tables", filename_.c_str(), why.c_str());
    header = fileHeader;
    header.updating = 0;
    // Starts from fresh tables, so nothing that a failed parse of the backup left behind can mix
    // with the package's own.
    tables = Tables{};
    tables.hasNames = readNames;
    why = checkHeader(header, fileSize, readOnly_);
    if (why.empty()) {
      tables.entryStored.resize(header.allFileEntrySize);
      if (readNames) tables.nameStored.resize(header.allFilenameSize);
      if (!file_->readAt(header.fileEntryOffset, tables.entryStored.data(), tables.entryStored.size()) ||
          !file_->readAt(header.filenameOffset, tables.nameStored.data(), tables.nameStored.size()))
        why = "tables unreadable";
    }
    if (why.empty())
      why = parseTables(header, fileSize, readNames, tables);
  }
  if (why.empty() && !adoptTables(header, std::move(tables))) why = "two files with the same name hash";
  if (!why.empty()) {
    kiln::log("package %s is not valid: interrupted flush cannot be restored (%s)", filename_.c_str(), why.c_str());
    return false;
  }
  kiln::log("package %s: restored the tables of an interrupted flush", filename_.c_str());
  if (readOnly_) return true;  // in memory only; the file stays as found
  // Commit the restored state afresh: a new backup, new tables, a clean header.
  dirty_ = true;
  // A failed commit does not fail the open, because the restored tables are already adopted and
  // can be read.
  if (!flushLocked()) kiln::log("package %s: restored state not yet committed", filename_.c_str());
  return true;
}

// Replaces the whole table state at once. The stored bytes are kept as the committed copy for
// rollbackLocked. The hash table is built from entries_ and the free space from header_ and
// entries_, so both come after the moves; loaded_ is set only once the index has accepted the
// entries.
bool Package::adoptTables(const PackageHeader& header, Tables&& tables) {
  header_ = header;
  committedEntryTable_ = std::move(tables.entryStored);
  committedNameTable_ = std::move(tables.nameStored);
  entries_ = std::move(tables.entries);
  sortedPrefix_ = tables.sortedPrefix;
  userData_ = std::move(tables.userData);
  nameText_ = std::move(tables.nameText);
  nameStart_ = std::move(tables.nameStart);
  hasNames_ = tables.hasNames;
  if (!buildHashTable()) return false;
  // Only a writer places new bytes.
  if (!readOnly_) resetSpace();
  loaded_ = true;
  return true;
}

// Drops uncommitted changes by parsing the committed tables again, as an open would. The caller
// must hold the lock, and header_ must still describe the committed tables.
bool Package::rollbackLocked() {
  if (!dirty_) return true;
  Tables tables;
  tables.hasNames = hasNames_;
  // Copied, not moved, so the committed bytes survive if parsing fails.
  tables.entryStored = committedEntryTable_;
  tables.nameStored = committedNameTable_;
  std::string why = parseTables(header_, file_->size(), hasNames_, tables);
  // adoptTables assigns header_ from its argument, so it gets a copy and not a reference to the
  // member itself.
  const PackageHeader header = header_;
  if (why.empty() && !adoptTables(header, std::move(tables))) why = "two files with the same name hash";
  if (!why.empty()) {
    kiln::log("package %s: cannot return to the committed state (%s)", filename_.c_str(), why.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

// Rebuilds the record of occupied space from the live entries and the two committed tables. The
// tables count as used so that new data is not placed over them while the header still points
// there.
void Package::resetSpace() {
  std::vector<Extent> used;
  used.reserve(entries_.size() + 2);
  // The tables go in at their place among the entries, which are in offset
  // order after an open or a flush, so the space needs no sort.
  const Extent tables[2] = {{header_.fileEntryOffset, header_.allFileEntrySize},
                            {header_.filenameOffset, header_.allFilenameSize}};
  // Counts the tables already placed. With tables at 5000 and 6000 and files at 128 and 7000, the
  // extents come out as 128, 5000, 6000, 7000.
  size_t next = 0;
  for (const FileEntry& e : entries_) {
    if (e.deleted() || e.packSize == 0) continue;
    while (next < 2 && tables[next].offset <= e.byteOffset) used.push_back(tables[next++]);
    used.push_back({e.byteOffset, e.packSize});
  }
  while (next < 2) used.push_back(tables[next++]);
  space_.reset(std::move(used), kHeaderSize);
}

// Starts at 256 slots and doubles until there are two per entry: 1000 entries need 2000 slots and
// get 2048, which is 11 bits. Fails if the largest permitted table is still too small, or if two
// live entries share a name hash.
bool Package::buildHashTable() {
  uint32_t bits = 8;
  while ((uint64_t{1} << bits) < kSlotsPerEntry * entries_.size() && bits < kMaxHashBits) ++bits;
  if ((uint64_t{1} << bits) < kSlotsPerEntry * entries_.size()) return false;
  hashBits_ = bits;
  hashMask_ = (1u << bits) - 1;
  // -1 marks an empty slot, which is what ends a probe.
  hashTable_.assign(size_t{1} << bits, -1);
  for (uint32_t i = 0; i < entries_.size(); ++i)
    if (!insertHash(i)) return false;
  return true;
}

// Expects the entry to be in entries_ already. When the table has become too full it is rebuilt
// from all entries, which places this one as well, so the result is returned directly. The rebuild
// calls back here, but with a table large enough that it does not grow again.
bool Package::insertHash(uint32_t index) {
  if (kSlotsPerEntry * entries_.size() > hashTable_.size() && hashBits_ < kMaxHashBits) return buildHashTable();
  const FileEntry& entry = entries_[index];
  // The low bits of the hash pick the home slot and the mask wraps the probe: with 256 slots, a
  // hash ending in 0x1FF starts at slot 255 and goes on to slot 0.
  uint32_t slot = static_cast<uint32_t>(entry.nameHash) & hashMask_;
  for (size_t probes = 0; probes < hashTable_.size(); ++probes, slot = (slot + 1) & hashMask_) {
    const int32_t other = hashTable_[slot];
    if (other < 0) {
      hashTable_[slot] = static_cast<int32_t>(index);
      return true;
    }
    const FileEntry& o = entries_[static_cast<size_t>(other)];
    // Deleted entries take slots but do not conflict, so a name may come back after its entry was
    // deleted. An equal hash shares the home slot, so a live duplicate is met before the first
    // empty slot.
    if (!entry.deleted() && !o.deleted() && o.nameHash == entry.nameHash) return false;
  }
  return false;
}

// Returns the index of the live entry, or -1. Names are not compared: the 64-bit hash alone
// decides, which works because insertHash refuses two live entries with the same one. Deleted
// entries are stepped over, not stopped at, since the entry sought may lie behind them.
int64_t Package::findEntry(uint64_t hash) const {
  if (hashTable_.empty()) return -1;
  uint32_t slot = static_cast<uint32_t>(hash) & hashMask_;
  for (size_t probes = 0; probes < hashTable_.size(); ++probes, slot = (slot + 1) & hashMask_) {
    const int32_t index = hashTable_[slot];
    if (index < 0) return -1;
    const FileEntry& e = entries_[static_cast<size_t>(index)];
    if (!e.deleted() && e.nameHash == hash) return index;
  }
  return -1;
}

// Copies the bytes as stored, still compressed if the entry is; out must have room for packSize
// bytes.
bool Package::readStored(const FileEntry& entry, uint8_t* out) const {
  return file_->readAt(entry.byteOffset, out, entry.packSize);
}

bool Package::hasFile(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty file counts as present here, although readFile returns null for it.
  return findEntry(stringHash(name)) >= 0;
}

// Returns a malloc'd buffer that the caller must free, or null for a missing name, an empty file
// or a failed read, with *size left at 0. The optional terminator is not counted in *size.
uint8_t* Package::readFile(const char* name, uint32_t* size, bool addTerminator) {
  if (size) *size = 0;
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return nullptr;
  const FileEntry& e = entries_[static_cast<size_t>(index)];
  if (e.packSize == 0) return nullptr;
  // Widened before the addition so that the terminator's byte cannot wrap a 32-bit size.
  const size_t outSize = size_t{e.originSize} + (addTerminator ? 1 : 0);
  // A compressed entry may hold zero bytes of contents, and malloc(0) may return null, which would
  // look like a lack of memory.
  auto* out = static_cast<uint8_t*>(std::malloc(std::max<size_t>(outSize, 1)));
  if (!out) return nullptr;
  bool ok;
  if (!e.compressed()) {
    ok = readStored(e, out);
    if (!ok) kiln::log("read %s fail: package %s is shorter than its tables say", name, filename_.c_str());
  } else {
    // The scratch buffer is shared by reads under the lock, so repeated small reads do not
    // allocate it again.
    readScratch_.resize(e.packSize);
    ok = readStored(e, readScratch_.data());
    if (!ok) {
      kiln::log("read %s fail: package %s is shorter than its tables say", name, filename_.c_str());
    } else if (!inflateExact(readScratch_.data(), e.packSize, out, e.originSize)) {
      kiln::log("read %s fail, dstlen != entry.originSize! return null", name);
      ok = false;
    }
    // Above 1 MiB the memory is given back, so one large file does not keep it for the package's
    // lifetime. Swapping with an empty vector frees it, which clear would not.
    if (readScratch_.capacity() > (1u << 20)) std::vector<uint8_t>().swap(readScratch_);
  }
  if (!ok) {
    std::free(out);
    return nullptr;
  }
  if (addTerminator) out[e.originSize] = 0;
  if (size) *size = e.originSize;
  return out;
}

// Hands out the stored bytes without inflating them, in a malloc'd buffer the caller must free;
// flags and unpackedSize tell the caller how to unpack them.
uint8_t* Package::readPackData(const char* name, uint64_t* hash, uint32_t* unpackedSize, uint32_t* flags,
                               uint32_t* storedSize) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return nullptr;
  const FileEntry& e = entries_[static_cast<size_t>(index)];
  // Filled before the empty check, so an empty file gives null with its information set, while an
  // unknown name leaves the outputs untouched.
  if (hash) *hash = e.nameHash;
  copyEntryInfo(e, storedSize, unpackedSize, flags, nullptr, nullptr, nullptr);
  if (e.packSize == 0) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(e.packSize));
  if (!out) return nullptr;
  if (!readStored(e, out)) {
    kiln::log("read %s fail: package %s is shorter than its tables say", name, filename_.c_str());
    std::free(out);
    return nullptr;
  }
  return out;
}

uint32_t Package::getFileCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Deleted entries are included, which makes this the upper limit for the index that getFileInfo
  // takes.
  return static_cast<uint32_t>(entries_.size());
}

bool Package::getFileInfo(uint32_t index, char* nameBuffer, uint32_t nameCapacity, uint32_t* storedSize,
                          uint32_t* unpackedSize, uint32_t* flags, uint32_t* chunkSize, uint64_t* contentHash,
                          uint32_t* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= entries_.size()) return false;
  const FileEntry& e = entries_[index];
  if (nameBuffer && nameCapacity > 0) {
    // Gives an empty name when the package was opened without its names.
    const std::string_view name = hasNames_ ? nameAt(index) : std::string_view();
    // Cuts the name to leave room for the terminator: with a capacity of 8, "textures" becomes
    // "texture".
    const size_t n = std::min<size_t>(name.size(), nameCapacity - 1);
    if (n) std::memcpy(nameBuffer, name.data(), n);
    nameBuffer[n] = '\0';
  }
  copyEntryInfo(e, storedSize, unpackedSize, flags, chunkSize, contentHash, version);
  return true;
}

bool Package::getFileInfo(const char* name, uint32_t* storedSize, uint32_t* unpackedSize, uint32_t* flags,
                          uint32_t* chunkSize, uint64_t* contentHash, uint32_t* version) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return false;
  const FileEntry& e = entries_[static_cast<size_t>(index)];
  copyEntryInfo(e, storedSize, unpackedSize, flags, chunkSize, contentHash, version);
  return true;
}

uint32_t Package::getFileUserDataSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return userDataSize();
}

bool Package::readFileUserData(const char* name, uint8_t* bytes, uint32_t size) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return false;
  // Copies no more than each entry holds. A larger request still returns true, and the bytes past
  // that length are left as they were.
  const uint32_t n = std::min(size, userDataSize());
  if (n) std::memcpy(bytes, userData_.data() + static_cast<size_t>(index) * userDataSize(), n);
  return true;
}

bool Package::dirty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_;
}

// Checks the rules that the other methods rely on and returns the first one broken, or an empty
// string. It walks all entries and sorts the live ones, so its cost grows with the package.
std::string Package::validate() {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = entries_.size();
  if (hasNames_ && nameStart_.size() != count + 1) return "names and entries differ in number";
  if (hasNames_) {
    if (nameStart_[0] != 0 || nameStart_[count] != nameText_.size()) return "name text and starts differ";
    for (size_t i = 0; i < count; ++i)
      if (nameStart_[i + 1] <= nameStart_[i] || nameText_[nameStart_[i + 1] - 1] != '\n')
        return "a name is not ended by a newline";
  }
  if (sortedPrefix_ > count) return "sorted prefix past the entries";
  // Covers only the prefix; entries after it may be in any order.
  for (size_t i = 1; i < sortedPrefix_; ++i)
    if (entries_[i].byteOffset < entries_[i - 1].byteOffset) return "sorted prefix out of order";
  if (userData_.size() != count * userDataSize()) return "user data does not match the entries";
  if (hashTable_.size() != (size_t{1} << hashBits_) || hashMask_ != hashTable_.size() - 1) return "bad hash mask";
  if (kSlotsPerEntry * count > hashTable_.size() && hashBits_ < kMaxHashBits) return "hash table too full";
  // Each entry, deleted or not, must sit in exactly one slot: seen catches an index stored twice,
  // and the filled count catches one left out.
  std::vector<uint8_t> seen(count, 0);
  size_t filled = 0;
  for (int32_t index : hashTable_) {
    if (index < 0) continue;
    if (static_cast<size_t>(index) >= count || seen[static_cast<size_t>(index)]) return "bad hash table index";
    seen[static_cast<size_t>(index)] = 1;
    ++filled;
  }
  if (filled != count) return "hash table misses entries";
  std::vector<Extent> live;
  for (size_t i = 0; i < count; ++i) {
    const FileEntry& e = entries_[i];
    if (e.deleted()) continue;
    if (hasNames_ && stringHash(nameAt(i)) != e.nameHash) return "name hash mismatch at " + std::string(nameAt(i));
    // Proves that no empty slot interrupts the probe from the entry's home slot, and that no other
    // live entry answers to its hash.
    if (findEntry(e.nameHash) != static_cast<int64_t>(i)) return "live entry not found by its hash";
    if (e.packSize == 0) continue;
    // Only a writable package fills space_, in adoptTables, so a reader has nothing to compare
    // here.
    if (!readOnly_ && space_.isFree(e.byteOffset, e.packSize)) return "live data in free space";
    live.push_back({e.byteOffset, e.packSize});
  }
  std::sort(live.begin(), live.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < live.size(); ++i)
    if (live[i].offset < live[i - 1].end()) return "two live files share bytes";
  // header_ names the committed tables, which must stay intact until a new header replaces it,
  // even while changes are pending.
  for (const Extent& e : live)
    if (overlaps(e.offset, e.size, header_.fileEntryOffset, header_.allFileEntrySize) ||
        overlaps(e.offset, e.size, header_.filenameOffset, header_.allFilenameSize))
      return "live data overlaps the committed tables";
  if (readOnly_) return {};
  if (header_.allFileEntrySize > 0 && space_.isFree(header_.fileEntryOffset, header_.allFileEntrySize))
    return "committed entry table in free space";
  if (header_.allFilenameSize > 0 && space_.isFree(header_.filenameOffset, header_.allFilenameSize))
    return "committed name table in free space";
  return space_.validate();
}

}  // namespace zp
