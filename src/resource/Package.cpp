// Opening, validating and reading packages. Changes, flushing and patching
// are in PackageWrite.cpp.
#include "resource/Package.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"

namespace zp {

struct Package::Tables {
  std::vector<uint8_t> entryStored;
  std::vector<uint8_t> nameStored;
  std::vector<FileEntry> entries;
  std::vector<uint8_t> userData;
  std::vector<std::string> names;
  bool hasNames = false;
};

namespace {

// Inflates one zlib stream that must produce exactly outSize bytes.
bool inflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  uint8_t dummy = 0;
  uLongf produced = static_cast<uLongf>(outSize);
  const int rc = ::uncompress(outSize ? out : &dummy, &produced, in, static_cast<uLong>(inSize));
  return rc == Z_OK && produced == outSize;
}

// Whether a compressed stream of storedSize bytes can honestly claim to
// inflate to unpackedSize.
bool plausibleRatio(uint64_t storedSize, uint64_t unpackedSize) {
  return unpackedSize <= storedSize * kMaxInflateRatio;
}

std::string checkHeader(const PackageHeader& h, uint64_t fileSize, bool readOnly) {
  if (std::memcmp(h.signature, kSignature, 4) != 0) return "bad signature";
  if (h.headerSize != kHeaderSize) return "header size is not 128";
  if (!readOnly && std::memcmp(h.version, kVersion, 4) != 0) return "unsupported version";
  if (h.chunkSize < kMinChunkSize) return "chunk size below 4096";
  const uint32_t entrySize = h.entrySize();
  if (entrySize < kEntryBaseSize || entrySize - kEntryBaseSize > kMaxUserDataSize) return "bad entry size";
  if (h.fileCount > kMaxFileCount) return "too many entries";
  if (h.fileEntryOffset < kHeaderSize) return "entry table inside the header";
  if (h.fileEntryOffset > fileSize || h.allFileEntrySize > fileSize - h.fileEntryOffset)
    return "entry table past the end of the file";
  const uint64_t entryEnd = h.fileEntryOffset + h.allFileEntrySize;
  if (h.filenameOffset < entryEnd) return "name table before the end of the entry table";
  if (h.filenameOffset > fileSize || h.allFilenameSize > fileSize - h.filenameOffset)
    return "name table past the end of the file";
  const uint64_t entryBytes = uint64_t{h.fileCount} * entrySize;
  if (entryBytes > kMaxTableSize) return "entry table too large";
  if (entryBytes != h.allFileEntrySize && !plausibleRatio(h.allFileEntrySize, entryBytes))
    return "entry table size implausible";
  if (h.originFilenamesSize > kMaxTableSize) return "name table too large";
  if (h.originFilenamesSize != h.allFilenameSize && !plausibleRatio(h.allFilenameSize, h.originFilenamesSize))
    return "name table size implausible";
  return {};
}

bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) {
  return aSize > 0 && bSize > 0 && a < b + bSize && b < a + aSize;
}

std::string checkEntries(const PackageHeader& h, uint64_t fileSize, const std::vector<FileEntry>& entries) {
  std::vector<Extent> extents;
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& e = entries[i];
    if (e.deleted()) continue;  // never read; its space is free
    const std::string where = "entry " + std::to_string(i) + ": ";
    if (e.packSize > kMaxFileSize || e.originSize > kMaxFileSize) return where + "size too large";
    if (!e.compressed() && e.packSize != e.originSize) return where + "raw entry with two sizes";
    if (e.compressed() && !plausibleRatio(e.packSize, e.originSize)) return where + "unpacked size implausible";
    if (e.packSize == 0) continue;  // occupies nothing; never read
    if (e.byteOffset < kHeaderSize) return where + "data inside the header";
    if (e.byteOffset > fileSize || e.packSize > fileSize - e.byteOffset) return where + "data past the end of the file";
    if (overlaps(e.byteOffset, e.packSize, h.fileEntryOffset, h.allFileEntrySize) ||
        overlaps(e.byteOffset, e.packSize, h.filenameOffset, h.allFilenameSize))
      return where + "data overlaps the tables";
    extents.push_back({e.byteOffset, e.packSize});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].offset < extents[i - 1].end()) return "two files share bytes at " + std::to_string(extents[i].offset);
  return {};
}

std::string splitNames(const std::vector<uint8_t>& text, uint32_t count, std::vector<std::string>& names) {
  names.clear();
  names.reserve(count);
  size_t start = 0;
  while (start < text.size()) {
    const auto* begin = text.data() + start;
    const auto* nl = static_cast<const uint8_t*>(std::memchr(begin, '\n', text.size() - start));
    const size_t length = nl ? static_cast<size_t>(nl - begin) : text.size() - start;
    if (length == 0) return "empty name";
    if (length > kMaxNameLength) return "name longer than 1024 bytes";
    // A NUL would cut the name short in every caller; control bytes end up in
    // paths and terminals.
    for (size_t k = 0; k < length; ++k)
      if (begin[k] < 0x20 || begin[k] == 0x7F) return "name holds a NUL or control byte";
    if (names.size() == count) return "more names than entries";
    names.emplace_back(reinterpret_cast<const char*>(begin), length);
    start += length + 1;
  }
  if (names.size() != count) return "fewer names than entries";
  return {};
}

// Decodes and checks stored tables against the header that describes them.
std::string parseTables(const PackageHeader& h, uint64_t fileSize, bool readNames,
                        const std::vector<uint8_t>& entryStored, const std::vector<uint8_t>& nameStored,
                        std::vector<FileEntry>& entries, std::vector<uint8_t>& userData,
                        std::vector<std::string>& names) {
  const uint32_t entrySize = h.entrySize();
  const size_t entryBytes = static_cast<size_t>(uint64_t{h.fileCount} * entrySize);
  std::vector<uint8_t> raw;
  const std::vector<uint8_t>* table = &entryStored;
  if (entryStored.size() != entryBytes) {
    raw.resize(entryBytes);
    if (!inflateExact(entryStored.data(), entryStored.size(), raw.data(), raw.size()))
      return "entry table does not inflate to its size";
    table = &raw;
  }
  const uint32_t extra = entrySize - kEntryBaseSize;
  entries.resize(h.fileCount);
  userData.assign(size_t{h.fileCount} * extra, 0);
  for (uint32_t i = 0; i < h.fileCount; ++i) {
    const uint8_t* p = table->data() + size_t{i} * entrySize;
    entries[i] = decodeEntry(p);
    if (extra) std::memcpy(userData.data() + size_t{i} * extra, p + kEntryBaseSize, extra);
  }
  std::string why = checkEntries(h, fileSize, entries);
  if (!why.empty()) return why;

  names.clear();
  if (!readNames || h.fileCount == 0) return {};
  if (nameStored.empty()) return "entries without a name table";
  std::vector<uint8_t> inflated;
  const std::vector<uint8_t>* text = &nameStored;
  if (nameStored.size() != h.originFilenamesSize) {
    inflated.resize(h.originFilenamesSize);
    if (!inflateExact(nameStored.data(), nameStored.size(), inflated.data(), inflated.size()))
      return "name table does not inflate to its size";
    text = &inflated;
  }
  why = splitNames(*text, h.fileCount, names);
  if (!why.empty()) return why;
  // A live file whose name does not hash to its entry could never be found.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].deleted() && stringHash(names[i]) != entries[i].nameHash)
      return "entry " + std::to_string(i) + ": name does not match its hash";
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

Package::Package(std::string filename, std::unique_ptr<PackageFile> file, bool readOnly)
    : filename_(std::move(filename)), file_(std::move(file)), readOnly_(readOnly || file_->inMemory()) {}

bool Package::load(bool readNames) {
  readNames = readNames || !readOnly_;  // a writable package rewrites the name table
  const uint64_t fileSize = file_->size();
  uint8_t raw[kHeaderSize];
  if (fileSize < kHeaderSize || !file_->readAt(0, raw, kHeaderSize)) {
    kiln::log("package %s: shorter than its header", filename_.c_str());
    return false;
  }
  const PackageHeader header = decodeHeader(raw);
  if (header.updating != 0) return restoreFromBackup(readNames, header);

  Tables tables;
  std::string why = checkHeader(header, fileSize, readOnly_);
  if (why.empty()) {
    tables.entryStored.resize(header.allFileEntrySize);
    if (readNames) tables.nameStored.resize(header.allFilenameSize);
    if (!file_->readAt(header.fileEntryOffset, tables.entryStored.data(), tables.entryStored.size()) ||
        !file_->readAt(header.filenameOffset, tables.nameStored.data(), tables.nameStored.size()))
      why = "tables unreadable";
  }
  if (why.empty()) {
    tables.hasNames = readNames;
    why = parseTables(header, fileSize, readNames, tables.entryStored,
                      tables.nameStored, tables.entries, tables.userData, tables.names);
  }
  if (why.empty() && !adoptTables(header, std::move(tables))) why = "two files with the same name hash";
  if (!why.empty()) {
    kiln::log("package %s is not valid: %s", filename_.c_str(), why.c_str());
    return false;
  }
  if (!readOnly_) {
    // A clean header means any backup beside it is from a finished flush.
    removeFileIfPresent(backupPath() + ".tmp");
    removeFileIfPresent(backupPath());
  }
  return true;
}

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
      header.updating = 0;
      why = checkHeader(header, fileSize, readOnly_);
      const uint64_t need = uint64_t{kHeaderSize} + header.allFileEntrySize + header.allFilenameSize;
      if (why.empty() && need > backup.size()) why = "backup shorter than its tables";
      if (why.empty()) {
        const auto* entryBegin = backup.data() + kHeaderSize;
        const auto* nameBegin = entryBegin + header.allFileEntrySize;
        tables.entryStored.assign(entryBegin, nameBegin);
        if (readNames) tables.nameStored.assign(nameBegin, nameBegin + header.allFilenameSize);
        why = parseTables(header, fileSize, readNames, tables.entryStored,
                          tables.nameStored, tables.entries, tables.userData, tables.names);
      }
    }
  }
  if (!why.empty()) {
    // The flag was set but the backup is missing or unusable: the tables the
    // header names were never overwritten before the flush completed.
    kiln::log("package %s: backup not used (%s); trying its own tables", filename_.c_str(), why.c_str());
    header = fileHeader;
    header.updating = 0;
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
      why = parseTables(header, fileSize, readNames, tables.entryStored,
                        tables.nameStored, tables.entries, tables.userData, tables.names);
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
  if (!flushLocked()) kiln::log("package %s: restored state not yet committed", filename_.c_str());
  return true;
}

bool Package::adoptTables(const PackageHeader& header, Tables&& tables) {
  header_ = header;
  committedEntryTable_ = std::move(tables.entryStored);
  committedNameTable_ = std::move(tables.nameStored);
  entries_ = std::move(tables.entries);
  userData_ = std::move(tables.userData);
  names_ = std::move(tables.names);
  hasNames_ = tables.hasNames;
  if (!buildHashTable()) return false;
  resetSpace();
  loaded_ = true;
  return true;
}

bool Package::rollbackLocked() {
  if (!dirty_) return true;
  Tables tables;
  tables.hasNames = hasNames_;
  tables.entryStored = committedEntryTable_;
  tables.nameStored = committedNameTable_;
  std::string why = parseTables(header_, file_->size(), hasNames_, tables.entryStored, tables.nameStored,
                                tables.entries, tables.userData, tables.names);
  const PackageHeader header = header_;
  if (why.empty() && !adoptTables(header, std::move(tables))) why = "two files with the same name hash";
  if (!why.empty()) {
    kiln::log("package %s: cannot return to the committed state (%s)", filename_.c_str(), why.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

void Package::resetSpace() {
  std::vector<Extent> used;
  used.reserve(entries_.size() + 2);
  for (const FileEntry& e : entries_)
    if (!e.deleted() && e.packSize > 0) used.push_back({e.byteOffset, e.packSize});
  used.push_back({header_.fileEntryOffset, header_.allFileEntrySize});
  used.push_back({header_.filenameOffset, header_.allFilenameSize});
  space_.reset(std::move(used), kHeaderSize);
}

bool Package::buildHashTable() {
  uint32_t bits = 8;
  while ((uint64_t{1} << bits) < uint64_t{4} * entries_.size() && bits < kMaxHashBits) ++bits;
  if ((uint64_t{1} << bits) < uint64_t{4} * entries_.size()) return false;
  hashBits_ = bits;
  hashMask_ = (1u << bits) - 1;
  hashTable_.assign(size_t{1} << bits, -1);
  for (uint32_t i = 0; i < entries_.size(); ++i)
    if (!insertHash(i)) return false;
  return true;
}

bool Package::insertHash(uint32_t index) {
  if (uint64_t{4} * entries_.size() > hashTable_.size() && hashBits_ < kMaxHashBits) return buildHashTable();
  const FileEntry& entry = entries_[index];
  uint32_t slot = static_cast<uint32_t>(entry.nameHash) & hashMask_;
  for (size_t probes = 0; probes < hashTable_.size(); ++probes, slot = (slot + 1) & hashMask_) {
    const int32_t other = hashTable_[slot];
    if (other < 0) {
      hashTable_[slot] = static_cast<int32_t>(index);
      return true;
    }
    const FileEntry& o = entries_[static_cast<size_t>(other)];
    if (!entry.deleted() && !o.deleted() && o.nameHash == entry.nameHash) return false;
  }
  return false;
}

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

bool Package::readStored(const FileEntry& entry, uint8_t* out) const {
  return file_->readAt(entry.byteOffset, out, entry.packSize);
}

bool Package::hasFile(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return findEntry(stringHash(name)) >= 0;
}

uint8_t* Package::readFile(const char* name, uint32_t* size, bool addTerminator) {
  if (size) *size = 0;
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return nullptr;
  const FileEntry& e = entries_[static_cast<size_t>(index)];
  if (e.packSize == 0) return nullptr;
  const size_t outSize = size_t{e.originSize} + (addTerminator ? 1 : 0);
  auto* out = static_cast<uint8_t*>(std::malloc(std::max<size_t>(outSize, 1)));
  if (!out) return nullptr;
  bool ok;
  if (!e.compressed()) {
    ok = readStored(e, out);
    if (!ok) kiln::log("read %s fail: package %s is shorter than its tables say", name, filename_.c_str());
  } else {
    readScratch_.resize(e.packSize);
    ok = readStored(e, readScratch_.data());
    if (!ok) {
      kiln::log("read %s fail: package %s is shorter than its tables say", name, filename_.c_str());
    } else if (!inflateExact(readScratch_.data(), e.packSize, out, e.originSize)) {
      kiln::log("read %s fail, dstlen != entry.originSize! return null", name);
      ok = false;
    }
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

uint8_t* Package::readPackData(const char* name, uint64_t* hash, uint32_t* unpackedSize, uint32_t* flags,
                               uint32_t* storedSize) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = findEntry(stringHash(name));
  if (index < 0) return nullptr;
  const FileEntry& e = entries_[static_cast<size_t>(index)];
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
  return static_cast<uint32_t>(entries_.size());
}

bool Package::getFileInfo(uint32_t index, char* nameBuffer, uint32_t nameCapacity, uint32_t* storedSize,
                          uint32_t* unpackedSize, uint32_t* flags, uint32_t* chunkSize, uint64_t* contentHash,
                          uint32_t* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= entries_.size()) return false;
  const FileEntry& e = entries_[index];
  if (nameBuffer && nameCapacity > 0) {
    const std::string empty;
    const std::string& name = hasNames_ ? names_[index] : empty;
    const size_t n = std::min<size_t>(name.size(), nameCapacity - 1);
    std::memcpy(nameBuffer, name.data(), n);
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
  const uint32_t n = std::min(size, userDataSize());
  if (n) std::memcpy(bytes, userData_.data() + static_cast<size_t>(index) * userDataSize(), n);
  return true;
}

bool Package::dirty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_;
}

std::string Package::validate() {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = entries_.size();
  if (hasNames_ && names_.size() != count) return "names and entries differ in number";
  if (userData_.size() != count * userDataSize()) return "user data does not match the entries";
  if (hashTable_.size() != (size_t{1} << hashBits_) || hashMask_ != hashTable_.size() - 1) return "bad hash mask";
  if (uint64_t{4} * count > hashTable_.size() && hashBits_ < kMaxHashBits) return "hash table too full";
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
    if (hasNames_ && stringHash(names_[i]) != e.nameHash) return "name hash mismatch at " + names_[i];
    if (findEntry(e.nameHash) != static_cast<int64_t>(i)) return "live entry not found by its hash";
    if (e.packSize == 0) continue;
    if (space_.isFree(e.byteOffset, e.packSize)) return "live data in free space";
    live.push_back({e.byteOffset, e.packSize});
  }
  std::sort(live.begin(), live.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < live.size(); ++i)
    if (live[i].offset < live[i - 1].end()) return "two live files share bytes";
  for (const Extent& e : live)
    if (overlaps(e.offset, e.size, header_.fileEntryOffset, header_.allFileEntrySize) ||
        overlaps(e.offset, e.size, header_.filenameOffset, header_.allFilenameSize))
      return "live data overlaps the committed tables";
  if (header_.allFileEntrySize > 0 && space_.isFree(header_.fileEntryOffset, header_.allFileEntrySize))
    return "committed entry table in free space";
  if (header_.allFilenameSize > 0 && space_.isFree(header_.filenameOffset, header_.allFilenameSize))
    return "committed name table in free space";
  return space_.validate();
}

}  // namespace zp
